// A dock with nothing to do costs nothing: once the row, the strip and the watcher with
// twenty windows of other programs have settled, no thread of the program wakes. And each
// reaction still comes after the change that causes it, from that sleep.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "DockFixture.h"
#include "OS.h"
#include "Pictures.h"
#include "app/Commands.h"
#include "buttons/ButtonWindow.h"
#include "icons/VelmoraView.h"
#include "icons/VelmoraWindow.h"
#include "watcher/AppWatcherWindow.h"

namespace {

// Builds a busy dock, lets it go quiet, then measures quiet by a wake-up counter that must stand
// still. SetUp opens the client windows before the dock starts, adds the icons and waits for the
// tiles, so both tests begin with the start-up work done. One test then demands a full second
// without a wake-up; the other walks a chain of changes, each made only once the program sleeps
// again.
class Idle : public DockFixture {
protected:
    void SetUp() override {
        DockFixture::SetUp();
        for (int32 app = 0; app < 5; app++) {
            std::string signature = "application/x-vnd.idle-app" + std::to_string(app);
            team_id team = Display().AddClientApp(signature.c_str());
            ASSERT_GE(team, 0);
            for (int32 i = 0; i < 4; i++) {
                std::string title = "Window " + std::to_string(i) + " of " + std::to_string(app);
                // Each window starts 20 pixels right of the one before: app 2, window 3 gives 20 *
                // (4 * 2 + 3) = 220.
                float left = float(20 * (4 * app + i));
                fWindows.push_back(Display().AddClientWindow(team, title.c_str(),
                                                             BRect(left, 40, left + 300, 240)));
            }
        }
        StartDock();
        std::string picture = WriteDiscPng(Files(), "a.png", 64, 0x3050a0);
        for (int32 i = 0; i < 10; i++)
            AddIcon(picture, "/boot/home");
        ASSERT_TRUE(SimSession::WaitFor([&] { return Tiles() == 20; }));
        // A visit and a departure leave the row tucked, as it is after a start with icons.
        MovePointer(500, fScreen.bottom - 20);
        // Settling between the two moves lets the row take the visit before the pointer leaves.
        ASSERT_TRUE(Settle());
        MovePointer(500, 100);
        ASSERT_TRUE(Settle());
    }

    int32 Tiles() {
        WatcherWindow* watcher = App()->watcherWindow;
        // A failed lock gives -1, which matches no expected count, so a caller polling with
        // WaitFor tries again.
        if (!watcher->Lock())
            return -1;
        int32 count = watcher->previewList.CountItems();
        watcher->Unlock();
        return count;
    }
    // No kit thread comes back from a sleep for the whole time.
    static bool Asleep(bigtime_t time) {
        uint64 before = get_wake_up_count();
        std::this_thread::sleep_for(std::chrono::microseconds(time));
        // Equality means that even one wake-up during the interval fails the check.
        return get_wake_up_count() == before;
    }
    static bool FallsAsleep() {
        // Retries windows of 0.2 seconds until one passes without a wake-up.
        return SimSession::WaitFor([] { return Asleep(200000); });
    }
    float StripLeft() {
        SimDisplay::WindowInfo info{};
        Display().FindWindow(App()->buttonWindow->_ServerWindow(), &info);
        return info.frame.left;
    }

    // In order of creation, so index 4 * app + i: entry 7 is window 3 of app 1.
    std::vector<int32> fWindows;
};

TEST_F(Idle, AfterASecondOfNothingNoThreadOfTheProgramWakes) {
    ASSERT_TRUE(FallsAsleep());
    // A single attempt with no retry, unlike the wait above.
    EXPECT_TRUE(Asleep(1000000));
}

TEST_F(Idle, EachReactionComesFromSleep) {
    float tuckedTop = IconFrame(0).top;
    // The right edge of the fifth of ten icons is the middle of the row.
    float centre = IconFrame(4).right;
    BMessenger prefsToggle(Bar()->IconAt(0)->view);
    team_id team = Display().AddClientApp("application/x-vnd.idle-late");
    struct Reaction {
        const char* what;
        std::function<void()> cause;
        std::function<bool()> done;
    };
    // The order matters, as each entry starts from the state the last one left: the tiles go from
    // 20 to 19 and back to 20.
    const Reaction reactions[] = {
        {"the row rises under the pointer", [&] { MovePointer(centre, fScreen.bottom - 5); },
         [&] { return IconFrame(0).top < tuckedTop; }},
        {"the row tucks when it leaves", [&] { MovePointer(500, 100); },
         [&] { return IconFrame(0).top == tuckedTop; }},
        {"the strip slides out", [&] { prefsToggle.SendMessage(kTogglePrefsIcon); },
         [&] { return StripLeft() == -70; }},
        {"the strip slides back", [&] { prefsToggle.SendMessage(kTogglePrefsIcon); },
         [&] { return StripLeft() == 0; }},
        {"a closed window's tile goes", [&] { Display().RemoveClientWindow(fWindows[7]); },
         [&] { return Tiles() == 19; }},
        {"a new window gets a tile",
         [&] { Display().AddClientWindow(team, "Late", BRect(400, 300, 600, 400)); },
         [&] { return Tiles() == 20; }},
    };
    for (const Reaction& reaction : reactions) {
        ASSERT_TRUE(FallsAsleep()) << "before " << reaction.what;
        reaction.cause();
        EXPECT_TRUE(SimSession::WaitFor(reaction.done)) << reaction.what;
    }
}

} // namespace
