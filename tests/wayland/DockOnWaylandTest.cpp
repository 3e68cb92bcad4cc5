// The Wayland display on a headless sway: the real velmora program driven through a virtual
// pointer and read back with grim, and the display in process with foot windows as the
// other programs.
//
// The output is 1920 x 1080, so the kits' screen frame is (0, 0, 1919, 1079). The dock's
// numbers for five icons of size 50 with a zoom ratio of 0.5 and the label at the bottom, as
// on X11 (tests/x11/DockOnX11Test.cpp) with that screen:
// - tucked, an icon's top is 1079 - 50 * 0.75 = 1041.5, shown at 1042; the row's lefts are
//   834, 884, ... (trunc((1919 - 250) / 2) = 834), each icon 51 pixels wide;
// - raised, the tops are at 1079 - 75 - 20 - 20 = 964, and the icon under the pointer is 76
//   pixels wide, its neighbours 68;
// - the label's content top is 1079 - 20 - 10 = 1049.
#include <linux/input-event-codes.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppDefs.h"
#include "Bitmap.h"
#include "ClientTeams.h"
#include "Node.h"
#include "NodeInfo.h"
#include "Pictures.h"
#include "Roster.h"
#include "WaylandDisplay.h"
#include "WaylandHarness.h"

namespace fs = std::filesystem;

namespace {

constexpr int kIcons = 5;
constexpr int kTuckedTop = 1042;
constexpr int kRaisedTop = 964;
constexpr int kLabelTop = 1049;
constexpr int kFirstLeft = 834;
constexpr uint32_t kColours[kIcons] = {0xe08020, 0x3080e0, 0x40c060, 0xd04040, 0xa050d0};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The runs of a colour along a screenshot's row: where each starts and how long it is.
std::vector<std::pair<int, int>> Runs(const ScreenPixels& shot, int y, uint32_t colour) {
    std::vector<std::pair<int, int>> runs;
    int start = -1;
    for (int x = 0; x <= shot.width; x++) {
        bool in = x < shot.width && SameColour(shot.At(x, y), colour, 12);
        if (in && start < 0)
            start = x;
        if (!in && start >= 0) {
            runs.push_back({start, x - start});
            start = -1;
        }
    }
    return runs;
}

// The first row from the top where the colour shows in the column, or -1.
int TopOf(const ScreenPixels& shot, int x, uint32_t colour) {
    for (int y = 0; y < shot.height; y++)
        if (SameColour(shot.At(x, y), colour, 12))
            return y;
    return -1;
}

// Where each icon of the row shows across the screen's row y (by its colour): its left and
// width, or (-1, 0) for an icon not seen there.
std::vector<std::pair<int, int>> RowAt(int y) {
    ScreenPixels shot = Screenshot(0, y, kScreenWidth, 1);
    std::vector<std::pair<int, int>> row(kIcons, {-1, 0});
    if (shot.width == 0)
        return row;
    for (int i = 0; i < kIcons; i++) {
        std::vector<std::pair<int, int>> runs = Runs(shot, 0, kColours[i]);
        if (runs.size() == 1)
            row[size_t(i)] = runs[0];
    }
    return row;
}

std::string Describe(const std::vector<std::pair<int, int>>& row) {
    std::string text;
    for (auto& [left, width] : row)
        text += "(" + std::to_string(left) + ", " + std::to_string(width) + ") ";
    return text;
}

// The output at scale 2, its mode doubled so that the logical screen stays 1920 x 1080,
// while it lives.
class ScaleTwo {
public:
    ScaleTwo() {
        fOk = SwayCommand({"output", "HEADLESS-1", "mode", "3840x2160", "scale", "2"}, &fAnswer);
    }
    ~ScaleTwo() { SwayCommand({"output", "HEADLESS-1", "mode", "1920x1080", "scale", "1"}); }
    bool Ok() const { return fOk; }
    const std::string& Answer() const { return fAnswer; }

private:
    bool fOk = false;
    std::string fAnswer;
};

// Where a picture taken at scale 2 differs from the same area taken at 1 with each pixel
// doubled: near an edge (no pixel of the 1x picture's 3 x 3 around it all one colour) and
// inside (all of it one colour). Drawn at 2, smoothed edges and text differ; made bigger
// from 1x pixels, nothing does.
void DifferencesFromDoubled(const ScreenPixels& one, const ScreenPixels& two, int* atEdges,
                            int* inside) {
    *atEdges = *inside = 0;
    for (int y = 2; y < std::min(two.height, 2 * one.height) - 2; y++)
        for (int x = 2; x < std::min(two.width, 2 * one.width) - 2; x++) {
            uint32_t doubled = one.At(x / 2, y / 2);
            bool flat = true;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++)
                    flat = flat && SameColour(one.At(x / 2 + dx, y / 2 + dy), doubled, 4);
            if (!SameColour(two.At(x, y), doubled, 24))
                (flat ? *inside : *atEdges) += 1;
        }
}

// Where sway shows the content of the window of the app_id (without sway's own title bar
// and border), from its tree: false when no window has it.
bool WindowContent(const std::string& appId, int* x, int* y, int* width, int* height) {
    std::string tree;
    if (!RunToEnd({"swaymsg", "-t", "get_tree", "-r"}, Milliseconds(10000), &tree))
        return false;
    size_t at = tree.find("\"app_id\": \"" + appId + "\"");
    if (at == std::string::npos)
        return false;
    // A window's own fields come before its app_id: its rectangle on the screen, then where
    // its content is inside it.
    size_t content = tree.rfind("\"window_rect\"", at);
    size_t whole = content == std::string::npos ? content : tree.rfind("\"rect\"", content);
    if (whole == std::string::npos)
        return false;
    auto number = [&](size_t from, const char* name, int* value) {
        size_t field = tree.find(std::string("\"") + name + "\":", from);
        if (field == std::string::npos || field > at)
            return false;
        *value = atoi(tree.c_str() + tree.find(':', field) + 1);
        return true;
    };
    int left = 0, top = 0, dx = 0, dy = 0;
    if (!number(whole, "x", &left) || !number(whole, "y", &top) || !number(content, "x", &dx) ||
        !number(content, "y", &dy) || !number(content, "width", width) ||
        !number(content, "height", height))
        return false;
    *x = left + dx;
    *y = top + dy;
    return *width > 0 && *height > 0;
}

// One run of velmora with a row of five disc icons, each opening a script that leaves a
// mark, in folders of its own.
class VelmoraRun {
public:
    bool Start(std::string* why) {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp ? tmp : "/tmp") + "/velmora-wayland-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            *why = "cannot make a temporary folder";
            return false;
        }
        fRoot = pattern;
        for (const char* folder : {"home", "config", "data", "pictures", "targets"})
            fs::create_directories(fRoot / folder);
        // The program and the settings tool inherit our environment.
        setenv("HOME", Path("home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
        setenv("XDG_DATA_HOME", Path("data").c_str(), 1);
        for (int i = 0; i < kIcons; i++) {
            std::string target = Target(i);
            std::ofstream(target) << "#!/bin/sh\necho \"$XDG_ACTIVATION_TOKEN\" > \"$0.opened\"\n";
            fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
            std::string picture = Path("pictures/icon-" + std::to_string(i) + ".png");
            if (!WriteDiscPngTo(picture, 64, 0xff000000 | kColours[i])) {
                *why = "cannot write " + picture;
                return false;
            }
            std::string output;
            if (!RunToEnd({VELMORA_SETTINGS, "add", picture, target}, Milliseconds(10000),
                          &output)) {
                *why = "velmora-settings failed: " + output;
                return false;
            }
        }
        if (!fProgram.Start({VELMORA_PROGRAM})) {
            *why = fProgram.Error();
            return false;
        }
        return true;
    }

    void Stop() {
        fProgram.Stop();
        std::error_code ignored;
        fs::remove_all(fRoot, ignored);
    }

    std::string Path(const std::string& relative) const { return (fRoot / relative).string(); }
    std::string Target(int index) const { return Path("targets/open-" + std::to_string(index)); }
    Program& Process() { return fProgram; }

private:
    fs::path fRoot;
    Program fProgram;
};

// Whether the toplevels listed include our preferences window.
bool ShowsPreferences(const std::vector<Toplevel>& windows) {
    for (const Toplevel& w : windows)
        if (w.title == "Preferences" && w.appId == "velmora")
            return true;
    return false;
}

class VelmoraOnWayland : public WaylandTest {
protected:
    static void SetUpTestSuite() {
        sRun = new VelmoraRun;
        std::string why;
        ASSERT_TRUE(sRun->Start(&why)) << why;
        sPointer = new VirtualPointer;
        ASSERT_TRUE(sPointer->Ready());
    }

    static void TearDownTestSuite() {
        delete sPointer;
        sPointer = nullptr;
        if (sRun)
            sRun->Stop();
        delete sRun;
        sRun = nullptr;
    }

    void SetUp() override {
        WaylandTest::SetUp();
        ASSERT_TRUE(sRun && sRun->Process().Running()) << "velmora is not running:\n"
                                                       << (sRun ? sRun->Process().Log() : "");
    }

    // Whether every icon shows at the expected lefts and widths across the row y.
    static bool RowIs(int y, const std::vector<std::pair<int, int>>& expected, int slack = 2) {
        std::vector<std::pair<int, int>> row = RowAt(y);
        for (size_t i = 0; i < row.size(); i++)
            if (std::abs(row[i].first - expected[i].first) > slack ||
                std::abs(row[i].second - expected[i].second) > slack)
                return false;
        return true;
    }

    static std::vector<std::pair<int, int>> TuckedRow() {
        std::vector<std::pair<int, int>> row;
        for (int i = 0; i < kIcons; i++)
            row.push_back({kFirstLeft + 50 * i, 51});
        return row;
    }

    // The pointer goes far from the bottom, and the row tucks away.
    static void Tuck() {
        ASSERT_TRUE(sPointer->MoveTo(960, 300));
        // Across a tucked icon's middle (its top plus half of 51).
        ASSERT_TRUE(WaitUntil([] { return RowIs(kTuckedTop + 25, TuckedRow()); }))
            << "the row did not tuck: " << Describe(RowAt(kTuckedTop + 25)) << "\n"
            << sRun->Process().Log();
    }

    // Raises the row with the pointer on the middle icon.
    static void Raise() {
        Tuck();
        ASSERT_TRUE(sPointer->MoveTo(959, 1070));
        ASSERT_TRUE(WaitUntil([] {
            ScreenPixels column = Screenshot(959, 900, 1, 180);
            return column.width == 1 &&
                   std::abs(TopOf(column, 0, kColours[2]) + 900 - kRaisedTop) <= 2;
        })) << "the row did not rise: "
            << Describe(RowAt(kRaisedTop + 38));
    }

    static inline VelmoraRun* sRun = nullptr;
    static inline VirtualPointer* sPointer = nullptr;
};

} // namespace

TEST_F(VelmoraOnWayland, RowIsTuckedAtTheBottomCentre) {
    Tuck();
    // A quarter of each icon is below the screen: nothing of it shows above its top.
    std::vector<std::pair<int, int>> above = RowAt(kTuckedTop - 3);
    for (int i = 0; i < kIcons; i++)
        EXPECT_EQ(above[size_t(i)].first, -1) << "icon " << i << " shows above its top";
    ScreenPixels column = Screenshot(kFirstLeft + 25, 1000, 1, 80);
    ASSERT_EQ(column.width, 1);
    EXPECT_NEAR(TopOf(column, 0, kColours[0]) + 1000, kTuckedTop, 2);
}

TEST_F(VelmoraOnWayland, IconsRiseAndGrowUnderThePointer) {
    Raise();
    // At the middle icon's centre it is 75, a window of 76 pixels; its neighbours, 50
    // away, 68 pixels; all on one line at the raised top. A disc is 62/64 of its window,
    // less its smoothed edge, across the middle icon's centre row: 72 and 64.
    int middle = kRaisedTop + 38;
    EXPECT_TRUE(WaitUntil([&] {
        std::vector<std::pair<int, int>> row = RowAt(middle);
        return std::abs(row[2].second - 72) <= 1 && std::abs(row[1].second - 64) <= 1 &&
               std::abs(row[3].second - 64) <= 1;
    })) << Describe(RowAt(middle));
    ScreenPixels band = Screenshot(0, 900, kScreenWidth, 180);
    ASSERT_GT(band.width, 0);
    std::vector<std::pair<int, int>> row = RowAt(middle);
    for (int i = 0; i < kIcons; i++) {
        int x = row[size_t(i)].first + row[size_t(i)].second / 2;
        ASSERT_GE(x, 0) << "icon " << i;
        EXPECT_NEAR(TopOf(band, x, kColours[i]) + 900, kRaisedTop, 2) << "icon " << i;
    }
}

TEST_F(VelmoraOnWayland, LabelShowsUnderTheHoveredIcon) {
    Raise();
    // The pointer onto the middle icon, which is then under it; the label shows its name
    // near the bottom, centred under it.
    ASSERT_TRUE(sPointer->MoveTo(959, kRaisedTop + 38));
    auto labelShown = [] {
        ScreenPixels strip = Screenshot(800, kLabelTop + 2, 320, 12);
        if (strip.width == 0)
            return false;
        uint32_t background = strip.At(0, 0);
        int left = -1, right = -1;
        for (int y = 0; y < strip.height; y++)
            for (int x = 0; x < strip.width; x++)
                if (!SameColour(strip.At(x, y), background, 8)) {
                    left = left < 0 ? x : std::min(left, x);
                    right = std::max(right, x);
                }
        return left >= 0 && std::abs((left + right) / 2 + 800 - 959) <= 8;
    };
    EXPECT_TRUE(WaitUntil(labelShown)) << "no label under the icon";
}

TEST_F(VelmoraOnWayland, ClickOpensTheIconsTargetWithAnActivationToken) {
    Raise();
    ASSERT_TRUE(sPointer->MoveTo(959, kRaisedTop + 38));
    std::string mark = sRun->Target(2) + ".opened";
    ASSERT_TRUE(sPointer->Press(BTN_LEFT));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_TRUE(sPointer->Release(BTN_LEFT));
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(mark); }, Milliseconds(10000)))
        << "the target never ran:\n"
        << sRun->Process().Log();
    // The program started gets the compositor's token for the click, to take the focus.
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(mark).size() > 1; })) << ReadFile(mark);
    for (int i = 0; i < kIcons; i++)
        EXPECT_FALSE(i != 2 && fs::exists(sRun->Target(i) + ".opened")) << "icon " << i;
}

TEST_F(VelmoraOnWayland, RowTucksWhenThePointerLeavesUpward) {
    Raise();
    // Out of the row's band upward, in two steps as a hand goes: the band takes the pointer
    // until it leaves.
    ASSERT_TRUE(sPointer->MoveTo(959, kRaisedTop - 30));
    ASSERT_TRUE(sPointer->MoveTo(959, 400));
    EXPECT_TRUE(WaitUntil([] { return RowIs(kTuckedTop + 25, TuckedRow()); }))
        << Describe(RowAt(kTuckedTop + 25));
}

TEST_F(VelmoraOnWayland, RowRisesFromTheEdgeAwayFromTheIcons) {
    Tuck();
    // The pointer against the bottom edge, left of the row: the strip along the edge takes it.
    ASSERT_TRUE(sPointer->MoveTo(600, 1079));
    EXPECT_TRUE(WaitUntil([] {
        ScreenPixels column = Screenshot(kFirstLeft + 25, 900, 1, 180);
        return column.width == 1 && std::abs(TopOf(column, 0, kColours[0]) + 900 - kRaisedTop) <= 2;
    })) << Describe(RowAt(kRaisedTop + 30));
}

TEST_F(VelmoraOnWayland, StripShowsAtTheBottomLeft) {
    Tuck();
    // The strip's buttons are drawn at the bottom-left corner, where the desktop shows
    // nothing of its own.
    ScreenPixels corner = Screenshot(0, 980, 80, 100);
    ASSERT_GT(corner.width, 0);
    uint32_t background = Screenshot(400, 500, 1, 1).At(0, 0);
    int drawn = 0;
    for (int y = 0; y < corner.height; y++)
        for (int x = 0; x < corner.width; x++)
            drawn += !SameColour(corner.At(x, y), background, 8);
    EXPECT_GT(drawn, 500);
}

TEST_F(VelmoraOnWayland, SettingsOnTheStripOpensThePreferencesAsAToplevel) {
    ToplevelList list;
    ASSERT_TRUE(list.Ready());
    ASSERT_FALSE(ShowsPreferences(list.Windows()));
    // "Settings" is the strip's middle button, at the bottom-left corner.
    ASSERT_TRUE(sPointer->MoveTo(33, kScreenHeight - 51));
    ASSERT_TRUE(sPointer->Press(BTN_LEFT));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_TRUE(sPointer->Release(BTN_LEFT));
    ASSERT_TRUE(list.WaitFor(ShowsPreferences, Milliseconds(10000))) << sRun->Process().Log();
    // The compositor's close (its title bar's button) closes it.
    ASSERT_TRUE(list.Close("Preferences"));
    EXPECT_TRUE(list.WaitFor([&](const std::vector<Toplevel>& windows) {
        return !ShowsPreferences(windows);
    })) << "it did not close";
    EXPECT_TRUE(sRun->Process().Running());
}

// The output at scale 2, its mode doubled so that the logical screen stays 1920 x 1080: the
// row stays where it was in logical pixels, which grim (taking the output's own pixels) shows
// at twice each, and it is drawn at that scale, not the 1x picture made bigger: the discs'
// smoothed edges differ from the 1x screenshot doubled, their flat insides do not.
TEST_F(VelmoraOnWayland, OnAScaleTwoOutputTheRowIsDrawnAtTwiceItsLogicalPixels) {
    Tuck();
    // A band across the tucked row, a few pixels around it each way.
    constexpr int kLeft = kFirstLeft - 4, kTop = kTuckedTop + 4, kWidth = 50 * kIcons + 9;
    constexpr int kHeight = 30;
    ScreenPixels one = Screenshot(kLeft, kTop, kWidth, kHeight);
    ASSERT_EQ(one.width, kWidth);
    {
        ScaleTwo scaled;
        ASSERT_TRUE(scaled.Ok()) << scaled.Answer();
        ScreenPixels two;
        int atEdges = 0, inside = 0;
        bool sharp = WaitUntil([&] {
            two = Screenshot(kLeft, kTop, kWidth, kHeight);
            if (two.width != 2 * kWidth || two.height != 2 * kHeight)
                return false;
            DifferencesFromDoubled(one, two, &atEdges, &inside);
            return atEdges > 200;
        });
        ASSERT_TRUE(sharp) << "the 2x picture is " << two.width << " x " << two.height << ", "
                           << atEdges << " pixels differ at edges\n"
                           << sRun->Process().Log();
        EXPECT_LT(inside, 40) << "the 2x picture differs inside the discs";
        // Each disc across the middle row where its logical run is, times 2.
        for (int i = 0; i < kIcons; i++) {
            std::vector<std::pair<int, int>> a = Runs(one, 21, kColours[i]);
            std::vector<std::pair<int, int>> b = Runs(two, 42, kColours[i]);
            ASSERT_EQ(a.size(), 1u) << "icon " << i;
            ASSERT_EQ(b.size(), 1u) << "icon " << i;
            EXPECT_NEAR(b[0].first, 2 * a[0].first, 2) << "icon " << i;
            EXPECT_NEAR(b[0].second, 2 * a[0].second, 3) << "icon " << i;
        }
        // The pointer's positions are logical too: at the bottom edge over the middle icon, the
        // row rises to its logical top.
        ASSERT_TRUE(sPointer->MoveTo(959, 1070));
        EXPECT_TRUE(WaitUntil([] {
            ScreenPixels column = Screenshot(959, 900, 1, 180);
            // Within 2 logical pixels, as at 1x (IconsRiseAndGrowUnderThePointer).
            return column.width == 2 &&
                   std::abs(TopOf(column, 0, kColours[2]) + 2 * 900 - 2 * kRaisedTop) <= 4;
        })) << "the row did not rise to its logical place";
    }
    // Back at scale 1 the windows draw at 1 again: the picture is the first one, not the
    // 2x one made smaller.
    Tuck();
    EXPECT_TRUE(WaitUntil([&] {
        ScreenPixels again = Screenshot(kLeft, kTop, kWidth, kHeight);
        if (again.width != kWidth || again.height != kHeight)
            return false;
        for (size_t i = 0; i < again.argb.size(); i++)
            if (!SameColour(again.argb[i], one.argb[i], 2))
                return false;
        return true;
    })) << "back at scale 1 the row is not drawn as it was";
}

// A titled window (the preferences, a toplevel) on an output whose scale becomes 2 keeps
// its logical size and redraws itself at the new scale: its text is sharp.
TEST_F(VelmoraOnWayland, ATitledWindowRedrawsAtItsOutputsNewScale) {
    Tuck();
    ToplevelList list;
    ASSERT_TRUE(list.Ready());
    ASSERT_TRUE(sPointer->MoveTo(33, kScreenHeight - 51));
    ASSERT_TRUE(sPointer->Press(BTN_LEFT));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_TRUE(sPointer->Release(BTN_LEFT));
    ASSERT_TRUE(list.WaitFor(ShowsPreferences, Milliseconds(10000))) << sRun->Process().Log();
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(WaitUntil([&] { return WindowContent("velmora", &x, &y, &width, &height); }));
    // Its picture once drawn (twice the same).
    ScreenPixels one;
    ASSERT_TRUE(WaitUntil([&] {
        ScreenPixels before = Screenshot(x, y, width, height);
        one = Screenshot(x, y, width, height);
        return one.width == width && before.argb == one.argb;
    }));
    {
        ScaleTwo scaled;
        ASSERT_TRUE(scaled.Ok()) << scaled.Answer();
        int atEdges = 0, inside = 0;
        EXPECT_TRUE(WaitUntil([&] {
            ScreenPixels two = Screenshot(x, y, width, height);
            if (two.width != 2 * width)
                return false;
            DifferencesFromDoubled(one, two, &atEdges, &inside);
            return atEdges > 200;
        })) << atEdges
            << " pixels differ at edges";
        int x2 = 0, y2 = 0, width2 = 0, height2 = 0;
        ASSERT_TRUE(WindowContent("velmora", &x2, &y2, &width2, &height2));
        EXPECT_EQ(width2, width);
        EXPECT_EQ(height2, height);
    }
    ASSERT_TRUE(list.Close("Preferences"));
    EXPECT_TRUE(list.WaitFor(
        [&](const std::vector<Toplevel>& windows) { return !ShowsPreferences(windows); }));
}

TEST_F(VelmoraOnWayland, SecondLaunchOnTheSameCompositorLeavesAtOnce) {
    // The first is up (its row shows), so it holds its claim.
    Tuck();
    Program second;
    ASSERT_TRUE(second.Start({VELMORA_PROGRAM}));
    ASSERT_TRUE(second.WaitExit(Milliseconds(10000))) << second.Log();
    EXPECT_TRUE(WIFEXITED(second.ExitStatus()) && WEXITSTATUS(second.ExitStatus()) == 1);
    EXPECT_NE(second.Log().find("already running"), std::string::npos) << second.Log();
    EXPECT_TRUE(sRun->Process().Running());
}

// Which display the program takes, and what it says when it cannot: each case runs it with
// its arguments and WAYLAND_DISPLAY, without DISPLAY, and reads its status and words.
TEST(VelmoraDisplayChoice, AClearErrorForEachDisplayItCannotUse) {
    const struct {
        std::vector<std::string> arguments;
        const char* waylandDisplay;
        int status;
        const char* says;
    } cases[] = {
        {{"--display", "mir"}, nullptr, 2, "--display is \"wayland\" or \"x11\""},
        {{},
         "velmora-no-such-socket",
         1,
         "cannot connect to the Wayland compositor at \"velmora-no-such-socket\""},
        {{"--display", "wayland"}, "velmora-no-such-socket", 1, "velmora-no-such-socket"},
        {{"--display=x11"}, nullptr, 1, "DISPLAY"},
    };
    std::string saved = getenv("WAYLAND_DISPLAY") ? getenv("WAYLAND_DISPLAY") : "";
    const char* display = getenv("DISPLAY");
    std::string savedDisplay = display ? display : "";
    unsetenv("DISPLAY");
    for (const auto& c : cases) {
        if (c.waylandDisplay)
            setenv("WAYLAND_DISPLAY", c.waylandDisplay, 1);
        std::vector<std::string> arguments = {VELMORA_PROGRAM};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        Program run;
        ASSERT_TRUE(run.Start(arguments));
        setenv("WAYLAND_DISPLAY", saved.c_str(), 1);
        ASSERT_TRUE(run.WaitExit(Milliseconds(10000))) << arguments.back();
        EXPECT_TRUE(WIFEXITED(run.ExitStatus()) && WEXITSTATUS(run.ExitStatus()) == c.status)
            << arguments.back() << ": " << run.Log();
        EXPECT_NE(run.Log().find(c.says), std::string::npos) << run.Log();
    }
    if (!savedDisplay.empty())
        setenv("DISPLAY", savedDisplay.c_str(), 1);
}

TEST_F(VelmoraOnWayland, PressesAwayFromTheDockReachTheWindowsUnderIt) {
    Tuck();
    // Two foot windows side by side under the layer that covers the output: a click on the
    // one without the focus, away from the dock, focuses it; the layer takes none of it.
    ASSERT_NE(StartFoot("under left", 0xc03030), nullptr);
    ToplevelList list;
    ASSERT_TRUE(list.WaitFor([](const std::vector<Toplevel>& windows) {
        return windows.size() == 1 && windows[0].Activated();
    }));
    ASSERT_NE(StartFoot("under right", 0x3030c0), nullptr);
    auto activated = [&](const std::string& title) {
        return list.WaitFor([&](const std::vector<Toplevel>& windows) {
            for (const Toplevel& w : windows)
                if (w.title == title)
                    return w.Activated();
            return false;
        });
    };
    ASSERT_TRUE(activated("under right"));
    ASSERT_TRUE(sPointer->MoveTo(kScreenWidth / 4, kScreenHeight / 2));
    ASSERT_TRUE(sPointer->Click(BTN_LEFT));
    EXPECT_TRUE(activated("under left"));
    // Near the bottom, beside the row but above the edge strip, is the window's too.
    ASSERT_TRUE(sPointer->MoveTo(3 * kScreenWidth / 4 + 100, kScreenHeight - 20));
    ASSERT_TRUE(sPointer->Click(BTN_LEFT));
    EXPECT_TRUE(activated("under right"));
}

TEST_F(VelmoraOnWayland, DraggingAnIconOntoAnotherSwapsThem) {
    // Drags the icon at one place of the raised row onto the one at another, as a hand does:
    // press, a few pixels to begin the drag, along to the other, let go. The row holds still
    // while the button is held.
    // Icons by their colours, wherever they are in the row.
    auto dragOnto = [](int from, int to) {
        int middle = kRaisedTop + 38;
        auto all = [](int y) {
            std::vector<std::pair<int, int>> row = RowAt(y);
            return std::all_of(row.begin(), row.end(), [](auto& icon) { return icon.first >= 0; });
        };
        ASSERT_TRUE(sPointer->MoveTo(960, 300));
        ASSERT_TRUE(WaitUntil([&] { return all(kTuckedTop + 25); }));
        ASSERT_TRUE(sPointer->MoveTo(960, kScreenHeight - 1));
        ASSERT_TRUE(WaitUntil([&] { return all(middle); })) << Describe(RowAt(middle));
        std::vector<std::pair<int, int>> row = RowAt(middle);
        int fromX = row[size_t(from)].first + row[size_t(from)].second / 2;
        int toX = row[size_t(to)].first + row[size_t(to)].second / 2;
        ASSERT_TRUE(sPointer->MoveTo(fromX, middle));
        ASSERT_TRUE(sPointer->Press(BTN_LEFT));
        int step = toX > fromX ? 10 : -10;
        for (int x = fromX + step / 2; (step > 0 ? x < toX : x > toX); x += step) {
            ASSERT_TRUE(sPointer->MoveTo(x, middle));
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        ASSERT_TRUE(sPointer->MoveTo(toX, middle));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(sPointer->Release(BTN_LEFT));
    };
    // The tucked row with the first and the third swapped: colour 2's icon first.
    auto swapped = [] {
        std::vector<std::pair<int, int>> row = RowAt(kTuckedTop + 25);
        return std::abs(row[2].first - kFirstLeft) <= 2 &&
               std::abs(row[0].first - (kFirstLeft + 100)) <= 2;
    };
    dragOnto(0, 2);
    EXPECT_TRUE(WaitUntil([&] {
        sPointer->MoveTo(960, 300);
        return swapped();
    })) << Describe(RowAt(kTuckedTop + 25))
        << sRun->Process().Log();
    // And back, so the row is as the other tests expect it.
    dragOnto(2, 0);
    EXPECT_TRUE(WaitUntil([&] {
        sPointer->MoveTo(960, 300);
        return RowIs(kTuckedTop + 25, TuckedRow());
    })) << Describe(RowAt(kTuckedTop + 25));
}

// The display in process, with foot windows as the other programs.
class WaylandClients : public WaylandTest {
protected:
    void SetUp() override {
        WaylandTest::SetUp();
        std::string error;
        fDisplay = WaylandDisplay::Open(nullptr, &error);
        ASSERT_TRUE(fDisplay) << error;
        DisplayBackend::Install(fDisplay.get());
    }

    void TearDown() override {
        DisplayBackend::Install(nullptr);
        fDisplay.reset();
        WaylandTest::TearDown();
    }

    // Every listed window of every running team, by title.
    std::map<std::string, ClientWindowRecord> Listed() {
        std::map<std::string, ClientWindowRecord> listed;
        BList teams;
        be_roster->GetAppList(&teams);
        for (int32 i = 0; i < teams.CountItems(); i++) {
            team_id team = team_id(reinterpret_cast<intptr_t>(teams.ItemAt(i)));
            for (int32 token : fDisplay->ClientWindowTokens(team)) {
                ClientWindowRecord record;
                if (fDisplay->GetClientWindow(token, &record))
                    listed[record.title.String()] = record;
            }
        }
        return listed;
    }

    std::unique_ptr<WaylandDisplay> fDisplay;
};

TEST_F(WaylandClients, FootWindowsAreOneTeamActivatedAndClosedThroughTheDisplay) {
    ASSERT_TRUE(fDisplay->ListsClientWindows());
    ASSERT_NE(StartFoot("clients one", 0xc03030), nullptr);
    ASSERT_NE(StartFoot("clients two", 0x3030c0), nullptr);
    std::map<std::string, ClientWindowRecord> listed;
    ASSERT_TRUE(WaitUntil([&] {
        listed = Listed();
        return listed.count("clients one") && listed.count("clients two");
    })) << "the foot windows were not listed";
    ClientWindowRecord one = listed["clients one"], two = listed["clients two"];
    EXPECT_EQ(one.team, two.team) << "a team is an app_id";
    EXPECT_STREQ(one.windowClass.String(), "foot");
    EXPECT_EQ(fDisplay->ClientWindowTokens(one.team).size(), 2u);
    app_info info;
    ASSERT_EQ(be_roster->GetRunningAppInfo(one.team, &info), B_OK);
    EXPECT_STREQ(info.signature, "application/x-vnd.foot");
    // Its file is foot's desktop entry, whose theme icon is the team's icon.
    EXPECT_TRUE(info.ref.path.EndsWith("foot.desktop")) << info.ref.path.String();
    BBitmap icon(BRect(0, 0, 31, 31), B_RGBA32);
    BNode node(info.ref.path.String());
    BNodeInfo nodeInfo(&node);
    EXPECT_EQ(nodeInfo.GetIcon(&icon, B_LARGE_ICON), B_OK);

    ToplevelList list;
    ASSERT_TRUE(list.Ready());
    // Bringing the first to the front activates it, as the compositor tells everyone.
    fDisplay->ClientWindowAction(one.token, B_CLIENT_BRING_TO_FRONT, BRect(), false);
    EXPECT_TRUE(list.WaitFor([](const std::vector<Toplevel>& windows) {
        for (const Toplevel& w : windows)
            if (w.title == "clients one")
                return w.Activated();
        return false;
    }));
    int32 looper = -1, client = -1;
    EXPECT_TRUE(WaitUntil(
        [&] { return fDisplay->FocusedWindow(&looper, &client) && client == one.token; }));

    // Closing one window leaves the other; quitting the team closes the rest.
    fDisplay->CloseClientWindow(two.token);
    EXPECT_TRUE(WaitUntil([&] { return !fDisplay->GetClientWindow(two.token, nullptr); }));
    EXPECT_TRUE(fDisplay->GetClientWindow(one.token, nullptr));
    fDisplay->QuitClientTeam(one.team, B_QUIT_REQUESTED);
    EXPECT_TRUE(WaitUntil([&] {
        app_info gone;
        return be_roster->GetRunningAppInfo(one.team, &gone) != B_OK;
    })) << "the team outlived its windows";
    // A window's picture is not told on wlroots: a tile shows the application's icon.
    std::vector<uint32> pixels;
    int32 width = 0, height = 0;
    EXPECT_FALSE(
        fDisplay->CaptureClientWindow(one.token, BRect(0, 0, 9, 9), &pixels, &width, &height));
}

TEST_F(WaylandClients, NoLayerShellIsToldApart) {
    // A socket nobody listens at is no compositor; the kind of failure decides whether the
    // program tries X11 or stops.
    std::string error;
    WaylandDisplay::OpenFailure failure = WaylandDisplay::kNoFailure;
    EXPECT_FALSE(WaylandDisplay::Open("velmora-no-such-socket", &error, &failure));
    EXPECT_EQ(failure, WaylandDisplay::kNoCompositor);
    EXPECT_NE(error.find("velmora-no-such-socket"), std::string::npos) << error;
}

// The window watcher of the real program with two foot windows open before it: the column
// against the right edge gets a tile for each (with foot's icon, since no picture of a window
// can be had), and a click on a tile activates its window.
class WatcherOnWayland : public VelmoraOnWayland {
protected:
    static void SetUpTestSuite() {
        sFeet = new std::vector<std::unique_ptr<Program>>;
        for (const char* title : {"watched one", "watched two"}) {
            sFeet->push_back(std::make_unique<Program>());
            ASSERT_TRUE(sFeet->back()->Start(
                {"foot", std::string("--title=") + title, "--", "sleep", "infinity"}));
        }
        ToplevelList list;
        ASSERT_TRUE(list.WaitFor([](const std::vector<Toplevel>& windows) {
            return windows.size() == 2;
        })) << "the foot windows never showed";
        VelmoraOnWayland::SetUpTestSuite();
    }

    static void TearDownTestSuite() {
        VelmoraOnWayland::TearDownTestSuite();
        delete sFeet;
        sFeet = nullptr;
    }

    // The watcher's content: a column 90 pixels wide (91 with its inclusive edges) against
    // the right edge, 300 high, its top 400 above the bottom.
    static constexpr int kColumnLeft = kScreenWidth - 91;
    static constexpr int kColumnTop = kScreenHeight - 401;

    // The middles of the tiles down the column, once the pointer on the first has laid them
    // out: runs of rows whose pixels differ from the column's background.
    static std::vector<int> Tiles() {
        static int wiggle = 0;
        sPointer->MoveTo(kColumnLeft + 30 + (++wiggle % 2), kColumnTop + 20);
        ScreenPixels column = Screenshot(kColumnLeft + 45, kColumnTop, 1, 300);
        std::vector<int> middles;
        if (column.width == 0)
            return middles;
        uint32_t background = column.At(0, 5);
        int start = -1;
        for (int y = 10; y <= column.height; y++) {
            bool tile = y < column.height && !SameColour(column.At(0, y), background, 8);
            if (tile && start < 0)
                start = y;
            if (!tile && start >= 0) {
                if (y - start >= 10)
                    middles.push_back(kColumnTop + (start + y) / 2);
                start = -1;
            }
        }
        return middles;
    }

    static std::string Activated(ToplevelList& list) {
        list.Roundtrip();
        for (const Toplevel& w : list.Windows())
            if (w.Activated())
                return w.title;
        return std::string();
    }

    void TearDown() override {
        // The foot windows belong to the suite.
    }

    static inline std::vector<std::unique_ptr<Program>>* sFeet = nullptr;
};

TEST_F(WatcherOnWayland, ATileForEachWindowAndAClickActivatesIt) {
    std::vector<int> tiles;
    ASSERT_TRUE(WaitUntil(
        [&] {
            tiles = Tiles();
            return tiles.size() == 2;
        },
        Milliseconds(15000)))
        << "the column did not show two tiles:\n"
        << sRun->Process().Log();
    ToplevelList list;
    ASSERT_TRUE(list.Ready());
    std::set<std::string> activated;
    for (int y : tiles) {
        std::string before = Activated(list);
        ASSERT_TRUE(sPointer->MoveTo(kColumnLeft + 45, y));
        ASSERT_TRUE(sPointer->Press(BTN_LEFT));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ASSERT_TRUE(sPointer->Release(BTN_LEFT));
        std::string now;
        // The tile of the window that has the focus already activates it again.
        EXPECT_TRUE(list.WaitFor([&](const std::vector<Toplevel>& windows) {
            for (const Toplevel& w : windows)
                if (w.Activated())
                    now = w.title;
            return !now.empty() && (activated.empty() || !activated.count(now));
        })) << "before: "
            << before << ", now: " << now;
        activated.insert(now);
    }
    EXPECT_EQ(activated, (std::set<std::string>{"watched one", "watched two"}));
}

TEST_F(WatcherOnWayland, CloseAllThisTeamFromATilesMenuClosesTheWindows) {
    std::vector<int> tiles;
    ASSERT_TRUE(WaitUntil(
        [&] {
            tiles = Tiles();
            return tiles.size() == 2;
        },
        Milliseconds(15000)));
    int x = kColumnLeft + 45, y = tiles[0];
    ASSERT_TRUE(sPointer->MoveTo(x, y));
    ASSERT_TRUE(sPointer->Press(BTN_RIGHT));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(sPointer->Release(BTN_RIGHT));
    // The menu opens at the pointer, moved left to fit the screen: a light panel over the dark
    // foot windows. Its left is where the longest light run across it starts, its top the
    // first light row down its left side.
    auto light = [](uint32_t pixel) { return SameColour(pixel, 0xf0f0f0, 24); };
    int left = -1, top = -1;
    ASSERT_TRUE(WaitUntil([&] {
        ScreenPixels across = Screenshot(0, y + 20, kScreenWidth, 1);
        if (across.width == 0)
            return false;
        int best = 0;
        for (int px = 0, start = -1; px <= across.width; px++) {
            bool in = px < across.width && light(across.At(px, 0));
            if (in && start < 0)
                start = px;
            if (!in && start >= 0) {
                if (px - start > best)
                    best = px - start, left = start;
                start = -1;
            }
        }
        if (best < 100)
            return false;
        ScreenPixels down = Screenshot(left + 5, y - 20, 1, 60);
        for (int py = 0; down.width > 0 && py < down.height; py++)
            if (light(down.At(0, py)))
                return (top = y - 20 + py), true;
        return false;
    })) << "the tile's menu never opened";
    // The light panel starts inside the menu's one-pixel border.
    top -= 1;
    left -= 1;
    // "Close All This Team" is the sixth row: five rows of 20 pixels and a separator of 8
    // below the menu's top margin of 3, inside its one-pixel border.
    ASSERT_TRUE(sPointer->MoveTo(left + 30, top + 1 + 3 + 4 * 20 + 8 + 10));
    ASSERT_TRUE(sPointer->Click(BTN_LEFT));
    ToplevelList list;
    EXPECT_TRUE(list.WaitFor(
        [](const std::vector<Toplevel>& windows) {
            for (const Toplevel& w : windows)
                if (w.title.rfind("watched", 0) == 0)
                    return false;
            return true;
        },
        Milliseconds(10000)))
        << "the team's windows did not close (menu at " << left << "," << top << ")\n"
        << sRun->Process().Log();
}
