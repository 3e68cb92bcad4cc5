// Magnification on the simulated display: sizes by distance, the zone, the button wait, the
// name label and what a still pointer costs.
#include <gtest/gtest.h>

#include "AppDefs.h"
#include "ChangeClock.h"
#include "DockFixture.h"
#include "Pictures.h"
#include "dock/BackView.h"
#include "icons/VelmoraView.h"
#include "icons/VelmoraWindow.h"

namespace {

// Inside the zone (the reference line is 766) and in the band of a tucked or raised icon.
constexpr float kZoneY = 740;

class Magnification : public DockFixture {
protected:
    void SetUp() override {
        DockFixture::SetUp();
        StartDock();
        AddIcon(WriteDiscPng(Files(), "a.png", 64, 0xf09020), "/boot/home");
        // A visit and a departure leave the row tucked, as it is after a start with icons.
        MovePointer(500, kZoneY);
        ASSERT_TRUE(Settle());
        MovePointer(100, 100);
        ASSERT_TRUE(Settle());
    }

    VelmoraWindow* Icon(int32 i = 0) { return Bar()->IconAt(i); }
    float Width(int32 i = 0) { return IconFrame(i).Width(); }
    // Puts the row back to rest and returns the icon's centre.
    float Rest() {
        MovePointer(100, 100);
        EXPECT_TRUE(Settle());
        BRect f = IconFrame(0);
        return f.left + f.Width() / 2;
    }
    // The tracker takes a pass only after something changed; a change elsewhere (the clock
    // advanced by the test) makes it take passes over a pointer that stays where it is.
    void WaitForPasses(uint32 count) {
        uint32 start = Bar()->passCount;
        ASSERT_TRUE(SimSession::WaitFor([&] {
            ChangeClock::Advance();
            return Bar()->passCount - start >= count;
        }));
    }
};

TEST_F(Magnification, SizeFallsLinearlyWithDistanceAndBothBoundsAreExclusive) {
    const struct {
        float dx;
        float size;
    } cases[] = {{0, 75},   {75, 62.5f}, {-75, 62.5f}, {149, 50 + 25.0f / 150},
                 {150, 50}, {-150, 50},  {400, 50}};
    for (const auto& c : cases) {
        float cx = Rest();
        MovePointer(cx + c.dx, kZoneY);
        ASSERT_TRUE(Settle());
        EXPECT_NEAR(Width(), c.size, 1e-3) << "pointer " << c.dx << " from the centre";
        EXPECT_FLOAT_EQ(IconFrame(0).Height(), IconFrame(0).Width());
    }
}

TEST_F(Magnification, NoReachOrNoPowerKeepsTheIconsAtTheirSize) {
    WithBar([](BackWindow* bar) { bar->zoomDistance = 0; });
    float cx = Rest();
    MovePointer(cx, kZoneY);
    ASSERT_TRUE(Settle());
    EXPECT_FLOAT_EQ(Width(), 50);

    WithBar([](BackWindow* bar) {
        bar->zoomDistance = 150;
        velmora_app()->zoomRatio = 0;
    });
    cx = Rest();
    MovePointer(cx, kZoneY);
    ASSERT_TRUE(Settle());
    EXPECT_FLOAT_EQ(Width(), 50);
}

TEST_F(Magnification, TheZoneHasHysteresisAndLeavingTucksTheRow) {
    float cx = Rest();
    EXPECT_FLOAT_EQ(IconFrame(0).top, 729.5f);
    // 75 pixels above the reference line is outside the zone (it starts at 70)...
    MovePointer(cx, 766 - 75);
    ASSERT_TRUE(Settle());
    EXPECT_FLOAT_EQ(IconFrame(0).top, 729.5f);
    // ...but once inside, the pointer may rise to 115 pixels before the row tucks.
    MovePointer(cx, kZoneY);
    ASSERT_TRUE(Settle());
    EXPECT_FLOAT_EQ(IconFrame(0).top, 652);
    MovePointer(cx, 766 - 110);
    ASSERT_TRUE(Settle());
    EXPECT_FLOAT_EQ(IconFrame(0).top, 652);
    MovePointer(cx, 766 - 200);
    ASSERT_TRUE(Settle());
    EXPECT_FLOAT_EQ(IconFrame(0).top, 729.5f);
    EXPECT_FLOAT_EQ(Width(), 50);
}

TEST_F(Magnification, AHeldPrimaryButtonOfTheProgramsIsWaitedOutAndTheReleasePointCounts) {
    // Held on a window of the program's own that does nothing with a press, so no icon
    // takes it. The pass that begins now (there or over the icon) waits for the release.
    BWindow* own = new BWindow(BRect(0, kZoneY - 10, 19, kZoneY + 10), "own",
                               B_NO_BORDER_WINDOW_LOOK, B_FLOATING_ALL_WINDOW_FEEL, 0);
    own->Show();
    ASSERT_TRUE(Settle());
    float cx = Rest();
    uint32 before = Bar()->passCount;
    MovePointer(10, kZoneY);
    Display().SetButtons(B_PRIMARY_MOUSE_BUTTON);
    MovePointer(cx, kZoneY);
    ASSERT_TRUE(SimSession::WaitFor([&] { return Bar()->passCount > before; }));
    EXPECT_FLOAT_EQ(Width(), 50) << "the pass must wait for the release";
    MovePointer(cx + 75, kZoneY);
    Display().SetButtons(0);
    ASSERT_TRUE(Settle());
    EXPECT_NEAR(Width(), 62.5, 1e-3);

    // Two buttons together are not waited for.
    cx = Rest();
    MovePointer(10, kZoneY);
    Display().SetButtons(B_PRIMARY_MOUSE_BUTTON | B_SECONDARY_MOUSE_BUTTON);
    MovePointer(cx, kZoneY);
    EXPECT_TRUE(SimSession::WaitFor([&] { return Width() == 75; }));
    Display().SetButtons(0);

    // Nor is another program's press: a file dragged from a file manager raises the row.
    cx = Rest();
    MovePointer(300, 300);
    Display().SetButtons(B_PRIMARY_MOUSE_BUTTON);
    MovePointer(cx, kZoneY);
    EXPECT_TRUE(SimSession::WaitFor([&] { return Width() == 75; }));
    Display().SetButtons(0);
    if (own->Lock())
        own->Quit();
}

TEST_F(Magnification, APassThatBeginsAboveTheZoneShrinksTheRowAndParksTheLabel) {
    WithBar([&](BackWindow* bar) {
        Icon()->ResizeTo(75, 75);
        bar->nameLabelWindow->MoveTo(300, 700);
        Display().MovePointer(BPoint(300, 766 - 200));
        bar->Resize();
    });
    EXPECT_FLOAT_EQ(Width(), 50);
    EXPECT_EQ(FrameOf(Bar()->nameLabelWindow).LeftTop(), BPoint(0, -200));
}

TEST_F(Magnification, AStillPointerMovesNothing) {
    float cx = Rest();
    MovePointer(cx + 30, kZoneY);
    ASSERT_TRUE(Settle());
    uint32 moves = Icon()->_MoveCalls(), resizes = Icon()->_ResizeCalls();
    WaitForPasses(5);
    EXPECT_EQ(Icon()->_MoveCalls(), moves);
    EXPECT_EQ(Icon()->_ResizeCalls(), resizes);
}

// A move made while a pass lays the row out is laid out by the next pass, not taken for done.
TEST_F(Magnification, AMoveDuringAPassIsLaidOutByTheNextOne) {
    AddIcon(WriteDiscPng(Files(), "b.png", 64, 0x2080f0), "/boot/home");
    Rest();
    BRect second = IconFrame(1);
    float cx = second.left + second.Width() / 2;
    MovePointer(cx, kZoneY);
    ASSERT_TRUE(Settle());
    // The pass that sees the next move stops at the first icon, held here, as it resizes it;
    // the pointer moves on meanwhile.
    ASSERT_TRUE(Icon(0)->Lock());
    uint32 before = Bar()->passCount;
    MovePointer(cx + 10, kZoneY);
    bool started = SimSession::WaitFor([&] { return Bar()->passCount > before; });
    MovePointer(cx + 40, kZoneY);
    Icon(0)->Unlock();
    ASSERT_TRUE(started);
    ASSERT_TRUE(Settle());
    BPoint pointer, laidOutFor;
    WithBar([&](BackWindow* bar) {
        uint32 buttons;
        bar->trackingView->GetMouse(&pointer, &buttons, false);
        laidOutFor = bar->lastLayoutPoint;
    });
    EXPECT_EQ(laidOutFor, pointer);
}

class NameLabel : public Magnification {
protected:
    // The label after the pointer settles over the icon's centre.
    BRect Hover() {
        float cx = Rest();
        MovePointer(cx, 710);
        EXPECT_TRUE(Settle());
        return FrameOf(Bar()->nameLabelWindow);
    }
    std::string Text() {
        std::string text;
        if (Bar()->nameLabelWindow->Lock()) {
            text = Bar()->nameLabelText.String();
            Bar()->nameLabelWindow->Unlock();
        }
        return text;
    }
};

TEST_F(NameLabel, ShowsTheTargetsLeafOrTheMarkAtTheBottomOfTheScreen) {
    BRect label = Hover();
    EXPECT_EQ(Text(), "home");
    EXPECT_FLOAT_EQ(label.top, 767 - 20 - 10);
    BRect icon = IconFrame(0);
    // Centred under the icon as it was before the pass that placed the label.
    EXPECT_NEAR(label.left + (label.Width() - 9) / 2, icon.left + icon.Width() / 2, 13);

    Icon()->view->isTrashIcon = true;
    Hover();
    EXPECT_EQ(Text(), "Trash");
    Icon()->view->isPrefsIcon = true;
    Hover();
    EXPECT_EQ(Text(), "Preferences");
}

TEST_F(NameLabel, AboveTheIconOrNowhere) {
    WithBar([](BackWindow* bar) { bar->namePosition = 0; });
    Rest();
    BRect icon = IconFrame(0);
    BRect label = Hover();
    // Placed from the icon's frame before the pass, which is where the row is raised to.
    EXPECT_FLOAT_EQ(label.top, 682 - 20 - 10);
    (void)icon;

    WithBar([](BackWindow* bar) { bar->namePosition = 2; });
    label = Hover();
    EXPECT_EQ(label.LeftTop(), BPoint(0, -200));
    // With no label to draw, every pass lays the row out again, to the same result.
    uint32 resizes = Icon()->_ResizeCalls();
    uint32 moves = Icon()->_MoveCalls();
    WaitForPasses(3);
    EXPECT_GT(Icon()->_ResizeCalls(), resizes);
    EXPECT_EQ(Icon()->_MoveCalls(), moves);
}

TEST_F(NameLabel, AnEmptyRowOnlyParksTheLabel) {
    WithBar([](BackWindow* bar) {
        VelmoraWindow* icon = bar->IconAt(0);
        bar->iconList.RemoveItem(int32(0));
        icon->Lock();
        icon->Quit();
    });
    MovePointer(500, kZoneY);
    WaitForPasses(3);
    EXPECT_EQ(FrameOf(Bar()->nameLabelWindow).LeftTop(), BPoint(0, -200));
}

} // namespace
