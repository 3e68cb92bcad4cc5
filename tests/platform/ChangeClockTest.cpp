// The change clock: a polling loop and a window's pulse keep their periods while what they
// read changes, sleep without a timeout once a turn saw nothing change, and wake for the next
// change, for a held button, and for a suspension or a kill.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "Activity.h"
#include "ChangeClock.h"
#include "OS.h"
#include "SharedValue.h"
#include "SimSession.h"
#include "View.h"
#include "Window.h"
#include "support/Wait.h"

namespace {

// Whether the counter stays where it is for the whole time: an absence is the one thing a
// deadline cannot show, so this waits the time out.
template <typename Counter> bool StaysAt(const Counter& counter, bigtime_t time = 250000) {
    auto before = counter.load();
    std::this_thread::sleep_for(std::chrono::microseconds(time));
    return counter.load() == before;
}

// Waits until the program is at rest (no thread runs or is due to run), then gives the
// counter's value.
template <typename Counter> auto Settled(const Counter& counter) {
    EXPECT_TRUE(Activity::WaitUntilIdle(system_time() + 5000000));
    return counter.load();
}

struct Loop {
    std::atomic<int32> turns{0};
    // Turns still to come that change something themselves, one after the other.
    std::atomic<int32> cascade{0};
    std::atomic<bigtime_t> period{5000};
    // What the loop reads, when not everything.
    const ChangeClock::Reads* reads = nullptr;
};

int32 RunLoop(void* data) {
    Loop* loop = static_cast<Loop*>(data);
    uint32 seen = 0;
    for (;;) {
        loop->turns++;
        if (loop->cascade > 0) {
            loop->cascade--;
            ChangeClock::Advance();
        }
        snooze_until_change(loop->period, &seen, loop->reads);
    }
    return 0;
}

TEST(ChangeClock, ALoopSleepsOnceATurnChangesNothingAndWakesForEachChange) {
    Loop loop;
    thread_id thread = spawn_thread(RunLoop, "loop", B_NORMAL_PRIORITY, &loop);
    ASSERT_EQ(resume_thread(thread), B_OK);
    int32 turns = Settled(loop.turns);
    EXPECT_GE(turns, 1);
    // Asleep without a timeout: not one wake-up of any kit thread while nothing changes.
    std::atomic<uint64> wakeUps{get_wake_up_count()};
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(get_wake_up_count(), wakeUps.load());

    // A change brings one turn, which sees it; a turn that changes something brings the next.
    ChangeClock::Advance();
    EXPECT_TRUE(WaitUntil([&] { return loop.turns == turns + 1; }));
    EXPECT_EQ(Settled(loop.turns), turns + 1);
    loop.cascade = 3;
    ChangeClock::Advance();
    EXPECT_EQ(Settled(loop.turns), turns + 5);

    // A change while the loop sleeps its period wakes nothing: the turn it brings costs the
    // one wake-up at the period's end.
    loop.period = 300000;
    ChangeClock::Advance();
    EXPECT_TRUE(WaitUntil([&] { return loop.turns == turns + 6; }));
    uint64 before = get_wake_up_count();
    ChangeClock::Advance();
    EXPECT_TRUE(WaitUntil([&] { return loop.turns == turns + 7; }));
    EXPECT_EQ(get_wake_up_count() - before, 1u);
    loop.period = 5000;
    turns = Settled(loop.turns);

    // A held button keeps the loop at its period with nothing changing.
    ChangeClock::SetButtonsHeld(true);
    EXPECT_TRUE(WaitUntil([&] { return loop.turns >= turns + 25; }));
    ChangeClock::SetButtonsHeld(false);
    turns = Settled(loop.turns);

    // Suspended and resumed while it waits for the clock, it takes a turn; killed, it ends.
    ASSERT_EQ(suspend_thread(thread), B_OK);
    thread_info info;
    EXPECT_TRUE(WaitUntil([&] {
        return get_thread_info(thread, &info) == B_OK && info.state == B_THREAD_SUSPENDED;
    }));
    EXPECT_EQ(loop.turns, turns);
    ASSERT_EQ(resume_thread(thread), B_OK);
    EXPECT_TRUE(WaitUntil([&] { return loop.turns == turns + 1; }));
    Settled(loop.turns);
    EXPECT_EQ(kill_thread(thread), B_OK);
    EXPECT_EQ(get_thread_info(thread, &info), B_BAD_THREAD_ID);
}

// One change of each kind, and whether a reader of other programs' windows and of one window
// of its own takes a turn for it.
struct ScopedCause {
    const char* what;
    std::function<void()> change;
    bool heard;
};

TEST(ChangeClock, ALoopThatNamesWhatItReadsTurnsOnlyForThatAndForWhatHasNoKind) {
    ChangeClock::Owner mine, other;
    ChangeClock::Reads reads(ChangeClock::kOtherPrograms, &mine);
    Loop loop;
    loop.reads = &reads;
    thread_id thread = spawn_thread(RunLoop, "scoped loop", B_NORMAL_PRIORITY, &loop);
    ASSERT_EQ(resume_thread(thread), B_OK);
    int32 turns = Settled(loop.turns);
    const ScopedCause causes[] = {
        {"the pointer moved", [] { ChangeClock::Advance(ChangeClock::kPointer); }, false},
        {"pixels reached the screen", [] { ChangeClock::Advance(ChangeClock::kScreenPixels); },
         false},
        {"another window of the program changed", [&] { ChangeClock::AdvanceOwn(&other); }, false},
        {"another program's window changed",
         [] { ChangeClock::Advance(ChangeClock::kOtherPrograms); }, true},
        {"its own window changed", [&] { ChangeClock::AdvanceOwn(&mine); }, true},
        {"a change of no one kind", [] { ChangeClock::Advance(); }, true},
    };
    for (const ScopedCause& cause : causes) {
        uint64 wakeUps = get_wake_up_count();
        cause.change();
        // An advance marks every sleeper that reads it busy before it wakes it, so a turn it
        // brings is over once the program is at rest.
        EXPECT_EQ(Settled(loop.turns), turns + (cause.heard ? 1 : 0)) << cause.what;
        // What it does not read does not even wake it.
        if (!cause.heard) {
            EXPECT_EQ(get_wake_up_count(), wakeUps) << cause.what;
        }
        turns = loop.turns;
    }
    // A held button keeps it at its period, as every loop.
    ChangeClock::SetButtonsHeld(true);
    EXPECT_TRUE(WaitUntil([&] { return loop.turns >= turns + 10; }));
    ChangeClock::SetButtonsHeld(false);
    Settled(loop.turns);
    EXPECT_EQ(kill_thread(thread), B_OK);
}

TEST(ChangeClock, ASharedValueAdvancesTheClockOnlyWhenItChanges) {
    SharedValue<int32> value{3};
    uint32 before = ChangeClock::Now();
    value = 3;
    EXPECT_EQ(ChangeClock::Now(), before);
    value = 4;
    EXPECT_NE(ChangeClock::Now(), before);
    EXPECT_EQ(int32(value), 4);
}

constexpr uint32 kQuestion = FourCC("tQst");
constexpr uint32 kPing = FourCC("tPng");

// A view like a preview tile: every pulse asks its window a question, which the window
// answers without changing anything; and, while `steps` is above zero, a pulse takes one off.
class TileView : public BView {
public:
    explicit TileView(BRect frame) : BView(frame, "tile", B_FOLLOW_NONE, B_PULSE_NEEDED) {}
    void Pulse() override {
        pulses++;
        if (steps > 0)
            steps = steps - 1;
        Window()->PostMessage(kQuestion);
    }
    std::atomic<int32> pulses{0};
    SharedValue<int32> steps{0};
};

class TileWindow : public BWindow {
public:
    TileWindow() : BWindow(BRect(10, 10, 60, 60), "tiles", B_TITLED_WINDOW, 0) {}
    void MessageReceived(BMessage* message) override {
        if (message->what == kQuestion)
            questions++;
        else if (message->what != kPing)
            BWindow::MessageReceived(message);
    }
    std::atomic<int32> questions{0};
};

TEST(ChangeClock, AWindowPulsesWhileSomethingChangesAndSleepsOnceAPulseChangesNothing) {
    SimSession session;
    TileWindow* window = new TileWindow;
    TileView* view = new TileView(window->Bounds());
    window->AddChild(view);
    window->SetPulseRate(2000);
    window->Show();
    // The questions its pulses ask do not keep it awake.
    int32 pulses = Settled(view->pulses);
    EXPECT_GE(pulses, 1);
    EXPECT_TRUE(WaitUntil([&] { return window->questions == view->pulses; }));

    struct Cause {
        const char* what;
        std::function<void()> change;
        int32 pulses;
    };
    const Cause causes[] = {
        {"the clock advanced", [] { ChangeClock::Advance(); }, 1},
        {"a message handled", [&] { window->PostMessage(kPing); }, 1},
        // A pulse that changes a shared value is followed by another, to the cascade's end.
        {"a cascade of five pulses", [&] { view->steps = 5; }, 6},
        {"the pointer moved", [&] { session.Display().MovePointer(BPoint(3, 3)); }, 1},
    };
    for (const Cause& cause : causes) {
        cause.change();
        EXPECT_TRUE(WaitUntil([&] { return view->pulses >= pulses + cause.pulses; })) << cause.what;
        int32 now = Settled(view->pulses);
        // A pulse that overlapped the change may have taken one more turn.
        EXPECT_LE(now, pulses + cause.pulses + 1) << cause.what;
        EXPECT_EQ(view->steps, 0) << cause.what;
        pulses = now;
    }

    // A change before the next pulse is due wakes nothing: the pulse it brings costs the one
    // wake-up at its time.
    window->SetPulseRate(300000);
    pulses = Settled(view->pulses);
    ChangeClock::Advance();
    EXPECT_TRUE(WaitUntil([&] { return view->pulses == pulses + 1; }));
    uint64 before = get_wake_up_count();
    ChangeClock::Advance();
    EXPECT_TRUE(WaitUntil([&] { return view->pulses == pulses + 2; }));
    EXPECT_EQ(get_wake_up_count() - before, 1u);
    window->SetPulseRate(2000);
    pulses = Settled(view->pulses);

    // Told that its pulse reads only itself and other programs' windows, it pulses for those
    // and for what has no kind, and not for the pointer or the program's other windows.
    window->SetPulseReads(ChangeClock::kOtherPrograms);
    TileWindow* other = new TileWindow;
    other->Show();
    pulses = Settled(view->pulses);
    const ScopedCause scoped[] = {
        {"the pointer moved", [] { ChangeClock::Advance(ChangeClock::kPointer); }, false},
        {"another window handled a message", [&] { other->PostMessage(kPing); }, false},
        {"another program's window changed",
         [] { ChangeClock::Advance(ChangeClock::kOtherPrograms); }, true},
        {"it handled a message", [&] { window->PostMessage(kPing); }, true},
        {"a change of no one kind", [] { ChangeClock::Advance(); }, true},
    };
    for (const ScopedCause& cause : scoped) {
        cause.change();
        EXPECT_EQ(Settled(view->pulses), pulses + (cause.heard ? 1 : 0)) << cause.what;
        pulses = view->pulses;
    }
    ASSERT_TRUE(other->Lock());
    other->Quit();

    // While a button is held the window pulses at its rate.
    session.Display().SetButtons(B_PRIMARY_MOUSE_BUTTON);
    EXPECT_TRUE(WaitUntil([&] { return view->pulses >= pulses + 20; }));
    session.Display().SetButtons(0);
    Settled(view->pulses);

    ASSERT_TRUE(window->Lock());
    window->Quit();
}

} // namespace
