// The dock bar and its row on the simulated display: where the windows are after start-up,
// after icons are added, when the row is laid out, raised and tucked, and after workspace
// and screen changes.
#include <gtest/gtest.h>

#include "AppDefs.h"
#include "DockFixture.h"
#include "Entry.h"
#include "Pictures.h"
#include "ScriptedAnswers.h"
#include "app/Commands.h"
#include "dock/BackView.h"
#include "icons/VelmoraView.h"
#include "icons/VelmoraWindow.h"

namespace {

class DockRow : public DockFixture {
protected:
    void AddDiscs(int32 count) {
        const uint32 colours[] = {0xf09020, 0x3080e0, 0x40c060, 0xd04040, 0x9050c0};
        for (int32 i = 0; i < count; i++)
            AddIcon(WriteDiscPng(Files(), "disc" + std::to_string(i) + ".png", 64, colours[i % 5]),
                    "/boot/home");
    }
};

TEST_F(DockRow, StartsWithTheDefaultsAndAnInvisibleBar) {
    StartDock();
    EXPECT_EQ(App()->iconSize, 50);
    EXPECT_EQ(App()->expandedSize, 75);
    EXPECT_FLOAT_EQ(App()->zoomRatio, 0.5f);
    EXPECT_EQ(Bar()->namePosition, 1);
    EXPECT_EQ(Bar()->zoomDistance, 150);
    EXPECT_TRUE(Bar()->alwaysFront);
    EXPECT_EQ(FrameOf(Bar()), BRect(0, 672, 70, 767));
    EXPECT_EQ(FrameOf(Bar()->nameLabelWindow).LeftTop(), BPoint(0, -200));

    SimDisplay::WindowInfo bar;
    ASSERT_TRUE(Display().FindWindow(Bar()->_ServerWindow(), &bar));
    EXPECT_TRUE(bar.shaped);
    EXPECT_EQ(bar.shapeArea, 0);
    EXPECT_EQ(Display().WindowAt(BPoint(35, 760)), -1) << "the bar must take no clicks";
    for (const SimDisplay::WindowInfo& w : Display().Windows())
        EXPECT_EQ(w.feel, B_FLOATING_ALL_WINDOW_FEEL) << w.title.String();
}

TEST_F(DockRow, IconsAreAddedOnTheRaisedLineAndTheRowRecentres) {
    StartDock();
    AddDiscs(1);
    EXPECT_EQ(IconFrame(0), BRect(511.5, 652, 561.5, 702));
    AddDiscs(1);
    EXPECT_EQ(IconFrame(0), BRect(486.5, 652, 536.5, 702));
    EXPECT_EQ(IconFrame(1), BRect(536.5, 652, 586.5, 702));
}

TEST_F(DockRow, AMainScreenAwayFromTheOriginGetsItsRowInTheSamePlace) {
    Display().SetScreenFrame(BRect(1280, 200, 2303, 967));
    StartDock();
    AddDiscs(2);
    EXPECT_EQ(IconFrame(0), BRect(1280 + 486.5, 200 + 652, 1280 + 536.5, 200 + 702));
    BRect f = IconFrame(0);
    MovePointer(f.left + 25, 200 + 740);
    ASSERT_TRUE(Settle());
    EXPECT_NEAR(IconFrame(0).Width(), 75, 1e-3);
    // The second icon, 50 pixels away, is 66.67 wide: the row is 141 wide, centred on 1023.
    EXPECT_FLOAT_EQ(IconFrame(0).left, 1280 + 441);
    MovePointer(1500, 300);
    ASSERT_TRUE(Settle());
    EXPECT_FLOAT_EQ(IconFrame(0).top, 967 - 37.5f);
    // The bottom of another monitor beside the main one is not the row's zone.
    MovePointer(600, 200 + 760);
    ASSERT_TRUE(Settle());
    EXPECT_FLOAT_EQ(IconFrame(0).top, 967 - 37.5f);
    EXPECT_FLOAT_EQ(IconFrame(0).Width(), 50);
}

TEST_F(DockRow, AnIconIsShapedToItsPicture) {
    StartDock();
    AddDiscs(1);
    ASSERT_TRUE(Settle());
    int32 w, h;
    std::vector<uint32> screen = Display().Render(&w, &h);
    auto at = [&](int x, int y) { return screen[size_t(y * w + x)] & 0xffffff; };
    // The disc's centre shows its colour; the corner of its square shows the desktop.
    EXPECT_EQ(at(537, 677), 0xf09020u);
    EXPECT_NE(at(513, 654), 0xf09020u);
    EXPECT_EQ(Display().WindowAt(BPoint(513, 654)), -1);
    EXPECT_EQ(Display().WindowAt(BPoint(537, 677)), Bar()->IconAt(0)->_ServerWindow());
}

// A picture with no fully opaque pixel (an SVG whose strongest alpha is 253) is shaped and
// drawn by its pixels of alpha 128 and more, so it is seen and takes clicks; a picture with
// opaque pixels keeps its soft edges out of the shape.
TEST_F(DockRow, AFaintPictureIsShapedByItsHalfCoveredPixels) {
    StartDock();
    AddIcon(WriteDiscPng(Files(), "faint.png", 64, 0xfdf09020), "/boot/home");
    ASSERT_TRUE(Settle());
    int32 w, h;
    std::vector<uint32> screen = Display().Render(&w, &h);
    EXPECT_EQ(screen[size_t(677 * w + 537)] & 0xffffff, 0xf09020u);
    EXPECT_EQ(Display().WindowAt(BPoint(537, 677)), Bar()->IconAt(0)->_ServerWindow());
    EXPECT_EQ(Display().WindowAt(BPoint(513, 654)), -1);
}

// A PNG whose header promises an 8000 x 8000 picture, with no pixels after it: a decoder
// that looked past the header would spend seconds and a quarter of a gigabyte on it.
std::string WriteHugePngHeader(const std::string& folder) {
    auto crc = [](const std::string& bytes) {
        uint32 c = 0xffffffffu;
        for (unsigned char byte : bytes) {
            c ^= byte;
            for (int k = 0; k < 8; k++)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
        }
        return c ^ 0xffffffffu;
    };
    auto big32 = [](uint32 v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    std::string header = "IHDR" + big32(8000) + big32(8000) + std::string("\x08\x06\0\0\0", 5);
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + big32(13) + header +
                      big32(crc(header)) + big32(0) + "IEND" + big32(crc("IEND"));
    std::string path = folder + "/huge.png";
    FILE* out = fopen(path.c_str(), "wb");
    fwrite(png.data(), 1, png.size(), out);
    fclose(out);
    return path;
}

// A picture over 32 megapixels is refused from its header, and the user told why.
TEST_F(DockRow, APictureTooLargeIsRefusedAndTheUserTold) {
    StartDock();
    entry_ref ref;
    ASSERT_EQ(get_ref_for_path(WriteHugePngHeader(Files()).c_str(), &ref), B_OK);
    BMessage chosen(kAddIconChosen);
    chosen.AddRef(kFieldRefs, &ref);
    BMessenger(Bar()).SendMessage(&chosen);
    ASSERT_TRUE(SimSession::WaitFor([] { return AlertLog::All().size() == 1; }));
    EXPECT_NE(AlertLog::All()[0].text.find("\"huge.png\" cannot be used for an icon"),
              std::string::npos)
        << AlertLog::All()[0].text;
    EXPECT_NE(AlertLog::All()[0].text.find("32 megapixels"), std::string::npos);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Bar()->CountIcons(), 0);
}

TEST_F(DockRow, APictureThatCannotBeReadAddsNoIcon) {
    StartDock();
    AddIcon(Files() + "/missing.png", "/boot/home");
    EXPECT_EQ(Bar()->CountIcons(), 0);
}

TEST_F(DockRow, HidingTucksThreeQuartersAboveTheEdgeAndOrganiseCentres) {
    StartDock();
    AddDiscs(2);
    WithBar([](BackWindow* bar) {
        bar->iconsHidden = false;
        bar->HideIcons();
    });
    EXPECT_FLOAT_EQ(IconFrame(0).top, 729.5f);
    EXPECT_FLOAT_EQ(IconFrame(1).top, 729.5f);

    MovePointer(10, 10);
    WithBar([](BackWindow* bar) { bar->Organise(100); });
    EXPECT_FLOAT_EQ(IconFrame(0).left, 461);
    EXPECT_FLOAT_EQ(IconFrame(1).left, IconFrame(0).right);

    // With the pointer where the last layout saw it, Organise leaves the row alone.
    WithBar([](BackWindow* bar) {
        uint32 buttons;
        bar->trackingView->GetMouse(&bar->lastLayoutPoint, &buttons, true);
        bar->Organise(300);
    });
    EXPECT_FLOAT_EQ(IconFrame(0).left, 461);
}

TEST_F(DockRow, AnEmptyRowOnlyParksTheLabel) {
    StartDock();
    WithBar([](BackWindow* bar) {
        bar->nameLabelWindow->MoveTo(300, 300);
        bar->iconsHidden = false;
        bar->Organise(0);
        bar->HideIcons();
        EXPECT_TRUE(bar->iconsHidden);
    });
    EXPECT_EQ(FrameOf(Bar()->nameLabelWindow).LeftTop(), BPoint(0, -200));
}

TEST_F(DockRow, TheRaisedLineFollowsTheNamePositionAndTheRatio) {
    StartDock();
    AddDiscs(1);
    struct Case {
        int32 namePosition;
        float ratio;
        int32 expanded;
        float top;
    };
    const Case cases[] = {
        {1, 0.5f, 75, 652}, {0, 0.5f, 75, 682}, {2, 0.5f, 75, 682},
        {1, 0.8f, 90, 637}, {0, 0.0f, 50, 707},
    };
    for (const Case& c : cases) {
        WithBar([&](BackWindow* bar) {
            bar->namePosition = c.namePosition;
            bar->iconsHidden = true;
            bar->MoveAfterSettings(c.ratio);
        });
        EXPECT_EQ(App()->expandedSize, c.expanded) << c.namePosition << " " << c.ratio;
        // The row is already tucked, so it stays on the new raised line.
        EXPECT_FLOAT_EQ(IconFrame(0).top, c.top) << c.namePosition << " " << c.ratio;
    }
}

TEST_F(DockRow, AWorkspaceSwitchReplacesTheBar) {
    StartDock();
    WithBar([](BackWindow* bar) {
        velmora_app()->zoomRatio = 0.8f;
        bar->MoveAfterSettings(0.8f);
    });
    Display().SwitchWorkspace(1);
    ASSERT_TRUE(SimSession::WaitFor([&] { return FrameOf(Bar()) == BRect(0, 657, 70, 767); }));
    Display().SetScreenFrame(BRect(0, 0, 1279, 1023));
    ASSERT_TRUE(SimSession::WaitFor([&] { return FrameOf(Bar()) == BRect(0, 913, 70, 1023); }));
}

// After a workspace switch or a screen change the row tucks again by itself while the
// pointer is away; with the pointer in the zone it stays up.
TEST_F(DockRow, AfterAWorkspaceSwitchTheRowTucksUnlessThePointerIsInTheZone) {
    StartDock();
    AddDiscs(2);
    MovePointer(500, 750);
    ASSERT_TRUE(Settle());
    MovePointer(500, 100);
    ASSERT_TRUE(Settle());
    float tucked = IconFrame(0).top;
    ASSERT_FLOAT_EQ(tucked, 767 - 37.5f);
    Display().SwitchWorkspace(1);
    ASSERT_TRUE(Settle());
    EXPECT_FLOAT_EQ(IconFrame(0).top, tucked);
    Display().SetScreenFrame(BRect(0, 0, 1023, 767));
    ASSERT_TRUE(Settle());
    EXPECT_FLOAT_EQ(IconFrame(0).top, tucked);

    MovePointer(500, 750);
    ASSERT_TRUE(Settle());
    float raised = IconFrame(0).top;
    ASSERT_LT(raised, tucked);
    Display().SwitchWorkspace(0);
    ASSERT_TRUE(Settle());
    EXPECT_LT(IconFrame(0).top, tucked);
}

TEST_F(DockRow, UnknownCommandsChangeNothing) {
    StartDock();
    AddDiscs(2);
    ASSERT_TRUE(Settle());
    BRect before = IconFrame(1);
    BMessenger bar(Bar());
    bar.SendMessage(FourCC("zzzz"));
    bar.SendMessage(FourCC("dMiA"));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(IconFrame(1), before);
    EXPECT_EQ(Bar()->CountIcons(), 2);
}

TEST_F(DockRow, ADroppedPlainDataMessageOnlyPrintsATraceLine) {
    StartDock();
    testing::internal::CaptureStdout();
    BMessage drop(B_SIMPLE_DATA);
    drop._SetDropped(BPoint(10, 10), BPoint(0, 0));
    be_app_messenger.SendMessage(&drop);
    ASSERT_TRUE(Settle());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "message recu\n");
    EXPECT_TRUE(fSession->AppRunning());
}

TEST_F(DockRow, ClosingAnIconWindowQuitsTheProgram) {
    StartDock();
    AddDiscs(1);
    BMessenger(Bar()->IconAt(0)).SendMessage(B_QUIT_REQUESTED);
    EXPECT_TRUE(SimSession::WaitFor([&] { return !fSession->AppRunning(); }));
}

TEST_F(DockRow, ADockIconDroppedOnAnotherSwapsThemInTheRow) {
    StartDock();
    AddDiscs(3);
    VelmoraWindow* first = Bar()->IconAt(0);
    VelmoraWindow* third = Bar()->IconAt(2);
    BMessage drag(B_SIMPLE_DATA);
    drag.AddFloat("index_item", 0);
    drag.AddString("drag_type", "icone_deplacee");
    drag._SetDropped(BPoint(0, 0), BPoint(0, 0));
    BMessenger(third).SendMessage(&drag);
    ASSERT_TRUE(SimSession::WaitFor([&] { return Bar()->IconAt(0) == third; }));
    EXPECT_EQ(Bar()->IconAt(2), first);

    // Dropped back on itself, nothing changes.
    drag.ReplaceFloat("index_item", 0, 1);
    BMessenger(Bar()->IconAt(1)).SendMessage(&drag);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Bar()->IconAt(0), third);
    EXPECT_EQ(Bar()->IconAt(2), first);
}

} // namespace
