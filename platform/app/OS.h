// Kernel threads. A thread is created suspended and starts when resumed. Suspending and
// killing are cooperative: the thread stops or ends only at a safe point of its own
// (inside snooze, or while it waits for a looper's lock) and never while it holds a
// looper's lock, so no lock is ever left taken by a stopped or dead thread.
#pragma once

#include "../support/Errors.h"
#include "../support/SupportDefs.h"

class BusyMark;
namespace ChangeClock {
struct Reads;
}

typedef int32 (*thread_func)(void* data);

enum : int32 {
    B_LOW_PRIORITY = 5,
    B_NORMAL_PRIORITY = 10,
    B_DISPLAY_PRIORITY = 15,
    B_URGENT_DISPLAY_PRIORITY = 20,
    B_REAL_TIME_PRIORITY = 120,
};

constexpr int32 B_OS_NAME_LENGTH = 32;

thread_id spawn_thread(thread_func function, const char* name, int32 priority, void* data);
status_t resume_thread(thread_id thread);
status_t suspend_thread(thread_id thread);
// Asks the thread to end at its next safe point and, unless it is the calling thread,
// waits (a bounded time) until it has ended.
status_t kill_thread(thread_id thread);
status_t wait_for_thread(thread_id thread, status_t* exitValue);
// The calling thread's id, or the id of the live thread with that name.
thread_id find_thread(const char* name);
status_t snooze(bigtime_t microseconds);
status_t snooze_until(bigtime_t time);
// The sleep of a loop that polls at a period. It sleeps the period, as snooze does; then,
// when the clock of changes (ChangeClock.h) is still where it was when the loop's last turn
// began and no mouse button is held, another turn could only find what that one found, so it
// sleeps on until something changes, without a timeout, and returns at once then. A change
// during the period wakes nothing: the loop wakes once a turn however often things change.
// `seen` is the loop's own: start it at 0; each call sets it for the next turn. A loop that
// reads less than everything names what it reads (ChangeClock.h): only a change of that is
// one for it.
status_t snooze_until_change(bigtime_t period, uint32* seen,
                             const ChangeClock::Reads* reads = nullptr);
// How many times kit threads have come back from a sleep since the program started: the
// loopers, the snoozing threads, the lock waits. A program with nothing to do adds none.
uint64 get_wake_up_count();

struct thread_info {
    thread_id thread;
    char name[B_OS_NAME_LENGTH];
    int32 state;
    int32 priority;
};
enum : int32 { B_THREAD_RUNNING = 1, B_THREAD_SUSPENDED = 4, B_THREAD_WAITING = 5 };
status_t get_thread_info(thread_id thread, thread_info* info);

// The calling thread's view of the safe-point rules, used by the looper locks.
namespace ThreadControl {
// Called by lock code: the number of looper locks the calling thread holds.
void LockTaken();
void LockReleased();
int32 LocksHeld();
// Stops here if a suspension is pending and ends the thread if it was killed, provided it
// holds no lock. Returns at once otherwise.
void SafePoint();
// True when the calling thread has been asked to end.
bool KillPending();
// Whether the calling thread is one the kit started (spawn_thread).
bool IsKitThread();
// The mark that tells whether the calling thread is busy (Activity.h): a kit thread's own,
// or the one a thread that is not the kit's was given to run a loop under; else null.
BusyMark* CurrentMark();
// Gives a thread that is not the kit's the mark it runs a loop under (null to take it back).
void SetForeignMark(BusyMark* mark);
} // namespace ThreadControl
