// The change clock: one count of everything the program's pulses and polling loops read.
// The pointer and its buttons, other programs' windows and their records, the screen and the
// workspace, the program's own windows (frames, feels, shown state, pixels, views), values
// that threads share without a lock, and every message a looper handles all advance it.
//
// A pulse or a polling loop that finds the clock where it was when its last turn began would
// only repeat what that turn found, so it sleeps until the clock moves instead of waking at
// its period. While it moves, every pulse and loop keeps its period exactly; a held mouse
// button keeps them all at their periods whether the clock moves or not.
#pragma once

#include "../support/SupportDefs.h"

class BusyMark;
class WakeWord;

namespace ChangeClock {

// The count now. It never holds 0, so a loop may start with 0 as "never looked".
uint32 Now();
// Something a pulse or a loop may read has changed; wakes every sleeper waiting on the clock.
void Advance();
// Whether any mouse button is held. The displays tell the clock as the buttons change.
void SetButtonsHeld(bool held);
bool ButtonsHeld();
// Whether a turn that began when the clock read `seen` must be followed by another.
bool ChangedSince(uint32 seen);

// A kit sleeper's word, changed and woken at every advance while it listens. Listen before
// the last look at the clock, so an advance after that look wakes the sleeper. With a mark
// (Activity.h), every advance also marks the sleeper busy before it wakes.
void Listen(WakeWord* word, BusyMark* mark = nullptr);
void Unlisten(WakeWord* word);
// The last look of a listener about to sleep until the clock moves past `seen`: marks it idle
// unless the clock moved already or a button is held, and says whether it may sleep. The look
// and the mark are one step against every advance, so an advance after it finds the sleeper
// idle and marks it busy.
bool IdleUnlessChangedSince(uint32 seen, BusyMark* mark);

} // namespace ChangeClock
