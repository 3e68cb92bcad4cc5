// The window watcher on the simulated display: which windows of other applications get a
// tile, how the column is ordered and laid out, and what clicks, menu commands, the wheel
// and the roster's notifications do to those windows.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "AppDefs.h"
#include "Bitmap.h"
#include "DockFixture.h"
#include "Entry.h"
#include "Menu.h"
#include "Roster.h"
#include "ScriptedAnswers.h"
#include "app/Commands.h"
#include "watcher/AppWatcherWindow.h"
#include "watcher/MinimizedWindow.h"

namespace {

using State = SimDisplay::ClientState;

// A copy of one tile's state, taken while the watcher window is locked, so a test can compare it
// later without holding the lock. It doesn't follow the view: after a click or a move, take a new
// one.
struct Tile {
    int32 id;
    std::string name;
    std::string signature;
    bool expanded;
    BRect frame;
    // Borrowed from the view, and used here only as an address to tell whether a picture was
    // replaced. The bitmap may be gone once the window is unlocked, so don't read pixels through
    // it.
    const BBitmap* picture;
};

// The tests add applications and windows first and call StartDock() after, so start-up finds them.
// From then on the watcher works in its own thread: actions are followed by Settle() or WaitFor()
// before their results are read.
class Watcher : public DockFixture {
protected:
    // EXPECT rather than ASSERT, since gtest's ASSERT can't be used in a function that returns a
    // value. After a failure the negative id is still handed back.
    team_id AddApp(const char* signature, uint32 flags = 0) {
        team_id team = Display().AddClientApp(signature, flags);
        EXPECT_GE(team, 0) << signature;
        return team;
    }
    // The token returned is the number the tile later carries as its windowID, so it serves to
    // look up both the simulated window and its tile.
    int32 AddWindow(team_id team, const char* title, BRect frame, State state = State::Shown) {
        int32 token = Display().AddClientWindow(team, title, frame, state);
        EXPECT_GE(token, 0) << title;
        return token;
    }
    WatcherWindow* W() { return App()->watcherWindow; }

    // The tiles in the order of previewList, which is what the ordering tests compare. An empty
    // result means either no tiles or a window that could not be locked.
    std::vector<Tile> Tiles() {
        std::vector<Tile> tiles;
        // The list and its views belong to the window's thread, which adds, removes and moves
        // tiles; reading them without the lock would race with it.
        if (!W()->Lock())
            return tiles;
        for (int32 i = 0; i < W()->previewList.CountItems(); i++) {
            auto* view = static_cast<MinimizedView*>(W()->previewList.ItemAt(i));
            // The names go into std::string here, so the copy outlives the view and its BStrings.
            tiles.push_back({view->windowID, view->displayName.String(), view->signature.String(),
                             view->expanded, view->Frame(), view->picture});
        }
        W()->Unlock();
        return tiles;
    }
    // Takes a new snapshot on each call, so two calls in one test may see different layouts. Tests
    // that dereference the result directly rely on the tile being there.
    std::optional<Tile> TileOf(int32 token) {
        for (const Tile& tile : Tiles())
            if (tile.id == token)
                return tile;
        return std::nullopt;
    }
    std::vector<int32> TileIds() {
        std::vector<int32> ids;
        for (const Tile& tile : Tiles())
            ids.push_back(tile.id);
        return ids;
    }
    // Empty once the window has been closed, which is how the closing tests check that it is gone.
    // A window that is hidden or minimized is a matter of its state, not of this being empty.
    std::optional<SimDisplay::ClientWindowSnapshot> Client(int32 token) {
        for (const auto& window : Display().ClientWindows())
            if (window.token == token)
                return window;
        return std::nullopt;
    }
    // The requests the window has received so far, oldest first. The list keeps growing from
    // start-up on, so tests note its size before an action and look only at what came after. An
    // unknown window gives an empty list too.
    std::vector<std::string> Asked(int32 token) {
        auto window = Client(token);
        return window ? window->asked : std::vector<std::string>{};
    }
    // Both the flag and the level must agree. A closed window is neither Minimized() nor Shown(),
    // so the negation of one can't stand in for the other.
    bool Minimized(int32 token) {
        auto window = Client(token);
        return window && window->minimized && window->level == 1;
    }
    bool Shown(int32 token) {
        auto window = Client(token);
        return window && !window->minimized && window->level == 0;
    }
    // A point inside the tile, on the screen.
    BPoint OnTile(int32 token, float dx = 5, float dy = 5) {
        std::optional<Tile> tile = TileOf(token);
        // With no tile this records the failure and carries on with an empty rectangle, whose
        // corner is (0, 0), so the point lands near the column's top left.
        EXPECT_TRUE(tile);
        BRect frame = tile ? tile->frame : BRect();
        // In the compact layout most of a tile lies left of the column, so its left edge is raised
        // to 0 first. A tile at (-40, 50, 20, 72) gives (5, 55) in the window, which with the
        // window at (933, 367) is (938, 422) on the screen.
        BPoint inWindow(std::max(frame.left, 0.0f) + dx, frame.top + dy);
        return FrameOf(W()).LeftTop() + inWindow;
    }
    // Two moves one pixel apart, without waiting for what they cause. A caller that reads frames
    // afterwards must call Settle() first.
    void Hover(int32 token) {
        BPoint at = OnTile(token);
        Display().MovePointer(at);
        Display().MovePointer(at + BPoint(1, 1));
    }
    // Hovering lays the column out again; the pointer then rests on the grown tile.
    BPoint RestOn(int32 token) {
        // The point has to be worked out twice. A first tile at (0, 0) is entered at (5, 5), but
        // once hovered it starts at (10, 10), so the old point would be outside it; the second
        // OnTile() gives (15, 15).
        Hover(token);
        EXPECT_TRUE(Settle());
        BPoint at = OnTile(token);
        Display().MovePointer(at);
        EXPECT_TRUE(Settle());
        return at;
    }
    // Holds the button until the display reports the press as taken, and only then lets go. On
    // return the effects have settled, so callers can count requests at once.
    void Press(uint32 buttons) {
        Display().SetButtons(buttons);
        EXPECT_TRUE(SimSession::WaitFor([&] { return Display().PressTaken(); }));
        Display().SetButtons(0);
        EXPECT_TRUE(Settle());
    }
    // Opens the tile's menu with the secondary button and reads what it shows.
    std::vector<std::string> OpenMenuOn(int32 token) {
        RestOn(token);
        Display().SetButtons(B_SECONDARY_MOUSE_BUTTON);
        std::vector<std::string> labels;
        EXPECT_TRUE(SimSession::WaitFor([&] {
            // It isn't known beforehand which window is the menu, so each window is asked until
            // one has menu items. Labels are added only on that successful try, so repeated
            // polling doesn't list them twice.
            for (const SimDisplay::WindowInfo& w : Display().Windows()) {
                std::vector<OpenMenuItem> items;
                if (open_menu_items(w.id, &items)) {
                    for (const OpenMenuItem& item : items)
                        labels.push_back(item.separator ? "-" : item.label);
                    return true;
                }
            }
            return false;
        }));
        Display().SetButtons(0);
        return labels;
    }
    // A null label closes the menu without choosing. An ASSERT that fails here leaves only this
    // helper, and the test goes on with its next line.
    void ChooseFromMenu(int32 token, const char* label) {
        ASSERT_FALSE(OpenMenuOn(token).empty());
        ScriptedAnswers::QueueMenu(label ? std::optional<std::string>(label) : std::nullopt);
        ASSERT_TRUE(Settle());
    }
};

TEST_F(Watcher, StartUpListsTheEligibleWindowsGroupedByApplicationAndMinimizesThem) {
    team_id editor = AddApp("application/x-vnd.test-editor");
    team_id viewer = AddApp("application/x-vnd.test-viewer");
    // This application and the next two are here to be left out: one by its background flag, the
    // others by their signatures.
    team_id daemon = AddApp("application/x-vnd.test-daemon", B_BACKGROUND_APP);
    team_id deskbar = AddApp("application/x-vnd.Be-TSKB");
    team_id suite = AddApp("suite/x-vnd.Be-TRAK");
    // Added before alpha although it sorts after it, so that the order at start-up and the order
    // by name can be told apart.
    int32 zeta = AddWindow(editor, "zeta notes", BRect(100, 100, 400, 300));
    int32 alpha = AddWindow(editor, "/boot/home/alpha.txt", BRect(0, 0, 300, 60), State::Minimized);
    int32 beta = AddWindow(viewer, "Beta", BRect(50, 50, 250, 250));
    int32 hidden = AddWindow(editor, "hidden", BRect(10, 10, 100, 100), State::Hidden);
    int32 desktop = AddWindow(editor, "Desktop", BRect(0, 0, 1023, 767));
    // Titled with a path whose last component is Desktop: it is passed over just like the window
    // titled plainly so.
    int32 desktopPath = AddWindow(viewer, "/boot/home/Desktop", BRect(0, 0, 200, 200));
    // The tokens of these three are not kept, since the count of exactly three tiles below already
    // shows that none of them got one.
    AddWindow(daemon, "daemon", BRect(0, 0, 50, 50));
    AddWindow(deskbar, "Deskbar", BRect(900, 0, 1023, 100));
    AddWindow(suite, "suite", BRect(0, 0, 50, 50));
    StartDock();

    // Grouped by signature. Inside one application the names sort tiles once they have been
    // drawn; at start-up none has been yet, so the order there is the window server's.
    std::vector<Tile> tiles = Tiles();
    // ASSERT, because the lines below index the list.
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[0].id, zeta);
    EXPECT_EQ(tiles[1].id, alpha);
    EXPECT_EQ(tiles[2].id, beta);
    EXPECT_EQ(tiles[2].signature, "application/x-vnd.test-viewer");
    // The compact layout: 60 wide, 60 × height ÷ width high but at least 22; the first tile
    // where it was made, the others at x -40 with 10-pixel gaps.
    EXPECT_EQ(tiles[0].frame, BRect(0, 0, 60, 40));
    // The window is 300 by 60, so its tile would be 60 × 60 ÷ 300 = 12 high and is raised to 22.
    // It starts 10 below the first tile's bottom of 40, at 50, and ends at 72.
    EXPECT_EQ(tiles[1].frame, BRect(-40, 50, 20, 72));
    // A square window gives a tile 60 high: 72 + 10 = 82 to 142.
    EXPECT_EQ(tiles[2].frame, BRect(-40, 82, 20, 142));
    // Once drawn (a path as its last component, shortened to what shows of the tile), the
    // names order the application.
    ASSERT_TRUE(SimSession::WaitFor([&] { return TileOf(alpha)->name.starts_with("al"); }));
    EXPECT_EQ(TileOf(zeta)->name, "zeta notes");
    // Classement() is called straight from the test's thread and reorders the list the window's
    // thread uses, hence the lock.
    ASSERT_TRUE(W()->Lock());
    W()->Classement();
    W()->Unlock();
    // Beta stays last whatever its name, because the signature is compared before the name and
    // test-viewer comes after test-editor.
    EXPECT_EQ(TileIds(), (std::vector<int32>{alpha, zeta, beta}));

    // Every window was put in front for its picture, then all but the desktop's minimized.
    for (int32 token : {zeta, beta, hidden}) {
        // The hidden window is in this loop though it has no tile: getting no tile doesn't spare a
        // window from being minimized. The one that was minimized from the start is not checked
        // here.
        std::vector<std::string> asked = Asked(token);
        // Guards front() and back(), which need a list that isn't empty. It asks for at least two
        // requests, so others in between are allowed.
        ASSERT_GE(asked.size(), 2u) << token;
        EXPECT_EQ(asked.front(), "front") << token;
        EXPECT_EQ(asked.back(), "minimize") << token;
        EXPECT_TRUE(Minimized(token)) << token;
    }
    EXPECT_TRUE(Shown(desktop));
    EXPECT_TRUE(Shown(desktopPath));
}

TEST_F(Watcher, AWindowPartlyOffTheScreenIsCapturedOverItsOnScreenPart) {
    team_id editor = AddApp("application/x-vnd.test-editor");
    // Runs over the right and bottom edges of the 1024 by 768 screen, while the next window runs
    // over the left and top ones, so clamping is checked on all four sides.
    int32 corner = AddWindow(editor, "corner", BRect(900, 600, 1200, 900));
    int32 above = AddWindow(editor, "above", BRect(-50, -20, 250, 180));
    StartDock();
    // The views are read directly here, not through a Tile copy, so the lock is held until the
    // last look at their pictures.
    ASSERT_TRUE(W()->Lock());
    MinimizedView* cornerTile = W()->FindPreviewWindowByID(corner);
    MinimizedView* aboveTile = W()->FindPreviewWindowByID(above);
    ASSERT_TRUE(cornerTile && aboveTile);
    // Clamped to (900, 600, 1023, 767) and (0, 0, 250, 180): the picture and the ratio are
    // those of the part on the screen.
    EXPECT_EQ(cornerTile->picture->Bounds(), BRect(0, 0, 123, 167));
    EXPECT_FLOAT_EQ(cornerTile->aspectRatio, 167.0f / 123.0f);
    EXPECT_EQ(aboveTile->picture->Bounds(), BRect(0, 0, 250, 180));
    EXPECT_FLOAT_EQ(aboveTile->aspectRatio, 180.0f / 250.0f);
    // The picture shows the window itself: its own colour, not the desktop's.
    EXPECT_EQ(cornerTile->picture->PixelAt(60, 120) & 0xffffff,
              SimDisplay::ClientWindowColor(corner) & 0xffffff);
    W()->Unlock();
}

TEST_F(Watcher, TheWatcherStandsAtTheRightEdgeAndAsksTheApplicationToQuitWhenClosed) {
    StartDock();
    // On a screen ending at (1023, 767) the left is 1023 - 90 = 933 and the top 767 - 400 = 367,
    // with a height of 300.
    EXPECT_EQ(FrameOf(W()), BRect(933, 367, 1023, 667));
    // The message goes to the watcher's window alone, yet it is the end of the whole application
    // that is waited for.
    W()->PostMessage(B_QUIT_REQUESTED);
    EXPECT_TRUE(SimSession::WaitFor([&] { return !fSession->AppRunning(); }));
}

TEST_F(Watcher, AHoveredTileGrowsAndTheColumnStacksThenItShrinksWhenLeft) {
    team_id editor = AddApp("application/x-vnd.test-editor");
    int32 wide = AddWindow(editor, "a wide one", BRect(0, 0, 300, 90));
    int32 tall = AddWindow(editor, "b tall one", BRect(100, 100, 400, 300));
    StartDock();

    Hover(wide);
    ASSERT_TRUE(Settle());
    Tile grown = *TileOf(wide);
    EXPECT_TRUE(grown.expanded);
    // Hovering also brings the column in from x -40 to 10. The grown tile ends at 48, so the next
    // one starts at 48 + 10 = 58 and keeps its compact size of 60 by 40.
    EXPECT_EQ(grown.frame, BRect(10, 10, 80, 48));
    EXPECT_EQ(TileOf(tall)->frame, BRect(10, 58, 70, 98));

    // Well left of the column, whose left edge is at 933.
    Display().MovePointer(BPoint(500, 100));
    ASSERT_TRUE(Settle());
    Tile shrunk = *TileOf(wide);
    EXPECT_FALSE(shrunk.expanded);
    EXPECT_EQ(shrunk.frame, BRect(10, 10, 70, 32));
    // The shrunken tile ends at 32, and 10 more is 42. The column closes up but stays at x 10 and
    // doesn't go back to its start-up place.
    EXPECT_EQ(TileOf(tall)->frame.top, 42);
}

TEST_F(Watcher, AClickRestoresAMinimizedWindowAndOnlyFlashesAShownOne) {
    team_id editor = AddApp("application/x-vnd.test-editor");
    int32 first = AddWindow(editor, "first", BRect(100, 100, 400, 300));
    int32 second = AddWindow(editor, "second", BRect(200, 200, 500, 400));
    StartDock();
    ASSERT_TRUE(Minimized(first));

    // Start-up has already made requests to this window, so only the growth from here says what
    // the click did.
    size_t before = Asked(first).size();
    ASSERT_TRUE(Display().Click(RestOn(first)));
    // Exactly one more: the hover before the click must ask nothing of the window, and the click
    // asks for the front with no minimize after it.
    ASSERT_TRUE(SimSession::WaitFor([&] { return Asked(first).size() == before + 1; }));
    EXPECT_EQ(Asked(first).back(), "front");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Shown(first));

    // A shown window comes forward for a fresh picture and goes back down.
    ASSERT_EQ(Display().SetClientWindowState(second, State::Shown), B_OK);
    // Read before the click, since the click is expected to give the tile another bitmap.
    const BBitmap* oldPicture = TileOf(second)->picture;
    before = Asked(second).size();
    ASSERT_TRUE(Display().Click(RestOn(second)));
    // A click on a shown window makes two requests, in the order checked below. Waiting for the
    // second means the window is already on its way down when its state is read.
    ASSERT_TRUE(SimSession::WaitFor([&] { return Asked(second).size() == before + 2; }));
    EXPECT_EQ(Asked(second)[before], "front");
    EXPECT_EQ(Asked(second)[before + 1], "minimize");
    EXPECT_TRUE(Minimized(second));
    EXPECT_NE(TileOf(second)->picture, oldPicture);
}

TEST_F(Watcher, AClickedTilesWindowKeepsTheKeyboardUntilThePointerLeavesTheColumn) {
    team_id editor = AddApp("application/x-vnd.test-editor");
    int32 window = AddWindow(editor, "window", BRect(100, 100, 400, 300));
    StartDock();
    ASSERT_TRUE(Minimized(window));
    // Gives the token of the other application's window that has the keyboard, or -1 when none has
    // it, as when the column itself is active.
    auto focused = [&] {
        int32 looper = -1, client = -1;
        Display().FocusedWindow(&looper, &client);
        return client;
    };
    BPoint at = RestOn(window);
    ASSERT_TRUE(Display().Click(at));
    ASSERT_TRUE(SimSession::WaitFor([&] { return Shown(window); }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(focused(), window);

    // On its way out the pointer crosses the tile and the column's background, and leaves.
    Display().MovePointer(at + BPoint(2, 2));
    // A hovered column has its tiles from x 10 on, so x 3 is on the background beside them.
    Display().MovePointer(FrameOf(W()).LeftTop() + BPoint(3, 5));
    // Inside the restored window, which covers (100, 100) to (400, 300).
    Display().MovePointer(BPoint(250, 200));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(focused(), window) << "the column took the keyboard back from the window";

    // Coming back, the column is activated again, as the pointer over it always does.
    Display().MovePointer(FrameOf(W()).LeftTop() + BPoint(3, 5));
    ASSERT_TRUE(Settle());
    // No other application's window has the keyboard now, so it has moved away from the clicked
    // one.
    EXPECT_EQ(focused(), -1);
}

TEST_F(Watcher, ATertiaryClickMinimizesAShownWindowAndLeavesAMinimizedOneAlone) {
    team_id editor = AddApp("application/x-vnd.test-editor");
    int32 token = AddWindow(editor, "window", BRect(100, 100, 400, 300));
    StartDock();
    // Rests on the tile anew for each click, because its place may have changed since the last
    // one.
    auto tertiaryClick = [&] {
        RestOn(token);
        Press(B_TERTIARY_MOUSE_BUTTON);
    };
    size_t before = Asked(token).size();
    tertiaryClick();
    // Press() has already settled, so an unchanged count means that no request was made, not that
    // one is still to come.
    EXPECT_EQ(Asked(token).size(), before);

    ASSERT_EQ(Display().SetClientWindowState(token, State::Shown), B_OK);
    tertiaryClick();
    // The first click added nothing, so the earlier count still holds. A shown window gets two
    // requests, the last of which minimizes it.
    ASSERT_EQ(Asked(token).size(), before + 2);
    EXPECT_EQ(Asked(token).back(), "minimize");
}

TEST_F(Watcher, TileMessagesWithoutASignatureFieldAreIgnored) {
    team_id editor = AddApp("application/x-vnd.test-editor");
    int32 token = AddWindow(editor, "window", BRect(100, 100, 400, 300), State::Minimized);
    StartDock();
    size_t before = Asked(token).size();
    ASSERT_EQ(Display().SetClientWindowState(token, State::Hidden), B_OK);
    // The messages carry the window's id but no signature. The cast gives B_MOUSE_DOWN, an enum
    // value, the same type as the others, which the braced list needs.
    for (uint32 what : {kSwapWindow, uint32(B_MOUSE_DOWN), kMinimizeWindow, kUpdateWindow}) {
        BMessage message(what);
        message.AddInt32(kFieldWindowId, token);
        BMessenger(W()).SendMessage(&message);
    }
    // SendMessage() doesn't wait for the messages to be handled, so the count means something only
    // after this.
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Asked(token).size(), before);
    // The tiles' own pulses still find the hidden window and take its tile away.
    EXPECT_TRUE(SimSession::WaitFor([&] { return Tiles().empty(); }));
}

TEST_F(Watcher, CleanTheDesktopAndHideAllExceptKeepDifferentWindows) {
    team_id tools = AddApp("application/x-vnd.test-tools");
    // These two share the subject's team, so what spares them at start-up is their titles.
    int32 monitor = AddWindow(tools, "Team Monitor", BRect(0, 0, 200, 200));
    int32 twin = AddWindow(tools, "WatcherWindow", BRect(0, 0, 200, 200));
    int32 subject = AddWindow(tools, "subject", BRect(100, 100, 400, 300));
    StartDock();
    ASSERT_TRUE(Shown(monitor));
    ASSERT_TRUE(Shown(twin));
    ASSERT_TRUE(Minimized(subject));

    // Start-up minimized it, so it has to be shown again for the command to have something to do.
    ASSERT_EQ(Display().SetClientWindowState(subject, State::Shown), B_OK);
    ChooseFromMenu(subject, "Clean The Desktop");
    EXPECT_TRUE(Minimized(subject));
    EXPECT_TRUE(Shown(monitor));
    EXPECT_TRUE(Shown(twin));

    ChooseFromMenu(subject, "Hide All Except");
    // The command before had minimized the subject, so this one also brings it back, besides
    // putting the others away. The two titles spared until now get no exception here.
    EXPECT_TRUE(Shown(subject));
    EXPECT_TRUE(Minimized(monitor));
    EXPECT_TRUE(Minimized(twin));
}

TEST_F(Watcher, TheTeamMenuListsItsCommandsAndAChoiceWithoutOneSendsNothing) {
    team_id editor = AddApp("application/x-vnd.test-editor");
    int32 token = AddWindow(editor, "window", BRect(100, 100, 400, 300));
    StartDock();
    std::vector<std::string> labels = OpenMenuOn(token);
    // Compares the whole list, so a changed label, order or separator fails here. The other tests
    // choose items by these same labels.
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "Clean The Desktop", "Hide All Except", "-", "Minimize All The Team",
                          "Bring All The Team To Front", "Close All This Team",
                          "Close This Window (Experimental)"}));
    // Counted with the menu already open, so what the hover and the opening caused is left out.
    size_t before = Display().ClientActions().size();
    // Closes the menu that OpenMenuOn() left open, without choosing an item.
    ScriptedAnswers::QueueMenu(std::nullopt);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Display().ClientActions().size(), before);
}

TEST_F(Watcher, TeamCommandsReachEveryWindowOfTheTeam) {
    team_id editor = AddApp("application/x-vnd.test-editor");
    team_id other = AddApp("application/x-vnd.test-other");
    int32 a = AddWindow(editor, "a", BRect(100, 100, 400, 300));
    int32 b = AddWindow(editor, "b", BRect(100, 100, 400, 300));
    // A window of another application with the same frame, to show that the commands stop at the
    // team's edge.
    int32 c = AddWindow(other, "c", BRect(100, 100, 400, 300));
    StartDock();

    ChooseFromMenu(a, "Bring All The Team To Front");
    EXPECT_TRUE(Shown(a));
    EXPECT_TRUE(Shown(b));
    EXPECT_TRUE(Minimized(c));
    // The menu was opened on the other window, so this one was reached through the team. Its last
    // request is to be activated, not just put in front.
    EXPECT_EQ(Asked(b).back(), "activate");

    ChooseFromMenu(b, "Minimize All The Team");
    EXPECT_TRUE(Minimized(a));
    EXPECT_TRUE(Minimized(b));

    ChooseFromMenu(a, "Close All This Team");
    // The windows are already gone when ChooseFromMenu() returns, but their tiles go at a later
    // pulse, so the tile list is waited for below.
    EXPECT_FALSE(Client(a));
    EXPECT_FALSE(Client(b));
    EXPECT_TRUE(Client(c));
    EXPECT_TRUE(SimSession::WaitFor([&] { return TileIds() == std::vector<int32>{c}; }));
}

TEST_F(Watcher, CloseAllThisTeamAsksTheTrackerToCloseAllAndSparesTheDeskbar) {
    team_id tracker = AddApp("application/x-vnd.Be-TRAK");
    team_id tools = AddApp("application/x-vnd.test-tools");
    int32 folder = AddWindow(tracker, "/boot/home", BRect(100, 100, 400, 300));
    // Belongs to an ordinary application, so only its title can be what spares it.
    int32 deskbar = AddWindow(tools, "Deskbar", BRect(100, 100, 400, 300));
    StartDock();

    ChooseFromMenu(deskbar, "Close All This Team");
    EXPECT_TRUE(Client(deskbar));
    ChooseFromMenu(folder, "Close All This Team");
    // A log over all the windows, with the token and the request in each entry. It still tells
    // what the folder's window was asked after that window has gone.
    std::vector<SimDisplay::ClientAction> actions = Display().ClientActions();
    EXPECT_TRUE(std::any_of(actions.begin(), actions.end(), [&](const auto& action) {
        // Being closed isn't enough: this request, under this very name, must have gone to the
        // folder's window.
        return action.token == folder && action.action == "Tall";
    }));
    EXPECT_FALSE(Client(folder));
    EXPECT_TRUE(Client(deskbar));
}

TEST_F(Watcher, CloseThisWindowClosesOnlyThatWindow) {
    team_id editor = AddApp("application/x-vnd.test-editor");
    int32 a = AddWindow(editor, "a", BRect(100, 100, 400, 300));
    int32 b = AddWindow(editor, "b", BRect(100, 100, 400, 300));
    StartDock();
    ChooseFromMenu(a, "Close This Window (Experimental)");
    EXPECT_TRUE(SimSession::WaitFor([&] { return !Client(a); }));
    // Of the same team as the closed window, so this would fail if the command closed the whole
    // team.
    EXPECT_TRUE(Client(b));
    EXPECT_TRUE(SimSession::WaitFor([&] { return TileIds() == std::vector<int32>{b}; }));
}

TEST_F(Watcher, TilesGoWithTheirWindowsAndNewTeamsBringTiles) {
    team_id editor = AddApp("application/x-vnd.test-editor");
    int32 a = AddWindow(editor, "a", BRect(100, 100, 400, 300));
    int32 b = AddWindow(editor, "b", BRect(100, 100, 400, 300));
    int32 c = AddWindow(editor, "c", BRect(100, 100, 400, 300));
    StartDock();
    // Hovering lays the column out, so the top read next is a stacked position that can be
    // compared after a tile has gone.
    Hover(a);
    ASSERT_TRUE(Settle());
    float cTop = TileOf(c)->frame.top;

    // Closed or hidden: the tile goes at the next pulse and the column closes up.
    ASSERT_EQ(Display().RemoveClientWindow(b), B_OK);
    ASSERT_TRUE(SimSession::WaitFor([&] { return TileIds() == std::vector<int32>{a, c}; }));
    EXPECT_LT(TileOf(c)->frame.top, cTop);
    ASSERT_EQ(Display().SetClientWindowState(c, State::Hidden), B_OK);
    ASSERT_TRUE(SimSession::WaitFor([&] { return TileIds() == std::vector<int32>{a}; }));

    // A running program's new window gets a tile of its own, as its first one did; its
    // hidden window still has none.
    int32 d = AddWindow(editor, "d", BRect(0, 0, 100, 100));
    EXPECT_TRUE(SimSession::WaitFor([&] { return TileOf(d).has_value(); }));
    ASSERT_TRUE(Settle());
    // (A tile sorts by the name it last drew, so the order of a new one is not asked here.)
    auto sortedIds = [&] {
        std::vector<int32> ids = TileIds();
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    EXPECT_EQ(sortedIds(), (std::vector<int32>{a, d}));

    // A new application's window gets a tile.
    team_id viewer = AddApp("application/x-vnd.test-viewer");
    int32 e = AddWindow(viewer, "e", BRect(0, 0, 300, 200));
    EXPECT_TRUE(SimSession::WaitFor([&] { return TileOf(e).has_value(); }));
    EXPECT_EQ(sortedIds(), (std::vector<int32>{a, d, e}));
}

TEST_F(Watcher, TheWheelMovesTheColumnByTwentyAndTheStripPullsItBack) {
    team_id editor = AddApp("application/x-vnd.test-editor");
    int32 a = AddWindow(editor, "a", BRect(100, 100, 400, 300));
    int32 b = AddWindow(editor, "b", BRect(100, 100, 400, 300));
    StartDock();
    Hover(a);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(TileOf(a)->frame.top, 10);
    // Kept as a base, so the checks on the second tile don't depend on how tall the hovered one
    // grew.
    float bTop = TileOf(b)->frame.top;

    Display().Wheel(1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(TileOf(a)->frame.top, -10);
    EXPECT_EQ(TileOf(b)->frame.top, bTop - 20);
    // The offset moves with the tiles: 0 - 20 = -20 while the first tile goes from 10 to -10. Both
    // must return together when the column is pulled home.
    EXPECT_EQ(W()->watcherView->scrollTop, -20);

    // Two steps down put the first tile at 30, past the strip's top: the next pulse pulls the
    // column home.
    Display().Wheel(-1);
    Display().Wheel(-1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(TileOf(a)->frame.top, 10);
    EXPECT_EQ(TileOf(b)->frame.top, bTop);
    EXPECT_EQ(W()->watcherView->scrollTop, 0);
}

// A screen change takes the column along to the new right edge, on the screen.
TEST_F(Watcher, TheColumnFollowsTheScreen) {
    StartDock();
    ASSERT_EQ(FrameOf(W()).left, fScreen.right - 90);
    // One screen larger than the first and one smaller, with left edges expected at 1189 and 549.
    for (BRect screen : {BRect(0, 0, 1279, 1023), BRect(0, 0, 639, 479)}) {
        Display().SetScreenFrame(screen);
        // The column's own move from before the change can land first and put it against the
        // new right edge at its old height: wait for the whole frame, not the edge alone.
        auto onScreen = [&] {
            BRect frame = FrameOf(W());
            // The edge alone would pass too early: at its old height the column would reach below
            // the small screen's bottom of 479.
            return frame.left == screen.right - 90 && frame.top >= screen.top &&
                   frame.bottom <= screen.bottom;
        };
        EXPECT_TRUE(SimSession::WaitFor(onScreen)) << FrameOf(W()).left << ", " << FrameOf(W()).top;
    }
}

TEST_F(Watcher, TheColumnIsPulledBackOnceItsTopReachesTwelve) {
    team_id editor = AddApp("application/x-vnd.test-editor");
    int32 a = AddWindow(editor, "a", BRect(100, 100, 400, 300));
    StartDock();
    // Places the tile directly, under the lock since it is a live view, then lets the pulses run
    // so that any pull-back has happened before the frame is read.
    auto moveFirstTo = [&](float top) {
        ASSERT_TRUE(W()->Lock());
        W()->FindPreviewWindowByID(a)->MoveTo(10, top);
        W()->Unlock();
        ASSERT_TRUE(Settle());
    };
    moveFirstTo(11);
    // The last position left alone; one pixel further, at 12, the column goes back to 10.
    EXPECT_EQ(TileOf(a)->frame.top, 11);
    moveFirstTo(12);
    EXPECT_EQ(TileOf(a)->frame.top, 10);
}

TEST_F(Watcher, HoldingTheStripAboveItsMiddleMovesTheColumnDownUntilThePullBack) {
    team_id editor = AddApp("application/x-vnd.test-editor");
    int32 a = AddWindow(editor, "a", BRect(100, 100, 400, 300));
    StartDock();
    Hover(a);
    ASSERT_TRUE(Settle());
    BRect strip = FrameOf(W());
    // The strip runs from 2 to 298 in the window, 10 to 1 pixels in from its right edge.
    Display().MovePointer(BPoint(strip.right - 5, strip.top + 20));
    Display().SetButtons(B_PRIMARY_MOUSE_BUTTON);
    // The column moves down, is pulled home once its top reaches 12, and the press ends.
    EXPECT_TRUE(SimSession::WaitFor([&] { return !W()->watcherView->mouseHeld; }));
    // Let go only after the hold has ended by itself, so the release is not what stops the column.
    Display().SetButtons(0);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(TileOf(a)->frame.top, 10);
    EXPECT_EQ(W()->watcherView->scrollTop, 0);
}

TEST_F(Watcher, DraggingATileOffersItsDocumentItsFolderOrItsApplication) {
    // The folder and the file are really created, under Boot(), while the window titles name them
    // by their /boot paths.
    std::filesystem::create_directories(Boot() + "/home/docs");
    std::ofstream(Boot() + "/home/docs/notes.txt") << "some text\n";
    team_id tracker = AddApp("application/x-vnd.Be-TRAK");
    team_id editor = AddApp("application/x-vnd.test-editor");
    int32 folder = AddWindow(tracker, "/boot/home/docs", BRect(0, 0, 300, 200));
    int32 document = AddWindow(editor, "/boot/home/docs/notes.txt", BRect(0, 0, 300, 200));
    // The title names no file, so the drag falls back to the application's own.
    int32 plain = AddWindow(editor, "Untitled", BRect(0, 0, 300, 200));
    StartDock();

    // Each window with the path its tile should offer. The plain one's expected path ends in its
    // signature without the part before the slash.
    struct Case {
        int32 token;
        const char* expected;
    } cases[] = {
        {folder, "/boot/home/docs"},
        {document, "/boot/home/docs/notes.txt"},
        {plain, "/boot/apps/x-vnd.test-editor"},
    };
    for (const Case& c : cases) {
        // Locked anew for each case, and only while the view is used. The ref is the test's own
        // and is read after unlocking.
        ASSERT_TRUE(W()->Lock());
        entry_ref ref;
        MinimizedView* tile = W()->FindPreviewWindowByID(c.token);
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->DraggedRef(&ref), B_OK) << c.expected;
        W()->Unlock();
        EXPECT_STREQ(ref.path.String(), c.expected);
    }
}

} // namespace
