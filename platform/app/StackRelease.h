// A kit thread's stack, given back below where it sleeps. Drawing a scaled picture takes a
// window's thread some 40 KiB deep into cairo and pixman, and a stack's pages, once touched,
// stay resident for the life of the thread: with a thread for every window, that is most of
// what the threads' stacks hold. So a thread that drew gives the pages under its sleep back
// once it has slept a while without a time (the program has nothing more for it until
// something new happens); the next drawing faults them in again, zeroed. Not at once: while
// the row sweeps, a thread draws and sleeps a hundred times a second, and giving the pages
// back at each sleep only to fault them in at the next drawing cost a tenth of its time.
#pragma once

#include "../support/SupportDefs.h"

namespace StackRelease {

// How long a thread that drew sleeps before its stack is given back.
constexpr bigtime_t kSettleTime = 250000;

// Says the calling thread has been deep in its stack (it drew).
void NoteDeepUse();
// Whether the calling kit thread was deep since it last gave its stack back.
bool Pending();
// Before a sleep without a time, once the thread has slept kSettleTime: gives back the
// calling kit thread's stack pages below its frame, when it was deep since it last did.
// Nothing for other threads.
void BeforeEndlessSleep();

} // namespace StackRelease
