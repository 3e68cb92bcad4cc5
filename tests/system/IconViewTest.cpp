// Pressing an icon: a click opens its target, the smallest move drags it, other buttons do
// nothing; and the pulse's idea of whether the pointer is inside.
#include <gtest/gtest.h>

#include "AppDefs.h"
#include "DockFixture.h"
#include "Pictures.h"
#include "ScriptedAnswers.h"
#include "TrackerService.h"
#include "icons/VelmoraView.h"
#include "icons/VelmoraWindow.h"

namespace {

class IconPress : public DockFixture {
protected:
    void SetUp() override {
        DockFixture::SetUp();
        StartDock();
        AddIcon(WriteDiscPng(Files(), "a.png", 64, 0xf09020), "/boot/home");
        Hover();
        RecordingOpener::Reset();
    }

    // Over the icon's centre: low in the zone first, where even a tucked icon is in reach,
    // then up onto the icon once it has risen and grown.
    void Hover() {
        BRect f = IconFrame(0);
        MovePointer(f.left + f.Width() / 2, 740);
        ASSERT_TRUE(Settle());
        f = IconFrame(0);
        MovePointer(f.left + f.Width() / 2, 700);
        ASSERT_TRUE(Settle());
        ASSERT_EQ(Display().WindowAt(Pointer()), Icon()->_ServerWindow());
    }

    VelmoraWindow* Icon() { return Bar()->IconAt(0); }
    BPoint Pointer() {
        BPoint where;
        uint32 buttons;
        Display().GetPointer(&where, &buttons);
        return where;
    }
    // Holds the buttons until the icon is busy with the press.
    void Press(uint32 buttons) {
        Display().SetButtons(buttons);
        ASSERT_TRUE(SimSession::WaitFor([&] { return Display().IsHandlingPress(); }));
    }
    void Release() {
        Display().SetButtons(0);
        ASSERT_TRUE(Settle());
    }
    std::vector<std::string> Opened() { return RecordingOpener::Opened(); }
};

// A tap: pressed and released before the icon handles the press. The press reads as
// pressed, then the release waiting behind it ends it: a click, as a slow one is.
TEST_F(IconPress, ATapReleasedBeforeThePressIsHandledIsAClick) {
    for (int tap = 1; tap <= 3; tap++) {
        Display().SetButtons(B_PRIMARY_MOUSE_BUTTON);
        Display().SetButtons(0);
        ASSERT_TRUE(SimSession::WaitFor([&] { return int(Opened().size()) == tap; }))
            << "tap " << tap;
        ASSERT_TRUE(Settle());
    }
    EXPECT_EQ(Opened(), (std::vector<std::string>(3, "/boot/home")));
}

TEST_F(IconPress, AClickOpensTheTargetThroughTheTracker) {
    Press(B_PRIMARY_MOUSE_BUTTON);
    Release();
    EXPECT_EQ(Opened(), std::vector<std::string>{"/boot/home"});
    EXPECT_EQ(RecordingOpener::OpenedTypes(), std::vector<std::string>{""});
}

TEST_F(IconPress, TheSmallestMoveWithTheButtonHeldDragsAndOpensNothing) {
    for (float step : {1.0f, 0.25f}) {
        BPoint start = Pointer();
        Press(B_PRIMARY_MOUSE_BUTTON);
        MovePointer(start.x + step, start.y);
        EXPECT_TRUE(SimSession::WaitFor([&] { return Display().IsDragging(); })) << step;
        MovePointer(300, 300);
        Release();
        Hover();
    }
    EXPECT_TRUE(Opened().empty());
}

TEST_F(IconPress, TheDragImageIsTheIconAtHalfOpacity) {
    Press(B_PRIMARY_MOUSE_BUTTON);
    BPoint start = Pointer();
    MovePointer(start.x + 1, start.y);
    ASSERT_TRUE(SimSession::WaitFor([&] { return Display().IsDragging(); }));
    MovePointer(300, 300);
    int32 w, h;
    std::vector<uint32> withDrag = Display().Render(&w, &h);
    Release();
    std::vector<uint32> without = Display().Render(&w, &h);
    // The press was near the icon's centre, so the image's centre is near the pointer.
    uint32 blended = withDrag[size_t(300 * w + 300)] & 0xffffff;
    uint32 desktop = without[size_t(300 * w + 300)] & 0xffffff;
    int red = int(blended >> 16), desktopRed = int(desktop >> 16);
    EXPECT_NEAR(red, (0xf0 + desktopRed) / 2, 12) << std::hex << blended << " over " << desktop;
}

TEST_F(IconPress, DroppedOnTheTrackersTrashTheIconAsksToBeRemoved) {
    AddIcon(WriteDiscPng(Files(), "b.png", 64, 0x3080e0), "/boot/apps");
    Hover();
    ScriptedAnswers::QueueAlert(1);
    VelmoraWindow* dragged = Icon();
    BPoint start = Pointer();
    Press(B_PRIMARY_MOUSE_BUTTON);
    MovePointer(start.x + 1, start.y);
    ASSERT_TRUE(SimSession::WaitFor([&] { return Display().IsDragging(); }));
    BRect trash = Display().TrashArea();
    MovePointer(trash.left + trash.Width() / 2, trash.top + trash.Height() / 2);
    Display().SetButtons(0);
    ASSERT_TRUE(SimSession::WaitFor([&] { return Bar()->IndexOfIcon(dragged) < 0; }));
    EXPECT_EQ(AlertLog::All().at(0).title, "Are you sure ?");
    EXPECT_TRUE(Opened().empty());
}

TEST_F(IconPress, OtherButtonsDoNothing) {
    for (uint32 buttons : {uint32(B_PRIMARY_MOUSE_BUTTON | B_SECONDARY_MOUSE_BUTTON),
                           uint32(B_TERTIARY_MOUSE_BUTTON)}) {
        Display().SetButtons(buttons);
        Release();
    }
    EXPECT_TRUE(Opened().empty());
    EXPECT_FALSE(Display().IsDragging());
}

TEST_F(IconPress, APressFoundOutsideTheIconIsAClickAtOnce) {
    // The pointer has left before the icon looks at the press, with the button still held.
    BPoint inside = Icon()->ConvertFromScreen(Pointer());
    MovePointer(300, 300);
    Display().SetButtons(B_PRIMARY_MOUSE_BUTTON);
    BMessage down(B_MOUSE_DOWN);
    down.AddPoint("where", inside);
    down.AddInt32("buttons", B_PRIMARY_MOUSE_BUTTON);
    BMessenger(Icon()).SendMessage(&down);
    EXPECT_TRUE(SimSession::WaitFor([&] { return Opened().size() == 1; }));
    Display().SetButtons(0);
}

TEST_F(IconPress, TheTrashIconOpensTheTrashAndThePrefsMarkWins) {
    Icon()->view->isTrashIcon = true;
    Press(B_PRIMARY_MOUSE_BUTTON);
    Release();
    EXPECT_EQ(Opened(), std::vector<std::string>{"/boot/home/Desktop/Trash"});

    RecordingOpener::Reset();
    Icon()->view->isPrefsIcon = true;
    Press(B_PRIMARY_MOUSE_BUTTON);
    Release();
    EXPECT_TRUE(Opened().empty()) << "the prefs icon opens the preferences, not the Trash";
}

TEST_F(IconPress, ThePointerIsInsideOnlyWhenStrictlyWithinOnePixelOfTheEdges) {
    VelmoraWindow* icon = Icon();
    ASSERT_TRUE(icon->Lock());
    BRect b = icon->view->Bounds();
    const struct {
        BPoint where;
        bool inside;
    } cases[] = {
        {BPoint(b.left, b.bottom / 2), false},     {BPoint(b.left + 1, b.bottom / 2), false},
        {BPoint(b.left + 2, b.bottom / 2), true},  {BPoint(b.right / 2, b.bottom - 1), false},
        {BPoint(b.right / 2, b.bottom - 2), true}, {BPoint(b.right, b.top + 5), false}};
    for (const auto& c : cases) {
        Display().MovePointer(icon->view->ConvertToScreen(c.where));
        icon->view->Pulse();
        EXPECT_EQ(icon->view->mouseInside, c.inside) << c.where.x << "," << c.where.y;
    }
    icon->Unlock();
}

} // namespace
