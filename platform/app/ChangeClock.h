// The change clock: one count of everything the program's pulses and polling loops read.
// The pointer and its buttons, other programs' windows and their records, the screen and the
// workspace, the program's own windows (frames, feels, shown state, pixels, views), values
// that threads share without a lock, and every message a looper handles all advance it.
//
// A pulse or a polling loop that finds the clock where it was when its last turn began would
// only repeat what that turn found, so it sleeps until the clock moves instead of waking at
// its period. While it moves, every pulse and loop keeps its period exactly; a held mouse
// button keeps them all at their periods whether the clock moves or not.
//
// A pulse or a loop that reads less than all of it says what it reads (`Reads`): some kinds of
// change from outside the program, and the changes of one window of its own (its frame, shown
// state, views and pixels, and every message its looper handles). Advances of other kinds and
// of other windows then neither wake it nor count as a change for it. Whatever has no kind
// (a shared value, a message a looper that is no window handles, a resume) counts for every
// reader.
#pragma once

#include <atomic>

#include "../support/SupportDefs.h"

class BusyMark;
class WakeWord;

namespace ChangeClock {

// The kinds of change a reader may choose from.
enum Kind : uint32 {
    // The pointer's place. Its buttons are apart: a held button keeps every reader polling.
    kPointer = 1 << 0,
    // Other programs' windows and their records, the screen's frame, the workspace.
    kOtherPrograms = 1 << 1,
    // Pixels reaching the screen (what a capture reads).
    kScreenPixels = 1 << 2,
    // Everything: the advance of a change of no one kind, which every reader counts.
    kEverything = ~uint32(0),
};

// The changes that belong to one of the program's windows.
struct Owner {
    std::atomic<uint32> count{0};
};

// What a reader reads: the kinds of change, and the window whose own changes it reads. Both
// may change while the reader sleeps (a window told what its pulse reads from another thread).
struct Reads {
    Reads() = default;
    Reads(uint32 kinds, const Owner* own) : kinds(kinds), own(own) {}
    std::atomic<uint32> kinds{0};
    std::atomic<const Owner*> own{nullptr};
};

// The count now. It never holds 0, so a loop may start with 0 as "never looked". With a
// reader's reads, the count of what it reads.
uint32 Now();
uint32 Now(const Reads* reads);
// Something a pulse or a loop may read has changed; wakes every sleeper waiting on the clock
// that reads it.
void Advance(uint32 kinds = kEverything);
// One of a window's own changes (`owner` is the window's); with no window, a change of
// everything.
void AdvanceOwn(Owner* owner);
// Whether any mouse button is held. The displays tell the clock as the buttons change.
void SetButtonsHeld(bool held);
bool ButtonsHeld();
// Whether a turn that began when the clock read `seen` must be followed by another. With a
// reader's reads, `seen` is what Now(reads) gave.
bool ChangedSince(uint32 seen);
bool ChangedSince(uint32 seen, const Reads* reads);

// A kit sleeper's word, changed and woken at every advance while it listens. Listen before
// the last look at the clock, so an advance after that look wakes the sleeper. With a mark
// (Activity.h), every advance also marks the sleeper busy before it wakes.
void Listen(WakeWord* word, BusyMark* mark = nullptr, const Reads* reads = nullptr);
void Unlisten(WakeWord* word);
// The last look of a listener about to sleep until the clock moves past `seen`: marks it idle
// unless the clock moved already or a button is held, and says whether it may sleep. The look
// and the mark are one step against every advance, so an advance after it finds the sleeper
// idle and marks it busy.
bool IdleUnlessChangedSince(uint32 seen, BusyMark* mark, const Reads* reads = nullptr);

} // namespace ChangeClock
