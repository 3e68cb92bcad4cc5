// Settling: the wait for the program to come to rest ends only once nothing runs or is due to
// run (a loop's turn after its period, a pulse, a thread's snooze), however long its period,
// and is not held by what waits for someone outside the program.
#include <gtest/gtest.h>

#include <atomic>

#include "ChangeClock.h"
#include "OS.h"
#include "SharedValue.h"
#include "SimSession.h"
#include "View.h"
#include "Window.h"

namespace {

// Longer than any quiet time a wait could get away with.
constexpr bigtime_t kPeriod = 300000;

struct Loop {
    bigtime_t period = kPeriod;
    std::atomic<int32> turns{0};
    // Turns still to come that change something, each one period after the last.
    std::atomic<int32> changes{0};
};

int32 RunLoop(void* data) {
    Loop* loop = static_cast<Loop*>(data);
    uint32 seen = 0;
    for (;;) {
        loop->turns++;
        if (loop->changes > 0) {
            loop->changes--;
            ChangeClock::Advance();
        }
        snooze_until_change(loop->period, &seen);
    }
    return 0;
}

thread_id StartLoop(Loop* loop) {
    thread_id thread = spawn_thread(RunLoop, "loop", B_NORMAL_PRIORITY, loop);
    EXPECT_EQ(resume_thread(thread), B_OK);
    return thread;
}

TEST(Settle, WaitsOutALoopsPeriodAfterEveryChangeItMakes) {
    SimSession session;
    Loop loop;
    thread_id thread = StartLoop(&loop);
    ASSERT_TRUE(session.Settle());
    int32 turns = loop.turns;
    loop.changes = 2;
    ChangeClock::Advance();
    ASSERT_TRUE(session.Settle());
    // A turn for the change, one period later one for the loop's first change, one more for
    // its second, which sees nothing new.
    EXPECT_EQ(loop.changes, 0);
    EXPECT_EQ(loop.turns, turns + 3);
    EXPECT_EQ(kill_thread(thread), B_OK);
}

class StepsView : public BView {
public:
    explicit StepsView(BRect frame) : BView(frame, "steps", B_FOLLOW_NONE, B_PULSE_NEEDED) {}
    void Pulse() override {
        pulses++;
        if (steps > 0)
            steps = steps - 1;
    }
    std::atomic<int32> pulses{0};
    SharedValue<int32> steps{0};
};

TEST(Settle, WaitsForEveryPulseThatIsDue) {
    SimSession session;
    BWindow* window = new BWindow(BRect(10, 10, 60, 60), "steps", B_TITLED_WINDOW, 0);
    StepsView* view = new StepsView(window->Bounds());
    window->AddChild(view);
    window->SetPulseRate(kPeriod);
    window->Show();
    ASSERT_TRUE(session.Settle());
    int32 pulses = view->pulses;
    view->steps = 2;
    ASSERT_TRUE(session.Settle());
    EXPECT_EQ(view->steps, 0);
    EXPECT_EQ(view->pulses, pulses + 3);
    ASSERT_TRUE(window->Lock());
    window->Quit();
}

int32 NeverStarted(void*) {
    return 0;
}

int32 SuspendsItself(void*) {
    suspend_thread(find_thread(nullptr));
    return 0;
}

int32 SnoozesThenMarks(void* data) {
    snooze(kPeriod);
    static_cast<std::atomic<bool>*>(data)->store(true);
    return 0;
}

TEST(Settle, ASnoozeHoldsItAndWaitsForTheOutsideDoNot) {
    SimSession session;
    // Waiting for a start, a resume, a change not yet made, a message: the program itself
    // ends none of these, so none of them is work to wait for.
    thread_id unstarted = spawn_thread(NeverStarted, "unstarted", B_NORMAL_PRIORITY, nullptr);
    thread_id suspended = spawn_thread(SuspendsItself, "suspended", B_NORMAL_PRIORITY, nullptr);
    ASSERT_EQ(resume_thread(suspended), B_OK);
    Loop loop;
    thread_id waiting = StartLoop(&loop);
    BWindow* window = new BWindow(BRect(10, 10, 60, 60), "still", B_TITLED_WINDOW, 0);
    window->Show();
    BLooper* unrun = new BLooper("unrun");
    EXPECT_TRUE(session.Settle());

    std::atomic<bool> woke{false};
    thread_id sleeper = spawn_thread(SnoozesThenMarks, "sleeper", B_NORMAL_PRIORITY, &woke);
    ASSERT_EQ(resume_thread(sleeper), B_OK);
    EXPECT_TRUE(session.Settle());
    EXPECT_TRUE(woke);

    // A held button keeps every loop at its period: the program never comes to rest.
    session.Display().SetButtons(B_PRIMARY_MOUSE_BUTTON);
    EXPECT_FALSE(session.Settle(2 * kPeriod));
    session.Display().SetButtons(0);
    EXPECT_TRUE(session.Settle());

    unrun->Quit();
    ASSERT_TRUE(window->Lock());
    window->Quit();
    for (thread_id thread : {unstarted, suspended, waiting})
        EXPECT_EQ(kill_thread(thread), B_OK);
}

} // namespace
