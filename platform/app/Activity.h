// What the program still has to do, counted: every kit thread and every looper's queue holds
// a mark that is busy while it has work, and the program is at rest exactly when no mark is.
// A test or the scenario runner waits on that instead of on a time without changes.
//
// A thread's mark is idle only while it waits for something that only another thread, or
// the world outside, can bring: a message, a change of the change clock that it has not seen
// yet, a resume. A wait for a time (a snooze, the period of a loop after a change, a pulse
// that is due) is busy, and so is running, waiting for a lock or for an answer. A queue's
// mark is busy while a message waits in it.
//
// Whatever starts work marks the worker busy before it goes on: posting marks the queue, an
// advance of the change clock marks every sleeper it wakes, a resume marks the thread. So
// once the count is 0 it stays 0 until something from outside the program moves it.
#pragma once

#include <atomic>

#include "../support/SupportDefs.h"

class BusyMark {
public:
    explicit BusyMark(bool busy = false);
    ~BusyMark();
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

    // Safe from any thread; a mark already in that state costs one atomic exchange.
    void SetBusy();
    void SetIdle();
    bool IsBusy() const { return fBusy.load(); }

private:
    std::atomic<bool> fBusy;
};

namespace Activity {

// How many marks are busy now.
int32 BusyCount();
// Waits until no mark is busy or the time comes (system_time, or B_INFINITE_TIMEOUT); true
// when none is. The caller's sleep is not a kit thread's wake-up.
bool WaitUntilIdle(bigtime_t until);

} // namespace Activity
