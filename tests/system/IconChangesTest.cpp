// Changing icons: the drop dialogue, new pictures and targets, moves, marks, removal and the
// icon's menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "AppDefs.h"
#include "BootMapping.h"
#include "DockFixture.h"
#include "Entry.h"
#include "Menu.h"
#include "Pictures.h"
#include "ScriptedAnswers.h"
#include "app/Commands.h"
#include "icons/DockImageFilter.h"
#include "icons/VelmoraView.h"
#include "icons/VelmoraWindow.h"

namespace {

// Drives a running dock through messages, as a drop or a menu choice would, and checks what
// becomes of its icons: their order, pictures, marks and frames, and the alerts raised on the way.
// Each dock test starts its icons first, because the other helpers look icons up in the bar by
// position. Answers to alerts are queued before the message that raises them, and the helpers wait
// for the dock to settle after sending, so the checks see the finished result. The menu tests
// build on the same helpers but work through the pointer and its buttons. The last test needs no
// dock and asks the file filter directly.
class IconChanges : public DockFixture {
protected:
    // Icon i gets the picture "icon<i>.png" and the target "/boot/home/<i>", so icons can be told
    // apart. A failed ASSERT in a helper leaves only the helper; the calling test carries on.
    void StartWithIcons(int32 count) {
        StartDock();
        for (int32 i = 0; i < count; i++)
            AddIcon(Picture("icon" + std::to_string(i) + ".png"),
                    "/boot/home/" + std::to_string(i));
        ASSERT_TRUE(Settle());
    }
    // Equal sides give a disc with see-through corners, unequal sides a filled rectangle. Tests
    // about shape depend on this: a square picture that must be full has to come from
    // WriteFilledPng directly.
    std::string Picture(const std::string& name, int32 w = 64, int32 h = 64) {
        return w == h ? WriteDiscPng(Files(), name, w, 0x40a0f0)
                      : WriteFilledPng(Files(), name, w, h, 0x40a0f0);
    }
    // Looks the icon up by its present position, so the same index can give another window after a
    // move or removal. Tests that follow one icon keep its pointer instead.
    VelmoraWindow* Icon(int32 i) { return Bar()->IconAt(i); }
    // Commands go to the icon's view, whereas drops are sent to its window.
    void Command(int32 icon, uint32 code) {
        BMessenger(Icon(icon)->view).SendMessage(code);
        ASSERT_TRUE(Settle());
    }
    // Puts all paths into a single message, in the order given, so one call is one drop of several
    // files and not several drops.
    void Drop(int32 icon, const std::vector<std::string>& paths) {
        BMessage drop(B_SIMPLE_DATA);
        for (const std::string& path : paths) {
            entry_ref ref(path.c_str());
            drop.AddRef("refs", &ref);
        }
        drop._SetDropped(BPoint(0, 0), BPoint(0, 0));
        BMessenger(Icon(icon)).SendMessage(&drop);
        ASSERT_TRUE(Settle());
    }
    std::vector<std::string> AlertTexts() {
        std::vector<std::string> texts;
        for (const AlertRecord& alert : AlertLog::All())
            texts.push_back(alert.text);
        return texts;
    }
};

TEST_F(IconChanges, EveryDroppedPictureIsAskedAboutInOrder) {
    StartWithIcons(1);
    // Answers are button positions counted from 0, so 2 is "Cancel" here. Three alerts for three
    // pictures show that cancelling one picture does not end the drop.
    for (int i = 0; i < 3; i++)
        ScriptedAnswers::QueueAlert(2);
    Drop(0, {Picture("a.png"), Picture("b.png"), Picture("c.png")});
    EXPECT_EQ(AlertTexts(), std::vector<std::string>(3, "Use this picture to "));
    EXPECT_EQ(AlertLog::All()[0].buttons,
              (std::vector<std::string>{"Add an icon", "Modify this Icon", "Cancel"}));
}

TEST_F(IconChanges, CancelOnADocumentEndsTheDrop) {
    StartWithIcons(1);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // file is dropped.
    std::ofstream(Files() + "/notes.txt") << "words";
    // A document's alert has two buttons, so 1 is "Cancel". The picture after it is never asked
    // about, which is why a single alert is expected.
    ScriptedAnswers::QueueAlert(1);
    Drop(0, {Files() + "/notes.txt", Picture("a.png")});
    EXPECT_EQ(AlertTexts(), std::vector<std::string>{"Use this path"});
    EXPECT_EQ(AlertLog::All()[0].buttons,
              (std::vector<std::string>{"As a new Shortcut", "Cancel"}));
}

TEST_F(IconChanges, LinksCountAsWhatTheyPointToButALinkBecomesTheTargetItself) {
    StartWithIcons(1);
    std::filesystem::create_symlink(Picture("a.png"), Files() + "/picture-link");
    std::filesystem::create_directories(Files() + "/folder");
    std::filesystem::create_symlink(Files() + "/folder", Files() + "/folder-link");
    // The first answer cancels the picture link, the second takes the folder link as a new
    // shortcut. The target must then be the link's own path, not the folder it leads to.
    ScriptedAnswers::QueueAlert(2);
    ScriptedAnswers::QueueAlert(0);
    Drop(0, {Files() + "/picture-link", Files() + "/folder-link"});
    EXPECT_EQ(AlertTexts(), (std::vector<std::string>{"Use this picture to ", "Use this path"}));
    EXPECT_EQ(Icon(0)->targetPath, (Files() + "/folder-link").c_str());
    // The folder remembered is the one that holds the chosen link.
    EXPECT_EQ(Bar()->lastShortcutFolder, Files().c_str());
}

TEST_F(IconChanges, APictureCanBecomeANewIconOrThisIconsPicture) {
    StartWithIcons(1);
    BString before = Icon(0)->picturePath;
    // The icon's shape at a size, in pixels.
    auto shapeAt = [&](float size) {
        // The window has to be locked while another thread resizes it. The area is read only after
        // settling, once the new shape has reached the display.
        Icon(0)->Lock();
        Icon(0)->ResizeTo(size, size);
        Icon(0)->Unlock();
        EXPECT_TRUE(Settle());
        SimDisplay::WindowInfo info;
        EXPECT_TRUE(Display().FindWindow(Icon(0)->_ServerWindow(), &info));
        return info.shapeArea;
    };
    // A window resized to 69 covers 70 pixels a side. A disc fills about 0.785 of that square,
    // some 3850 of 4900 pixels, so it falls under the limit of 4410; a full square would not.
    EXPECT_LT(shapeAt(69), 70 * 70 * 9 / 10) << "a disc";
    // The answers follow the order of the files: 0 adds "new.png" as an icon, 1 gives
    // "changed.png" to the icon it was dropped on.
    ScriptedAnswers::QueueAlert(0);
    ScriptedAnswers::QueueAlert(1);
    Drop(0, {Picture("new.png"), WriteFilledPng(Files(), "changed.png", 64, 64, 0x40a0f0)});
    // At its next size the icon is shaped to its new picture, a full square.
    EXPECT_EQ(shapeAt(70), 71 * 71);
    ASSERT_EQ(Bar()->CountIcons(), 2);
    EXPECT_EQ(Icon(1)->targetPath, "/boot/home");
    EXPECT_NE(Icon(0)->picturePath, before);
    // The window and its view each hold the picture's path, and a change has to reach both.
    EXPECT_EQ(Icon(0)->picturePath, Icon(0)->view->picturePath);
    EXPECT_TRUE(Icon(0)->transparency);
    EXPECT_TRUE(BEntry(before.String()).Exists()) << "the old picture file stays";
}

TEST_F(IconChanges, TheTransparencyBoundaryIsAnAreaOf40000) {
    StartWithIcons(0);
    WithBar([&](BackWindow* bar) {
        // Sides count from 0 here, as in a BRect: 201 by 201 pixels gives 200 * 200 = 40000, which
        // still keeps transparency. One more column gives 201 * 200 = 40200, which loses it and
        // raises the alert.
        bar->AddIcon(Picture("fits.png", 201, 201).c_str(), "/boot/home");
        bar->AddIcon(Picture("wide.png", 202, 201).c_str(), "/boot/home");
    });
    ASSERT_EQ(Bar()->CountIcons(), 2);
    EXPECT_TRUE(Icon(0)->savedTransparency);
    EXPECT_FALSE(Icon(1)->savedTransparency);
    ASSERT_TRUE(SimSession::WaitFor([] { return AlertLog::All().size() == 1; }));
    EXPECT_EQ(AlertLog::All()[0].title, "Transparency");
}

TEST_F(IconChanges, MovesSwapWithTheNeighbourAndStopAtTheEnds) {
    StartWithIcons(3);
    VelmoraWindow* first = Icon(0);
    VelmoraWindow* last = Icon(2);
    // Moving past either end changes nothing: the row does not wrap round.
    Command(0, kMoveToLeft);
    Command(2, kMoveToRight);
    EXPECT_EQ(Icon(0), first);
    EXPECT_EQ(Icon(2), last);
    // With icons A, B, C this gives B, A, C. Moving the third one left then gives B, C, A, so the
    // former last icon stands in the middle.
    Command(0, kMoveToRight);
    EXPECT_EQ(Icon(1), first);
    Command(2, kMoveToLeft);
    EXPECT_EQ(Icon(1), last);
}

TEST_F(IconChanges, RemovingTheThirdOfFiveClosesTheGapAndDeletesItsPicture) {
    StartWithIcons(5);
    std::vector<float> before;
    for (int32 i = 0; i < 5; i++)
        before.push_back(IconFrame(i).left);
    // Path and pointer are taken before the removal, since afterwards index 2 stands for another
    // icon.
    std::string picture = Icon(2)->picturePath.String();
    VelmoraWindow* fourth = Icon(3);
    ScriptedAnswers::QueueAlert(1);
    Command(2, kRemoveIcon);
    ASSERT_EQ(Bar()->CountIcons(), 4);
    EXPECT_EQ(Icon(2), fourth);
    // The row is centred and an icon takes 50 pixels of it. Losing one moves the left part 25 to
    // the right; the right part closes the gap by 50 and gets the same 25 back, a net 25 to the
    // left.
    EXPECT_FLOAT_EQ(IconFrame(0).left, before[0] + 25);
    EXPECT_FLOAT_EQ(IconFrame(1).left, before[1] + 25);
    EXPECT_FLOAT_EQ(IconFrame(2).left, before[3] - 50 + 25);
    EXPECT_FLOAT_EQ(IconFrame(3).left, before[4] - 50 + 25);
    EXPECT_FALSE(BEntry(picture.c_str()).Exists());
    EXPECT_EQ(AlertLog::All()[0].title, "Are you sure ?");
    EXPECT_EQ(AlertLog::All()[0].text, "Are you sure you want to delete this ?");
}

TEST_F(IconChanges, NoAndTheOnlyIconRemoveNothing) {
    StartWithIcons(1);
    // Button 0 is the refusal and 1 the consent. The second round shows that even a consent leaves
    // the last icon in place, though the question is still asked.
    ScriptedAnswers::QueueAlert(0);
    Command(0, kRemoveIcon);
    ScriptedAnswers::QueueAlert(1);
    Command(0, kRemoveIcon);
    EXPECT_EQ(Bar()->CountIcons(), 1);
    EXPECT_EQ(AlertLog::All().size(), 2u);
}

TEST_F(IconChanges, EachMarkBelongsToOneIconAtMostAndTogglesOff) {
    StartWithIcons(3);
    Command(0, kTogglePrefsIcon);
    EXPECT_TRUE(Icon(0)->view->isPrefsIcon);
    // Marking another icon takes the mark from its former holder; the same command on the holder
    // itself clears it.
    Command(2, kTogglePrefsIcon);
    EXPECT_FALSE(Icon(0)->view->isPrefsIcon);
    EXPECT_TRUE(Icon(2)->view->isPrefsIcon);
    Command(2, kTogglePrefsIcon);
    EXPECT_FALSE(Icon(2)->view->isPrefsIcon);
    Command(1, kToggleTrashIcon);
    Command(0, kToggleTrashIcon);
    EXPECT_FALSE(Icon(1)->view->isTrashIcon);
    EXPECT_TRUE(Icon(0)->view->isTrashIcon);
}

TEST_F(IconChanges, ADockIconDroppedOnTheTrashIconIsOfferedForRemoval) {
    StartWithIcons(3);
    Icon(0)->view->isTrashIcon = true;
    Icon(1)->view->isPrefsIcon = true;
    BMessage drag(B_SIMPLE_DATA);
    drag.AddString("drag_type", "icone_deplacee");
    // The dragged icon travels as its index, stored as a float, and the message goes to the window
    // of the trash icon at index 0.
    drag.AddFloat("index_item", 1);
    drag._SetDropped(BPoint(0, 0), BPoint(0, 0));
    BMessenger(Icon(0)).SendMessage(&drag);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(AlertLog::All().empty()) << "the prefs icon is not removed by a drop";
    ScriptedAnswers::QueueAlert(1);
    drag.ReplaceFloat("index_item", 0, 2);
    BMessenger(Icon(0)).SendMessage(&drag);
    // The removal can finish after the message has been handled, so the count is waited for.
    ASSERT_TRUE(SimSession::WaitFor([&] { return Bar()->CountIcons() == 2; }));
}

// The menu an icon shows on a press of the secondary button.
class IconMenu : public IconChanges {
protected:
    // Opens the icon's menu with the secondary button and returns its lines, a separator as "-"
    // and a marked item with " *" after its label. A null choice closes the menu with nothing
    // chosen.
    std::vector<std::string> MenuOf(int32 icon, const char* choose) {
        BRect f = IconFrame(icon);
        MovePointer(f.left + f.Width() / 2, 740);
        EXPECT_TRUE(Settle());
        // The icon may have moved or grown as the pointer came near, so its centre is worked out
        // again before the press.
        f = IconFrame(icon);
        MovePointer(f.left + f.Width() / 2, 700);
        EXPECT_TRUE(Settle());
        Display().SetButtons(B_SECONDARY_MOUSE_BUTTON);
        std::vector<std::string> lines;
        EXPECT_TRUE(SimSession::WaitFor([&] {
            for (const SimDisplay::WindowInfo& w : Display().Windows()) {
                std::vector<OpenMenuItem> items;
                if (open_menu_items(w.id, &items)) {
                    for (const OpenMenuItem& item : items)
                        lines.push_back(item.separator ? "-"
                                                       : item.label + (item.marked ? " *" : ""));
                    return true;
                }
            }
            return false;
        }));
        Display().SetButtons(0);
        // The answer is queued only after the lines have been read, because a menu answered sooner
        // could be gone before it was seen.
        ScriptedAnswers::QueueMenu(choose ? std::optional<std::string>(choose) : std::nullopt);
        EXPECT_TRUE(Settle());
        return lines;
    }
};

TEST_F(IconMenu, ThreeFillingsForThreeKindsOfIcon) {
    StartWithIcons(3);
    Icon(1)->view->isPrefsIcon = true;
    Icon(2)->view->isTrashIcon = true;
    EXPECT_EQ(MenuOf(0, nullptr),
              (std::vector<std::string>{"Modify Shortcut", "Modify Icon", "-", "Move to Left",
                                        "Move to Right", "-", "Remove", "-", "Set As Prefs Icon",
                                        "Set As Trash"}));
    EXPECT_EQ(
        MenuOf(1, nullptr),
        (std::vector<std::string>{"Add an icon", "Settings", "-", "Move to Left", "Move to Right",
                                  "-", "Set As Prefs Icon *", "-", "Quit Velmora"}));
    EXPECT_EQ(MenuOf(2, nullptr), (std::vector<std::string>{"Empty Trash", "-", "Set As Trash *"}));
}

TEST_F(IconMenu, APressOutsideTheMenuClosesItWithoutAChoice) {
    StartWithIcons(2);
    VelmoraWindow* first = Icon(0);
    BRect f = IconFrame(0);
    MovePointer(f.left + f.Width() / 2, 740);
    ASSERT_TRUE(Settle());
    f = IconFrame(0);
    MovePointer(f.left + f.Width() / 2, 700);
    ASSERT_TRUE(Settle());
    Display().SetButtons(B_SECONDARY_MOUSE_BUTTON);
    auto menuOpen = [&] {
        for (const SimDisplay::WindowInfo& w : Display().Windows())
            if (open_menu_items(w.id, nullptr))
                return true;
        return false;
    };
    ASSERT_TRUE(SimSession::WaitFor(menuOpen));
    Display().SetButtons(0);
    // This point lies away from the icon and its menu, so the primary press that follows counts as
    // one outside.
    MovePointer(200, 200);
    Display().SetButtons(B_PRIMARY_MOUSE_BUTTON);
    Display().SetButtons(0);
    EXPECT_TRUE(SimSession::WaitFor([&] { return !menuOpen(); }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Icon(0), first);
}

TEST_F(IconMenu, AChoiceReachesTheIconOnce) {
    StartWithIcons(2);
    VelmoraWindow* first = Icon(0);
    MenuOf(0, "Move to Right");
    EXPECT_EQ(Icon(1), first);
    // A toggle exposes a choice delivered twice, as the second delivery would clear the mark
    // again. The move alone would not, since the icon already stands at the right end.
    MenuOf(1, "Set As Trash");
    EXPECT_TRUE(first->view->isTrashIcon);
}

TEST(DockImageFilterTest, FoldersVolumesAndPicturesOnly) {
    // The two application types must match in full, while pictures match by the prefix "image/"
    // with its slash, so "image" and "imagepng" are hidden.
    DockImageFilter filter;
    const struct {
        const char* type;
        bool shown;
    } cases[] = {{"application/x-vnd.Be-directory", true},
                 {"application/x-vnd.Be-volume", true},
                 {"image/png", true},
                 {"image/x-be-bitmap", true},
                 {"image", false},
                 {"imagepng", false},
                 {"application/x-vnd.Be-directoryx", false},
                 {"application/x-vnd.Be-symlink", false},
                 {"text/plain", false}};
    for (const auto& c : cases)
        EXPECT_EQ(filter.Filter(nullptr, nullptr, nullptr, c.type), c.shown) << c.type;
}

} // namespace
