#include "Activity.h"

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
