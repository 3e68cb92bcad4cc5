#include "Activity.h"

#include <malloc.h>

#include <mutex>

#include "OS.h"
#include "WakeWord.h"

namespace {

std::atomic<int32> gBusy{0};
// Changed each time the count comes down to 0, and woken then only while somebody waits: a
// program at work passes through 0 often, and nobody is usually there to hear it. A waiter
// counts itself before it looks at the count, and the last mark to go idle reads the waiters
// after the count fell, both in one total order, so no waiter sleeps through a 0.
WakeWord gIdleWord;
std::atomic<int32> gWaiters{0};

// When the program comes to rest, the memory it freed while at work goes back to the system.
// glibc gives back by itself only what is free at the top of its heap; free blocks further
// down (what decoding pictures, reading the settings, choosing a font or a pass of the
// magnified row left behind, between blocks still in use) stay resident until malloc_trim
// gives their pages back. A trim walks the heap (about 0.1 ms for the dock's) and a page
// given back costs a fault when it is used again; the dock comes to rest a few times a second
// at most while it works and not at all while it waits, so it trims at every rest, but never
// twice within kTrimGap, however often a program passes through rest.
constexpr bigtime_t kTrimGap = 50000;
std::mutex gTrimLock;
bigtime_t gLastTrim = 0;

void ReturnFreedMemory() {
    std::unique_lock<std::mutex> guard(gTrimLock, std::try_to_lock);
    if (!guard.owns_lock())
        return;
    bigtime_t now = system_time();
    if (gLastTrim != 0 && now - gLastTrim < kTrimGap)
        return;
    malloc_trim(0);
    gLastTrim = now;
}

} // namespace

BusyMark::BusyMark(bool busy) : fBusy(busy) {
    if (busy)
        gBusy.fetch_add(1);
}

BusyMark::~BusyMark() {
    SetIdle();
}

void BusyMark::SetBusy() {
    if (!fBusy.exchange(true))
        gBusy.fetch_add(1);
}

void BusyMark::SetIdle() {
    if (!fBusy.exchange(false))
        return;
    if (gBusy.fetch_sub(1) != 1)
        return;
    gIdleWord.Change();
    if (gWaiters.load() > 0)
        gIdleWord.Wake(INT32_MAX);
    ReturnFreedMemory();
}

namespace Activity {

int32 BusyCount() {
    return gBusy.load();
}

bool WaitUntilIdle(bigtime_t until) {
    gWaiters.fetch_add(1);
    bool idle;
    for (;;) {
        uint32_t seen = gIdleWord.Value();
        idle = gBusy.load() == 0;
        if (idle || (until != B_INFINITE_TIMEOUT && system_time() >= until))
            break;
        gIdleWord.WaitUncounted(seen, until);
    }
    gWaiters.fetch_sub(1);
    return idle;
}

} // namespace Activity
