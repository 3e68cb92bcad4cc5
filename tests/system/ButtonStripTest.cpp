// The button strip: its shape and buttons, its two slide threads, and its way back after a
// workspace switch or a screen change.
#include <gtest/gtest.h>

#include "AppDefs.h"
#include "Button.h"
#include "DockFixture.h"
#include "Entry.h"
#include "Pictures.h"
#include "app/Commands.h"
#include "buttons/ButtonWindow.h"
#include "dock/SettingsFile.h"
#include "icons/VelmoraView.h"
#include "icons/VelmoraWindow.h"

namespace {

class ButtonStrip : public DockFixture {
protected:
    ButtonWindow* Strip() const { return App()->buttonWindow; }
    SimDisplay::WindowInfo Info() {
        SimDisplay::WindowInfo info{};
        EXPECT_TRUE(Display().FindWindow(Strip()->_ServerWindow(), &info));
        return info;
    }
    float Left() { return Info().frame.left; }
    uint32 Moves() { return Info().moves; }
    void StartWithIcon() {
        StartDock();
        AddIcon(WriteDiscPng(Files(), "a.png", 64, 0x3050a0), "/boot/home");
        ASSERT_TRUE(Settle());
    }
    // Marks or unmarks the icon as the prefs icon, as its menu does.
    void TogglePrefsIcon() { BMessenger(Bar()->IconAt(0)->view).SendMessage(kTogglePrefsIcon); }
    bool WaitForLeft(float left) {
        return SimSession::WaitFor([&] { return Left() == left; });
    }
};

TEST_F(ButtonStrip, StandsInTheCornerAsThreeRoundedButtonsAimedAtTheBar) {
    StartDock();
    SimDisplay::WindowInfo info = Info();
    EXPECT_EQ(info.title, "buttons");
    EXPECT_EQ(info.frame, BRect(0, 675, 70, 767));
    EXPECT_EQ(info.look, B_NO_BORDER_WINDOW_LOOK);
    EXPECT_EQ(info.feel, B_FLOATING_ALL_WINDOW_FEEL);
    EXPECT_EQ(info.flags, 0x20000050u);
    EXPECT_TRUE(info.shaped);
    ASSERT_TRUE(Strip()->Lock());
    struct Expected {
        BButton* button;
        BRect frame;
        const char* label;
        uint32 code;
    };
    for (const Expected& e :
         {Expected{Strip()->addButton, BRect(5, 1, 61, 22), "Add", kAddIconWindow},
          Expected{Strip()->settingsButton, BRect(5, 31, 61, 52), "Settings", kOpenSettingsWindow},
          Expected{Strip()->quitButton, BRect(5, 61, 61, 82), "Quit VLM", kCloseAndSave}}) {
        EXPECT_EQ(e.button->Frame(), e.frame) << e.label;
        EXPECT_STREQ(e.button->Label(), e.label);
        EXPECT_EQ(e.button->Command(), e.code) << e.label;
        EXPECT_EQ(e.button->Target(), Bar()) << e.label;
        EXPECT_EQ(e.button->Parent(), Strip()->stripView);
    }
    Strip()->Unlock();
    int32 strip = info.id;
    // Inside an area, in the gap between two areas, and the last column of a button.
    EXPECT_EQ(Display().WindowAt(BPoint(30, 675 + 10)), strip);
    EXPECT_NE(Display().WindowAt(BPoint(30, 675 + 26)), strip);
    EXPECT_NE(Display().WindowAt(BPoint(2, 675 + 10)), strip);
    EXPECT_NE(Display().WindowAt(BPoint(61, 675 + 10)), strip);
}

TEST_F(ButtonStrip, SlidesOutAPixelAStepWhileAPrefsIconExistsAndBackWhenItGoes) {
    StartWithIcon();
    uint32 before = Moves();
    TogglePrefsIcon();
    ASSERT_TRUE(WaitForLeft(-70));
    EXPECT_EQ(Info().frame, BRect(-70, 675, 0, 767));
    EXPECT_EQ(Moves() - before, 70u);

    TogglePrefsIcon();
    ASSERT_TRUE(WaitForLeft(0));
    EXPECT_EQ(Info().frame, BRect(0, 675, 70, 767));
    EXPECT_EQ(Moves() - before, 140u);
}

TEST_F(ButtonStrip, TurningBackMidwayReturnsInAsManyStepsAsItWent) {
    StartWithIcon();
    uint32 before = Moves();
    TogglePrefsIcon();
    ASSERT_TRUE(SimSession::WaitFor([&] { return Left() <= -30; }));
    TogglePrefsIcon();
    ASSERT_TRUE(WaitForLeft(0));
    // Every step is one pixel, so out and back took the same number of steps; the hide
    // thread may finish the step it was in when told to stop.
    uint32 steps = Moves() - before;
    EXPECT_EQ(steps % 2, 0u);
    EXPECT_GE(steps / 2, 30u);
    EXPECT_LT(steps / 2, 40u);
}

TEST_F(ButtonStrip, AWorkspaceSwitchOrAScreenChangePutsItBackInTheCorner) {
    StartDock();
    // Pushed up and shrunk; the show thread only cares for the left edge, so it stays.
    Strip()->MoveTo(0, 300);
    Strip()->ResizeTo(40, 40);
    ASSERT_TRUE(SimSession::WaitFor([&] { return Info().frame == BRect(0, 300, 40, 340); }));
    Display().SwitchWorkspace(1);
    ASSERT_TRUE(SimSession::WaitFor([&] { return Info().frame == BRect(0, 675, 70, 767); }));
    Display().SwitchWorkspace(0);

    Display().SetScreenFrame(BRect(0, 0, 1279, 1023));
    ASSERT_TRUE(SimSession::WaitFor([&] { return Info().frame == BRect(0, 931, 70, 1023); }));
}

TEST_F(ButtonStrip, WhileHidingAWorkspaceSwitchBringsItBackAndItSlidesOutAgain) {
    StartWithIcon();
    TogglePrefsIcon();
    ASSERT_TRUE(WaitForLeft(-70));
    uint32 before = Moves();
    Display().SwitchWorkspace(1);
    // One jump back to x 0, then seventy one-pixel steps out again.
    ASSERT_TRUE(SimSession::WaitFor([&] { return Moves() - before == 71; }));
    ASSERT_TRUE(WaitForLeft(-70));
    EXPECT_EQ(Moves() - before, 71u);
}

TEST_F(ButtonStrip, AClickOnQuitWritesTheSettingsAndEndsTheProgram) {
    StartDock();
    ASSERT_FALSE(BEntry(SettingsFile::Path().String()).Exists());
    ASSERT_TRUE(Display().Click(BPoint(30, 675 + 71)));
    ASSERT_TRUE(SimSession::WaitFor([&] { return !fSession->AppRunning(); }));
    EXPECT_TRUE(BEntry(SettingsFile::Path().String()).Exists());
}

TEST_F(ButtonStrip, SettingsOpensThePreferencesOnceAndAStartWithAPrefsIconHidesTheStrip) {
    StartWithIcon();
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(Display().Click(BPoint(30, 675 + 41)));
        ASSERT_TRUE(Settle());
    }
    int windows = 0;
    for (const SimDisplay::WindowInfo& w : Display().Windows())
        windows += w.title == "Preferences" && w.visible;
    EXPECT_EQ(windows, 1);

    TogglePrefsIcon();
    ASSERT_TRUE(Settle());
    BMessenger(Bar()).SendMessage(kCloseAndSave);
    ASSERT_TRUE(SimSession::WaitFor([&] { return !fSession->AppRunning(); }));
    RestartDock();
    // Shown at x 0 and at once on its way out.
    ASSERT_TRUE(WaitForLeft(-70));
}

} // namespace
