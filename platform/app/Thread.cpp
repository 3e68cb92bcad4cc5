#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Activity.h"
#include "ChangeClock.h"
#include "OS.h"
#include "StackRelease.h"
#include "WakeWord.h"

namespace {

// Thrown at a safe point to unwind a killed thread back to its entry.
struct ThreadKilled {};

enum class State { New, Running, Suspended, Ended };

struct ThreadRecord {
    thread_id id;
    std::string name;
    int32 priority;
    thread_func function;
    void* data;

    std::mutex lock;
    std::condition_variable changed;
    // What a snoozing thread sleeps on: one system call a wake-up, as a thread that snoozes
    // a hundred times a second would otherwise pay twice. `snoozing` is under `lock`.
    WakeWord snoozeWord;
    bool snoozing = false;
    // Whether the thread sleeps at a safe point, where a suspension or a kill wakes it.
    bool atSafePoint = false;
    // Busy while the thread runs or waits for a time; idle before its start, while suspended,
    // while it waits for a change it has not seen, and once it has ended.
    BusyMark busy;
    State state = State::New;
    bool suspendPending = false;
    bool killPending = false;
    status_t exitValue = B_OK;
};

std::mutex gRegistryLock;
// Never destroyed: a thread that ends while the program exits still takes itself out of
// the registry after the static destructors may have run.
auto& gThreads = *new std::map<thread_id, std::shared_ptr<ThreadRecord>>;
thread_id gNextId = 100;

// Every window is a thread, so the default stack (the stack limit, often 8 MB) is mostly
// address space nobody uses. A quarter of it still leaves room for the deepest work a kit
// thread does: decoding and rendering a picture (librsvg on a document at the XML parser's
// nesting limit) and drawing through cairo.
constexpr size_t kThreadStackSize = 2 << 20;

thread_local ThreadRecord* tCurrent = nullptr;
thread_local int32 tLocksHeld = 0;
thread_local thread_id tForeignId = 0;
// The mark a thread that is not the kit's runs a loop under (an application's main thread).
thread_local BusyMark* tForeignMark = nullptr;

std::shared_ptr<ThreadRecord> Find(thread_id id) {
    std::lock_guard<std::mutex> guard(gRegistryLock);
    auto it = gThreads.find(id);
    return it == gThreads.end() ? nullptr : it->second;
}

// Takes the ended thread out of the registry and only then tells its waiters, so that once
// kill_thread or wait_for_thread has returned, the thread is found neither by id nor by name.
void Retire(const std::shared_ptr<ThreadRecord>& record, std::unique_lock<std::mutex>& guard) {
    {
        std::lock_guard<std::mutex> registry(gRegistryLock);
        gThreads.erase(record->id);
    }
    record->state = State::Ended;
    record->busy.SetIdle();
    record->changed.notify_all();
    guard.unlock();
}

// The lowest address of the calling kit thread's stack, above its guard; 0 for other threads.
thread_local uintptr_t tStackLow = 0;
thread_local bool tStackDeep = false;

void Entry(std::shared_ptr<ThreadRecord> record) {
    tCurrent = record.get();
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* low = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attributes, &low, &size) == 0)
            tStackLow = reinterpret_cast<uintptr_t>(low);
        pthread_attr_destroy(&attributes);
    }
    // The kernel's name (15 bytes at most) lets a profiler or top tell the threads apart.
    pthread_setname_np(pthread_self(), record->name.substr(0, 15).c_str());
    {
        std::unique_lock<std::mutex> guard(record->lock);
        record->changed.wait(guard, [&] { return record->state != State::New; });
        if (record->killPending) {
            record->exitValue = B_INTERRUPTED;
            Retire(record, guard);
            return;
        }
    }
    status_t result = B_OK;
    try {
        result = record->function(record->data);
    } catch (const ThreadKilled&) {
        result = B_INTERRUPTED;
    }
    std::unique_lock<std::mutex> guard(record->lock);
    record->exitValue = result;
    Retire(record, guard);
}

void* Start(void* data) {
    std::unique_ptr<std::shared_ptr<ThreadRecord>> owned(
        static_cast<std::shared_ptr<ThreadRecord>*>(data));
    Entry(std::move(*owned));
    // A thread that ends holding a lock still wakes what it posted to.
    WakeDeferredLoopers();
    return nullptr;
}

// Waits on the current thread's record until the deadline, handling suspension and kill
// requests as they arrive; with `changeSeen`, also until the change clock moves past it (the
// count of what `reads` names, when given).
// Only called with no lock held.
void WaitAsSafePoint(bigtime_t deadline, const uint32* changeSeen = nullptr,
                     const ChangeClock::Reads* reads = nullptr) {
    ThreadRecord* self = tCurrent;
    std::unique_lock<std::mutex> guard(self->lock);
    for (;;) {
        if (self->killPending)
            throw ThreadKilled();
        if (self->suspendPending) {
            self->suspendPending = false;
            self->state = State::Suspended;
            // A resume or a kill marks the thread busy again as it wakes it.
            self->busy.SetIdle();
            self->changed.notify_all();
            self->changed.wait(guard,
                               [&] { return self->state == State::Running || self->killPending; });
            CountKitWakeUp();
            continue;
        }
        if (changeSeen && ChangeClock::ChangedSince(*changeSeen, reads))
            return;
        bigtime_t now = system_time();
        if (now >= deadline)
            return;
        self->atSafePoint = true;
        if (deadline == B_INFINITE_TIMEOUT && !changeSeen) {
            // Only a suspension, a resume or a kill ends this wait, and each marks the thread.
            self->busy.SetIdle();
            self->changed.wait(guard);
            CountKitWakeUp();
        } else {
            uint32_t seen = self->snoozeWord.Value();
            self->snoozing = true;
            bool sleep = true;
            if (changeSeen) {
                // Listening before the last look at the clock: an advance after the look
                // changes the word, and the wait returns at once. Waiting for the clock alone,
                // the thread is idle until an advance marks it busy. The record stays locked
                // until the mark is set, so a suspension or a kill asked later finds the
                // thread asleep and marks it busy again.
                ChangeClock::Listen(&self->snoozeWord, &self->busy, reads);
                sleep = deadline == B_INFINITE_TIMEOUT
                            ? ChangeClock::IdleUnlessChangedSince(*changeSeen, &self->busy, reads)
                            : !ChangeClock::ChangedSince(*changeSeen, reads);
            }
            guard.unlock();
            if (sleep)
                self->snoozeWord.Wait(seen, deadline);
            if (changeSeen)
                ChangeClock::Unlisten(&self->snoozeWord);
            guard.lock();
            self->snoozing = false;
        }
        self->atSafePoint = false;
        self->busy.SetBusy();
    }
}

// A thread that is not the kit's, or that holds a looper's lock, is no safe point: it
// waits for the clock on a word of its own.
void WaitForChangeOutsideSafePoint(uint32 seen, const ChangeClock::Reads* reads) {
    thread_local WakeWord word;
    ChangeClock::Listen(&word, nullptr, reads);
    uint32_t value = word.Value();
    if (!ChangeClock::ChangedSince(seen, reads))
        word.Wait(value, B_INFINITE_TIMEOUT);
    ChangeClock::Unlisten(&word);
}

// Tells a thread that its suspension or kill is pending; called with its record locked. A
// thread asleep at a safe point is about to run, to stop or to end there.
void WakeSnoozer(ThreadRecord& record) {
    if (record.atSafePoint)
        record.busy.SetBusy();
    record.snoozeWord.Change();
    if (record.snoozing)
        record.snoozeWord.Wake();
}

} // namespace

thread_id spawn_thread(thread_func function, const char* name, int32 priority, void* data) {
    if (!function)
        return B_BAD_VALUE;
    auto record = std::make_shared<ThreadRecord>();
    record->name = name ? std::string(name).substr(0, B_OS_NAME_LENGTH - 1) : "";
    record->priority = priority;
    record->function = function;
    record->data = data;
    {
        std::lock_guard<std::mutex> guard(gRegistryLock);
        record->id = gNextId++;
        gThreads[record->id] = record;
    }
    // The thread owns its record; it removes itself from the registry when it ends, so a
    // finished thread leaves nothing behind whether or not anyone waits for it.
    auto* owned = new std::shared_ptr<ThreadRecord>(record);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, kThreadStackSize);
    pthread_t thread;
    int failed = pthread_create(&thread, &attributes, Start, owned);
    pthread_attr_destroy(&attributes);
    if (failed != 0) {
        delete owned;
        std::lock_guard<std::mutex> guard(gRegistryLock);
        gThreads.erase(record->id);
        return B_NO_MEMORY;
    }
    return record->id;
}

status_t resume_thread(thread_id id) {
    auto record = Find(id);
    if (!record)
        return B_BAD_THREAD_ID;
    std::lock_guard<std::mutex> guard(record->lock);
    record->suspendPending = false;
    if (record->state == State::New || record->state == State::Suspended) {
        record->state = State::Running;
        record->busy.SetBusy();
        record->changed.notify_all();
        // What a resumed thread does next is new to everyone polling, and the thread may
        // itself have been suspended while it waited for the clock.
        ChangeClock::Advance();
        return B_OK;
    }
    return record->state == State::Running ? B_OK : B_BAD_THREAD_STATE;
}

status_t suspend_thread(thread_id id) {
    auto record = Find(id);
    if (!record)
        return B_BAD_THREAD_ID;
    {
        std::lock_guard<std::mutex> guard(record->lock);
        if (record->state != State::Running)
            return B_OK;
        record->suspendPending = true;
        record->changed.notify_all();
        WakeSnoozer(*record);
    }
    if (record.get() == tCurrent && tLocksHeld == 0)
        WaitAsSafePoint(0);
    return B_OK;
}

status_t kill_thread(thread_id id) {
    auto record = Find(id);
    if (!record)
        return B_BAD_THREAD_ID;
    {
        std::lock_guard<std::mutex> guard(record->lock);
        record->killPending = true;
        // A thread that never started is woken too, so that it ends at its entry instead
        // of waiting there for a resume that will never come.
        if (record->state == State::Suspended || record->state == State::New) {
            record->state = State::Running;
            record->busy.SetBusy();
        }
        record->changed.notify_all();
        WakeSnoozer(*record);
    }
    if (record.get() == tCurrent) {
        if (tLocksHeld == 0)
            throw ThreadKilled();
        return B_OK;
    }
    // Waiting keeps whatever the thread uses alive until it has let go of it; a thread that
    // never reaches a safe point is left to end on its own.
    WakeDeferredLoopers();
    std::unique_lock<std::mutex> guard(record->lock);
    record->changed.wait_for(guard, std::chrono::seconds(5),
                             [&] { return record->state == State::Ended; });
    return B_OK;
}

status_t wait_for_thread(thread_id id, status_t* exitValue) {
    auto record = Find(id);
    if (!record)
        return B_BAD_THREAD_ID;
    if (record.get() == tCurrent)
        return B_BAD_THREAD_ID;
    WakeDeferredLoopers();
    std::unique_lock<std::mutex> guard(record->lock);
    if (record->state == State::New) {
        record->state = State::Running;
        record->busy.SetBusy();
        record->changed.notify_all();
    }
    record->changed.wait(guard, [&] { return record->state == State::Ended; });
    if (exitValue)
        *exitValue = record->exitValue;
    return B_OK;
}

thread_id find_thread(const char* name) {
    if (!name) {
        if (tCurrent)
            return tCurrent->id;
        // Threads the kit did not spawn (main, test threads) still get a stable id.
        if (tForeignId == 0) {
            std::lock_guard<std::mutex> guard(gRegistryLock);
            tForeignId = gNextId++;
        }
        return tForeignId;
    }
    std::lock_guard<std::mutex> guard(gRegistryLock);
    for (auto& [id, record] : gThreads)
        if (record->name == name)
            return id;
    return B_NAME_NOT_FOUND;
}

status_t snooze_until(bigtime_t time) {
    if (tCurrent && tLocksHeld == 0) {
        WaitAsSafePoint(time);
        return B_OK;
    }
    bigtime_t now = system_time();
    if (time > now) {
        WakeDeferredLoopers();
        std::this_thread::sleep_for(std::chrono::microseconds(time - now));
        CountKitWakeUp();
    }
    return B_OK;
}

status_t snooze(bigtime_t microseconds) {
    if (microseconds < 0)
        microseconds = 0;
    // A wait too long to add to the clock (B_INFINITE_TIMEOUT above all) has no end.
    bigtime_t now = system_time();
    return snooze_until(microseconds >= B_INFINITE_TIMEOUT - now ? B_INFINITE_TIMEOUT
                                                                 : now + microseconds);
}

status_t snooze_until_change(bigtime_t period, uint32* seen, const ChangeClock::Reads* reads) {
    if (!seen)
        return snooze(period);
    // The period first, whatever the turn saw: the next turn can come no sooner, and a change
    // meanwhile has nothing to wake for. Only a turn that began and ended with the clock where
    // it still is then could do nothing but repeat itself: it waits for the next change.
    status_t result = snooze(period);
    while (!ChangeClock::ChangedSince(*seen, reads)) {
        if (tCurrent && tLocksHeld == 0)
            WaitAsSafePoint(B_INFINITE_TIMEOUT, seen, reads);
        else
            WaitForChangeOutsideSafePoint(*seen, reads);
    }
    *seen = ChangeClock::Now(reads);
    return result;
}

status_t get_thread_info(thread_id id, thread_info* info) {
    auto record = Find(id);
    if (!record || !info)
        return B_BAD_THREAD_ID;
    std::lock_guard<std::mutex> guard(record->lock);
    info->thread = id;
    strncpy(info->name, record->name.c_str(), sizeof info->name - 1);
    info->name[sizeof info->name - 1] = '\0';
    info->priority = record->priority;
    info->state = record->state == State::Suspended || record->state == State::New
                      ? B_THREAD_SUSPENDED
                      : B_THREAD_RUNNING;
    return B_OK;
}

namespace ThreadControl {

void LockTaken() {
    tLocksHeld++;
}
void LockReleased() {
    tLocksHeld--;
}
int32 LocksHeld() {
    return tLocksHeld;
}

void SafePoint() {
    if (tCurrent && tLocksHeld == 0)
        WaitAsSafePoint(0);
}

bool IsKitThread() {
    return tCurrent != nullptr;
}

BusyMark* CurrentMark() {
    return tCurrent ? &tCurrent->busy : tForeignMark;
}

void SetForeignMark(BusyMark* mark) {
    if (!tCurrent)
        tForeignMark = mark;
}

bool KillPending() {
    if (!tCurrent)
        return false;
    std::lock_guard<std::mutex> guard(tCurrent->lock);
    return tCurrent->killPending;
}

} // namespace ThreadControl

namespace StackRelease {

void NoteDeepUse() {
    tStackDeep = true;
}

bool Pending() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    return tStackDeep && tStackLow != 0;
#else
    return false;
#endif
}

void BeforeEndlessSleep() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (!tStackDeep || tStackLow == 0)
        return;
    tStackDeep = false;
    // What runs below this frame until the thread sleeps (the futex call) needs far less
    // than the pages kept under it.
    constexpr uintptr_t kKeptBelow = 8 << 10;
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    char here;
    uintptr_t top = (reinterpret_cast<uintptr_t>(&here) - kKeptBelow) & ~(page - 1);
    uintptr_t low = (tStackLow + page - 1) & ~(page - 1);
    if (top > low)
        madvise(reinterpret_cast<void*>(low), top - low, MADV_DONTNEED);
#endif
}

} // namespace StackRelease
