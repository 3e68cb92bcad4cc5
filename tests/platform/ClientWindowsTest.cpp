// Other applications on the simulated display, as the kits reach them: window records and
// their states, the actions asked of windows and teams, roster watchers, application files
// and their icons, screen captures and the wheel.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AppDefs.h"
#include "Bitmap.h"
#include "BootMapping.h"
#include "Node.h"
#include "NodeInfo.h"
#include "Pictures.h"
#include "Roster.h"
#include "Screen.h"
#include "SimSession.h"
#include "TrackerService.h"
#include "Wait.h"
#include "Window.h"
#include "WindowServer.h"

namespace {

// The signatures differ because adding a signature that is already running gives back the same
// team; two of them are needed where a test wants two applications.
constexpr const char* kEditor = "application/x-vnd.Test-Editor";
constexpr const char* kMail = "application/x-vnd.Test-Mail";
using State = SimDisplay::ClientState;

// Keeps every message it gets, with the team windows it could see when each arrived.
class Journal : public BLooper {
public:
    Journal() : BLooper("journal") {}
    void MessageReceived(BMessage* message) override {
        // The handler runs in the looper's thread while the test reads from its own. Both lists
        // grow under one hold of the lock, so entry i of one belongs to entry i of the other, and
        // a test that sees two messages also finds two counts.
        std::lock_guard<std::mutex> guard(fLock);
        fMessages.push_back(*message);
        int32 count = 0;
        // Counted here, in the handler, because a count taken later by the test could include
        // windows that came after the message. The list is the caller's to free. A message without
        // a team asks for team -1.
        free(get_token_list(message->GetInt32("be:team", -1), &count));
        fWindowsSeen.push_back(count);
    }
    // Hands out a copy made under the lock, so the test can walk it while further messages arrive.
    std::vector<BMessage> Messages() {
        std::lock_guard<std::mutex> guard(fLock);
        return fMessages;
    }
    std::vector<int32> WindowsSeen() {
        std::lock_guard<std::mutex> guard(fLock);
        return fWindowsSeen;
    }

private:
    std::mutex fLock;
    std::vector<BMessage> fMessages;
    std::vector<int32> fWindowsSeen;
};

// One of our own windows, keeping the wheel messages it is sent.
class WheelWindow : public BWindow {
public:
    WheelWindow(BRect frame, window_type type) : BWindow(frame, "ours", type, 0) {}
    void MessageReceived(BMessage* message) override {
        // Everything but the wheel must go on to BWindow, which does the window's ordinary work
        // with it.
        if (message->what != B_MOUSE_WHEEL_CHANGED) {
            BWindow::MessageReceived(message);
            return;
        }
        std::lock_guard<std::mutex> guard(fLock);
        fWheels.push_back(*message);
    }
    std::vector<BMessage> Wheels() {
        std::lock_guard<std::mutex> guard(fLock);
        return fWheels;
    }

private:
    std::mutex fLock;
    std::vector<BMessage> fWheels;
};

// Plain copies of the fields the tests compare, free of the server's allocation. A level of 0
// means shown; the minimized and the hidden window both stand at 1, and the minimized flag tells
// them apart.
struct Record {
    int32 left, top, right, bottom, level;
    bool minimized;
    std::string title;
};

// The window as the window server's calls report it.
std::optional<Record> Info(int32 token) {
    window_info* info = get_window_info(token);
    // A token that names no window gives no record, which the tests use to see that a window has
    // gone.
    if (!info)
        return std::nullopt;
    // The values are matched to Record's fields by position, so the two orders must change
    // together. The title is copied into a string here, before the record it belongs to is freed.
    Record record{info->window_left,     info->window_top, info->window_right, info->window_bottom,
                  info->show_hide_level, info->is_mini,    info->Title()};
    free(info);
    return record;
}

// Gives the team's window tokens in the order the server lists them, bottom window first.
// Minimized and hidden windows are in the list too. A team without windows gives an empty vector.
std::vector<int32> Tokens(team_id team) {
    int32 count = 0;
    int32* list = get_token_list(team, &count);
    std::vector<int32> tokens(list, list + count);
    free(list);
    return tokens;
}

// Three kinds of answer: a client window's token, -1 when the focus is on one of our own windows,
// and -2 when the display reports no focused window.
int32 FocusedClient() {
    int32 looper = -1, client = -1;
    if (!DisplayBackend::Current()->FocusedWindow(&looper, &client))
        return -2;
    return client;
}

// Gives each test its own session, with helpers that add client applications and windows and read
// back what was asked of them. The helpers check with EXPECT, so a failed one is reported but the
// test goes on with the value it got.
class ClientWindows : public ::testing::Test {
protected:
    void SetUp() override { fSession = std::make_unique<SimSession>(); }
    void TearDown() override {
        // The session goes last, after our windows and the journal. Quit needs the window locked
        // and deletes it, so there is no Unlock after it.
        for (BWindow* window : fOurs)
            if (window->Lock())
                window->Quit();
        if (fJournal) {
            // Watching ends while the looper still exists, since the messenger that names the
            // watcher is made from it.
            be_roster->StopWatching(BMessenger(fJournal));
            if (fJournal->Lock())
                fJournal->Quit();
        }
        fSession.reset();
    }

    SimDisplay& Display() { return fSession->Display(); }

    team_id App(const char* signature = kEditor) {
        team_id team = Display().AddClientApp(signature);
        EXPECT_GE(team, 0);
        return team;
    }

    // Adds a window on top of those already there. Unless another state is given it is shown, and
    // a shown window also takes the focus.
    int32 Window(team_id team, const char* title, BRect frame, State state = State::Shown) {
        int32 token = Display().AddClientWindow(team, title, frame, state);
        EXPECT_GE(token, 0);
        return token;
    }

    // Shows one of our windows and waits for the session to settle, so that the next step finds it
    // on the display. TearDown quits the window, so a test must not quit it itself: the pointer
    // kept here would dangle.
    template <class T> T* Ours(T* window) {
        fOurs.push_back(window);
        window->Show();
        EXPECT_TRUE(fSession->Settle());
        return window;
    }

    // Meant for one call per test, since TearDown stops and quits just the journal that fJournal
    // holds. Call it before the events of interest; the journal gets what happens from then on.
    Journal* Watch(uint32 mask) {
        fJournal = new Journal;
        fJournal->Run();
        be_roster->StartWatching(BMessenger(fJournal), mask);
        return fJournal;
    }

    // Reads the requests kept with the window itself, so they go when it goes. The "(gone)" entry
    // keeps a missing window from passing for one that was asked nothing. Logged reads the
    // display's log instead, which outlives the window.
    std::vector<std::string> Asked(int32 token) {
        for (const SimDisplay::ClientWindowSnapshot& w : Display().ClientWindows())
            if (w.token == token)
                return w.asked;
        return {"(gone)"};
    }

    // Every action the log holds for the window, in order.
    std::vector<std::string> Logged(int32 token) {
        std::vector<std::string> actions;
        for (const SimDisplay::ClientAction& action : Display().ClientActions())
            if (action.token == token)
                actions.push_back(action.action);
        return actions;
    }

    std::unique_ptr<SimSession> fSession;
    std::vector<BWindow*> fOurs;
    Journal* fJournal = nullptr;
};

TEST_F(ClientWindows, RecordsReportEachStateInWholePixelsAndTokensInStackingOrder) {
    team_id team = App();
    struct Case {
        State state;
        int32 level;
        bool minimized;
        bool onScreen;
    };
    // Minimized and hidden windows share level 1 and are both off the screen; the flag in the
    // third column is what separates them.
    const Case cases[] = {
        {State::Shown, 0, false, true},
        {State::Minimized, 1, true, false},
        {State::Hidden, 1, false, false},
    };
    std::vector<int32> tokens;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.state));
        // The fractions show rounding to the nearest pixel: 10.4 becomes 10, 20.6 becomes 21 and
        // 209.5 becomes 210. All three windows have the same frame, so the point (100, 70) lies in
        // each and only the state decides whether the newest is found there.
        int32 token = Window(team, "Report", BRect(10.4f, 20.6f, 209.5f, 119), c.state);
        std::optional<Record> record = Info(token);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->left, 10);
        EXPECT_EQ(record->top, 21);
        EXPECT_EQ(record->right, 210);
        EXPECT_EQ(record->bottom, 119);
        EXPECT_EQ(record->level, c.level);
        EXPECT_EQ(record->minimized, c.minimized);
        EXPECT_EQ(record->title, "Report");
        EXPECT_EQ(Display().WindowAt(BPoint(100, 70)) == token, c.onScreen);
        tokens.push_back(token);
    }
    EXPECT_EQ(Tokens(team), tokens) << "bottom first, the latest on top";
    do_window_action(tokens[0], B_BRING_TO_FRONT, BRect(), false);
    // The raised window moves to the end of the list and the other two keep their order.
    EXPECT_EQ(Tokens(team), (std::vector<int32>{tokens[1], tokens[2], tokens[0]}));

    // The application changes its own window.
    ASSERT_EQ(Display().SetClientWindowTitle(tokens[0], "Renamed"), B_OK);
    ASSERT_EQ(Display().SetClientWindowFrame(tokens[0], BRect(300, 300, 349, 329)), B_OK);
    ASSERT_EQ(Display().SetClientWindowState(tokens[0], State::Minimized), B_OK);
    std::optional<Record> changed = Info(tokens[0]);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->title, "Renamed");
    EXPECT_EQ(changed->left, 300);
    EXPECT_EQ(changed->bottom, 329);
    EXPECT_TRUE(changed->minimized);

    EXPECT_TRUE(Tokens(App(kMail)).empty());
    EXPECT_FALSE(Info(9999));
    // Three refusals: a team that does not exist, a frame whose right edge 4 lies left of its left
    // edge 5, and a frame far too wide. The first has an error code of its own.
    EXPECT_EQ(Display().AddClientWindow(9999, "no team", BRect(0, 0, 9, 9)), B_BAD_TEAM_ID);
    EXPECT_EQ(Display().AddClientWindow(team, "no pixels", BRect(5, 5, 4, 4)), B_BAD_VALUE);
    EXPECT_EQ(Display().AddClientWindow(team, "huge", BRect(0, 0, 100000, 10)), B_BAD_VALUE);
    EXPECT_EQ(Display().SetClientWindowTitle(9999, "x"), B_BAD_VALUE);
    EXPECT_EQ(Display().RemoveClientWindow(tokens[1]), B_OK);
    EXPECT_FALSE(Info(tokens[1]));
    EXPECT_TRUE(Logged(tokens[1]).empty()) << "closing its own window asks nothing";
}

TEST_F(ClientWindows, ActionsChangeTheWindowAndAreRecordedInOrder) {
    team_id team = App();
    // The two shown windows overlap from 150 to 299, so (200, 200) lies in both and tells which is
    // in front. The hidden window stands apart from them, and although it is added last it does
    // not take the focus.
    int32 back = Window(team, "Back", BRect(100, 100, 299, 299));
    int32 front = Window(team, "Front", BRect(150, 150, 349, 349));
    int32 hidden = Window(team, "Hidden", BRect(400, 100, 499, 199), State::Hidden);
    EXPECT_EQ(FocusedClient(), front);

    do_window_action(front, B_MINIMIZE_WINDOW, BRect(0, 0, 10, 10), true);
    EXPECT_EQ(Info(front)->level, 1);
    EXPECT_TRUE(Info(front)->minimized);
    EXPECT_EQ(Display().WindowAt(BPoint(200, 200)), back);
    EXPECT_EQ(FocusedClient(), back) << "the focus goes back to the window that had it before";

    // One request undoes the minimizing, raises the window and gives it the focus.
    do_window_action(front, B_BRING_TO_FRONT, BRect(0, 0, 10, 10), true);
    EXPECT_EQ(Info(front)->level, 0);
    EXPECT_FALSE(Info(front)->minimized);
    EXPECT_EQ(Display().WindowAt(BPoint(200, 200)), front);
    EXPECT_EQ(FocusedClient(), front);
    do_window_action(back, B_BRING_TO_FRONT, BRect(), false);
    EXPECT_EQ(Display().WindowAt(BPoint(200, 200)), back);
    EXPECT_EQ(FocusedClient(), back);

    // The same request also shows a hidden window: its level goes from 1 to 0.
    do_window_action(hidden, B_BRING_TO_FRONT, BRect(), false);
    EXPECT_EQ(Info(hidden)->level, 0);
    EXPECT_EQ(Display().WindowAt(BPoint(450, 150)), hidden);

    EXPECT_EQ(Asked(front), (std::vector<std::string>{"minimize", "front"}));
    EXPECT_EQ(Asked(back), (std::vector<std::string>{"front"}));
    EXPECT_EQ(Asked(hidden), (std::vector<std::string>{"front"}));
    std::vector<SimDisplay::ClientAction> log = Display().ClientActions();
    // Four requests so far: minimize and front for the front window, then front for the back one
    // and front for the hidden one. The log runs across windows in the order of asking, so its
    // last entry names the hidden window.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].token, front);
    EXPECT_EQ(log[0].team, team);
    EXPECT_EQ(log[0].action, "minimize");
    EXPECT_EQ(log[3].token, hidden);

    // A token that names none of them (one of ours, or nothing) asks nothing.
    do_window_action(9999, B_MINIMIZE_WINDOW, BRect(), false);
    EXPECT_EQ(Display().ClientActions().size(), 4u);
}

TEST_F(ClientWindows, ClientWindowsStackWithOursAndTakeTheFocusWhenClicked) {
    team_id team = App();
    // The frames are chosen for two probe points. (220, 220) lies in the normal window and the
    // client but not in the floating one, which starts at 250; (300, 300) lies in the floating
    // window and the client but not in the normal one, which ends at 299.
    BWindow* normal = Ours(new BWindow(BRect(100, 100, 299, 299), "normal", B_TITLED_WINDOW, 0));
    BWindow* floating =
        Ours(new BWindow(BRect(250, 250, 399, 399), "floating", B_FLOATING_WINDOW, 0));
    int32 client = Window(team, "Client", BRect(200, 200, 449, 449));
    EXPECT_EQ(Display().WindowAt(BPoint(220, 220)), client) << "above our normal window";
    EXPECT_EQ(Display().WindowAt(BPoint(300, 300)), floating->_ServerWindow())
        << "below our floating window";

    if (normal->Lock()) {
        normal->Activate();
        normal->Unlock();
    }
    // Waits instead of checking at once, since the activation may take effect after the call
    // returns.
    EXPECT_TRUE(WaitUntil([&] { return Display().WindowAt(BPoint(220, 220)) != client; }));
    int32 looper = -1, focused = -1;
    ASSERT_TRUE(Display().FocusedWindow(&looper, &focused));
    EXPECT_EQ(looper, normal->_LooperToken());
    EXPECT_EQ(focused, -1);
    // The argument says whether our own windows count: with false there is no active window to
    // give while one of ours has the focus, with true there is.
    EXPECT_FALSE(be_roster->ActiveWindow(false).IsValid()) << "one of ours has the focus";
    EXPECT_TRUE(be_roster->ActiveWindow(true).IsValid());

    // (420, 420) is past the floating window's edge at 399 and inside the client's at 449, so the
    // click can land on no window but the client.
    ASSERT_TRUE(Display().Click(BPoint(420, 420)));
    EXPECT_EQ(FocusedClient(), client);
    EXPECT_EQ(Display().WindowAt(BPoint(220, 220)), client) << "a click brings it to the front";
    EXPECT_TRUE(Asked(client).empty()) << "a click is the user's, not the dock's";
}

TEST_F(ClientWindows, WatchersHearOfNewWindowsAndOfATeamThatQuits) {
    // The mask leaves out launches, so starting the application adds no message and the two
    // awaited below are those of its two windows.
    Journal* journal = Watch(B_REQUEST_WINDOW_ADDED | B_REQUEST_QUIT);
    team_id team = App();
    int32 first = Window(team, "First", BRect(100, 100, 199, 199));
    int32 second = Window(team, "Second", BRect(300, 100, 399, 199), State::Minimized);
    ASSERT_TRUE(WaitUntil([&] { return journal->Messages().size() == 2; }));
    for (const BMessage& message : journal->Messages()) {
        EXPECT_EQ(message.what, B_SOME_APP_WINDOW_ADDED);
        EXPECT_EQ(message.GetInt32("be:team", -1), team);
    }
    // The window is there when its watchers hear of it (the second may be there already
    // when the first message is read).
    std::vector<int32> seen = journal->WindowsSeen();
    EXPECT_GE(seen[0], 1);
    // The second window is minimized and still counts, as the token list holds windows that are
    // not on screen.
    EXPECT_EQ(seen[1], 2);

    ASSERT_EQ(BMessenger(kEditor).SendMessage(B_QUIT_REQUESTED), B_OK);
    ASSERT_TRUE(WaitUntil([&] { return journal->Messages().size() == 3; }));
    EXPECT_EQ(journal->Messages()[2].what, B_SOME_APP_QUIT);
    EXPECT_EQ(journal->Messages()[2].GetInt32("be:team", -1), team);
    EXPECT_FALSE(be_roster->IsRunning(kEditor));
    EXPECT_TRUE(Display().ClientWindows().empty());
    // The windows are gone by now, but the log still holds one quit for each: a team that quits is
    // recorded against every window it had.
    EXPECT_EQ(Logged(first), (std::vector<std::string>{"quit"}));
    EXPECT_EQ(Logged(second), (std::vector<std::string>{"quit"}));
}

TEST_F(ClientWindows, TheTrackerClosesItsWindowsWhenAskedAndKeepsRunning) {
    team_id tracker = Display().AddClientApp(TrackerService::kSignature);
    EXPECT_EQ(tracker, be_roster->TeamFor(TrackerService::kSignature)) << "one Tracker";
    int32 folder = Window(tracker, "home", BRect(100, 100, 399, 299));
    ASSERT_EQ(BMessenger(TrackerService::kSignature).SendMessage(B_TRACKER_CLOSE_ALL), B_OK);
    // The request is handled after SendMessage returns, so the test waits for the window's record
    // to disappear.
    ASSERT_TRUE(WaitUntil([&] { return !Info(folder); }));
    EXPECT_EQ(Logged(folder), (std::vector<std::string>{"Tall"}));
    EXPECT_TRUE(be_roster->IsRunning(TrackerService::kSignature));

    // Asked to close all with no window open, the request is still on record.
    ASSERT_EQ(BMessenger(TrackerService::kSignature).SendMessage(B_TRACKER_CLOSE_ALL), B_OK);
    ASSERT_TRUE(WaitUntil([&] { return Display().ClientActions().size() == 2; }));
    // Entry 0 is the folder's from the first request. With no window to name, the second entry
    // carries token -1 and just the team.
    EXPECT_EQ(Display().ClientActions()[1].token, -1);
    EXPECT_EQ(Display().ClientActions()[1].team, tracker);
}

TEST_F(ClientWindows, AQuitRequestToTheActiveWindowClosesThatWindowOnly) {
    team_id team = App();
    int32 other = Window(team, "Other", BRect(100, 100, 199, 199));
    int32 active = Window(team, "Active", BRect(300, 100, 399, 199));
    // The window added last has the focus, so this messenger stands for it and not for the team as
    // a whole.
    BMessenger window = be_roster->ActiveWindow(false);
    ASSERT_TRUE(window.IsValid());
    ASSERT_EQ(window.SendMessage(B_QUIT_REQUESTED), B_OK);
    ASSERT_TRUE(WaitUntil([&] { return !Info(active); }));
    // Logged as "close", where a request to the application is logged as "quit"; the team and its
    // other window stay.
    EXPECT_EQ(Logged(active), (std::vector<std::string>{"close"}));
    EXPECT_TRUE(Info(other));
    EXPECT_TRUE(be_roster->IsRunning(kEditor));
    EXPECT_EQ(FocusedClient(), other);

    // A second request to the window that is gone reaches no other window.
    window.SendMessage(B_QUIT_REQUESTED);
    // Nothing is expected to happen, so there is no condition to wait for. Settling gives a
    // misdirected request the time to do its damage before the checks.
    ASSERT_TRUE(fSession->Settle());
    EXPECT_TRUE(Info(other));
    EXPECT_EQ(Display().ClientActions().size(), 1u);
}

TEST_F(ClientWindows, ActivatingATeamBringsUpItsFrontmostWindow) {
    team_id editor = App(), mail = App(kMail);
    int32 lower = Window(editor, "Lower", BRect(100, 100, 299, 299));
    int32 upper = Window(editor, "Upper", BRect(120, 120, 319, 319));
    // Mail is added last and covers (200, 200), so the editor's windows start out behind it and
    // without the focus.
    Window(mail, "Mail", BRect(100, 100, 399, 399));
    ASSERT_EQ(be_roster->ActivateApp(editor), B_OK);
    EXPECT_EQ(FocusedClient(), upper);
    EXPECT_EQ(Display().WindowAt(BPoint(200, 200)), upper);
    EXPECT_EQ(Asked(upper), (std::vector<std::string>{"activate"}));
    EXPECT_TRUE(Asked(lower).empty());

    // With nothing of it on screen, activating the team restores its frontmost window.
    do_minimize_team(BRect(), editor, false);
    // Both windows are at level 1 after the team was minimized. Activation brings back the upper
    // one alone, and the lower stays at 1.
    ASSERT_EQ(be_roster->ActivateApp(editor), B_OK);
    EXPECT_EQ(Info(upper)->level, 0);
    EXPECT_EQ(Info(lower)->level, 1);
    EXPECT_EQ(FocusedClient(), upper);
}

TEST_F(ClientWindows, ApplicationFilesExistAndShowTheirIcons) {
    std::string picture = WriteFilledPng(fSession->BootRoot(), "icon.png", 48, 48, 0xff2080c0);
    team_id painter =
        Display().AddClientApp("application/x-vnd.Test-Painter", B_BACKGROUND_APP, picture.c_str());
    // This application has no picture, and serves below as the one whose file exists but holds no
    // icon.
    App();
    ASSERT_GE(painter, 0);
    EXPECT_EQ(Display().AddClientApp("application/x-vnd.Test-Painter"), painter) << "one team";

    app_info info;
    ASSERT_EQ(be_roster->GetRunningAppInfo(painter, &info), B_OK);
    EXPECT_TRUE(info.flags & B_BACKGROUND_APP);
    EXPECT_STREQ(info.ref.path.String(), "/boot/apps/x-vnd.Test-Painter");
    struct stat file;
    // The roster gives a path below the platform's /boot; it must be mapped to the test's own
    // folder before the host's stat can find the file.
    ASSERT_EQ(stat(ToHostPath(info.ref.path.String()).c_str(), &file), 0);
    EXPECT_TRUE(S_ISREG(file.st_mode));
    EXPECT_TRUE(file.st_mode & S_IXUSR);

    struct Case {
        const char* signature;
        status_t status;
    };
    for (const Case& c :
         {Case{"application/x-vnd.Test-Painter", B_OK}, Case{kEditor, B_ENTRY_NOT_FOUND}}) {
        SCOPED_TRACE(c.signature);
        entry_ref ref;
        ASSERT_EQ(be_roster->FindApp(c.signature, &ref), B_OK);
        BNode node(&ref);
        ASSERT_EQ(node.InitCheck(), B_OK);
        BNodeInfo nodeInfo(&node);
        // Frames include both edges, so 0 to 31 makes 32 pixels a side. The picture is 48 by 48
        // but of one colour, so the middle pixel keeps that colour when the icon is made smaller.
        BBitmap icon(BRect(0, 0, 31, 31), B_RGBA32);
        EXPECT_EQ(nodeInfo.GetIcon(&icon, B_LARGE_ICON), c.status);
        if (c.status == B_OK) {
            EXPECT_EQ(icon.PixelAt(16, 16), 0xff2080c0u);
        }
    }

    // A signature never names a file outside the applications folder.
    team_id odd = Display().AddClientApp("application/../../x y");
    ASSERT_EQ(be_roster->GetRunningAppInfo(odd, &info), B_OK);
    // The folder steps are dropped and the space becomes an underscore: "../../x y" ends up as
    // "x_y" inside the applications folder.
    EXPECT_STREQ(info.ref.path.String(), "/boot/apps/x_y");
    EXPECT_EQ(Display().AddClientApp("application/x-vnd.Test-Broken", 0, "/no/such.png"),
              B_NO_TRANSLATOR);
    // An icon that cannot be read fails the whole call, and no team is left running.
    EXPECT_FALSE(be_roster->IsRunning("application/x-vnd.Test-Broken"));
}

TEST_F(ClientWindows, CapturesShowEachWindowsOwnPixelsClippedToTheScreen) {
    team_id team = App();
    int32 left = Window(team, "Left", BRect(100, 100, 299, 299));
    int32 right = Window(team, "Right", BRect(900, 600, 1099, 799));
    // The later checks tell windows by their colour, so they would prove nothing if the two were
    // alike.
    ASSERT_NE(SimDisplay::ClientWindowColor(left), SimDisplay::ClientWindowColor(right));

    BScreen screen;
    BRect body(150, 150, 159, 159);
    BBitmap* capture = nullptr;
    ASSERT_EQ(screen.GetBitmap(&capture, false, &body), B_OK);
    // The capture has its own origin: 150 to 159 on the screen are the ten pixels 0 to 9 of the
    // bitmap. The caller owns each bitmap and deletes it before the pointer is used again.
    EXPECT_EQ(capture->Bounds(), BRect(0, 0, 9, 9));
    EXPECT_EQ(capture->PixelAt(5, 5), SimDisplay::ClientWindowColor(left));
    delete capture;

    // The title bar is darker than the body and carries the title's lighter glyphs.
    BRect bar(100, 100, 299, 119);
    ASSERT_EQ(screen.GetBitmap(&capture, false, &bar), B_OK);
    // Taken at the bar's right end, away from the title, to serve as the plain background. The
    // glyph count below looks at the first 60 columns and counts the pixels that differ from it.
    uint32 barColor = capture->PixelAt(199, 1);
    EXPECT_LT(barColor & 0xff, SimDisplay::ClientWindowColor(left) & 0xff);
    int32 glyphs = 0;
    for (int32 y = 0; y < 20; y++)
        for (int32 x = 0; x < 60; x++)
            glyphs += capture->PixelAt(x, y) != barColor;
    EXPECT_GT(glyphs, 20);
    delete capture;

    BRect offScreen(1000, 700, 1199, 899);
    ASSERT_EQ(screen.GetBitmap(&capture, false, &offScreen), B_OK);
    // The screen ends at 1023 and 767, so from (1000, 700) there remain 24 by 68 pixels. The
    // window reaches to 1099 and 799 and so covers the last one.
    EXPECT_EQ(capture->Bounds(), BRect(0, 0, 23, 67)) << "clipped to the screen";
    EXPECT_EQ(capture->PixelAt(23, 67), SimDisplay::ClientWindowColor(right));
    delete capture;

    do_window_action(left, B_MINIMIZE_WINDOW, BRect(), false);
    ASSERT_EQ(screen.GetBitmap(&capture, false, &body), B_OK);
    EXPECT_NE(capture->PixelAt(5, 5), SimDisplay::ClientWindowColor(left)) << "not on screen";
    delete capture;

    // A window that grows is drawn again at its new size.
    do_window_action(left, B_BRING_TO_FRONT, BRect(), false);
    ASSERT_EQ(Display().SetClientWindowFrame(left, BRect(100, 100, 499, 499)), B_OK);
    // This spot lies outside the old frame, which ended at 299, so it has the window's colour only
    // if the added area was drawn.
    BRect grown(450, 450, 451, 451);
    ASSERT_EQ(screen.GetBitmap(&capture, false, &grown), B_OK);
    EXPECT_EQ(capture->PixelAt(0, 0), SimDisplay::ClientWindowColor(left));
    delete capture;
}

TEST_F(ClientWindows, TheWheelReachesOurWindowUnderThePointerOnly) {
    WheelWindow* ours = Ours(new WheelWindow(BRect(100, 100, 299, 299), B_TITLED_WINDOW));
    Window(App(), "Client", BRect(400, 100, 599, 299));

    Display().MovePointer(BPoint(150, 160));
    Display().Wheel(2);
    ASSERT_TRUE(WaitUntil([&] { return ours->Wheels().size() == 1; }));
    BMessage wheel = ours->Wheels()[0];
    EXPECT_EQ(wheel.GetFloat("be:wheel_delta_y", 0), 2.0f);
    // The fallback is -1 because 0 is the expected value; a missing field would otherwise pass.
    // The buttons below are read the same way.
    EXPECT_EQ(wheel.GetFloat("be:wheel_delta_x", -1), 0.0f);
    BPoint where, screenWhere;
    int64 when = 0;
    EXPECT_EQ(wheel.FindPoint("where", &where), B_OK);
    // The window's corner is at (100, 100), so the pointer at (150, 160) is at (50, 60) in the
    // window.
    EXPECT_EQ(where, BPoint(50, 60));
    EXPECT_EQ(wheel.FindPoint("screen_where", &screenWhere), B_OK);
    EXPECT_EQ(screenWhere, BPoint(150, 160));
    EXPECT_EQ(wheel.GetInt32("buttons", -1), 0);
    EXPECT_EQ(wheel.FindInt64("when", &when), B_OK);
    EXPECT_GT(when, 0);

    // Over another application's window and over the desktop nothing reaches us; a last
    // turn over our window shows that nothing else came before it.
    Display().MovePointer(BPoint(500, 200));
    Display().Wheel(-1);
    Display().MovePointer(BPoint(700, 500));
    Display().Wheel(-1);
    Display().MovePointer(BPoint(150, 160));
    Display().Wheel(3);
    // Accepts more than two so that a stray message does not end in a timeout; after settling, the
    // exact count shows it instead.
    ASSERT_TRUE(WaitUntil([&] { return ours->Wheels().size() >= 2; }));
    ASSERT_TRUE(fSession->Settle());
    ASSERT_EQ(ours->Wheels().size(), 2u);
    EXPECT_EQ(ours->Wheels()[1].GetFloat("be:wheel_delta_y", 0), 3.0f);
}

} // namespace
