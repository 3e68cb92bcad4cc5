// Waiting in tests: a test waits for the condition it needs, with a deadline, instead of
// sleeping for a time that is too long on a fast machine and too short on a loaded one.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "SupportDefs.h"

// Checks the predicate about every millisecond until it holds or the timeout (in
// microseconds) has passed; true when it held. The wait uses the host's sleep rather than
// snooze, so it is never a safe point of a kit thread that calls it.
inline bool WaitUntil(std::function<bool()> predicate, bigtime_t timeout = 5000000) {
    bigtime_t deadline = system_time() + timeout;
    for (;;) {
        if (predicate())
            return true;
        if (system_time() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
