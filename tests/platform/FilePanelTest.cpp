// What a file panel's window is made with: the feel and flags asked of the panel before its
// window exists, which it makes the first time it shows, and those asked of it afterwards;
// and how the panel goes about the file system: places, the parent folder, typed paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "AppDefs.h"
#include "BootMapping.h"
#include "FilePanel.h"
#include "Looper.h"
#include "SimSession.h"
#include "Window.h"
#include "support/Wait.h"

namespace {

SimDisplay::WindowInfo PanelWindowInfo(SimSession& session, BFilePanel& panel) {
    SimDisplay::WindowInfo info{};
    EXPECT_TRUE(session.Display().FindWindow(panel.Window()->_ServerWindow(), &info));
    return info;
}

TEST(FilePanel, ItsWindowTakesTheFeelAndFlagsAskedBeforeAndAfterItIsMade) {
    SimSession session;
    BFilePanel panel;
    EXPECT_EQ(panel.WindowFeel(), B_NORMAL_WINDOW_FEEL);
    const uint32 own = panel.WindowFlags();
    panel.SetWindowFeel(B_FLOATING_ALL_WINDOW_FEEL);
    panel.SetWindowFlags(own | B_RESERVED_WINDOW_FLAG);
    ASSERT_EQ(panel.Window(), nullptr);

    panel.Show();
    ASSERT_TRUE(WaitUntil([&] { return panel.IsShowing(); }));
    ASSERT_TRUE(session.Settle());
    SimDisplay::WindowInfo info = PanelWindowInfo(session, panel);
    EXPECT_EQ(info.feel, B_FLOATING_ALL_WINDOW_FEEL);
    EXPECT_EQ(info.flags, own | B_RESERVED_WINDOW_FLAG);

    panel.SetWindowFeel(B_MODAL_ALL_WINDOW_FEEL);
    panel.SetWindowFlags(own);
    ASSERT_TRUE(session.Settle());
    info = PanelWindowInfo(session, panel);
    EXPECT_EQ(info.feel, B_MODAL_ALL_WINDOW_FEEL);
    EXPECT_EQ(info.flags, own);
    EXPECT_EQ(panel.WindowFeel(), B_MODAL_ALL_WINDOW_FEEL);
}

// Keeps the paths of the choices it hears.
class ChoiceLooper : public BLooper {
public:
    void MessageReceived(BMessage* message) override {
        entry_ref ref;
        std::lock_guard<std::mutex> guard(fLock);
        if (message->what == B_REFS_RECEIVED && message->FindRef("refs", &ref) == B_OK)
            fChosen.push_back(ref.path.String());
    }
    std::vector<std::string> Chosen() {
        std::lock_guard<std::mutex> guard(fLock);
        return fChosen;
    }

private:
    std::mutex fLock;
    std::vector<std::string> fChosen;
};

class FilePanelPlaces : public ::testing::Test {
protected:
    void SetUp() override {
        fLooper = new ChoiceLooper;
        fLooper->Run();
        BMessenger target(fLooper);
        fPanel = std::make_unique<BFilePanel>(B_OPEN_PANEL, &target);
        std::filesystem::create_directories(fSession.BootRoot() + "/home/pics");
        std::ofstream(fSession.BootRoot() + "/home/pics/a.png") << "x";
        fPanel->Show();
        ASSERT_TRUE(WaitUntil([&] { return fPanel->IsShowing(); }));
        ASSERT_TRUE(fSession.Settle());
        ASSERT_TRUE(fSession.Display().FindWindow(fPanel->Window()->_ServerWindow(), &fInfo));
    }
    void TearDown() override {
        fPanel.reset();
        if (fLooper->Lock())
            fLooper->Quit();
    }
    // A point of the panel's window, in its own coordinates.
    BPoint At(float x, float y) const { return BPoint(fInfo.frame.left + x, fInfo.frame.top + y); }
    void Type(const std::string& text) {
        for (char c : text)
            ASSERT_TRUE(fSession.Display().PressKey(std::string(1, c).c_str(), 0));
        ASSERT_TRUE(fSession.Settle());
    }
    std::string Shown() const { return fPanel->Directory().String(); }

    SimSession fSession;
    ChoiceLooper* fLooper = nullptr;
    std::unique_ptr<BFilePanel> fPanel;
    SimDisplay::WindowInfo fInfo{};
};

} // namespace

TEST(FilePanel, TheParentOfAFolderIsTakenOnTheHost) {
    SimSession session;
    struct Case {
        const char* path;
        const char* parent;
    };
    for (Case c : {Case{"/boot/home/pics", "/boot/home"}, Case{"/boot/home", "/boot"},
                   Case{"/boot", "/"}, Case{"/usr/share/icons", "/usr/share"}, Case{"/", ""}})
        EXPECT_EQ(PlatformParentPath(c.path), c.parent) << c.path;

    // On the desktop the home folder is the host's, and its parent the folder that holds it.
    std::string root = session.BootRoot();
    std::filesystem::create_directories(root + "/users/ann/.config");
    std::ofstream(root + "/users/ann/.config/user-dirs.dirs")
        << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    SetHostMapping((root + "/users/ann").c_str(), (root + "/users/ann/.config").c_str(),
                   (root + "/trash").c_str(), (root + "/users/ann/Desktop").c_str(),
                   (root + "/other").c_str());
    EXPECT_EQ(PlatformParentPath("/boot/home"), root + "/users");
    EXPECT_EQ(PlatformParentPath("/boot/home/Desktop"), "/boot/home");
    EXPECT_EQ(PicturesFolder(), "/boot/home/Bilder");
    SetBootRoot(root.c_str());
}

TEST_F(FilePanelPlaces, PlacesTheParentAndTypedPathsGoAnywhereAndTheFolderStays) {
    std::vector<std::string> labels;
    for (const BFilePanel::Place& place : fPanel->Places())
        labels.push_back(place.label.String());
    // Pictures is offered only once it exists.
    EXPECT_EQ(labels.front(), "Home");
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "Pictures"), 0);
    ASSERT_TRUE(std::filesystem::is_directory("/usr/share/pixmaps"));
    ASSERT_TRUE(std::filesystem::is_directory("/usr/share/icons"));

    // A click on a place goes there: the places are rows of 18 from the list's top.
    auto placeRow = [&](const char* label) {
        labels.clear();
        for (const BFilePanel::Place& place : fPanel->Places())
            labels.push_back(place.label.String());
        auto found = std::find(labels.begin(), labels.end(), label);
        EXPECT_NE(found, labels.end()) << label;
        return At(40, 36 + 18 * float(found - labels.begin()) + 9);
    };
    ASSERT_TRUE(fSession.Display().Click(placeRow("Pixmaps")));
    ASSERT_TRUE(WaitUntil([&] { return Shown() == "/usr/share/pixmaps"; })) << Shown();

    // Up from there, and up from home past /boot to the root.
    fPanel->EnterParent();
    EXPECT_TRUE(WaitUntil([&] { return Shown() == "/usr/share"; })) << Shown();
    ASSERT_TRUE(fSession.Display().Click(placeRow("Home")));
    ASSERT_TRUE(WaitUntil([&] { return Shown() == "/boot/home"; })) << Shown();
    fPanel->EnterParent();
    fPanel->EnterParent();
    EXPECT_TRUE(WaitUntil([&] { return Shown() == "/"; })) << Shown();
    fPanel->EnterParent();
    EXPECT_EQ(Shown(), "/");

    // "/" in the list starts a typed path; Enter goes there.
    ASSERT_TRUE(fSession.Display().Click(At(300, 45)));
    Type("/usr/share/icons\n");
    EXPECT_TRUE(WaitUntil([&] { return Shown() == "/usr/share/icons"; })) << Shown();
    // A click in the field and a path relative to the folder shown.
    ASSERT_TRUE(fSession.Display().Click(At(200, 18)));
    for (int i = 0; i < 40; i++)
        ASSERT_TRUE(fSession.Display().PressKey("\b", 0));
    Type("../pixmaps\n");
    EXPECT_TRUE(WaitUntil([&] { return Shown() == "/usr/share/pixmaps"; })) << Shown();
    // Nowhere: the panel stays where it was. (The list has the focus back once the panel
    // has moved.)
    Type("/no/such/place\n");
    EXPECT_EQ(Shown(), "/usr/share/pixmaps");
    EXPECT_EQ(fPanel->GoTo("/no/such/place"), B_ENTRY_NOT_FOUND);

    // Escape gives the list the focus back; a typed file is chosen, and the panel hides;
    // shown again, it is where it was left.
    Type("\x1b~/pics/a.png\n");
    ASSERT_TRUE(WaitUntil([&] { return fLooper->Chosen().size() == 1; }));
    EXPECT_EQ(fLooper->Chosen()[0], "/boot/home/pics/a.png");
    EXPECT_TRUE(WaitUntil([&] { return !fPanel->IsShowing(); }));
    fPanel->Show();
    ASSERT_TRUE(WaitUntil([&] { return fPanel->IsShowing(); }));
    EXPECT_EQ(Shown(), "/usr/share/pixmaps");
}
