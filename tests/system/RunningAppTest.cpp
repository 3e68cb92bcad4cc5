// An icon whose application runs: the dot under its picture comes and goes with the program,
// a click brings the program's windows to the front instead of starting it again, and the
// icon's menu can still start a new copy.
#include <gtest/gtest.h>

#include <fstream>

#include "AppDefs.h"
#include "BootMapping.h"
#include "DockFixture.h"
#include "Menu.h"
#include "Pictures.h"
#include "Roster.h"
#include "ScriptedAnswers.h"
#include "TrackerService.h"
#include "icons/VelmoraView.h"
#include "icons/VelmoraWindow.h"

namespace {

using State = SimDisplay::ClientState;

class RunningApp : public DockFixture {
public:
    void SetUp() override {
        DockFixture::SetUp();
        StartDock();
        // Opaque in its top part only, so the dot shows where the picture is transparent.
        fPicture = WritePixelsPng(Files(), "top.png", 64, 64,
                                  [](int32, int32 y) { return y < 24 ? 0xff3060d0u : 0u; });
    }

    // A desktop entry in the home folder; returns its platform path.
    std::string WriteEntry(const std::string& name, const std::string& keys) {
        std::string path = "/boot/home/" + name + ".desktop";
        std::ofstream(ToHostPath(path.c_str()))
            << "[Desktop Entry]\nType=Application\nName=" << name << "\n"
            << keys;
        return path;
    }

    // The application file the simulator made for a team, as a platform path.
    std::string AppFileOf(team_id team) {
        app_info info;
        EXPECT_EQ(be_roster->GetRunningAppInfo(team, &info), B_OK);
        return info.ref.path.String();
    }

    VelmoraWindow* Icon(int32 index = 0) { return Bar()->IconAt(index); }
    bool Dotted(int32 index = 0) {
        VelmoraWindow* icon = Icon(index);
        bool running = false;
        if (icon && icon->Lock()) {
            running = icon->view->IsRunning();
            icon->Unlock();
        }
        return running;
    }
    // What the screen shows at the middle of where the icon's dot goes.
    uint32 DotPixel(int32 index = 0) {
        BRect frame = IconFrame(index);
        BRect dot = VelmoraView::RunningDotFrame(frame.OffsetToCopy(0, 0));
        int32 x = int32(lround(frame.left)) + int32((dot.left + dot.right) / 2);
        int32 y = int32(lround(frame.top)) + int32((dot.top + dot.bottom) / 2);
        int32 width, height;
        std::vector<uint32> screen = Display().Render(&width, &height);
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        return screen[size_t(y) * size_t(width) + size_t(x)];
    }
    int64 ShapeArea(int32 index = 0) {
        SimDisplay::WindowInfo info;
        EXPECT_TRUE(Display().FindWindow(Icon(index)->_ServerWindow(), &info));
        return info.shapeArea;
    }
    static bool Light(uint32 argb) {
        return (argb >> 16 & 0xff) > 200 && (argb >> 8 & 0xff) > 200 && (argb & 0xff) > 200;
    }

    // A press and release of the primary button over the icon, raised under the pointer.
    void Click(int32 index = 0) {
        BRect f = IconFrame(index);
        MovePointer(f.left + f.Width() / 2, 740);
        ASSERT_TRUE(Settle());
        f = IconFrame(index);
        MovePointer(f.left + f.Width() / 2, f.top + 8);
        ASSERT_TRUE(Settle());
        Display().SetButtons(B_PRIMARY_MOUSE_BUTTON);
        ASSERT_TRUE(SimSession::WaitFor([&] { return Display().IsHandlingPress(); }));
        Display().SetButtons(0);
        ASSERT_TRUE(Settle());
    }

    std::vector<std::string> Asked(int32 token) {
        for (const SimDisplay::ClientWindowSnapshot& w : Display().ClientWindows())
            if (w.token == token)
                return w.asked;
        return {};
    }

    std::string fPicture;
};

// Each way an icon names a program: the program's file itself, a desktop entry running it, a
// desktop entry's StartupWMClass, and a program's name that its windows carry as their class.
TEST_F(RunningApp, TheDotComesWithTheProgramAndGoesWithIt) {
    struct Case {
        const char* what;
        // The icon's target, given the program's file (a platform path).
        std::function<std::string(RunningApp*, const std::string&)> target;
        const char* windowClass;
        const char* instance;
    };
    const Case cases[] = {
        {"the program's file", [](RunningApp*, const std::string& file) { return file; }, "", ""},
        {"a desktop entry running the program's file",
         [](RunningApp* t, const std::string& file) {
             return t->WriteEntry("byexec", "Exec=\"" + ToHostPath(file.c_str()) + "\" %U\n");
         },
         "", ""},
        {"a desktop entry's StartupWMClass",
         [](RunningApp* t, const std::string&) {
             return t->WriteEntry("byclass", "Exec=/nowhere/else\nStartupWMClass=Scribbler\n");
         },
         "scribbler", "main"},
        {"the entry's program named by the window's instance",
         [](RunningApp* t, const std::string&) {
             return t->WriteEntry("byname", "Exec=scribble-app --new %f\n");
         },
         "Scribble", "scribble-app"},
    };
    int32 index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A first start of the program gives its file, which the target may name.
        team_id first = Display().AddClientApp("application/x-vnd.test-scribble");
        ASSERT_GE(first, 0);
        std::string file = AppFileOf(first);
        Display().QuitClientTeam(first, B_QUIT_REQUESTED);
        AddIcon(fPicture, c.target(this, file));
        ASSERT_TRUE(Settle());
        ASSERT_FALSE(Dotted(index));
        BRect frame = IconFrame(index);
        int64 area = ShapeArea(index);
        uint32 without = DotPixel(index);
        EXPECT_FALSE(Light(without));

        team_id team = Display().AddClientApp("application/x-vnd.test-scribble");
        ASSERT_EQ(AppFileOf(team), file);
        Display().AddClientWindow(team, "Scribbles", BRect(100, 100, 399, 299), State::Shown,
                                  c.windowClass, c.instance);
        EXPECT_TRUE(SimSession::WaitFor([&] { return Dotted(index); }));
        ASSERT_TRUE(Settle());
        EXPECT_TRUE(Light(DotPixel(index))) << std::hex << DotPixel(index);
        EXPECT_GT(ShapeArea(index), area) << "the dot is part of the icon's shape";
        EXPECT_EQ(IconFrame(index), frame) << "the dot moves and sizes nothing";

        Display().QuitClientTeam(team, B_QUIT_REQUESTED);
        EXPECT_TRUE(SimSession::WaitFor([&] { return !Dotted(index); }));
        ASSERT_TRUE(Settle());
        EXPECT_EQ(DotPixel(index), without);
        EXPECT_EQ(ShapeArea(index), area);
        index++;
    }
}

TEST_F(RunningApp, OnlyTheProgramTheEntryNamesLightsIt) {
    team_id other = Display().AddClientApp("application/x-vnd.test-other");
    // Another program, whose windows carry another class, and a document.
    Display().AddClientWindow(other, "Other", BRect(100, 100, 399, 299), State::Shown, "Other",
                              "other");
    AddIcon(fPicture, WriteEntry("classed", "Exec=other\nStartupWMClass=Scribbler\n"));
    AddIcon(fPicture, "/boot/home");
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Dotted(0)) << "a StartupWMClass is the only class that counts";
    EXPECT_FALSE(Dotted(1)) << "a folder is no program";

    // A window that goes while its program stays takes the dot with it when it was the one
    // that matched.
    int32 window = Display().AddClientWindow(other, "Scribbler", BRect(100, 100, 399, 299),
                                             State::Shown, "Scribbler", "scribbler");
    EXPECT_TRUE(SimSession::WaitFor([&] { return Dotted(0); }));
    Display().RemoveClientWindow(window);
    EXPECT_TRUE(SimSession::WaitFor([&] { return !Dotted(0); }));
}

TEST_F(RunningApp, AClickBringsTheRunningProgramToTheFrontInsteadOfStartingIt) {
    std::string entry = WriteEntry("scribble", "Exec=scribble\nStartupWMClass=Scribbler\n");
    AddIcon(fPicture, entry);
    ASSERT_TRUE(Settle());
    RecordingOpener::Reset();
    Click();
    EXPECT_EQ(RecordingOpener::Opened(), std::vector<std::string>{entry})
        << "what does not run is started";

    team_id team = Display().AddClientApp("application/x-vnd.test-scribble");
    int32 back = Display().AddClientWindow(team, "Back", BRect(100, 100, 399, 299),
                                           State::Minimized, "Scribbler", "scribbler");
    int32 front = Display().AddClientWindow(team, "Front", BRect(150, 150, 449, 349),
                                            State::Minimized, "Scribbler", "scribbler");
    int32 hidden = Display().AddClientWindow(team, "Hidden", BRect(150, 150, 449, 349),
                                             State::Hidden, "Scribbler", "scribbler");
    ASSERT_TRUE(SimSession::WaitFor([&] { return Dotted(); }));
    RecordingOpener::Reset();
    Click();
    EXPECT_TRUE(RecordingOpener::Opened().empty()) << "no second copy is started";
    EXPECT_EQ(Asked(back), std::vector<std::string>{"front"});
    EXPECT_EQ(Asked(front), std::vector<std::string>{"front"});
    EXPECT_TRUE(Asked(hidden).empty()) << "a window the program hides stays hidden";
    int32 looper = -1, focused = -1;
    ASSERT_TRUE(Display().FocusedWindow(&looper, &focused));
    EXPECT_EQ(focused, front) << "the topmost window has the focus";
    for (const SimDisplay::ClientWindowSnapshot& w : Display().ClientWindows())
        EXPECT_EQ(w.level, w.token == hidden ? 1 : 0) << w.title.String();

    // The roster gives the same answer for a launch of the entry.
    entry_ref ref(entry.c_str());
    team_id launched = -1;
    EXPECT_EQ(be_roster->Launch(&ref, nullptr, &launched), B_ALREADY_RUNNING);
    EXPECT_EQ(launched, team);
    EXPECT_EQ(be_roster->TeamFor(&ref), team);
}

TEST_F(RunningApp, TheMenuOfARunningProgramsIconStartsANewCopy) {
    std::string entry = WriteEntry("scribble", "Exec=scribble\nStartupWMClass=Scribbler\n");
    AddIcon(fPicture, entry);
    team_id team = Display().AddClientApp("application/x-vnd.test-scribble");
    Display().AddClientWindow(team, "Scribbles", BRect(100, 100, 399, 299), State::Shown,
                              "Scribbler", "scribbler");
    ASSERT_TRUE(SimSession::WaitFor([&] { return Dotted(); }));
    RecordingOpener::Reset();

    BRect f = IconFrame(0);
    MovePointer(f.left + f.Width() / 2, 740);
    ASSERT_TRUE(Settle());
    f = IconFrame(0);
    MovePointer(f.left + f.Width() / 2, f.top + 8);
    ASSERT_TRUE(Settle());
    Display().SetButtons(B_SECONDARY_MOUSE_BUTTON);
    std::vector<std::string> lines;
    ASSERT_TRUE(SimSession::WaitFor([&] {
        for (const SimDisplay::WindowInfo& w : Display().Windows()) {
            std::vector<OpenMenuItem> items;
            if (open_menu_items(w.id, &items)) {
                for (const OpenMenuItem& item : items)
                    lines.push_back(item.separator ? "-" : item.label);
                return true;
            }
        }
        return false;
    }));
    Display().SetButtons(0);
    ScriptedAnswers::QueueMenu(std::string("Open New Copy"));
    ASSERT_TRUE(SimSession::WaitFor([&] { return !RecordingOpener::Opened().empty(); }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Open New Copy", "-", "Modify Shortcut", "Modify Icon", "-",
                                        "Move to Left", "Move to Right", "-", "Remove", "-",
                                        "Set As Prefs Icon", "Set As Trash"}));
    EXPECT_EQ(RecordingOpener::Opened(), std::vector<std::string>{entry});
}

} // namespace
