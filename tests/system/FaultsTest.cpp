// Faults from outside the dock: a settings folder that refuses writes, a full disk, a picture
// or a target that goes away, another application's window that vanishes in the middle of the
// watcher's action, and paths made of a shell's special characters. In each the dock keeps
// running, says what failed where it tells the user at all, and keeps what it had.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>

#include "AppDefs.h"
#include "BootMapping.h"
#include "DockFixture.h"
#include "Entry.h"
#include "Menu.h"
#include "Pictures.h"
#include "ScriptedAnswers.h"
#include "TrackerService.h"
#include "app/Commands.h"
#include "dock/SettingsFile.h"
#include "icons/VelmoraView.h"
#include "icons/VelmoraWindow.h"
#include "watcher/AppWatcherWindow.h"
#include "watcher/MinimizedWindow.h"

namespace fs = std::filesystem;

namespace {

std::string Contents(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Faults : public DockFixture {
protected:
    void TearDown() override {
        // What a test mounted goes before the boot folder is removed under it.
        if (fSession)
            fSession->StopApp();
        if (!fMounted.empty() && umount2(fMounted.c_str(), MNT_DETACH) != 0)
            ADD_FAILURE() << "cannot unmount " << fMounted << ": " << strerror(errno);
        if (!fReadOnly.empty())
            chmod(fReadOnly.c_str(), 0755);
        DockFixture::TearDown();
    }

    std::string SettingsHost() { return ToHostPath(SettingsFile::Path().String()); }
    std::string FolderHost() { return ToHostPath(SettingsFile::Folder().String()); }
    std::string Picture(const std::string& name, uint32 colour = 0x40a0f0) {
        return WriteDiscPng(Files(), name, 64, colour);
    }
    // A settings file with one icon and an icon size of its own, as an earlier quit left it.
    void WriteOldSettings(const std::string& picture) {
        BMessage settings;
        settings.AddInt32("icon_size", 44);
        settings.AddInt32("icon_number", 1);
        settings.AddString("shortcut_0", "/boot/home");
        settings.AddString("icon_0", picture.c_str());
        fs::create_directories(FolderHost());
        ASSERT_EQ(SettingsFile::Write(SettingsFile::Path().String(), settings), B_OK);
    }
    // The folder refuses every write. Root writes through permissions, so for root the folder
    // is mounted read-only onto itself; false when that cannot be done here.
    bool MakeReadOnly(const std::string& folder) {
        if (geteuid() != 0) {
            fReadOnly = folder;
            return chmod(folder.c_str(), 0555) == 0;
        }
        if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        fMounted = folder;
        return mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) ==
               0;
    }
    // The folder becomes a small file system of its own, filled up but for what the test
    // writes first; false when mounting needs a privilege this run lacks.
    bool MountFullDisk(const std::string& folder, const std::function<void()>& before) {
        fs::create_directories(folder);
        if (geteuid() != 0 || mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") != 0)
            return false;
        fMounted = folder;
        before();
        std::ofstream filler(folder + "/filler", std::ios::binary);
        std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())))
            filler.flush();
        return true;
    }
    void Send(uint32 code) { BMessenger(Bar()).SendMessage(code); }
    // The alert shown last, once it has been answered.
    // Waits for the count-th alert to be "Picture Not Used", and answers it.
    void PictureNotUsed(size_t count) {
        EXPECT_TRUE(SimSession::WaitFor([&] { return AlertLog::All().size() == count; }))
            << AlertLog::All().size() << " alerts";
        std::vector<AlertRecord> alerts = AlertLog::All();
        if (alerts.size() == count) {
            EXPECT_EQ(alerts.back().title, "Picture Not Used");
        }
        ScriptedAnswers::QueueAlert(0);
        AnsweredAlert(count);
    }
    // Waits until the count-th alert has been answered, and gives it.
    AlertRecord AnsweredAlert(size_t count) {
        EXPECT_TRUE(SimSession::WaitFor([&] {
            std::vector<AlertRecord> alerts = AlertLog::All();
            return alerts.size() >= count && alerts[count - 1].answer >= 0;
        })) << AlertLog::All().size()
            << " alerts";
        std::vector<AlertRecord> alerts = AlertLog::All();
        return alerts.size() < count ? AlertRecord() : alerts[count - 1];
    }
    // Hovers the icon until it is the window under the pointer, then clicks it.
    void ClickIcon(int32 index) {
        for (int attempt = 0; attempt < 4; attempt++) {
            BRect f = IconFrame(index);
            MovePointer(f.left + f.Width() / 2,
                        attempt == 0 ? fScreen.bottom - 5 : f.top + f.Height() / 2);
            ASSERT_TRUE(Settle());
            f = IconFrame(index);
            BPoint centre(f.left + f.Width() / 2, f.top + f.Height() / 2);
            if (Display().WindowAt(centre) == Bar()->IconAt(index)->_ServerWindow()) {
                MovePointer(centre.x, centre.y);
                ASSERT_TRUE(Settle());
                break;
            }
        }
        Display().SetButtons(B_PRIMARY_MOUSE_BUTTON);
        ASSERT_TRUE(SimSession::WaitFor([&] { return Display().IsHandlingPress(); }));
        Display().SetButtons(0);
        ASSERT_TRUE(Settle());
    }

    std::string fMounted;
    std::string fReadOnly;
};

// A save that fails keeps the old file and the dock: the user is told and decides whether to
// quit without saving. A removal that fails is said to have failed, not to have succeeded.
TEST_F(Faults, AReadOnlySettingsFolderKeepsTheOldFileAndTheDock) {
    std::string picture = Picture("a.png");
    WriteOldSettings(picture);
    std::string before = Contents(SettingsHost());
    StartDock();
    ASSERT_EQ(Bar()->CountIcons(), 1);
    AddIcon(Picture("b.png"), "/boot/home/b");
    WithBar([](BackWindow*) { velmora_app()->iconSize = 40; });
    if (!MakeReadOnly(FolderHost()))
        GTEST_SKIP() << "this run cannot make a folder read-only: " << strerror(errno);

    ScriptedAnswers::QueueAlert(1);
    Send(kCloseAndSave);
    AlertRecord alert = AnsweredAlert(1);
    EXPECT_EQ(alert.title, "Settings Not Saved");
    EXPECT_NE(alert.text.find("could not be saved"), std::string::npos) << alert.text;
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Quit Anyway", "Keep Running"}));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(fSession->AppRunning());
    EXPECT_EQ(Bar()->CountIcons(), 2);
    EXPECT_EQ(App()->iconSize, 40);
    EXPECT_EQ(Contents(SettingsHost()), before);

    // Deleting the settings cannot back them up here: nothing is deleted, and the user hears so.
    ScriptedAnswers::QueueAlert(1);
    ScriptedAnswers::QueueAlert(0);
    Send(kDeleteSettingsFile);
    alert = AnsweredAlert(3);
    EXPECT_EQ(alert.title, "Settings Not Deleted");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(fSession->AppRunning());
    EXPECT_EQ(Contents(SettingsHost()), before);
    EXPECT_FALSE(fs::exists(ToHostPath(SettingsFile::BackupPath().String())));

    // Quitting anyway is the user's choice; the old file is still what a start reads.
    ScriptedAnswers::QueueAlert(0);
    Send(kCloseAndSave);
    ASSERT_TRUE(SimSession::WaitFor([&] { return !fSession->AppRunning(); }));
    EXPECT_EQ(Contents(SettingsHost()), before);
    for (const fs::directory_entry& entry : fs::directory_iterator(FolderHost()))
        EXPECT_EQ(entry.path().filename(), "sysinit") << "nothing half written is left";
}

// On a full disk neither a save nor a stored picture leaves anything half written, and what
// was saved before still loads.
TEST_F(Faults, AFullDiskLosesNothingThatWasSaved) {
    std::string picture = Picture("a.png");
    std::string before;
    if (!MountFullDisk(FolderHost(), [&] {
            WriteOldSettings(picture);
            before = Contents(SettingsHost());
        }))
        GTEST_SKIP() << "a full disk needs a small tmpfs, which only root can mount here";
    StartDock();
    ASSERT_EQ(Bar()->CountIcons(), 1);

    // A picture chosen in the panel cannot be stored: no icon, no partial copy stays, and
    // the user is told.
    ScriptedAnswers::QueuePanel(Picture("new.png"));
    Send(kAddIconWindow);
    PictureNotUsed(1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Bar()->CountIcons(), 1);
    // Dropped as a new icon or as this icon's picture: the same, and the icon keeps its own.
    BString oldPicture = Bar()->IconAt(0)->picturePath;
    for (int32 answer : {0, 1}) {
        ScriptedAnswers::QueueAlert(answer);
        BMessage drop(B_SIMPLE_DATA);
        entry_ref ref(Picture("dropped.png").c_str());
        drop.AddRef("refs", &ref);
        drop._SetDropped(BPoint(0, 0), BPoint(0, 0));
        BMessenger(Bar()->IconAt(0)).SendMessage(&drop);
        AnsweredAlert(size_t(2 * answer + 2));
        PictureNotUsed(size_t(2 * answer + 3));
        ASSERT_TRUE(Settle());
    }
    EXPECT_EQ(Bar()->CountIcons(), 1);
    EXPECT_EQ(Bar()->IconAt(0)->picturePath, oldPicture);
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(FolderHost()))
        names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"filler", "sysinit"}));

    ScriptedAnswers::QueueAlert(1);
    Send(kCloseAndSave);
    AlertRecord alert = AnsweredAlert(6);
    EXPECT_EQ(alert.title, "Settings Not Saved");
    EXPECT_NE(alert.text.find(strerror_status(B_DEVICE_FULL)), std::string::npos) << alert.text;
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(fSession->AppRunning());
    EXPECT_EQ(Contents(SettingsHost()), before);

    RestartDock();
    EXPECT_EQ(App()->iconSize, 44);
    ASSERT_EQ(Bar()->CountIcons(), 1);
    EXPECT_EQ(Bar()->IconAt(0)->picturePath, picture.c_str());
}

// The icon drew its picture once read; a deleted file changes nothing it shows, a redraw at
// another size included, and a restart leaves the icon out rather than failing.
TEST_F(Faults, APictureDeletedWhileShownKeepsWhatItsIconDrew) {
    StartDock();
    std::string doomed = Picture("doomed.png", 0xff2080f0);
    AddIcon(doomed, "/boot/home/a");
    AddIcon(Picture("kept.png"), "/boot/home/b");
    ASSERT_TRUE(Settle());
    auto colourAtCentre = [&] {
        BRect f = IconFrame(0);
        int32 w, h;
        std::vector<uint32> screen = Display().Render(&w, &h);
        int32 x = int32(f.left + f.Width() / 2), y = int32(f.top + f.Height() / 2);
        return screen[size_t(y * w + x)] & 0xffffff;
    };
    ASSERT_EQ(colourAtCentre(), 0x2080f0u);
    ASSERT_TRUE(fs::remove(doomed));

    // Magnified under the pointer, then at another icon size: both redraw from the picture the
    // icon holds.
    ClickIcon(0);
    EXPECT_EQ(colourAtCentre(), 0x2080f0u);
    EXPECT_EQ(RecordingOpener::Opened().back(), "/boot/home/a");
    WithBar([](BackWindow* bar) {
        velmora_app()->iconSize = 36;
        for (int32 i = 0; i < bar->CountIcons(); i++)
            bar->IconAt(i)->ResizeTo(36, 36);
        bar->MoveAfterSettings(velmora_app()->zoomRatio);
    });
    MovePointer(500, 300);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(IconFrame(0).Width(), 36);
    EXPECT_EQ(colourAtCentre(), 0x2080f0u);

    // The saved file still names the picture; a start cannot read it and shows the others.
    Send(kCloseAndSave);
    ASSERT_TRUE(SimSession::WaitFor([&] { return !fSession->AppRunning(); }));
    BMessage saved;
    ASSERT_EQ(SettingsFile::Read(SettingsFile::Path().String(), &saved), B_OK);
    EXPECT_STREQ(saved.GetString("icon_0", ""), doomed.c_str());
    RestartDock();
    ASSERT_EQ(Bar()->CountIcons(), 1);
    EXPECT_EQ(Bar()->IconAt(0)->targetPath, "/boot/home/b");
}

// A click asks the Tracker to open exactly the target, gone or not, and nothing else; a target
// that is gone is said to be, once a click; the icon keeps its target, so the folder coming
// back makes it work again.
TEST_F(Faults, ATargetThatIsGoneOpensOnlyItselfAndStays) {
    std::string target = Files() + "/project";
    fs::create_directories(target);
    StartDock();
    AddIcon(Picture("a.png"), target);
    ASSERT_TRUE(Settle());
    fs::remove(target);
    ClickIcon(0);
    ClickIcon(0);
    EXPECT_EQ(RecordingOpener::Opened(), (std::vector<std::string>{target, target}));
    EXPECT_EQ(RecordingOpener::OpenedTypes(), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(Bar()->IconAt(0)->targetPath, target.c_str());
    ASSERT_TRUE(SimSession::WaitFor([] { return AlertLog::All().size() == 2; }));
    for (const AlertRecord& alert : AlertLog::All())
        EXPECT_NE(alert.text.find("\"project\" could not be opened: it no longer exists"),
                  std::string::npos)
            << alert.text;
    EXPECT_TRUE(fSession->AppRunning());

    fs::create_directories(target);
    ClickIcon(0);
    EXPECT_EQ(RecordingOpener::Opened().size(), 3u);
    EXPECT_EQ(AlertLog::All().size(), 2u);
}

// Another application's window that goes while the watcher is acting on it: its tile goes
// and nothing is asked of any other window.
class VanishingWindow : public Faults {
protected:
    void StartWithTwoWindows() {
        team_id editor = Display().AddClientApp("application/x-vnd.test-editor");
        ASSERT_GE(editor, 0);
        fGoing = Display().AddClientWindow(editor, "going", BRect(100, 100, 400, 300));
        fStaying = Display().AddClientWindow(editor, "staying", BRect(150, 150, 450, 350));
        ASSERT_GE(fStaying, 0);
        StartDock();
        ASSERT_TRUE(SimSession::WaitFor([&] { return HasTile(fGoing) && HasTile(fStaying); }));
        // The other window is on screen and has the focus when the first one goes.
        ASSERT_EQ(Display().SetClientWindowState(fStaying, SimDisplay::ClientState::Shown), B_OK);
        ASSERT_TRUE(Settle());
    }
    WatcherWindow* W() { return App()->watcherWindow; }
    bool HasTile(int32 token) {
        if (!W()->Lock())
            return false;
        bool found = W()->FindPreviewWindowByID(token) != nullptr;
        W()->Unlock();
        return found;
    }
    // The tile's centre on the screen, once the pointer rests on it and it has grown.
    BPoint RestOnTile(int32 token) {
        BPoint at;
        for (int i = 0; i < 2; i++) {
            EXPECT_TRUE(W()->Lock());
            BRect tile = W()->FindPreviewWindowByID(token)->Frame();
            W()->Unlock();
            at = FrameOf(W()).LeftTop() + BPoint(std::max(tile.left, 0.0f) + 5, tile.top + 5);
            Display().MovePointer(at);
            Display().MovePointer(at + BPoint(1, 1));
            EXPECT_TRUE(Settle());
        }
        return at + BPoint(1, 1);
    }
    std::vector<std::string> AskedOf(int32 token) {
        for (const SimDisplay::ClientWindowSnapshot& w : Display().ClientWindows())
            if (w.token == token)
                return w.asked;
        return {};
    }
    bool Asked(int32 token, const char* action) {
        for (const SimDisplay::ClientAction& a : Display().ClientActions())
            if (a.token == token && a.action == action)
                return true;
        return false;
    }

    int32 fGoing = -1;
    int32 fStaying = -1;
};

TEST_F(VanishingWindow, BetweenTheTilesClickAndTheWatchersHandling) {
    StartWithTwoWindows();
    RestOnTile(fGoing);
    std::vector<std::string> before = AskedOf(fStaying);
    size_t actions = Display().ClientActions().size();
    // The tile may be done with the press before anyone looks, so the wait is for the press
    // to be taken, handled or not.
    Display().SetButtons(B_PRIMARY_MOUSE_BUTTON);
    ASSERT_TRUE(SimSession::WaitFor([&] { return Display().PressTaken(); }));
    ASSERT_EQ(Display().RemoveClientWindow(fGoing), B_OK);
    Display().SetButtons(0);
    ASSERT_TRUE(SimSession::WaitFor([&] { return !HasTile(fGoing); }));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(HasTile(fStaying));
    EXPECT_EQ(AskedOf(fStaying), before);
    EXPECT_EQ(Display().ClientActions().size(), actions);
}

TEST_F(VanishingWindow, WhileTheWatcherHasItInFrontForAPicture) {
    StartWithTwoWindows();
    std::vector<std::string> before = AskedOf(fStaying);
    size_t asked = AskedOf(fGoing).size();
    ASSERT_TRUE(Display().Click(RestOnTile(fGoing)));
    // The watcher waits a moment with the window in front before it takes its picture.
    ASSERT_TRUE(SimSession::WaitFor([&] { return AskedOf(fGoing).size() > asked; }));
    ASSERT_EQ(Display().RemoveClientWindow(fGoing), B_OK);
    ASSERT_TRUE(SimSession::WaitFor([&] { return !HasTile(fGoing); }));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(HasTile(fStaying));
    EXPECT_EQ(AskedOf(fStaying), before);
}

TEST_F(VanishingWindow, WhileCloseThisWindowBringsItForward) {
    StartWithTwoWindows();
    RestOnTile(fGoing);
    Display().SetButtons(B_SECONDARY_MOUSE_BUTTON);
    ASSERT_TRUE(SimSession::WaitFor([&] {
        for (const SimDisplay::WindowInfo& w : Display().Windows())
            if (open_menu_items(w.id, nullptr))
                return true;
        return false;
    }));
    Display().SetButtons(0);
    size_t asked = Display().ClientActions().size();
    ScriptedAnswers::QueueMenu(std::string("Close This Window (Experimental)"));
    ASSERT_TRUE(SimSession::WaitFor([&] { return Display().ClientActions().size() > asked; }));
    ASSERT_EQ(Display().RemoveClientWindow(fGoing), B_OK);
    // The user goes on with the other window, which takes the focus.
    Display().MovePointer(BPoint(300, 330));
    Display().SetButtons(B_PRIMARY_MOUSE_BUTTON);
    Display().SetButtons(0);
    ASSERT_TRUE(SimSession::WaitFor([&] { return !HasTile(fGoing); }));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(HasTile(fStaying));
    EXPECT_FALSE(Asked(fStaying, "close")) << "the window that stayed was closed in its place";
    EXPECT_EQ(Display().ClientWindows().size(), 1u);
}

// Names a shell would take apart: each picture loads and each target opens as exactly that
// file, and both come back whole after a restart.
TEST_F(Faults, PathsWithAShellsSpecialCharactersAreTakenWhole) {
    const char* names[] = {"with spaces", "it's \"quoted\"", "$(touch pwned)",
                           "-rf",         "new\nline",       "back\\slash; ls |"};
    StartDock();
    std::vector<std::string> targets;
    for (const char* name : names) {
        std::string target = Files() + "/" + name;
        fs::create_directories(target);
        targets.push_back(target);
        AddIcon(Picture(std::string(name) + ".png"), target);
    }
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Bar()->CountIcons(), int32(std::size(names)));
    for (int32 i = 0; i < int32(std::size(names)); i++) {
        SCOPED_TRACE(names[i]);
        EXPECT_NE(Bar()->IconAt(i)->view->bitmap, nullptr);
        ClickIcon(i);
        EXPECT_EQ(RecordingOpener::Opened().back(), targets[size_t(i)]);
    }
    EXPECT_EQ(RecordingOpener::Opened().size(), std::size(names));

    Send(kCloseAndSave);
    ASSERT_TRUE(SimSession::WaitFor([&] { return !fSession->AppRunning(); }));
    RestartDock();
    ASSERT_EQ(Bar()->CountIcons(), int32(std::size(names)));
    for (int32 i = 0; i < int32(std::size(names)); i++) {
        EXPECT_EQ(Bar()->IconAt(i)->targetPath, targets[size_t(i)].c_str());
        EXPECT_EQ(Bar()->IconAt(i)->picturePath, (Files() + "/" + names[i] + ".png").c_str());
    }
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(Files() + "/pwned"));
}

} // namespace
