// A kit thread's stack, given back below where it sleeps. Drawing a scaled picture takes a
// window's thread some 40 KiB deep into cairo and pixman, and a stack's pages, once touched,
// stay resident for the life of the thread: with a thread for every window, that is most of
// what the threads' stacks hold. So a thread that drew gives the pages under its sleep back
// when it goes to sleep without a time (the program has nothing more for it until something
// new happens); the next drawing faults them in again, zeroed.
#pragma once

namespace StackRelease {

// Says the calling thread has been deep in its stack (it drew).
void NoteDeepUse();
// Before a sleep without a time: gives back the calling kit thread's stack pages below its
// frame, when it was deep since it last did. Nothing for other threads.
void BeforeEndlessSleep();

} // namespace StackRelease
