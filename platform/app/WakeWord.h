// A word a thread sleeps on until another thread changes it or a time comes: a futex. A
// looper's or a sleeping thread's wake-up is then one system call, where a condition
// variable costs a second one to let its mutex go (the mutex comes back from the wait marked
// as contended, so unlocking it always asks the kernel to wake someone).
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "../support/SupportDefs.h"
#include "OS.h"
#include "StackRelease.h"

// Counts one return of a kit thread from a sleep (get_wake_up_count in OS.h reads them).
void CountKitWakeUp();
// Wakes the loopers whose wake-ups the calling thread put off (LooperState::Post): a thread
// does so before it sleeps and when it lets go of its last lock.
void WakeDeferredLoopers();

class WakeWord {
public:
    // The value to pass to Wait; read it before the last look at what is waited for.
    uint32_t Value() const { return fWord.load(std::memory_order_acquire); }

    // Sleeps while the word still holds `seen`, until `until` (system_time, or
    // B_INFINITE_TIMEOUT). May return early; callers look again.
    void Wait(uint32_t seen, bigtime_t until) {
        if (until == B_INFINITE_TIMEOUT && StackRelease::Pending()) {
            // A thread that drew sleeps a while first: most often it is woken to draw again
            // within a frame, and keeps its stack for it.
            bigtime_t settled = system_time() + StackRelease::kSettleTime;
            WaitUncounted(seen, settled);
            CountKitWakeUp();
            if (Value() != seen || system_time() < settled)
                return;
            StackRelease::BeforeEndlessSleep();
        }
        WaitUncounted(seen, until);
        CountKitWakeUp();
    }
    // The same sleep for a thread that is not the kit's (a test waiting for the program), so
    // it is not counted as the program waking.
    void WaitUncounted(uint32_t seen, bigtime_t until) {
        WakeDeferredLoopers();
        timespec deadline;
        timespec* timeout = nullptr;
        if (until != B_INFINITE_TIMEOUT) {
            deadline.tv_sec = time_t(until / 1000000);
            deadline.tv_nsec = long(until % 1000000) * 1000;
            timeout = &deadline;
        }
        // An absolute time on CLOCK_MONOTONIC, the clock of system_time.
        syscall(SYS_futex, &fWord, FUTEX_WAIT_BITSET_PRIVATE, seen, timeout, nullptr,
                FUTEX_BITSET_MATCH_ANY);
    }

    // Changes the word; call Wake afterwards if a thread may be sleeping on it.
    void Change() { fWord.fetch_add(1, std::memory_order_release); }
    void Wake(int threads = 1) {
        syscall(SYS_futex, &fWord, FUTEX_WAKE_PRIVATE, threads, nullptr, nullptr, 0);
    }

private:
    std::atomic<uint32_t> fWord{0};
    static_assert(sizeof(std::atomic<uint32_t>) == 4, "a futex is a 32-bit word");
};
