// Other programs' windows through the X11 display, in this process, against a real X server
// with a window manager: the sample client of the tests' own (SampleClient.cpp) opens the
// windows, and the kits' calls list, read, minimize, raise, close and capture them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AppDefs.h"
#include "Bitmap.h"
#include "ClientTeams.h"
#include "HostOpener.h"
#include "Looper.h"
#include "Message.h"
#include "Node.h"
#include "NodeInfo.h"
#include "Roster.h"
#include "RunningApplications.h"
#include "SampleRun.h"
#include "Screen.h"
#include "TrackerService.h"
#include "X11Display.h"
#include "X11Probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// A looper that keeps the codes and teams of the messages it is sent.
class Watcher : public BLooper {
public:
    Watcher() : BLooper("watcher") {}

    // The base class's dispatch is not called, so a message is recorded here and goes no further.
    // This runs on the looper's own thread while the test's thread calls Count(), hence the lock.
    void DispatchMessage(BMessage* message, BHandler*) override {
        int32 team = -1;
        message->FindInt32("be:team", &team);
        std::lock_guard<std::mutex> guard(fLock);
        fSeen.push_back({message->what, team});
    }

    // Counts exact pairs of code and team, so a notice about another team never adds to it. Tests
    // call it again and again inside WaitFor, since notices arrive some time after what caused
    // them.
    int Count(uint32 what, team_id team) {
        std::lock_guard<std::mutex> guard(fLock);
        int count = 0;
        for (auto& [seenWhat, seenTeam] : fSeen)
            count += seenWhat == what && seenTeam == team;
        return count;
    }

private:
    std::mutex fLock;
    // Only ever appended to, so counts add up over a whole test: B_SOME_APP_WINDOW_ADDED is waited
    // for as 1 after the first window and as 2 after the second.
    std::vector<std::pair<uint32, int32>> fSeen;
};

// The fixture looks at one X server from two sides. fDisplay is the display under test, installed
// as the backend for the kits' calls, and fProbe tells what the server and window manager hold.
// Tests usually act through one and wait for the other to agree.
class ClientWindows : public ::testing::Test {
protected:
    // The probe is checked first, so a run without a server stops here with a clear message. gtest
    // calls TearDown() even after a fatal failure here, so the later members may still be null
    // there.
    void SetUp() override {
        ASSERT_TRUE(fProbe.Ok()) << "no X display: the X11 tests run under scripts/with-x11";
        std::string error;
        fDisplay = X11Display::Open(nullptr, &error);
        ASSERT_TRUE(fDisplay) << error;
        // Only the raw pointer is handed over and fDisplay keeps the ownership, so the display has
        // to be uninstalled before it is destroyed.
        DisplayBackend::Install(fDisplay.get());
        // A running BLooper deletes itself in Quit(), so this is a plain pointer and not a
        // unique_ptr.
        fLooper = new Watcher;
        fLooper->Run();
    }

    // Takes things down in the reverse order of their use: the sample programs, the looper, then
    // the display, which is uninstalled before it is destroyed.
    void TearDown() override {
        fSamples.clear();
        // Quit() must be called with the looper locked and does not return the object, so no
        // Unlock() follows. fLooper is null when SetUp() stopped early.
        if (fLooper && fLooper->Lock())
            fLooper->Quit();
        DisplayBackend::Install(nullptr);
        fDisplay.reset();
    }

    // The reference stays good when more samples are started: the vector may move its unique_ptrs,
    // but not the SampleRun each points to. A failed start marks the test as failed without ending
    // it.
    SampleRun& Start(const std::vector<std::string>& arguments) {
        fSamples.push_back(std::make_unique<SampleRun>());
        EXPECT_TRUE(fSamples.back()->Start(arguments));
        return *fSamples.back();
    }

    // Every listed window of every running team, by title.
    std::map<std::string, ClientWindowRecord> Listed() {
        // Keyed by title, so of two windows with the same title only the one read last remains.
        // Tests therefore give their windows different titles.
        std::map<std::string, ClientWindowRecord> listed;
        BList teams;
        be_roster->GetAppList(&teams);
        for (int32 i = 0; i < teams.CountItems(); i++) {
            // GetAppList() stores the team ids themselves in the list's pointer slots, so the
            // pointer is turned back into a number and never followed.
            team_id team = team_id(reinterpret_cast<intptr_t>(teams.ItemAt(i)));
            for (int32 token : fDisplay->ClientWindowTokens(team)) {
                // A window may go between the listing of its token and this read; it is then left
                // out.
                ClientWindowRecord record;
                if (fDisplay->GetClientWindow(token, &record))
                    listed[record.title.String()] = record;
            }
        }
        return listed;
    }

    // Waits until every title is listed; the records are then in found.
    bool WaitListed(const std::vector<std::string>& titles,
                    std::map<std::string, ClientWindowRecord>* found = nullptr) {
        // Each try takes one fresh snapshot and checks all titles against it, so the records
        // handed out belong together. On a timeout found is left as it was. The snapshot also
        // holds windows that were not asked for.
        return WaitFor([&] {
            std::map<std::string, ClientWindowRecord> listed = Listed();
            for (const std::string& title : titles)
                if (!listed.count(title))
                    return false;
            if (found)
                *found = listed;
            return true;
        });
    }

    // Looks once, without waiting. An unlisted title gives a default record and no error, so
    // callers wait with WaitFor or have already seen the title listed.
    ClientWindowRecord RecordOf(const std::string& title) {
        auto listed = Listed();
        auto found = listed.find(title);
        return found == listed.end() ? ClientWindowRecord() : found->second;
    }

    // The sample's X window with that title.
    unsigned long XWindowTitled(const std::string& title) {
        // Asks the probe and not the display under test, so the two can be compared. The result 0
        // means no such window, which lets callers use the id as a condition.
        for (unsigned long id : fProbe.ManagedClients()) {
            ProbeWindow w;
            if (fProbe.Describe(id, &w) && w.title == title)
                return id;
        }
        return 0;
    }

    // The roster's status is dropped: for a team that is not running, the caller gets an app_info
    // that was never filled in.
    app_info InfoOf(team_id team) {
        app_info info;
        be_roster->GetRunningAppInfo(team, &info);
        return info;
    }

    X11Probe fProbe;
    std::unique_ptr<X11Display> fDisplay;
    Watcher* fLooper = nullptr;
    // Owned through pointers so that the references Start() returns outlive the growth of the
    // vector.
    std::vector<std::unique_ptr<SampleRun>> fSamples;
};

} // namespace

TEST_F(ClientWindows, AreListedWithTitlesFramesAndStatesByTeam) {
    // A window of ours, managed by the window manager, is never among them.
    WindowDescription ours;
    ours.title = "Our own window";
    ours.frame = BRect(700, 300, 899, 399);
    // Ties the window to the looper, which is how FocusedWindow() later tells a window of this
    // process from another program's.
    ours.looperToken = fLooper->_LooperToken();
    int32 own = fDisplay->CreateWindow(ours);
    fDisplay->ShowWindow(own);
    Start({"Café one", "Sample two"});
    Start({"--class", "Other", "Other one"});
    Start({"--type", "DOCK", "A dock"});
    // The windows that must be absent from the list have to be managed first. Otherwise the checks
    // below could pass merely because they had not opened yet.
    ASSERT_TRUE(
        WaitFor([&] { return XWindowTitled("A dock") && XWindowTitled("Our own window"); }));

    std::map<std::string, ClientWindowRecord> listed;
    ASSERT_TRUE(WaitListed({"Café one", "Sample two", "Other one"}, &listed));
    EXPECT_FALSE(listed.count("Our own window"));
    EXPECT_FALSE(listed.count("A dock"));

    ClientWindowRecord one = listed["Café one"], two = listed["Sample two"];
    ClientWindowRecord other = listed["Other one"];
    EXPECT_EQ(one.team, two.team) << "one process is one team";
    EXPECT_NE(one.team, other.team);
    app_info info = InfoOf(one.team);
    // Started without --class, the sample has this signature; with the class "Other" the signature
    // ends in the lower-case "other", as the check below shows.
    EXPECT_STREQ(info.signature, "application/x-vnd.velmora-sample");
    EXPECT_EQ(std::string(info.ref.path.String()), std::string(SAMPLE_CLIENT));
    EXPECT_STREQ(InfoOf(other.team).signature, "application/x-vnd.other");
    std::vector<int32> tokens = fDisplay->ClientWindowTokens(one.team);
    // The two windows opened by the first sample. The dock comes from a process of its own and
    // would not count here in any case.
    EXPECT_EQ(tokens.size(), 2u);

    // The frame is the window manager's, decorations included, once it has placed it.
    for (std::string title : {"Café one", "Sample two", "Other one"}) {
        unsigned long frame = fProbe.TopLevelOf(XWindowTitled(title));
        // Declared outside the condition so that the failure message can print the last geometry
        // the probe read.
        ProbeWindow f;
        EXPECT_TRUE(WaitFor([&] {
            ClientWindowRecord r = RecordOf(title);
            // X gives a window's width without its border, and the record's right and bottom are
            // the last pixels inside. With x 100, width 300 and border 1 the outer width is 302,
            // so right is 100 + 300 + 2 - 1 = 401.
            return fProbe.Describe(frame, &f) && r.left == f.x && r.top == f.y &&
                   r.right == f.x + f.width + 2 * f.border - 1 &&
                   r.bottom == f.y + f.height + 2 * f.border - 1;
        })) << title
            << ": " << RecordOf(title).left << "," << RecordOf(title).top << " against " << f.x
            << "," << f.y;
        // Level 0 is a window that is shown; a minimized one has level 1, as the next test checks.
        EXPECT_EQ(RecordOf(title).level, 0);
        EXPECT_FALSE(RecordOf(title).minimized);
    }
    EXPECT_FALSE(fDisplay->GetClientWindow(-5, nullptr));
    fDisplay->DestroyWindow(own);
}

TEST_F(ClientWindows, MinimizeAndBringToFrontChangeWhatTheServerShows) {
    Start({"First", "Second"});
    Start({"--class", "Other", "Elsewhere"});
    std::map<std::string, ClientWindowRecord> listed;
    ASSERT_TRUE(WaitListed({"First", "Second"}, &listed));
    int32 first = listed["First"].token, second = listed["Second"].token;
    team_id team = listed["First"].team;
    // Taken once while the window is shown, so the checks below follow the same X window through
    // being minimized and restored.
    unsigned long firstX = XWindowTitled("First");

    fDisplay->ClientWindowAction(first, B_CLIENT_MINIMIZE, BRect(), false);
    // WM_STATE as the ICCCM numbers it: 3 is IconicState and 1, awaited after the restore, is
    // NormalState.
    EXPECT_TRUE(WaitFor([&] { return fProbe.WmState(firstX) == 3; })) << "not iconic";
    // The server changes first and the display's record follows once its events are read, so the
    // record needs a wait of its own.
    EXPECT_TRUE(WaitFor([&] {
        ClientWindowRecord r = RecordOf("First");
        return r.level == 1 && r.minimized;
    }));

    fDisplay->ClientWindowAction(first, B_CLIENT_BRING_TO_FRONT, BRect(), false);
    EXPECT_TRUE(WaitFor([&] {
        ProbeWindow w;
        return fProbe.WmState(firstX) == 1 && fProbe.Describe(firstX, &w) && w.viewable &&
               fProbe.ActiveWindow() == firstX;
    })) << "not restored and active";
    // The tokens run from the bottom window to the top one, so the last must be the window just
    // raised. FocusedWindow() names another program's window in client and leaves looper at -1.
    EXPECT_TRUE(WaitFor([&] {
        ClientWindowRecord r = RecordOf("First");
        int32 looper = -1, client = -1;
        std::vector<int32> tokens = fDisplay->ClientWindowTokens(team);
        return r.level == 0 && !r.minimized && fDisplay->FocusedWindow(&looper, &client) &&
               client == first && looper == -1 && !tokens.empty() && tokens.back() == first;
    })) << "the record, the focus and the order follow";

    // The team's topmost window is the one a team's activation brings forward.
    fDisplay->ClientWindowAction(second, B_CLIENT_BRING_TO_FRONT, BRect(), false);
    // Has to hold before the team is activated below, since that step expects "Second" to be the
    // team's topmost window.
    ASSERT_TRUE(WaitFor([&] {
        std::vector<int32> tokens = fDisplay->ClientWindowTokens(team);
        return fProbe.ActiveWindow() == XWindowTitled("Second") && !tokens.empty() &&
               tokens.back() == second;
    }));
    // Another program's window comes forward; the team's activation brings its topmost
    // window back.
    ASSERT_TRUE(WaitListed({"Elsewhere"}));
    // Activated through the probe, so the display can learn of the change only from the server.
    fProbe.ActivateWindow(XWindowTitled("Elsewhere"));
    // Without this the check after ActivateApp() could pass at once, with "Second" still active
    // from before.
    ASSERT_TRUE(WaitFor([&] { return fProbe.ActiveWindow() == XWindowTitled("Elsewhere"); }));
    EXPECT_EQ(be_roster->ActivateApp(team), B_OK);
    EXPECT_TRUE(WaitFor([&] { return fProbe.ActiveWindow() == XWindowTitled("Second"); }));
    EXPECT_TRUE(WaitFor(
        [&] { return be_roster->ActiveWindow(false) == ClientTeams::WindowMessenger(second); }));

    // Our own window is told by its looper, and is no other application's.
    WindowDescription ours;
    ours.title = "Ours";
    ours.frame = BRect(700, 300, 899, 399);
    ours.looperToken = fLooper->_LooperToken();
    int32 own = fDisplay->CreateWindow(ours);
    fDisplay->ShowWindow(own);
    ASSERT_TRUE(WaitFor([&] { return XWindowTitled("Ours") != 0; }));
    fProbe.ActivateWindow(XWindowTitled("Ours"));
    // The reverse of the case above: for a window of this process looper is set and client stays
    // -1.
    EXPECT_TRUE(WaitFor([&] {
        int32 looper = -1, client = -1;
        return fDisplay->FocusedWindow(&looper, &client) && looper == fLooper->_LooperToken() &&
               client == -1;
    }));
    // Needs no wait, because the display has just reported our own window as the focused one.
    EXPECT_FALSE(be_roster->ActiveWindow(false).IsValid());
    fDisplay->DestroyWindow(own);
}

TEST_F(ClientWindows, CloseRequestsReachTheSample) {
    SampleRun& sample = Start({"Keep", "Close me"});
    std::map<std::string, ClientWindowRecord> listed;
    ASSERT_TRUE(WaitListed({"Keep", "Close me"}, &listed));
    team_id team = listed["Keep"].team;

    // A window's own messenger closes that window alone.
    ClientTeams::WindowMessenger(listed["Close me"].token).SendMessage(B_QUIT_REQUESTED);
    EXPECT_TRUE(WaitFor([&] { return !Listed().count("Close me"); }));
    // A timeout of 0 asks without waiting: the program must still be running, as it has a window
    // left.
    EXPECT_FALSE(sample.Exited(0));
    // The remaining window keeps the token it was first listed with.
    EXPECT_EQ(fDisplay->ClientWindowTokens(team), std::vector<int32>{listed["Keep"].token});

    // A quit request to the team closes its every window, and the program ends.
    BMessenger(nullptr, team).SendMessage(B_QUIT_REQUESTED);
    EXPECT_TRUE(sample.Exited(10000000)) << "the sample did not end";
    app_info info;
    // The process has ended by now, but the roster may notice a little later.
    EXPECT_TRUE(WaitFor([&] { return be_roster->GetRunningAppInfo(team, &info) != B_OK; }))
        << "the team stayed";
}

TEST_F(ClientWindows, RosterWatchersHearOfEachNewWindow) {
    // Watching begins before the sample starts, so its launch notice cannot be missed.
    be_roster->StartWatching(BMessenger(nullptr, fLooper),
                             B_REQUEST_LAUNCHED | B_REQUEST_QUIT | B_REQUEST_WINDOW_ADDED);
    SampleRun& sample = Start({"First"});
    std::map<std::string, ClientWindowRecord> listed;
    ASSERT_TRUE(WaitListed({"First"}, &listed));
    team_id team = listed["First"].team;
    // A program's first window brings two notices, one for the new team and one for the window.
    // The counts are compared with == so that repeated notices do not pass for one.
    EXPECT_TRUE(WaitFor([&] {
        return fLooper->Count(B_SOME_APP_LAUNCHED, team) == 1 &&
               fLooper->Count(B_SOME_APP_WINDOW_ADDED, team) == 1;
    }));

    // The running sample opens another window on this command, so the team gains a window without
    // a second launch.
    ASSERT_TRUE(sample.Send("open Later"));
    EXPECT_TRUE(WaitFor([&] { return fLooper->Count(B_SOME_APP_WINDOW_ADDED, team) == 2; }));
    // Read without a wait: by the time the notice has come, the window must already be listed.
    ClientWindowRecord later = RecordOf("Later");
    EXPECT_EQ(later.team, team);
    EXPECT_EQ(fDisplay->ClientWindowTokens(team).size(), 2u);
    sample.Stop();
    EXPECT_TRUE(WaitFor([&] { return fLooper->Count(B_SOME_APP_QUIT, team) == 1; }));
    // Ends the watch while the looper still exists; TearDown() deletes it.
    be_roster->StopWatching(BMessenger(nullptr, fLooper));
}

// Starts nothing: keeps every program it is asked to start.
class KeptLaunches : public HostOpener::Launcher {
public:
    // The launcher is given away to the HostOpener, so the list and its lock are shared to let the
    // test read them from outside.
    explicit KeptLaunches(std::shared_ptr<std::vector<std::vector<std::string>>> kept,
                          std::shared_ptr<std::mutex> lock)
        : fKept(std::move(kept)), fLock(std::move(lock)) {}
    // Answers B_OK so that the caller takes the program as started. The lock is there because the
    // call need not come on the test's thread.
    status_t Launch(const LaunchRequest& request) override {
        std::lock_guard<std::mutex> guard(*fLock);
        fKept->push_back(request.argv);
        return B_OK;
    }

private:
    std::shared_ptr<std::vector<std::vector<std::string>>> fKept;
    std::shared_ptr<std::mutex> fLock;
};

// The class a program gives its windows is in their records, and a desktop entry names the
// program by it (or by the program's file): opening the entry through the Tracker then brings
// the running program's windows back instead of starting it again.
TEST_F(ClientWindows, AnEntryOfARunningProgramBringsItsWindowsBack) {
    be_roster->StartWatching(BMessenger(nullptr, fLooper), B_REQUEST_WINDOW_REMOVED);
    SampleRun& sample = Start({"--class", "Velmora-Scribbler", "Scribble one", "Scribble two"});
    Start({"--class", "Other", "Elsewhere"});
    std::map<std::string, ClientWindowRecord> listed;
    ASSERT_TRUE(WaitListed({"Scribble one", "Scribble two", "Elsewhere"}, &listed));
    ClientWindowRecord one = listed["Scribble one"];
    EXPECT_STREQ(one.windowClass.String(), "Velmora-Scribbler");
    // The instance name is in lower case while the class has capitals. The first entry below gives
    // the lower-case form and must still find the program.
    EXPECT_STREQ(one.windowInstance.String(), "velmora-scribbler");
    EXPECT_STREQ(listed["Elsewhere"].windowClass.String(), "Other");

    namespace fs = std::filesystem;
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    fs::path folder = fs::temp_directory_path() / ("velmora-entries-" + std::to_string(getpid()));
    fs::create_directories(folder);
    auto entry = [&](const std::string& name, const std::string& keys) {
        std::string path = (folder / (name + ".desktop")).string();
        // The stream is a temporary that ends with this statement, so the file is written and
        // closed before its path is returned.
        std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=" << name << "\n" << keys;
        return path;
    };
    // Its Exec names a file other than the sample's, so only the window class can lead to the
    // team.
    std::string byClass = entry("byclass", "Exec=/nowhere/scribble\nStartupWMClass=velmora-"
                                           "scribbler\n");
    // The opposite case: no StartupWMClass, only the sample's own path followed by an argument
    // that must not spoil the match.
    std::string byFile = entry("byfile", std::string("Exec=") + SAMPLE_CLIENT + " one\n");
    std::string someoneElse = entry("else", "Exec=/nowhere/else\nStartupWMClass=Someone-Else\n");
    EXPECT_EQ(RunningApplications::TeamsFor(byClass.c_str()), std::vector<team_id>{one.team});
    // Looked up for one member and not compared as a whole: "Elsewhere" runs from the same file as
    // another team, so the result may hold both.
    std::vector<team_id> byFileTeams = RunningApplications::TeamsFor(byFile.c_str());
    EXPECT_NE(std::find(byFileTeams.begin(), byFileTeams.end(), one.team), byFileTeams.end())
        << "the sample's file is the team's executable";
    EXPECT_TRUE(RunningApplications::TeamsFor(someoneElse.c_str()).empty());

    for (const char* title : {"Scribble one", "Scribble two"})
        fDisplay->ClientWindowAction(listed[title].token, B_CLIENT_MINIMIZE, BRect(), false);
    // Both have to be minimized first, or the check that they came back would prove nothing.
    ASSERT_TRUE(WaitFor(
        [&] { return RecordOf("Scribble one").minimized && RecordOf("Scribble two").minimized; }));
    auto kept = std::make_shared<std::vector<std::vector<std::string>>>();
    auto keptLock = std::make_shared<std::mutex>();
    TrackerService::Start(
        std::make_unique<HostOpener>(std::make_unique<KeptLaunches>(kept, keptLock)));
    // Returns a copy made under the lock, so the caller can look at it while another launch is
    // being recorded.
    auto launches = [&] {
        std::lock_guard<std::mutex> guard(*keptLock);
        return *kept;
    };
    BMessage open(B_REFS_RECEIVED);
    entry_ref ref(byClass.c_str());
    open.AddRef("refs", &ref);
    be_roster->Launch(TrackerService::kSignature, &open);
    EXPECT_TRUE(WaitFor([&] {
        ClientWindowRecord a = RecordOf("Scribble one"), b = RecordOf("Scribble two");
        return !a.minimized && a.level == 0 && !b.minimized && b.level == 0;
    })) << "the windows did not come back";
    // Either window will do: the test does not fix which of the two ends up in front.
    EXPECT_TRUE(WaitFor([&] {
        unsigned long active = fProbe.ActiveWindow();
        return active == XWindowTitled("Scribble one") || active == XWindowTitled("Scribble two");
    })) << "one of them has the focus";
    EXPECT_TRUE(launches().empty()) << "nothing was started";

    // A new copy is asked for by name.
    open.AddBool(B_LAUNCH_NEW_COPY, true);
    be_roster->Launch(TrackerService::kSignature, &open);
    // Exactly one launch in all, which also shows that opening the entry the first time started
    // nothing, even belatedly.
    EXPECT_TRUE(WaitFor([&] { return launches().size() == 1; }));
    EXPECT_EQ(launches().front(), std::vector<std::string>{"/nowhere/scribble"});
    TrackerService::Stop();

    // A window that goes is told; once the program ends the entry names nothing that runs.
    ClientTeams::WindowMessenger(listed["Scribble two"].token).SendMessage(B_QUIT_REQUESTED);
    // The notice is awaited before the sample is stopped, so it is the closing of this one window
    // that is counted.
    EXPECT_TRUE(WaitFor([&] { return fLooper->Count(B_SOME_APP_WINDOW_REMOVED, one.team) == 1; }));
    sample.Stop();
    EXPECT_TRUE(WaitFor([&] { return RunningApplications::TeamsFor(byClass.c_str()).empty(); }));
    be_roster->StopWatching(BMessenger(nullptr, fLooper));
    fs::remove_all(folder);
}

TEST_F(ClientWindows, TheApplicationsIconIsTheOneItShows) {
    Start({"--icon", "8040c0", "With an icon"});
    std::map<std::string, ClientWindowRecord> listed;
    ASSERT_TRUE(WaitListed({"With an icon"}, &listed));
    entry_ref ref = InfoOf(listed["With an icon"].team).ref;
    BNode node(&ref);
    BNodeInfo nodeInfo(&node);
    // Of its pictures of 16, 30 and 64 pixels, the 30 is nearest the 32 asked for.
    for (icon_size size : {B_LARGE_ICON, B_MINI_ICON}) {
        // A BRect includes its last pixel, so an icon of 32 pixels has the bounds 0 to 31.
        BBitmap icon(BRect(0, 0, float(size) - 1, float(size) - 1), B_RGBA32);
        EXPECT_TRUE(WaitFor([&] { return nodeInfo.GetIcon(&icon, size) == B_OK; })) << size;
        // PixelAt() gives 0xAARRGGBB, so the sample's colour 8040c0 is expected with full alpha in
        // front. The middle pixel is checked at both sizes, which shows that the picture was
        // scaled and not left blank.
        EXPECT_EQ(icon.PixelAt(size / 2, size / 2), 0xff8040c0u) << size;
    }
}

// A program with no picture of its own shows what the desktop shows for it, never a black
// square: the window manager's default picture where it gives one (Openbox puts its own in
// the window's _NET_WM_ICON), else the generic application icon.
TEST_F(ClientWindows, AProgramWithoutAnIconShowsAPictureNotABlackSquare) {
    Start({"--no-icon", "Without an icon"});
    std::map<std::string, ClientWindowRecord> listed;
    ASSERT_TRUE(WaitListed({"Without an icon"}, &listed));
    entry_ref ref = InfoOf(listed["Without an icon"].team).ref;
    BNode node(&ref);
    BNodeInfo nodeInfo(&node);
    BBitmap icon(BRect(0, 0, 31, 31), B_RGBA32);
    EXPECT_TRUE(WaitFor([&] { return nodeInfo.GetIcon(&icon, B_LARGE_ICON) == B_OK; }));
    uint32 middle = icon.PixelAt(16, 20);
    EXPECT_EQ(middle >> 24, 0xffu);
    // The lowest byte is blue. An opaque black pixel, 0xff000000, has 0 there and passes the alpha
    // check above, but fails this one.
    EXPECT_GT(middle & 0xff, 0x80u) << std::hex << middle;
}

// A window manager that hides the windows of other workspaces by unmapping the clients
// themselves (IceWM) leaves them in NormalState: such a window is shown, on another
// workspace, not hidden; its tile must not go. The test plays that window manager on a
// server of its own.
TEST(ClientWindowsOnAnotherWorkspace, AnUnmappedWindowInNormalStateIsShown) {
    // No window manager is started on this server, so the properties one would set are written by
    // the test itself.
    PrivateXvfb server;
    ASSERT_TRUE(server.Start());
    SampleRun sample;
    ASSERT_TRUE(sample.Start({"Away"}, server.Name()));
    X11Probe probe(server.Name().c_str());
    Display* wm = XOpenDisplay(server.Name().c_str());
    ASSERT_TRUE(probe.Ok() && wm);
    ::Window root = DefaultRootWindow(wm), away = 0;
    // Searches the server's stack of windows, since there is no client list until the test writes
    // one below.
    ASSERT_TRUE(WaitFor([&] {
        for (unsigned long window : probe.Stack()) {
            ProbeWindow w;
            if (probe.Describe(window, &w) && w.title == "Away")
                away = window;
        }
        return away != 0;
    }));
    Atom wmState = XInternAtom(wm, "WM_STATE", False);
    auto setState = [&](long state) {
        // Xlib takes data of format 32 as an array of long, even where long has 64 bits. The
        // second value is the icon window, here none.
        long value[2] = {state, 0};
        XChangeProperty(wm, away, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(value), 2);
        // Waits until the server has handled the change, so that what the test does next on
        // another connection finds it done.
        XSync(wm, False);
    };
    setState(1);
    // Lists the window as managed, the part of a window manager that the display needs to see
    // before it is opened below.
    XChangeProperty(wm, root, XInternAtom(wm, "_NET_CLIENT_LIST", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&away), 1);
    XSync(wm, False);

    std::string error;
    std::unique_ptr<X11Display> display = X11Display::Open(server.Name().c_str(), &error);
    ASSERT_TRUE(display) << error;
    DisplayBackend::Install(display.get());
    // Takes the first window it finds without asking for a title, which is enough because the
    // client list holds only one.
    auto record = [&](ClientWindowRecord* out) {
        BList teams;
        be_roster->GetAppList(&teams);
        for (int32 i = 0; i < teams.CountItems(); i++)
            for (int32 token :
                 display->ClientWindowTokens(team_id(reinterpret_cast<intptr_t>(teams.ItemAt(i)))))
                if (display->GetClientWindow(token, out))
                    return true;
        return false;
    };
    ClientWindowRecord r;
    EXPECT_TRUE(WaitFor([&] { return record(&r) && r.level == 0; }));

    // Unmapped as the window manager leaves another workspace; the new title tells when the
    // display has read the change.
    XUnmapWindow(wm, away);
    const char retitled[] = "Away, elsewhere";
    // Sent after the unmapping on the same connection, so the server handles it second. A record
    // with the new title therefore means the unmapping has been read too. The length leaves out
    // the closing zero byte.
    XChangeProperty(wm, away, XInternAtom(wm, "_NET_WM_NAME", False),
                    XInternAtom(wm, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(retitled), int(sizeof retitled - 1));
    XSync(wm, False);
    EXPECT_TRUE(
        WaitFor([&] { return record(&r) && strcmp(r.title.String(), "Away, elsewhere") == 0; }));
    EXPECT_EQ(r.level, 0) << "a window on another workspace is not hidden";
    EXPECT_FALSE(r.minimized);

    // Minimized by the manager: hidden.
    setState(3);
    EXPECT_TRUE(WaitFor([&] { return record(&r) && r.level == 1 && r.minimized; }));

    DisplayBackend::Install(nullptr);
    display.reset();
    XCloseDisplay(wm);
}

TEST_F(ClientWindows, ACaptureShowsTheWindowsColour) {
    Start({"--colour", "c04080", "Painted"});
    ASSERT_TRUE(WaitListed({"Painted"}));
    unsigned long window = XWindowTitled("Painted");
    int x = 0, y = 0;
    BBitmap* shot = nullptr;
    auto painted = [&] {
        // Read anew on each try, as the window manager may still be moving the window into place.
        fProbe.RootPosition(window, &x, &y);
        // Both edges count: 10 to 49 is 40 pixels and 10 to 29 is 20 rows, the size checked below.
        BRect area(float(x + 10), float(y + 10), float(x + 49), float(y + 29));
        // Each capture gives a new bitmap that the test has to delete. The last one is kept after
        // the wait for the failure message.
        delete shot;
        shot = nullptr;
        return BScreen().GetBitmap(&shot, false, &area) == B_OK && shot->PixelWidth() == 40 &&
               shot->PixelHeight() == 20 && shot->PixelAt(0, 0) == 0xffc04080u &&
               shot->PixelAt(39, 19) == 0xffc04080u;
    };
    EXPECT_TRUE(WaitFor(painted)) << std::hex << (shot ? shot->PixelAt(0, 0) : 0);
    delete shot;
}

// Window managers that unmap the windows of the workspaces not shown (IceWM, Fluxbox): a
// window on another workspace stays listed as shown, and is still there after the way back.
TEST(ClientWindowsUnderOtherManagers, AWorkspaceRoundTripKeepsEveryWindowShown) {
    for (const char* manager : {"icewm", "fluxbox"}) {
        SCOPED_TRACE(manager);
        PrivateXvfb server;
        ASSERT_TRUE(server.Start());
        X11Probe probe(server.Name().c_str());
        ASSERT_TRUE(probe.Ok());
        DesktopProgram wm;
        ASSERT_TRUE(wm.Start(server.Name(), {manager})) << "scripts/install-deps installs it";
        // The manager has to be up before the sample opens its window, and the current desktop
        // being set shows that it is. It gets a longer limit, as it starts from nothing.
        ASSERT_TRUE(WaitFor([&] { return probe.CurrentDesktop() == 0; }, 10000000));
        SampleRun sample;
        ASSERT_TRUE(sample.Start({"Roaming"}, server.Name()));
        std::string error;
        std::unique_ptr<X11Display> display = X11Display::Open(server.Name().c_str(), &error);
        ASSERT_TRUE(display) << error;
        DisplayBackend::Install(display.get());
        // Searches by title, because "Marker" joins "Roaming" later on. When nothing matches, out
        // may hold the record of some other window, so only a true result counts.
        auto record = [&](const char* title, ClientWindowRecord* out) {
            BList teams;
            be_roster->GetAppList(&teams);
            for (int32 i = 0; i < teams.CountItems(); i++)
                for (int32 token : display->ClientWindowTokens(
                         team_id(reinterpret_cast<intptr_t>(teams.ItemAt(i)))))
                    if (display->GetClientWindow(token, out) &&
                        strcmp(out->title.String(), title) == 0)
                        return true;
            return false;
        };
        ClientWindowRecord r;
        EXPECT_TRUE(WaitFor([&] { return record("Roaming", &r) && r.level == 0; }, 10000000));

        probe.SwitchDesktop(1);
        ASSERT_TRUE(WaitFor([&] { return probe.CurrentDesktop() == 1; }));
        // A window opened there is listed once the display has read every event before it.
        sample.Send("open Marker");
        ASSERT_TRUE(WaitFor([&] { return record("Marker", &r); }));
        // Asked once and not waited for: "Marker" is listed, so the switch of workspace has been
        // read and a wrong level would show now.
        ASSERT_TRUE(record("Roaming", &r));
        EXPECT_EQ(r.level, 0) << "a window on another workspace is not hidden";
        EXPECT_FALSE(r.minimized);

        probe.SwitchDesktop(0);
        ASSERT_TRUE(WaitFor([&] { return probe.CurrentDesktop() == 0; }));
        EXPECT_TRUE(WaitFor([&] { return record("Roaming", &r) && r.level == 0 && !r.minimized; }));
        DisplayBackend::Install(nullptr);
        display.reset();
    }
}

// Under a compositor the screen's pixels are the compositor's: a window's preview comes from
// the window's own picture, which is right while another window covers it, and a window
// brought back from minimized is read once its program has drawn it again.
TEST(ClientWindowsUnderACompositor, APreviewIsTheWindowsOwnPictureOnceItHasDrawn) {
    PrivateXvfb server;
    ASSERT_TRUE(server.Start());
    DesktopProgram manager, compositor;
    ASSERT_TRUE(manager.Start(server.Name(), {"openbox"}));
    ASSERT_TRUE(compositor.Start(server.Name(), {"picom", "--backend", "xrender"}))
        << "picom is missing: scripts/install-deps installs it";
    X11Probe probe(server.Name().c_str());
    ASSERT_TRUE(probe.Ok());
    ASSERT_TRUE(WaitFor([&] { return probe.CompositorRuns(); }, 10000000));
    // Painted by its program 300 ms after each exposure; Cover opens over it.
    SampleRun painted, cover;
    ASSERT_TRUE(
        painted.Start({"--paint-late", "300", "--colour", "c04080", "Painted"}, server.Name()));
    unsigned long window = 0;
    // Counts only windows that are viewable, so a window found here is really on the screen. The
    // 0ul matches the type of id, as a lambda's returns must agree.
    auto titled = [&](const char* title) {
        for (unsigned long id : probe.ManagedClients()) {
            ProbeWindow w;
            if (probe.Describe(id, &w) && w.title == title && w.viewable)
                return id;
        }
        return 0ul;
    };
    ASSERT_TRUE(WaitFor([&] { return (window = titled("Painted")) != 0; }));
    // Started only once "Painted" is on the screen, so that it opens later and lies above it.
    ASSERT_TRUE(cover.Start({"--colour", "2040c0", "Cover"}, server.Name()));
    ASSERT_TRUE(WaitFor([&] { return titled("Cover") != 0; }));

    std::string error;
    std::unique_ptr<X11Display> display = X11Display::Open(server.Name().c_str(), &error);
    ASSERT_TRUE(display) << error;
    DisplayBackend::Install(display.get());
    auto tokenOf = [&](const char* title) {
        BList teams;
        be_roster->GetAppList(&teams);
        for (int32 i = 0; i < teams.CountItems(); i++)
            for (int32 token : display->ClientWindowTokens(
                     team_id(reinterpret_cast<intptr_t>(teams.ItemAt(i))))) {
                ClientWindowRecord r;
                if (display->GetClientWindow(token, &r) && strcmp(r.title.String(), title) == 0)
                    return token;
            }
        return int32(-1);
    };
    int32 token = -1;
    ASSERT_TRUE(WaitFor([&] { return (token = tokenOf("Painted")) >= 0; }));
    // The area is given in screen coordinates although the window's own picture is wanted. Read
    // from the screen, a covered spot would show the cover's 2040c0 in place of c04080.
    auto preview = [&](uint32* corner) {
        int x = 0, y = 0;
        probe.RootPosition(window, &x, &y);
        BRect area(float(x + 10), float(y + 10), float(x + 49), float(y + 29));
        BBitmap* shot = nullptr;
        bool right = BScreen().GetWindowBitmap(token, &shot, &area) == B_OK &&
                     shot->PixelWidth() == 40 && shot->PixelHeight() == 20 &&
                     shot->PixelAt(0, 0) == 0xffc04080u && shot->PixelAt(39, 19) == 0xffc04080u;
        *corner = shot ? shot->PixelAt(0, 0) : 0;
        delete shot;
        return right;
    };
    uint32 corner = 0;
    EXPECT_TRUE(WaitFor([&] { return preview(&corner); })) << std::hex << corner;

    display->ClientWindowAction(token, B_CLIENT_MINIMIZE, BRect(), false);
    // The window must really be iconic before it is brought back, or there would be no redrawing
    // for the preview to wait for.
    ASSERT_TRUE(WaitFor([&] { return probe.WmState(window) == 3; }));
    // The sample paints 300 ms after it is exposed again, so right after this call the window has
    // no proper content yet. The preview below is tried once only, so GetWindowBitmap() itself has
    // to wait for the drawing.
    display->ClientWindowAction(token, B_CLIENT_BRING_TO_FRONT, BRect(), false);
    // The first capture, without waiting: it must not be the black of a window not yet drawn.
    EXPECT_TRUE(preview(&corner)) << "a restored window's preview read before it drew: " << std::hex
                                  << corner;

    DisplayBackend::Install(nullptr);
    display.reset();
}

TEST_F(ClientWindows, AWindowDestroyedWhileReadIsAbsent) {
    Start({"Doomed", "Stays"});
    std::map<std::string, ClientWindowRecord> listed;
    ASSERT_TRUE(WaitListed({"Doomed", "Stays"}, &listed));
    int32 doomed = listed["Doomed"].token, stays = listed["Stays"].token;
    // Tiles read their records all the time; one of them reads on while the window goes.
    std::atomic<bool> reading{true};
    // Counts the reads that found the window gone; more than zero shows that the reader was still
    // at work after the window went.
    std::atomic<int> absent{0};
    std::thread reader([&] {
        ClientWindowRecord record;
        while (reading) {
            if (!fDisplay->GetClientWindow(doomed, &record))
                absent++;
            fDisplay->GetClientWindow(stays, &record);
        }
    });
    // Destroyed from the probe's side, so the display gets no warning and may be in the middle of
    // reading this window.
    fProbe.DestroyWindow(XWindowTitled("Doomed"));
    // An EXPECT and not an ASSERT: the test must go on to the join below, since destroying a
    // thread that is still joinable ends the whole process.
    EXPECT_TRUE(WaitFor([&] { return absent > 0; }));
    reading = false;
    // Joined before the last checks, because the reader uses fDisplay and variables of this
    // function.
    reader.join();
    EXPECT_FALSE(fDisplay->GetClientWindow(doomed, nullptr));
    EXPECT_EQ(fDisplay->ClientWindowTokens(listed["Stays"].team), std::vector<int32>{stays});
    // The display goes on: the window left is still there to act on.
    fDisplay->ClientWindowAction(stays, B_CLIENT_MINIMIZE, BRect(), false);
    EXPECT_TRUE(WaitFor([&] { return RecordOf("Stays").minimized; }));
}

TEST_F(ClientWindows, FileManagerWindowsAreTheTrackers) {
    Start({"--class", "Thunar", "A folder"});
    std::map<std::string, ClientWindowRecord> listed;
    ASSERT_TRUE(WaitListed({"A folder"}, &listed));
    // Another class gives a signature made from its own name, as "Other" does in the first test,
    // but this file manager's windows are put under the Tracker's signature.
    EXPECT_STREQ(InfoOf(listed["A folder"].team).signature, "application/x-vnd.Be-TRAK");
}
