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
// The counts a reader with reads adds up: the advances of everything, and those of each kind.
// The first starts at 1, so a reader's count holds 0 only once it wrapped around.
std::atomic<uint32> gEverything{1};
constexpr int kKinds = 3;
std::atomic<uint32> gKinds[kKinds];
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
    const ChangeClock::Reads* reads;
};

bool Hears(const Listener& listener, uint32 kinds, const ChangeClock::Owner* owner) {
    const ChangeClock::Reads* reads = listener.reads;
    return !reads || kinds == ChangeClock::kEverything || (reads->kinds & kinds) != 0 ||
           (owner && reads->own == owner);
}
// Never destroyed: a thread that stops listening as the program exits still finds it.
auto& gListeners = *new std::vector<Listener>;

} // namespace

namespace ChangeClock {

uint32 Now() {
    return gClock.load();
}

uint32 Now(const Reads* reads) {
    if (!reads)
        return Now();
    uint32 count = gEverything.load();
    for (int kind = 0; kind < kKinds; kind++)
        if (reads->kinds & (1u << kind))
            count += gKinds[kind].load();
    if (const Owner* own = reads->own.load())
        count += own->count.load();
    return count;
}

namespace {

void AdvanceBy(uint32 kinds, Owner* owner) {
    // The reader's count first, then the clock: a reader that sees the clock move sees its own
    // count moved too.
    if (kinds == kEverything) {
        gEverything.fetch_add(1);
    } else {
        for (int kind = 0; kind < kKinds; kind++)
            if (kinds & (1u << kind))
                gKinds[kind].fetch_add(1);
    }
    if (owner)
        owner->count.fetch_add(1);
    // 0 is the "never looked" value of a new loop, so the count steps over it.
    if (gClock.fetch_add(1) + 1 == 0)
        gClock.fetch_add(1);
    if (gListening.load() == 0)
        return;
    std::lock_guard<std::mutex> guard(gListenersLock);
    for (const Listener& listener : gListeners) {
        if (!Hears(listener, kinds, owner))
            continue;
        // Busy before it wakes: a sleeper woken by a change is about to run.
        if (listener.mark)
            listener.mark->SetBusy();
        listener.word->Change();
        listener.word->Wake();
    }
}

} // namespace

void Advance(uint32 kinds) {
    AdvanceBy(kinds, nullptr);
}

void AdvanceOwn(Owner* owner) {
    AdvanceBy(owner ? 0 : uint32(kEverything), owner);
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

bool ChangedSince(uint32 seen, const Reads* reads) {
    return Now(reads) != seen || gButtonsHeld.load();
}

void Listen(WakeWord* word, BusyMark* mark, const Reads* reads) {
    std::lock_guard<std::mutex> guard(gListenersLock);
    gListeners.push_back({word, mark, reads});
    gListening.fetch_add(1);
}

bool IdleUnlessChangedSince(uint32 seen, BusyMark* mark, const Reads* reads) {
    // Under the listeners' lock, which an advance takes after it moved the counts: either this
    // look sees the new count, or that advance comes after the mark and finds it idle.
    std::lock_guard<std::mutex> guard(gListenersLock);
    if (ChangedSince(seen, reads))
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
