// A window's pulse: its views that ask for one are pulsed at the window's rate, in the
// window's thread, whether or not messages keep the window busy in between; and a window
// asleep until its next pulse still handles a message the moment it comes.
#include <gtest/gtest.h>

#include <atomic>

#include "OS.h"
#include "SimSession.h"
#include "View.h"
#include "Window.h"
#include "support/Wait.h"

namespace {

constexpr uint32 kPing = FourCC("tPng");
constexpr bigtime_t kRate = 20000;

class PulsedView : public BView {
public:
    explicit PulsedView(BRect frame) : BView(frame, "pulsed", B_FOLLOW_NONE, B_PULSE_NEEDED) {}
    void Pulse() override {
        if (Window()->IsLocked())
            pulses++;
    }
    std::atomic<int32> pulses{0};
};

class PingWindow : public BWindow {
public:
    PingWindow() : BWindow(BRect(10, 10, 60, 60), "pulse", B_TITLED_WINDOW, 0) {}
    void MessageReceived(BMessage* message) override {
        if (message->what == kPing) {
            pings++;
        } else {
            BWindow::MessageReceived(message);
        }
    }
    std::atomic<int32> pings{0};
};

TEST(Pulse, ComesAtTheWindowsRateWhileMessagesComeAndAMessageWakesASleepingWindow) {
    SimSession session;
    PingWindow* window = new PingWindow;
    PulsedView* view = new PulsedView(window->Bounds());
    window->AddChild(view);
    window->SetPulseRate(kRate);
    window->Show();

    // Messages every few milliseconds neither hold the pulses back nor bring extra ones.
    bigtime_t start = system_time();
    int32 first = view->pulses;
    int32 sent = 0;
    while (view->pulses - first < 10 && system_time() - start < 5000000) {
        window->PostMessage(kPing);
        sent++;
        snooze(3000);
    }
    bigtime_t elapsed = system_time() - start;
    int32 pulsed = view->pulses - first;
    EXPECT_GE(pulsed, 10);
    EXPECT_LE(pulsed, elapsed / kRate + 1);
    EXPECT_TRUE(WaitUntil([&] { return window->pings == sent; }));

    // A window asleep until a pulse a minute off wakes for a message: the wait's deadline
    // is far shorter than the pulse, so only a wake-up that waited for the pulse misses it.
    window->SetPulseRate(60000000);
    ASSERT_TRUE(WaitUntil([&] { return window->IsIdle(); }));
    window->PostMessage(kPing);
    EXPECT_TRUE(WaitUntil([&] { return window->pings == sent + 1; }));

    ASSERT_TRUE(window->Lock());
    window->Quit();
}

} // namespace
