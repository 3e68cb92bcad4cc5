/*
 * Checks the thread calls of OS.h by spawning real threads and watching them through atomic flags,
 * thread state and lookup by name. A test fills a data struct on its own stack, passes it to a
 * thread function and then resumes, suspends, kills or waits for that thread. The struct carries
 * settings in and observations out, so the thread must have ended before the test returns. The
 * looper tests add a lock, since a suspension or kill takes effect only once the thread holds
 * none.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "Looper.h"
#include "OS.h"
#include "support/Wait.h"

namespace {

// Every thread a test spawns gets a name of its own, so that find_thread by name tells
// whether that very thread is still there, even when a test is repeated.
std::string UniqueName(const char* base) {
    // One counter serves all bases, so the numbers do not restart per base: "starter-0" may be
    // followed by "other-1". It is atomic, so concurrent calls cannot draw the same number.
    static std::atomic<int32> next{0};
    return std::string(base) + "-" + std::to_string(next++);
}

// Only B_NAME_NOT_FOUND counts as gone; an id or a different error gives false.
bool IsGone(const std::string& name) {
    return find_thread(name.c_str()) == B_NAME_NOT_FOUND;
}

// The new thread does not run yet: the caller still has to resume, wait for or kill it. The data
// pointer is passed on as it is, so what it points to has to outlive the thread.
thread_id Spawn(thread_func function, const std::string& name, void* data) {
    return spawn_thread(function, name.c_str(), B_NORMAL_PRIORITY, data);
}

// A looper that is never run and is left unlocked, so that spawned threads can take its
// lock; it ends with the test.
struct IdleLooper {
    IdleLooper() : looper(new BLooper("idle")) { looper->Unlock(); }
    // Quit is called with the lock held, so the destructor takes back the lock that the
    // constructor gave up.
    ~IdleLooper() {
        if (looper->Lock())
            looper->Quit();
    }
    BLooper* looper;
};

// Sets its flag when destroyed, which a killed thread does while it unwinds.
struct UnwindMark {
    explicit UnwindMark(std::atomic<bool>& flag) : flag(flag) {}
    ~UnwindMark() { flag = true; }
    // A reference to a flag in the test's data, not a copy, so the value can still be read after
    // the thread's stack is gone.
    std::atomic<bool>& flag;
};

struct StartData {
    std::atomic<bool> ran{false};
    // Needs no atomic: the test writes it before the thread can run, and the thread only reads it.
    int32 result = 0;
};

int32 MarkAndReturn(void* data) {
    auto* start = static_cast<StartData*>(data);
    start->ran = true;
    return start->result;
}

TEST(ThreadTest, SpawnedThreadWaitsForResumeAndHandsBackItsExitValue) {
    // Zero, a positive and a negative value show that the exit value comes back unchanged, sign
    // included.
    for (int32 result : {0, 42, -7}) {
        StartData data;
        data.result = result;
        std::string name = UniqueName("starter");
        thread_id early = Spawn(MarkAndReturn, name, &data);
        ASSERT_GE(early, 0);

        // Another thread that is resumed runs to its end in the meantime; the first one
        // still has not started.
        StartData other;
        std::string otherName = UniqueName("other");
        thread_id otherId = Spawn(MarkAndReturn, otherName, &other);
        ASSERT_EQ(resume_thread(otherId), B_OK);
        // Nobody waits for this thread with wait_for_thread, so this also shows that a thread
        // which ends by itself gives up its name.
        ASSERT_TRUE(WaitUntil([&] { return IsGone(otherName); }));
        EXPECT_TRUE(other.ran);
        // This wait is meant to fail, so it gets a short limit of its own; the thread has that
        // long to start wrongly.
        EXPECT_FALSE(WaitUntil([&] { return data.ran.load(); }, 20000));

        thread_info info;
        ASSERT_EQ(get_thread_info(early, &info), B_OK);
        EXPECT_EQ(info.state, B_THREAD_SUSPENDED);
        EXPECT_EQ(std::string(info.name), name);
        EXPECT_EQ(find_thread(name.c_str()), early);

        // Waiting for a thread that was never resumed starts it.
        status_t exitValue = B_ERROR;
        // exitValue starts as B_ERROR, which is none of the three results, so a match proves that
        // the call filled it in.
        ASSERT_EQ(wait_for_thread(early, &exitValue), B_OK);
        EXPECT_EQ(exitValue, result);
        EXPECT_TRUE(data.ran);
        // Once waited for, the thread is gone: its name no longer finds it.
        EXPECT_TRUE(IsGone(name));
    }
}

// Each call that takes an id must report an unused one as B_BAD_THREAD_ID, while spawning without
// a function is a bad value and yields no id.
TEST(ThreadTest, UnknownThreadsAreRefused) {
    thread_id unknown = 999999999;
    thread_info info;
    EXPECT_EQ(resume_thread(unknown), B_BAD_THREAD_ID);
    EXPECT_EQ(suspend_thread(unknown), B_BAD_THREAD_ID);
    EXPECT_EQ(kill_thread(unknown), B_BAD_THREAD_ID);
    EXPECT_EQ(wait_for_thread(unknown, nullptr), B_BAD_THREAD_ID);
    EXPECT_EQ(get_thread_info(unknown, &info), B_BAD_THREAD_ID);
    EXPECT_EQ(spawn_thread(nullptr, "none", B_NORMAL_PRIORITY, nullptr), B_BAD_VALUE);
}

struct SelfKillData {
    BLooper* looper = nullptr;
    // KillSelf sets this if the call comes back at all, KillSelfWhileLocked only if it comes back
    // with B_OK.
    std::atomic<bool> killReturned{false};
    std::atomic<bool> unlocked{false};
    std::atomic<bool> passedSafePoint{false};
};

int32 KillSelf(void* data) {
    auto* self = static_cast<SelfKillData*>(data);
    // No lock is held here, so the thread is expected to end inside this call and never reach the
    // next line.
    kill_thread(find_thread(nullptr));
    self->killReturned = true;
    return B_OK;
}

int32 KillSelfWhileLocked(void* data) {
    auto* self = static_cast<SelfKillData*>(data);
    if (!self->looper->Lock())
        return B_ERROR;
    // With a lock held, the kill has to wait until the lock is given back.
    if (kill_thread(find_thread(nullptr)) == B_OK)
        self->killReturned = true;
    // Giving the lock back does not itself end the thread; the test expects the next line to run
    // still.
    self->looper->Unlock();
    self->unlocked = true;
    // Even a snooze of no length is a safe point, so the pending kill takes effect here.
    snooze(0);
    self->passedSafePoint = true;
    return B_OK;
}

TEST(ThreadTest, ThreadThatKillsItselfEndsAtItsFirstSafePointWithoutLocks) {
    SelfKillData plain;
    thread_id id = Spawn(KillSelf, UniqueName("self-kill"), &plain);
    status_t exitValue = B_OK;
    // The thread was never resumed, so this wait also starts it. B_INTERRUPTED as exit value tells
    // a killed thread from one that returned B_OK.
    ASSERT_EQ(wait_for_thread(id, &exitValue), B_OK);
    EXPECT_EQ(exitValue, B_INTERRUPTED);
    EXPECT_FALSE(plain.killReturned);

    IdleLooper idle;
    SelfKillData locked;
    locked.looper = idle.looper;
    id = Spawn(KillSelfWhileLocked, UniqueName("self-kill-locked"), &locked);
    ASSERT_EQ(wait_for_thread(id, &exitValue), B_OK);
    EXPECT_EQ(exitValue, B_INTERRUPTED);
    EXPECT_TRUE(locked.killReturned);
    EXPECT_TRUE(locked.unlocked);
    EXPECT_FALSE(locked.passedSafePoint);
    // A locking thread of -1 means that nobody holds the lock, so the killed thread left none
    // behind.
    EXPECT_EQ(idle.looper->LockingThread(), -1);
}

// Holds the looper's lock and snoozes in a loop until told to unlock, then snoozes in a
// loop without it until told to finish.
struct LockLoopData {
    BLooper* looper = nullptr;
    std::atomic<int32> whileLocked{0};
    std::atomic<int32> afterUnlock{0};
    std::atomic<bool> sawKill{false};
    std::atomic<bool> unlock{false};
    std::atomic<bool> finish{false};
    std::atomic<bool> unwound{false};
};

int32 LockLoop(void* data) {
    auto* loop = static_cast<LockLoopData*>(data);
    // Made before anything else, so the flag is set on every way out: the early return, the normal
    // end and a kill.
    UnwindMark mark(loop->unwound);
    if (!loop->looper->Lock())
        return B_ERROR;
    while (!loop->unlock) {
        // Counted before the snooze and after Lock, so a count above zero tells the test that the
        // lock is held.
        loop->whileLocked++;
        if (ThreadControl::KillPending())
            loop->sawKill = true;
        snooze(500);
    }
    loop->looper->Unlock();
    while (!loop->finish) {
        snooze(500);
        // Counted after the snooze, unlike in the first loop: a thread stopped or killed in its
        // first snooze without the lock leaves this at zero.
        loop->afterUnlock++;
    }
    return B_OK;
}

// Gives -1 when the thread cannot be looked up, so polling for a state simply goes on or fails
// instead of reading an unfilled info.
int32 StateOf(thread_id id) {
    thread_info info;
    return get_thread_info(id, &info) == B_OK ? info.state : -1;
}

TEST(ThreadTest, SuspensionWaitsUntilTheThreadHoldsNoLockAndResumeContinues) {
    IdleLooper idle;
    LockLoopData data;
    data.looper = idle.looper;
    std::string name = UniqueName("lock-loop");
    thread_id id = Spawn(LockLoop, name, &data);
    ASSERT_EQ(resume_thread(id), B_OK);
    ASSERT_TRUE(WaitUntil([&] { return data.whileLocked > 0; }));

    ASSERT_EQ(suspend_thread(id), B_OK);
    // Snoozing with the lock held is no safe point: the thread goes on and keeps the lock.
    int32 seen = data.whileLocked;
    // Ten more rounds, so from 3 to at least 13, cannot be explained by the one round that was
    // under way when the suspension was asked for.
    EXPECT_TRUE(WaitUntil([&] { return data.whileLocked >= seen + 10; }));
    EXPECT_EQ(StateOf(id), B_THREAD_RUNNING);
    EXPECT_EQ(idle.looper->LockingThread(), id);
    EXPECT_EQ(idle.looper->LockWithTimeout(0), B_TIMED_OUT);

    // Once it has unlocked, it stops in its very next snooze, with the lock free.
    data.unlock = true;
    ASSERT_TRUE(WaitUntil([&] { return StateOf(id) == B_THREAD_SUSPENDED; }));
    EXPECT_EQ(data.afterUnlock, 0);
    EXPECT_EQ(idle.looper->LockingThread(), -1);
    // The suspended thread cannot interfere, so this thread must get the lock, and it hands it
    // back before the other one is resumed.
    ASSERT_EQ(idle.looper->LockWithTimeout(1000000), B_OK);
    idle.looper->Unlock();
    EXPECT_FALSE(WaitUntil([&] { return data.afterUnlock > 0; }, 30000));

    ASSERT_EQ(resume_thread(id), B_OK);
    EXPECT_TRUE(WaitUntil([&] { return data.afterUnlock >= 5; }));
    EXPECT_EQ(StateOf(id), B_THREAD_RUNNING);

    data.finish = true;
    ASSERT_TRUE(WaitUntil([&] { return IsGone(name); }));
    EXPECT_TRUE(data.unwound);
}

TEST(ThreadTest, KillWaitsUntilTheThreadHoldsNoLockAndEndsItAtItsNextSnooze) {
    IdleLooper idle;
    LockLoopData data;
    data.looper = idle.looper;
    std::string name = UniqueName("kill-locked");
    thread_id id = Spawn(LockLoop, name, &data);
    ASSERT_EQ(resume_thread(id), B_OK);
    ASSERT_TRUE(WaitUntil([&] { return data.whileLocked > 0; }));

    // kill_thread waits for the end, so it is called from a thread of its own.
    std::atomic<bool> killReturned{false};
    std::atomic<bool> endedWhenKillReturned{false};
    // The lambda uses the test's locals by reference, so it has to be joined before they go out of
    // scope.
    std::thread killer([&] {
        kill_thread(id);
        // Copied before killReturned is set, to record whether the thread had already unwound at
        // the moment the call came back.
        endedWhenKillReturned = data.unwound.load();
        killReturned = true;
    });
    // The thread itself reports the pending kill. Without this wait, the rounds counted next might
    // all have run before the request arrived.
    ASSERT_TRUE(WaitUntil([&] { return data.sawKill.load(); }));
    int32 seen = data.whileLocked;
    EXPECT_TRUE(WaitUntil([&] { return data.whileLocked >= seen + 10; }));
    EXPECT_FALSE(killReturned);
    EXPECT_EQ(idle.looper->LockingThread(), id);

    data.unlock = true;
    // The join returns only after kill_thread has, so the checks below need no polling.
    killer.join();
    EXPECT_TRUE(endedWhenKillReturned);
    EXPECT_EQ(data.afterUnlock, 0);
    EXPECT_EQ(idle.looper->LockingThread(), -1);
    EXPECT_TRUE(IsGone(name));
}

struct SleeperData {
    bigtime_t nap = 0;
    std::atomic<bool> started{false};
    std::atomic<bool> woke{false};
    std::atomic<bool> unwound{false};
};

int32 Sleeper(void* data) {
    auto* sleeper = static_cast<SleeperData*>(data);
    UnwindMark mark(sleeper->unwound);
    // Set before the nap, because the test has to act while the thread is still in it.
    sleeper->started = true;
    snooze(sleeper->nap);
    // Reached only if the snooze returns normally; a kill during the nap unwinds past it.
    sleeper->woke = true;
    return B_OK;
}

TEST(ThreadTest, KillEndsASleepingOrSuspendedThreadBeforeReturning) {
    struct Case {
        const char* what;
        bigtime_t nap;
        bool suspend;
    };
    // Naps are in microseconds, so 60000000 is one minute, far longer than the test should take:
    // an end seen here comes from the kill and not from waking up.
    for (const Case& c : {Case{"a minute's snooze", 60000000, false},
                          Case{"an endless snooze", B_INFINITE_TIMEOUT, false},
                          Case{"a suspension", 60000000, true}}) {
        SCOPED_TRACE(c.what);
        SleeperData data;
        data.nap = c.nap;
        std::string name = UniqueName("sleeper");
        thread_id id = Spawn(Sleeper, name, &data);
        ASSERT_EQ(resume_thread(id), B_OK);
        ASSERT_TRUE(WaitUntil([&] { return data.started.load(); }));
        if (c.suspend) {
            ASSERT_EQ(suspend_thread(id), B_OK);
            ASSERT_TRUE(WaitUntil([&] { return StateOf(id) == B_THREAD_SUSPENDED; }));
        }
        EXPECT_FALSE(data.woke);

        EXPECT_EQ(kill_thread(id), B_OK);
        // Read without polling, because kill_thread may return only when the thread has ended.
        EXPECT_TRUE(data.unwound);
        EXPECT_FALSE(data.woke);
        EXPECT_TRUE(IsGone(name));
        EXPECT_EQ(kill_thread(id), B_BAD_THREAD_ID);
    }
}

// Unlike wait_for_thread, a kill must not start the thread first: the function never runs and yet
// the name is gone.
TEST(ThreadTest, KillEndsAThreadThatWasNeverResumed) {
    StartData data;
    std::string name = UniqueName("never-resumed");
    thread_id id = Spawn(MarkAndReturn, name, &data);
    ASSERT_GE(id, 0);
    EXPECT_EQ(kill_thread(id), B_OK);
    EXPECT_TRUE(IsGone(name));
    EXPECT_FALSE(data.ran);
}

struct LockWaiterData {
    BLooper* looper = nullptr;
    std::atomic<bool> started{false};
    std::atomic<bool> gotLock{false};
    std::atomic<bool> unwound{false};
};

int32 WaitForLock(void* data) {
    auto* waiter = static_cast<LockWaiterData*>(data);
    UnwindMark mark(waiter->unwound);
    // Set before Lock, which blocks for as long as the test keeps the looper locked.
    waiter->started = true;
    if (waiter->looper->Lock()) {
        waiter->gotLock = true;
        waiter->looper->Unlock();
    }
    return B_OK;
}

TEST(ThreadTest, KillEndsAThreadWaitingForALooperLock) {
    // A looper that is never run stays locked by its maker: this thread.
    BLooper* looper = new BLooper("held");
    LockWaiterData data;
    data.looper = looper;
    std::string name = UniqueName("lock-waiter");
    thread_id id = Spawn(WaitForLock, name, &data);
    ASSERT_EQ(resume_thread(id), B_OK);
    ASSERT_TRUE(WaitUntil([&] { return data.started.load(); }));

    EXPECT_EQ(kill_thread(id), B_OK);
    EXPECT_TRUE(data.unwound);
    EXPECT_FALSE(data.gotLock);
    EXPECT_TRUE(looper->IsLocked());
    // One lock is the test's own from creating the looper, so the killed waiter has neither taken
    // nor added any.
    EXPECT_EQ(looper->CountLocks(), 1);
    EXPECT_TRUE(IsGone(name));
    // This thread still holds the lock, so Quit needs no Lock call before it.
    looper->Quit();
}

struct IdData {
    // Starts at -1, which is no valid id, so a thread that failed to record its own would be
    // noticed.
    thread_id first = -1;
    thread_id second = -1;
};

int32 RecordOwnId(void* data) {
    auto* ids = static_cast<IdData*>(data);
    ids->first = find_thread(nullptr);
    ids->second = find_thread(nullptr);
    return B_OK;
}

TEST(ThreadTest, FindThreadGivesEachThreadOneStableId) {
    thread_id mine = find_thread(nullptr);
    EXPECT_GE(mine, 0);
    EXPECT_EQ(find_thread(nullptr), mine);

    thread_id foreignFirst = -1;
    thread_id foreignSecond = -1;
    // Started by the standard library and not by spawn_thread, yet it must get a valid id that
    // stays the same.
    std::thread foreign([&] {
        foreignFirst = find_thread(nullptr);
        foreignSecond = find_thread(nullptr);
    });
    foreign.join();
    EXPECT_GE(foreignFirst, 0);
    EXPECT_EQ(foreignFirst, foreignSecond);
    EXPECT_NE(foreignFirst, mine);

    IdData ids;
    thread_id spawned = Spawn(RecordOwnId, UniqueName("ids"), &ids);
    // The exit value is not wanted, so null is passed; the wait both starts the thread and makes
    // its ids ready to read.
    ASSERT_EQ(wait_for_thread(spawned, nullptr), B_OK);
    EXPECT_EQ(ids.first, spawned);
    EXPECT_EQ(ids.second, spawned);
    EXPECT_NE(spawned, mine);
    EXPECT_NE(spawned, foreignFirst);
    EXPECT_EQ(find_thread(nullptr), mine);
}

} // namespace
