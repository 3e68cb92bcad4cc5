#include "ChangeClock.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "Activity.h"
#include "OS.h"
#include "WakeWord.h"

namespace {

std::atomic<uint32> gClock{1};
std::atomic<bool> gButtonsHeld{false};
std::atomic<uint64> gWakeUps{0};

// The listeners are few (the loopers and loops that found nothing to do), and an advance
// with nobody listening costs no lock: the count is read after the clock moved, and a
// listener counts itself before it reads the clock, both in one total order.
std::atomic<int32> gListening{0};
std::mutex gListenersLock;
struct Listener {
    WakeWord* word;
    BusyMark* mark;
};
// Never destroyed: a thread that stops listening as the program exits still finds it.
auto& gListeners = *new std::vector<Listener>;

} // namespace

namespace ChangeClock {

uint32 Now() {
    return gClock.load();
}

void Advance() {
    // 0 is the "never looked" value of a new loop, so the count steps over it.
    if (gClock.fetch_add(1) + 1 == 0)
        gClock.fetch_add(1);
    if (gListening.load() == 0)
        return;
    std::lock_guard<std::mutex> guard(gListenersLock);
    for (const Listener& listener : gListeners) {
        // Busy before it wakes: a sleeper woken by a change is about to run.
        if (listener.mark)
            listener.mark->SetBusy();
        listener.word->Change();
        listener.word->Wake();
    }
}

void SetButtonsHeld(bool held) {
    if (gButtonsHeld.exchange(held) != held)
        Advance();
}

bool ButtonsHeld() {
    return gButtonsHeld.load();
}

bool ChangedSince(uint32 seen) {
    return gClock.load() != seen || gButtonsHeld.load();
}

void Listen(WakeWord* word, BusyMark* mark) {
    std::lock_guard<std::mutex> guard(gListenersLock);
    gListeners.push_back({word, mark});
    gListening.fetch_add(1);
}

bool IdleUnlessChangedSince(uint32 seen, BusyMark* mark) {
    // Under the listeners' lock, which an advance takes after it moved the clock: either this
    // look sees the new count, or that advance comes after the mark and finds it idle.
    std::lock_guard<std::mutex> guard(gListenersLock);
    if (ChangedSince(seen))
        return false;
    if (mark)
        mark->SetIdle();
    return true;
}

void Unlisten(WakeWord* word) {
    std::lock_guard<std::mutex> guard(gListenersLock);
    auto found = std::find_if(gListeners.begin(), gListeners.end(),
                              [word](const Listener& listener) { return listener.word == word; });
    if (found == gListeners.end())
        return;
    gListeners.erase(found);
    gListening.fetch_sub(1);
}

} // namespace ChangeClock

void CountKitWakeUp() {
    gWakeUps.fetch_add(1, std::memory_order_relaxed);
}

uint64 get_wake_up_count() {
    return gWakeUps.load(std::memory_order_relaxed);
}
