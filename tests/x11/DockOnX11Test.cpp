// The real velmora program on a real X server with a window manager, driven through XTest as a
// person would drive it, and read back from the server: where the row sits, how big the icons
// grow, where the name label shows, what a click opens and how the row tucks away.
//
// The screen is 1280 x 800, so the kits' screen frame is (0, 0, 1279, 799). The dock's
// numbers for five icons of size 50 with a zoom ratio of 0.5 and the label at the bottom:
// - tucked, an icon's top is 799 - 50 * 0.75 = 761.5, which the server rounds to 762; the
//   row's lefts are 514, 564, ... (trunc((1279 - 250) / 2) = 514, each next one at the
//   previous one's right edge), each window 51 pixels wide (a frame of width 50);
// - raised, the tops are at 799 - 75 - 20 - 20 = 684;
// - the label's content top is 799 - 20 - 10 = 769, its one-pixel border one above.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Message.h"
#include "Pictures.h"
#include "SampleRun.h"
#include "X11Dnd.h"
#include "X11Probe.h"
#include "X11Startup.h"
#include "XdndSource.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

constexpr int kIcons = 5;
constexpr int kTuckedTop = 762;
constexpr int kRaisedTop = 684;
constexpr int kLabelTop = 769;
constexpr int kFirstLeft = 514;
// An icon window is titled by its picture, which the settings tool keeps in the dock's
// settings folder.
constexpr const char* kPictureFolder = "/boot/home/config/settings/VELMora/";

// Starts a program with the given environment added to ours, its output to a file.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& log, const std::string& input = "/dev/null") {
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& mine : environment)
            replaced = replaced || mine.substr(0, mine.find('=')) == name;
        if (!replaced)
            env.push_back(entry);
    }
    for (const std::string& mine : environment)
        if (mine.back() != '=')
            env.push_back(mine);
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for a process to end within the timeout; true with its status when it did.
bool WaitExit(pid_t pid, int* status, bigtime_t timeout) {
    return WaitFor([&] { return waitpid(pid, status, WNOHANG) == pid; }, timeout);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One run of velmora with a row of icons made beforehand, in folders of its own.
class VelmoraRun {
public:
    // `display`, when given, is the X display to run on instead of the tests' own.
    bool Start(std::string* why, const std::string& display = "") {
        fDisplay = display;
        std::string pattern = (fs::temp_directory_path() / "velmora-x11-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            *why = "cannot make a temporary folder";
            return false;
        }
        fRoot = pattern;
        for (const char* folder : {"home", "config", "data", "pictures", "targets"})
            fs::create_directories(fRoot / folder);
        const uint32 colours[kIcons] = {0xffe08020, 0xff3080e0, 0xff40c060, 0xffd04040, 0xffa050d0};
        for (int i = 0; i < kIcons; i++) {
            // Each target is a program of ours that leaves a mark when it runs: the startup
            // id it was given.
            std::string target = Target(i);
            std::ofstream(target)
                << "#!/bin/sh\necho \"startup=$DESKTOP_STARTUP_ID\" > \"$0.tmp\"\n"
                   "mv \"$0.tmp\" \"$0.opened\"\n";
            fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
            if (i == 0 && firstTarget)
                target = firstTarget(*this);
            std::string picture = Path("pictures/icon-" + std::to_string(i) + ".png");
            if (!WriteDiscPngTo(picture, 64, colours[i])) {
                *why = "cannot write " + picture;
                return false;
            }
            // The row is written by the dock's settings tool, as a person would make it.
            int status = 0;
            pid_t adding = Spawn({VELMORA_SETTINGS, "add", picture, target}, Environment(),
                                 Path("settings.log"));
            if (adding < 0 || !WaitExit(adding, &status, 10000000) || status != 0) {
                *why = "velmora-settings failed: " + ReadFile(Path("settings.log"));
                return false;
            }
        }
        fPid = Spawn({VELMORA_PROGRAM}, Environment(), Path("velmora.log"));
        if (fPid < 0) {
            *why = "cannot start " VELMORA_PROGRAM;
            return false;
        }
        return true;
    }

    // Asks the program to end as a session's end would, and waits for it.
    bool Stop(std::string* why) {
        if (fPid < 0)
            return true;
        kill(fPid, SIGTERM);
        int status = 0;
        bool ended = WaitExit(fPid, &status, 15000000);
        if (!ended) {
            kill(fPid, SIGKILL);
            waitpid(fPid, &status, 0);
            *why = "velmora did not end on SIGTERM";
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            *why = "velmora ended with status " + std::to_string(status) + ":\n" + Log();
            ended = false;
        }
        fPid = -1;
        return ended;
    }

    void Remove() {
        std::error_code ignored;
        if (!fRoot.empty())
            fs::remove_all(fRoot, ignored);
    }

    std::vector<std::string> Environment() const {
        std::vector<std::string> environment = {"HOME=" + Path("home"),
                                                "XDG_CONFIG_HOME=" + Path("config"),
                                                "XDG_DATA_HOME=" + Path("data")};
        if (!fDisplay.empty())
            environment.push_back("DISPLAY=" + fDisplay);
        return environment;
    }
    std::string Path(const std::string& relative) const { return (fRoot / relative).string(); }
    std::string Target(int index) const { return Path("targets/open-" + std::to_string(index)); }
    std::string Log() const { return ReadFile(Path("velmora.log")); }
    // When set, what the first icon opens instead of Target(0).
    std::function<std::string(const VelmoraRun&)> firstTarget;
    pid_t Pid() const { return fPid; }
    bool Running() {
        int status;
        return fPid > 0 && waitpid(fPid, &status, WNOHANG) == 0;
    }

private:
    fs::path fRoot;
    pid_t fPid = -1;
    std::string fDisplay;
};

// The program's windows: the bar is the one with an empty shape, the label the one with a
// border, the icons those titled by their pictures.
struct DockWindows {
    ProbeWindow bar;
    ProbeWindow label;
    // Left to right.
    std::vector<ProbeWindow> icons;
    bool complete = false;
};

class VelmoraOnX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sProbe = new X11Probe;
        ASSERT_TRUE(sProbe->Ok()) << "no X display: the X11 tests run under scripts/with-x11";
        sProbe->MovePointer(640, 100);
        sRun = new VelmoraRun;
        std::string why;
        ASSERT_TRUE(sRun->Start(&why)) << why;
        bool up = WaitFor([] { return Windows().complete; }, 20000000);
        ASSERT_TRUE(up) << "the dock's windows never all showed:\n" << Describe() << sRun->Log();
        // A new icon shows at the row's middle before the row is laid out, so the order left
        // to right tells which icon is which only once the tucked row stands in its places.
        bool laidOut = WaitFor([] {
            DockWindows w = Windows();
            if (!w.complete || !RowIs(kTuckedTop, 51))
                return false;
            for (int i = 0; i < kIcons; i++)
                if (w.icons[size_t(i)].x != kFirstLeft + 50 * i)
                    return false;
            return true;
        });
        ASSERT_TRUE(laidOut) << "the row was never laid out:\n" << Describe();
        sRow.clear();
        for (const ProbeWindow& icon : Windows().icons)
            sRow.push_back(icon.title);
    }

    static void TearDownTestSuite() {
        std::string why;
        bool stopped = sRun ? sRun->Stop(&why) : true;
        if (sRun)
            sRun->Remove();
        delete sRun;
        sRun = nullptr;
        delete sProbe;
        sProbe = nullptr;
        EXPECT_TRUE(stopped) << why;
    }

    void SetUp() override {
        ASSERT_TRUE(sRun && sRun->Running()) << "velmora is not running:\n"
                                             << (sRun ? sRun->Log() : "");
    }

    static DockWindows Windows() {
        DockWindows found;
        int bars = 0, labels = 0;
        for (const ProbeWindow& w : sProbe->WindowsOf("velmora")) {
            if (!w.overrideRedirect)
                continue;
            if (w.border == 1) {
                found.label = w;
                labels++;
            } else if (sProbe->Shape(w.id, 0).empty()) {
                found.bar = w;
                bars++;
            } else if (w.viewable && w.title.rfind(kPictureFolder, 0) == 0) {
                found.icons.push_back(w);
            }
        }
        std::sort(found.icons.begin(), found.icons.end(),
                  [](const ProbeWindow& a, const ProbeWindow& b) { return a.x < b.x; });
        found.complete =
            bars == 1 && labels == 1 && int(found.icons.size()) == kIcons && found.bar.viewable;
        return found;
    }

    static bool RowIs(int top, int width) {
        DockWindows w = Windows();
        if (int(w.icons.size()) != kIcons)
            return false;
        for (const ProbeWindow& icon : w.icons)
            if (icon.y != top || icon.width != width)
                return false;
        return true;
    }

    // The pointer goes far from the bottom, and the row tucks away.
    static void Tuck() {
        sProbe->MovePointer(640, 100);
        ASSERT_TRUE(WaitFor([] { return RowIs(kTuckedTop, 51); })) << "the row did not tuck:\n"
                                                                   << Describe();
    }

    static std::string Describe() {
        std::string text;
        DockWindows w = Windows();
        for (const ProbeWindow& icon : w.icons)
            text += "icon " + std::to_string(icon.width) + "x" + std::to_string(icon.height) + "+" +
                    std::to_string(icon.x) + "+" + std::to_string(icon.y) + "\n";
        text += "label +" + std::to_string(w.label.x) + "+" + std::to_string(w.label.y) + "\n";
        for (const ProbeWindow& any : sProbe->WindowsOf("velmora"))
            text += "window " + std::to_string(any.id) + (any.viewable ? " shown" : " hidden") +
                    (any.overrideRedirect ? " ours" : " managed") + " border " +
                    std::to_string(any.border) + " shape " +
                    std::to_string(sProbe->Shape(any.id, 0).size()) + " \"" + any.title + "\"\n";
        return text;
    }

    static int CentreX(const ProbeWindow& w) { return w.x + w.border + w.width / 2; }

    // Drags the icon at a place of the row as a person would: press, move until the drag
    // has begun, go to the aim and let go. The aim is asked again until the pointer holds it,
    // since the row follows the pointer as it goes.
    static void DragIcon(size_t from, const std::function<std::pair<int, int>()>& aim) {
        sProbe->MovePointer(639, 790);
        ASSERT_TRUE(WaitFor([] {
            DockWindows w = Windows();
            return w.icons.size() == size_t(kIcons) && w.icons[2].width == 76 &&
                   w.icons[2].y == kRaisedTop;
        })) << Describe();
        ProbeWindow icon = Windows().icons[from];
        int x = CentreX(icon), y = icon.y + icon.height / 2;
        sProbe->MovePointer(x, y);
        std::vector<unsigned long> before = sProbe->Stack();
        sProbe->Button(1, true);
        // The dock tells a drag from a click by the pointer moving while the button is
        // held; the drag has begun once its image shows.
        auto imageShown = [&] {
            for (unsigned long id : sProbe->Stack()) {
                ProbeWindow w;
                if (std::find(before.begin(), before.end(), id) == before.end() &&
                    sProbe->Describe(id, &w) && w.viewable && w.overrideRedirect)
                    return true;
            }
            return false;
        };
        int step = 0;
        ASSERT_TRUE(WaitFor([&] {
            sProbe->MovePointer(x + (++step % 2), y);
            return WaitFor(imageShown, 100000);
        })) << "the drag never began";
        ASSERT_TRUE(WaitFor([&] {
            auto [tx, ty] = aim();
            int px = 0, py = 0;
            sProbe->PointerPosition(&px, &py);
            if (std::abs(px - tx) <= 3 && std::abs(py - ty) <= 3)
                return true;
            sProbe->MovePointer(tx, ty);
            return false;
        })) << Describe();
        sProbe->Button(1, false);
        EXPECT_TRUE(WaitFor([&] { return !imageShown(); })) << "the drag image stayed";
    }

    static inline X11Probe* sProbe = nullptr;
    static inline VelmoraRun* sRun = nullptr;
    // The pictures of the row as it started, left to right: icon i opens Target(i).
    static inline std::vector<std::string> sRow;
};

} // namespace

TEST_F(VelmoraOnX11, RowIsTuckedAtTheBottomCentre) {
    Tuck();
    DockWindows w = Windows();
    for (int i = 0; i < kIcons; i++) {
        EXPECT_EQ(w.icons[size_t(i)].x, kFirstLeft + 50 * i) << "icon " << i;
        EXPECT_EQ(w.icons[size_t(i)].height, 51) << "icon " << i;
    }
    float left = float(w.icons.front().x);
    float right = float(w.icons.back().x + w.icons.back().width);
    EXPECT_NEAR((left + right) / 2, sProbe->ScreenWidth() / 2.0f, 1.0f);
    // Three quarters of each icon show above the bottom edge.
    EXPECT_EQ(sProbe->ScreenHeight() - kTuckedTop, 38);

    // Everything the dock shows is its own to place and floats above the rest.
    for (const ProbeWindow& icon : w.icons) {
        EXPECT_EQ(sProbe->AtomsProperty(icon.id, "_NET_WM_WINDOW_TYPE"),
                  std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DOCK"});
        EXPECT_EQ(sProbe->Shape(icon.id, 0), sProbe->Shape(icon.id, 2))
            << "what is seen of an icon is what takes the pointer";
        EXPECT_GT(sProbe->Shape(icon.id, 0).size(), 10u) << "an icon is shaped to its disc";
    }
    EXPECT_TRUE(sProbe->Shape(w.bar.id, 2).empty()) << "the bar takes no clicks";
}

TEST_F(VelmoraOnX11, IconsGrowByTheirDistanceFromThePointer) {
    Tuck();
    DockWindows tucked = Windows();
    int centre = tucked.icons[2].x + 25;
    ASSERT_EQ(centre, 639);

    // At an icon's centre it is as big as it gets: 75, a window of 76 pixels. Its
    // neighbours, 50 away, get 50 + (1 - 50 / 150) * 0.5 * 50 = 66.7, 68 pixels.
    sProbe->MovePointer(centre, 790);
    EXPECT_TRUE(WaitFor([] {
        DockWindows w = Windows();
        return w.icons.size() == size_t(kIcons) && w.icons[2].width == 76 &&
               w.icons[2].y == kRaisedTop;
    })) << Describe();
    DockWindows raised = Windows();
    EXPECT_EQ(raised.icons[1].width, 68);
    EXPECT_EQ(raised.icons[3].width, 68);
    for (const ProbeWindow& icon : raised.icons)
        EXPECT_EQ(icon.y, kRaisedTop);

    // 75 pixels away: 50 + (1 - 75 / 150) * 0.5 * 50 = 62.5, which rounds half away from
    // zero to 63, a window of 64 pixels.
    Tuck();
    sProbe->MovePointer(centre + 75, 790);
    EXPECT_TRUE(WaitFor([] {
        DockWindows w = Windows();
        return w.icons.size() == size_t(kIcons) && w.icons[2].width == 64;
    })) << Describe();
}

TEST_F(VelmoraOnX11, LabelShowsNearTheBottomUnderTheHoveredIcon) {
    Tuck();
    sProbe->MovePointer(639, 790);
    ASSERT_TRUE(WaitFor([] { return Windows().icons[2].y == kRaisedTop; })) << Describe();
    ProbeWindow icon = Windows().icons[2];
    sProbe->MovePointer(CentreX(icon), icon.y + icon.height / 2);
    // The label follows the icon the pointer is on, centred on it, near the screen's bottom.
    EXPECT_TRUE(WaitFor([] {
        DockWindows w = Windows();
        return w.label.viewable && w.label.y == kLabelTop - 1 && w.label.width > 20 &&
               std::abs(CentreX(w.label) - CentreX(w.icons[2])) <= 6;
    })) << Describe();
    // The label is above the icons.
    DockWindows w = Windows();
    std::vector<unsigned long> stack = sProbe->Stack();
    EXPECT_GT(std::find(stack.begin(), stack.end(), w.label.id),
              std::find(stack.begin(), stack.end(), w.icons[2].id));
}

// The screen as 0xRRGGBB words, from a PNG file of the simulator's.
bool ReadScreenshot(const std::string& path, std::vector<uint32>* pixels, int* width, int* height) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32> words(size_t(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, words.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    for (uint32& word : words)
        word &= 0xffffff;
    *pixels = std::move(words);
    *width = int(image.width);
    *height = int(image.height);
    return true;
}

TEST_F(VelmoraOnX11, TheScreenIsTheSimulatorsPixelForPixel) {
    // The same row on the simulator (velmora-sim, from the same settings and pictures) and on
    // X11, on a black desktop both: tucked, then magnified under three pointer positions
    // with the label. The bottom of the screen, where the row, the label and the strip are,
    // must be the same pixels.
    // Last, the icon under the pointer is dragged a little and its image held over the row
    // (and let go over the icon itself, which changes nothing). Without a compositor X draws
    // a drag image opaque and cut where its alpha is under half, where the simulator blends
    // it: the image's own rectangle is the one difference, and is left out.
    struct Step {
        const char* name;
        int x, y;
        bool drag;
    };
    const Step steps[] = {{"tucked", 640, 100, false},
                          {"left", 560, 730, false},
                          {"right", 700, 730, false},
                          {"middle", 639, 730, false},
                          {"drag", 650, 724, true}};
    // The watcher's column at the right edge is a titled window the window manager frames, which
    // the simulator draws without a frame: it is left out.
    constexpr int kTop = 560, kWidth = 1180, kHeight = 240;
    fs::path sim = fs::path(sRun->Path("sim"));
    fs::create_directories(sim / "home/home/config/settings");
    fs::copy(sRun->Path("config/VELMora"), sim / "home/home/config/settings/VELMora",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::ofstream scenario(sim / "scenario.vsim");
    scenario << "screen 0 0 1279 799\nhome " << (sim / "home").string() << "\nstart\n"
             << "desktop 000000\n";
    for (const Step& step : steps) {
        if (step.drag)
            scenario << "buttons 1\npointer 640 730\nwait 300\npointer " << step.x << " " << step.y
                     << "\nwait 800\nshot " << (sim / step.name).string()
                     << ".png\nbuttons 0\nsettle\n";
        else
            scenario << "pointer " << step.x << " " << step.y << "\nsettle\nwait 300\nsettle\nshot "
                     << (sim / step.name).string() << ".png\n";
    }
    scenario << "quit\n";
    scenario.close();
    pid_t runner =
        Spawn({VELMORA_SIM}, {}, (sim / "sim.log").string(), (sim / "scenario.vsim").string());
    ASSERT_GT(runner, 0);
    int status = 0;
    ASSERT_TRUE(WaitExit(runner, &status, 60000000)) << "velmora-sim never ended";
    ASSERT_EQ(status, 0) << ReadFile((sim / "sim.log").string());

    sProbe->SetRootColor(0);
    for (const Step& step : steps) {
        // The drag image is the window that was not there before the press.
        ProbeWindow image;
        if (step.drag) {
            std::vector<unsigned long> before = sProbe->Stack();
            sProbe->Button(1, true);
            ASSERT_TRUE(WaitFor([&] {
                sProbe->MovePointer(640 + int(system_time() / 100000 % 2), 730);
                for (unsigned long id : sProbe->Stack())
                    if (std::find(before.begin(), before.end(), id) == before.end() &&
                        sProbe->Describe(id, &image) && image.viewable && image.overrideRedirect)
                        return true;
                return false;
            })) << "the drag never began";
        }
        sProbe->MovePointer(step.x, step.y);
        // At rest: the same pixels three times in a row.
        std::vector<uint32> shown, last;
        int same = 0;
        ASSERT_TRUE(WaitFor(
            [&] {
                shown = sProbe->ScreenArea(0, kTop, kWidth, kHeight);
                same = shown == last ? same + 1 : 0;
                last = shown;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return same >= 3;
            },
            15000000))
            << step.name << ": the row never came to rest";
        std::vector<uint32> expected;
        int width = 0, height = 0;
        ASSERT_TRUE(ReadScreenshot((sim / step.name).string() + ".png", &expected, &width, &height))
            << step.name;
        ASSERT_GE(width, kWidth);
        int differing = 0, firstX = -1, firstY = -1, left = kWidth, right = -1, bottom = -1;
        uint32 simPixel = 0, x11Pixel = 0;
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                uint32 a = expected[size_t((kTop + y) * width + x)];
                uint32 b = shown[size_t(y * kWidth + x)];
                if (a == b)
                    continue;
                if (step.drag) {
                    ProbeWindow at;
                    sProbe->Describe(image.id, &at);
                    if (x >= at.x && x < at.x + at.width && kTop + y >= at.y &&
                        kTop + y < at.y + at.height)
                        continue;
                }
                left = std::min(left, x);
                right = std::max(right, x);
                bottom = kTop + y;
                if (differing++ == 0) {
                    firstX = x;
                    firstY = kTop + y;
                    simPixel = a;
                    x11Pixel = b;
                }
            }
        EXPECT_EQ(differing, 0) << step.name << ": from " << left << "," << firstY << " to "
                                << right << "," << bottom << ", first at " << firstX << ","
                                << firstY << " simulator " << std::hex << simPixel << " X11 "
                                << x11Pixel;
        if (step.drag) {
            sProbe->Button(1, false);
            EXPECT_TRUE(WaitFor([&] {
                ProbeWindow gone;
                return !sProbe->Describe(image.id, &gone) || !gone.viewable;
            })) << "the drag image stayed";
        }
    }
    Tuck();
}

TEST_F(VelmoraOnX11, ClickOpensTheIconsTargetWithAStartupIdAnnouncedToTheDesktop) {
    StartupListener listener;
    ASSERT_TRUE(listener.Ok());
    Tuck();
    sProbe->MovePointer(639, 790);
    ASSERT_TRUE(WaitFor([] { return Windows().icons[2].y == kRaisedTop; })) << Describe();
    ProbeWindow icon = Windows().icons[2];
    sProbe->MovePointer(CentreX(icon), icon.y + icon.height / 2);
    std::string mark = sRun->Target(2) + ".opened";
    // A person's click holds the button for a moment, and the dock reads the button while
    // it is held.
    sProbe->Button(1, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    sProbe->Button(1, false);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(mark); }, 10000000)) << "the target never ran:\n"
                                                                     << sRun->Log();
    for (int i = 0; i < kIcons; i++)
        EXPECT_FALSE(i != 2 && fs::exists(sRun->Target(i) + ".opened")) << "icon " << i;

    // The program was given a startup id with the click's time, and the desktop heard of its
    // start under the same id.
    std::string given = ReadFile(mark);
    ASSERT_EQ(given.rfind("startup=", 0), 0u) << given;
    std::string id = given.substr(8, given.find('\n') - 8);
    size_t time = id.rfind("_TIME");
    ASSERT_NE(time, std::string::npos) << id;
    EXPECT_GT(std::stoul(id.substr(time + 5)), 0ul) << id;
    std::map<std::string, std::string> fields;
    EXPECT_TRUE(WaitFor([&] {
        for (const std::string& text : listener.Messages()) {
            std::string type;
            if (ParseStartupMessage(text, &type, &fields) && type == "new" && fields["ID"] == id)
                return true;
        }
        return false;
    })) << "no new: message for "
        << id;
    EXPECT_EQ(fields["BIN"], "open-2");
}

TEST_F(VelmoraOnX11, SettingsOnTheStripOpensThePreferences) {
    // A titled window is framed by the window manager, so it is found among its clients.
    auto preferences = [] {
        for (unsigned long id : sProbe->ManagedClients()) {
            ProbeWindow w;
            if (sProbe->Describe(id, &w) && w.title == "Preferences" && w.viewable)
                return id;
        }
        return 0ul;
    };
    ASSERT_EQ(preferences(), 0ul);
    // The strip sits at the bottom-left corner; "Settings" is its middle button.
    int bottom = sProbe->ScreenHeight() - 1;
    sProbe->MovePointer(33, bottom - 50);
    sProbe->Click(1);
    ASSERT_TRUE(WaitFor(preferences, 10000000)) << "no preferences window:\n"
                                                << Describe() << sRun->Log();
    sProbe->SendDelete(preferences());
    EXPECT_TRUE(WaitFor([&] { return preferences() == 0; })) << "it did not close";
}

TEST_F(VelmoraOnX11, RowTucksWhenThePointerLeaves) {
    Tuck();
    sProbe->MovePointer(639, 790);
    ASSERT_TRUE(WaitFor([] { return Windows().icons[2].width == 76; })) << Describe();
    sProbe->MovePointer(639, 300);
    EXPECT_TRUE(WaitFor([] { return RowIs(kTuckedTop, 51); })) << Describe();
    EXPECT_TRUE(WaitFor([] { return Windows().label.y < 0; })) << "the label is parked";
}

TEST_F(VelmoraOnX11, RowRisesWhileAnotherProgramHoldsThePointer) {
    Tuck();
    // Another program's drag (a file manager's): the button held and the pointer grabbed.
    sProbe->MovePointer(150, 150);
    ASSERT_TRUE(sProbe->GrabPointer());
    sProbe->Button(1, true);
    sProbe->MovePointer(639, 795);
    sProbe->MovePointer(640, 798);
    EXPECT_TRUE(WaitFor([] { return Windows().icons[2].y == kRaisedTop; })) << Describe();
    sProbe->UngrabPointer();
    sProbe->Button(1, false);
}

TEST_F(VelmoraOnX11, RowStaysAboveOtherWindowsAndOnEveryWorkspace) {
    Tuck();
    unsigned long other = sProbe->MakeWindow(400, 600, 500, 200, "a window over the row");
    sProbe->MapWindow(other);
    ASSERT_TRUE(WaitFor([&] { return sProbe->TopLevelOf(other) != other; }));
    unsigned long frame = sProbe->TopLevelOf(other);
    sProbe->ActivateWindow(other);
    sProbe->RaiseWindow(frame);
    auto rowAbove = [&] {
        std::vector<unsigned long> stack = sProbe->Stack();
        auto below = std::find(stack.begin(), stack.end(), frame);
        for (const ProbeWindow& icon : Windows().icons)
            if (std::find(stack.begin(), stack.end(), icon.id) < below)
                return false;
        return true;
    };
    EXPECT_TRUE(WaitFor(rowAbove));
    sProbe->DestroyWindow(other);

    sProbe->SwitchDesktop(1);
    ASSERT_TRUE(WaitFor([] { return sProbe->CurrentDesktop() == 1; }));
    // The dock lays its row out again for the new workspace (where it puts it is the dock's
    // business); what the display owes it is that the row is there, all of it.
    EXPECT_TRUE(WaitFor([] {
        DockWindows w = Windows();
        if (!w.complete)
            return false;
        for (int i = 0; i < kIcons; i++)
            if (w.icons[size_t(i)].x != kFirstLeft + 50 * i)
                return false;
        return true;
    })) << "the row must be on the new workspace too:\n"
        << Describe();
    sProbe->SwitchDesktop(0);
    ASSERT_TRUE(WaitFor([] { return sProbe->CurrentDesktop() == 0; }));
}

TEST_F(VelmoraOnX11, SecondLaunchLeavesAtOnce) {
    std::string log = sRun->Path("second.log");
    pid_t second = Spawn({VELMORA_PROGRAM}, sRun->Environment(), log);
    ASSERT_GT(second, 0);
    int status = 0;
    ASSERT_TRUE(WaitExit(second, &status, 10000000)) << "a second velmora kept running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_NE(ReadFile(log).find("already running"), std::string::npos) << ReadFile(log);
    EXPECT_TRUE(sRun->Running()) << "the first one must be left alone";
}

namespace {

// The pictures of the row, left to right: what tells the icons apart.
std::vector<std::string> RowTitles(const DockWindows& w) {
    std::vector<std::string> titles;
    for (const ProbeWindow& icon : w.icons)
        titles.push_back(icon.title);
    return titles;
}

} // namespace

TEST_F(VelmoraOnX11, DraggingAnIconOntoAnotherSwapsThem) {
    auto dragOnto = [](size_t from, size_t to) {
        DragIcon(from, [to] {
            ProbeWindow target = Windows().icons[to];
            return std::make_pair(CentreX(target), target.y + target.height / 2);
        });
    };

    std::vector<std::string> row = RowTitles(Windows());
    std::vector<std::string> swapped = row;
    std::swap(swapped[0], swapped[2]);
    dragOnto(0, 2);
    EXPECT_TRUE(WaitFor([&] {
        Tuck();
        return RowTitles(Windows()) == swapped;
    })) << Describe();
    // And back, so the row is as the other tests expect it.
    dragOnto(2, 0);
    EXPECT_TRUE(WaitFor([&] { return RowTitles(Windows()) == row; })) << Describe();
}

TEST_F(VelmoraOnX11, PicturesDroppedFromAnotherProgramAreOfferedOneAfterAnother) {
    Tuck();
    std::vector<std::string> pictures = {sRun->Path("home/dropped one.png"),
                                         sRun->Path("home/dropped-two.png")};
    std::string list;
    for (const std::string& picture : pictures) {
        ASSERT_TRUE(WriteDiscPngTo(picture, 64, 0xff808000));
        list += FileUri(picture) + "\r\n";
    }
    ProbeWindow icon = Windows().icons[2];
    ASSERT_EQ(XdndVersionOf(icon.id), 5);
    XdndOutcome outcome =
        XdndDrop(icon.id, CentreX(icon), icon.y + icon.height / 2, {"text/uri-list"}, list);
    ASSERT_TRUE(outcome.accepted && outcome.finished && outcome.finishedAccepted)
        << "status " << outcome.status << " asked " << outcome.askedType;

    // The drop dialogue asks about each picture in turn, as an alert titled "Dropped Picture" of
    // the dock's; Return picks its default button, the last, "Cancel", which goes on to the next.
    auto alert = [] {
        for (unsigned long id : sProbe->ManagedClients()) {
            ProbeWindow w;
            if (sProbe->Describe(id, &w) && w.title == "Dropped Picture" && w.viewable)
                return id;
        }
        return 0ul;
    };
    int seen = 0;
    unsigned long last = 0;
    for (size_t i = 0; i < pictures.size(); i++) {
        unsigned long shown = 0;
        ASSERT_TRUE(WaitFor(
            [&] {
                shown = alert();
                return shown != 0 && shown != last;
            },
            10000000))
            << "alert " << i << " never showed:\n"
            << sRun->Log();
        seen++;
        last = shown;
        ASSERT_TRUE(WaitFor([&] {
            sProbe->ActivateWindow(shown);
            sProbe->Key("Return");
            return WaitFor([&] { return alert() != shown; }, 500000);
        })) << "alert "
            << i << " did not close";
    }
    EXPECT_EQ(seen, 2);
    EXPECT_FALSE(WaitFor([&] { return alert() != 0; }, 500000)) << "a third alert showed";
    EXPECT_TRUE(sRun->Running());
}

TEST_F(VelmoraOnX11, AnIconDraggedOutOffersItsTargetToAnotherProgram) {
    XdndTarget other(100, 300, 300, 200);
    ASSERT_TRUE(WaitFor([&] {
        ProbeWindow w;
        return sProbe->Describe(other.Window(), &w) && w.viewable;
    }));
    // The icon is known by its picture, whatever place earlier tests left it in.
    auto first = std::find(sRow.begin(), sRow.end(), Windows().icons[1].title);
    ASSERT_NE(first, sRow.end());
    std::string target = sRun->Target(int(first - sRow.begin()));
    DragIcon(1, [] { return std::make_pair(250, 400); });
    XdndTarget::Seen seen;
    ASSERT_TRUE(WaitFor([&] {
        seen = other.Get();
        return !seen.data.empty();
    })) << "entered "
        << seen.entered << " positions " << seen.positions << " dropped " << seen.dropped;
    EXPECT_EQ(seen.types, std::vector<std::string>{"text/uri-list"});
    EXPECT_EQ(seen.action, "XdndActionLink");
    EXPECT_EQ(seen.data, FileUri(target) + "\r\n");
    // The row is as it was: nothing of ours took the drop.
    Tuck();
    EXPECT_TRUE(Windows().complete);
}

// Last of the suite: it adds an icon to the row the others count on.
TEST_F(VelmoraOnX11, AddOnTheStripChoosesAPictureInThePanelAndAddsAnIcon) {
    ASSERT_TRUE(WriteDiscPngTo(sRun->Path("home/new.png"), 64, 0xff20c0c0));
    auto openPanel = [] {
        for (unsigned long id : sProbe->ManagedClients()) {
            ProbeWindow w;
            if (sProbe->Describe(id, &w) && w.title == "Open" && w.viewable)
                return id;
        }
        return 0ul;
    };
    int bottom = sProbe->ScreenHeight() - 1;
    // "Add" is the strip's top button.
    sProbe->MovePointer(33, bottom - 80);
    sProbe->Click(1);
    ASSERT_TRUE(WaitFor(openPanel, 10000000)) << "no file panel:\n" << Describe() << sRun->Log();
    // The panel lists the home folder right of its places, from 36 down: ".." first,
    // selected, then the one picture there.
    // The selection shows once the list is there, wherever the window manager put the panel.
    int x = 0, y = 0;
    auto listed = [&] {
        sProbe->RootPosition(openPanel(), &x, &y);
        return sProbe->ScreenPixel(x + 200, y + 36 + 9) == 0xbed2f0;
    };
    ASSERT_TRUE(WaitFor(listed)) << "the panel never showed its list";
    // A click selects the picture's row (and gives the panel the keyboard); Return opens it.
    sProbe->MovePointer(x + 140, y + 36 + 18 + 9);
    ASSERT_TRUE(WaitFor([&] {
        sProbe->Click(1);
        return WaitFor([&] { return sProbe->ScreenPixel(x + 200, y + 36 + 18 + 9) == 0xbed2f0; },
                       500000);
    })) << "the picture's row was never selected";
    sProbe->Key("Return");
    EXPECT_TRUE(WaitFor([] { return int(Windows().icons.size()) == kIcons + 1; }, 10000000))
        << "no new icon:\n"
        << Describe() << sRun->Log();
    EXPECT_TRUE(WaitFor([&] { return openPanel() == 0; })) << "the panel stayed open";
}

// However the session ends (SIGTERM or SIGHUP at a logout, the X server going away), what the
// user made is written: the settings file is written anew, with every icon in it.
TEST(VelmoraEndings, EveryEndingWritesTheSettings) {
    const struct {
        const char* ending;
        bool serverGoes;
        int signal;
        int status;
    } endings[] = {
        {"SIGTERM", false, SIGTERM, 0},
        {"SIGHUP", false, SIGHUP, 0},
        {"the X server going away", true, 0, 1},
    };
    for (const auto& e : endings) {
        PrivateXvfb server;
        ASSERT_TRUE(server.Start()) << "cannot start Xvfb";
        VelmoraRun run;
        std::string why;
        ASSERT_TRUE(run.Start(&why, server.Name())) << why;
        // Started once every icon of the row is on the screen. The probe lets go of the
        // server before it may be ended.
        bool up;
        {
            X11Probe probe(server.Name().c_str());
            ASSERT_TRUE(probe.Ok());
            up = WaitFor(
                [&] {
                    int shown = 0;
                    for (const ProbeWindow& w : probe.WindowsOf("velmora"))
                        shown += w.viewable && w.title.find(kPictureFolder) == 0;
                    return shown == kIcons;
                },
                20000000);
        }
        ASSERT_TRUE(up) << e.ending << ": velmora never started:\n" << run.Log();
        std::string settings = run.Path("config/VELMora/sysinit");
        fs::file_time_type old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
        fs::last_write_time(settings, old);

        if (e.serverGoes)
            server.Stop();
        else
            kill(run.Pid(), e.signal);
        int status = 0;
        ASSERT_TRUE(WaitExit(run.Pid(), &status, 15000000)) << e.ending << ": it kept running";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == e.status)
            << e.ending << ": status " << status << "\n"
            << run.Log();
        EXPECT_GT(fs::last_write_time(settings), old) << e.ending << ": not written";
        std::ifstream in(settings, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        BMessage saved;
        ASSERT_EQ(saved.Unflatten(bytes.data(), ssize_t(bytes.size())), B_OK) << e.ending;
        EXPECT_EQ(saved.GetInt32("icon_number", 0), kIcons) << e.ending;
        run.Remove();
    }
}

// Two monitors side by side, the right one primary (as `xrandr --setmonitor` declares them):
// the row sits on the primary one, and only the bottom of that one raises it.
TEST(VelmoraOnTwoMonitors, OnlyTheMainScreensBottomRaisesTheRow) {
    PrivateXvfb server;
    ASSERT_TRUE(server.Start()) << "cannot start Xvfb";
    X11Probe probe(server.Name().c_str());
    ASSERT_TRUE(probe.Ok());
    probe.SetMonitor("velmora-left", 0, 0, 640, 800, false);
    probe.SetMonitor("velmora-right", 640, 0, 640, 800, true);
    VelmoraRun run;
    std::string why;
    ASSERT_TRUE(run.Start(&why, server.Name())) << why;
    auto icons = [&] {
        std::vector<ProbeWindow> found;
        for (const ProbeWindow& w : probe.WindowsOf("velmora"))
            if (w.viewable && w.title.find(kPictureFolder) == 0)
                found.push_back(w);
        return found;
    };
    auto rowAt = [&](int top) {
        std::vector<ProbeWindow> row = icons();
        if (int(row.size()) != kIcons)
            return false;
        for (const ProbeWindow& icon : row)
            if (icon.y != top || icon.x < 640)
                return false;
        return true;
    };
    ASSERT_TRUE(WaitFor([&] { return rowAt(kTuckedTop); }, 20000000))
        << "the row is not tucked on the primary monitor:\n"
        << run.Log();

    // The bottom of the primary monitor raises it; the bottom of the left one is not the
    // row's: going there from the raised row tucks it.
    probe.MovePointer(960, 795);
    probe.MovePointer(961, 798);
    EXPECT_TRUE(WaitFor([&] {
        for (const ProbeWindow& icon : icons())
            if (icon.y < kTuckedTop)
                return true;
        return false;
    }));
    probe.MovePointer(320, 798);
    EXPECT_TRUE(WaitFor([&] { return rowAt(kTuckedTop); }))
        << "the left monitor's bottom kept the row up";
    EXPECT_TRUE(run.Stop(&why)) << why;
    run.Remove();
}

// An icon whose target is another program's desktop entry: a click starts the program, a dot
// shows under the icon while it runs (the tucked row shows it), a second click brings its
// window to the front instead of starting another copy, and the dot goes when it ends.
TEST(VelmoraWithOtherPrograms, TheDotFollowsTheProgramAndAClickBringsItBack) {
    PrivateXvfb server;
    ASSERT_TRUE(server.Start()) << "cannot start Xvfb";
    X11Probe probe(server.Name().c_str());
    ASSERT_TRUE(probe.Ok());
    DesktopProgram wm;
    ASSERT_TRUE(wm.Start(server.Name(), {"openbox"}));
    ASSERT_TRUE(WaitFor([&] { return probe.CurrentDesktop() == 0; }, 10000000));
    VelmoraRun run;
    run.firstTarget = [](const VelmoraRun& r) {
        std::string entry = r.Path("targets/dotted.desktop");
        std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Dotted\nExec="
                             << SAMPLE_CLIENT << " --class Velmora-Dotted DottedOne\n"
                             << "StartupWMClass=Velmora-Dotted\n";
        return entry;
    };
    std::string why;
    ASSERT_TRUE(run.Start(&why, server.Name())) << why;
    auto first = [&] {
        std::vector<ProbeWindow> row;
        for (const ProbeWindow& w : probe.WindowsOf("velmora"))
            if (w.viewable && w.title.find(kPictureFolder) == 0)
                row.push_back(w);
        std::sort(row.begin(), row.end(),
                  [](const ProbeWindow& a, const ProbeWindow& b) { return a.x < b.x; });
        return int(row.size()) == kIcons ? row.front() : ProbeWindow();
    };
    auto tucked = [&] { return first().id && first().y == kTuckedTop; };
    ASSERT_TRUE(WaitFor(tucked, 20000000)) << run.Log();
    // A 51-pixel icon's dot is 5 pixels across, its middle 25 pixels in and 34 down, over the
    // icon's disc (so the shape is the disc's, with or without it).
    auto dotShows = [&] {
        ProbeWindow icon = first();
        uint32 pixel = probe.ScreenPixel(icon.x + 25, icon.y + 34);
        return icon.id && (pixel >> 16 & 0xff) > 200 && (pixel >> 8 & 0xff) > 200 &&
               (pixel & 0xff) > 200;
    };
    EXPECT_FALSE(dotShows());
    size_t shapeWithout = probe.Shape(first().id, 0).size();
    auto samples = [&] {
        std::vector<unsigned long> found;
        for (unsigned long id : probe.ManagedClients()) {
            ProbeWindow w;
            if (probe.Describe(id, &w) && w.title == "DottedOne")
                found.push_back(id);
        }
        return found;
    };
    auto click = [&] {
        probe.MovePointer(kFirstLeft + 25, 790);
        ASSERT_TRUE(WaitFor([&] { return first().y == kRaisedTop; }));
        ProbeWindow icon = first();
        probe.MovePointer(icon.x + icon.width / 2, icon.y + icon.height / 2);
        // A person's click holds the button for a moment, and the dock reads the button
        // while it is held.
        probe.Button(1, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        probe.Button(1, false);
        probe.MovePointer(640, 100);
    };

    click();
    ASSERT_TRUE(WaitFor([&] { return samples().size() == 1; }, 10000000))
        << "the program never started:\n"
        << run.Log();
    unsigned long sample = samples().front();
    ASSERT_TRUE(WaitFor(tucked));
    EXPECT_TRUE(WaitFor(dotShows)) << "no dot under the icon";

    unsigned long cover = probe.MakeWindow(100, 100, 400, 300, "Cover");
    probe.MapWindow(cover);
    ASSERT_TRUE(WaitFor([&] { return probe.TopLevelOf(cover) != cover; }));
    probe.ActivateWindow(cover);
    ASSERT_TRUE(WaitFor([&] { return probe.ActiveWindow() == cover; }));
    ASSERT_TRUE(WaitFor(tucked));
    click();
    EXPECT_TRUE(WaitFor([&] { return probe.ActiveWindow() == sample; }))
        << "the running program did not come to the front";
    EXPECT_EQ(samples().size(), 1u) << "a second copy was started";

    long pid = probe.CardinalProperty(sample, "_NET_WM_PID");
    ASSERT_GT(pid, 0);
    kill(pid_t(pid), SIGTERM);
    ASSERT_TRUE(WaitFor(tucked));
    EXPECT_TRUE(WaitFor([&] { return !dotShows(); })) << "the dot stayed";
    EXPECT_TRUE(WaitFor([&] { return probe.Shape(first().id, 0).size() == shapeWithout; }));
    probe.DestroyWindow(cover);
    EXPECT_TRUE(run.Stop(&why)) << why;
    run.Remove();
}

TEST(VelmoraWithoutX11, SaysWhyItCannotRun) {
    std::string pattern = (fs::temp_directory_path() / "velmora-nodisplay-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    std::string log = pattern + "/log";
    for (const char* display : {"DISPLAY=", "DISPLAY=:4242"}) {
        pid_t pid = Spawn({VELMORA_PROGRAM}, {display, "HOME=" + pattern}, log);
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_TRUE(WaitExit(pid, &status, 10000000)) << display;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << display;
    }
    std::string said = ReadFile(log);
    EXPECT_NE(said.find("DISPLAY is not set"), std::string::npos) << said;
    EXPECT_NE(said.find("Cannot open the X display \":4242\""), std::string::npos) << said;
    fs::remove_all(pattern);
}

namespace {

// Whether two 0xRRGGBB colours are the same but for scaling's rounding.
bool Near(uint32 a, uint32 b) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 8)
            return false;
    return true;
}

} // namespace

// The window watcher of the real program with two sample clients started before it: the
// column at the right edge gets a tile for each of their windows, which it minimized as it
// started; the tiles' clicks and menu act on the windows.
class WatcherOnX11 : public ::testing::Test {
protected:
    static constexpr uint32 kFirstColour = 0xc04080;
    static constexpr uint32 kSecondColour = 0x40a0c0;

    static void SetUpTestSuite() {
        sProbe = new X11Probe;
        ASSERT_TRUE(sProbe->Ok()) << "no X display: the X11 tests run under scripts/with-x11";
        sProbe->MovePointer(640, 400);
        sFirst = new SampleRun;
        sSecond = new SampleRun;
        ASSERT_TRUE(sFirst->Start({"--colour", "c04080", "Watched one"}));
        // Side by side: each capture shows its own window alone.
        ASSERT_TRUE(sSecond->Start(
            {"--class", "Second", "--colour", "40a0c0", "--left", "400", "Watched two"}));
        ASSERT_TRUE(WaitFor([] { return Viewable("Watched one") && Viewable("Watched two"); }))
            << "the samples never showed";
        sRun = new VelmoraRun;
        std::string why;
        ASSERT_TRUE(sRun->Start(&why)) << why;
    }

    static void TearDownTestSuite() {
        std::string why;
        bool stopped = sRun ? sRun->Stop(&why) : true;
        if (sRun)
            sRun->Remove();
        delete sRun;
        delete sFirst;
        delete sSecond;
        delete sProbe;
        sRun = nullptr;
        sFirst = sSecond = nullptr;
        sProbe = nullptr;
        EXPECT_TRUE(stopped) << why;
    }

    void SetUp() override {
        ASSERT_TRUE(sRun && sRun->Running()) << "velmora is not running:\n"
                                             << (sRun ? sRun->Log() : "");
    }

    static unsigned long Titled(const std::string& title) {
        for (unsigned long id : sProbe->ManagedClients()) {
            ProbeWindow w;
            if (sProbe->Describe(id, &w) && w.title == title)
                return id;
        }
        return 0;
    }

    static bool Viewable(const std::string& title) {
        ProbeWindow w;
        unsigned long id = Titled(title);
        return id && sProbe->Describe(id, &w) && w.viewable;
    }

    static bool Iconic(const std::string& title) {
        unsigned long id = Titled(title);
        return id && sProbe->WmState(id) == 3;
    }

    // Where the watcher's content is on the screen, once it shows.
    static bool Watcher(int* x, int* y, ProbeWindow* w) {
        unsigned long id = Titled("Watcher");
        if (!id || !sProbe->Describe(id, w) || !w->viewable)
            return false;
        sProbe->RootPosition(id, x, y);
        return true;
    }

    // The watcher starts with its tiles tucked to the left but the first; the pointer on the
    // first lays them out in a column from (10, 10). The pointer moves a little each time, as
    // a tile made after it stopped learns of it only from a move. False while they are not.
    static bool Spread(int* x, int* y, ProbeWindow* w) {
        if (!Watcher(x, y, w))
            return false;
        static int wiggle = 0;
        sProbe->MovePointer(*x + 30 + (++wiggle % 2), *y + 20);
        uint32 background = sProbe->ScreenPixel(*x + 45, *y + 5);
        return WaitFor(
            [&] {
                return sProbe->ScreenPixel(*x + 5, *y + 30) == background &&
                       sProbe->ScreenPixel(*x + 40, *y + 30) != background;
            },
            200000);
    }

    // The middle of the tile showing that colour, found down the column; false when none
    // shows it.
    static bool TileOf(uint32 colour, int* tileX, int* tileY) {
        int x = 0, y = 0;
        ProbeWindow w;
        if (!Spread(&x, &y, &w))
            return false;
        std::vector<int> rows;
        for (int row = 10; row < w.height; row++)
            if (Near(sProbe->ScreenPixel(x + 45, y + row), colour))
                rows.push_back(row);
        if (rows.size() < 3)
            return false;
        *tileX = x + 45;
        *tileY = y + rows[rows.size() / 2];
        return true;
    }

    // The colours down the column and where each run of them begins, for a failure.
    static std::string Column() {
        int x = 0, y = 0;
        ProbeWindow w;
        if (!Watcher(&x, &y, &w))
            return "no watcher";
        std::string text;
        uint32 last = 0xffffffff;
        for (int row = 0; row < w.height; row++) {
            uint32 pixel = sProbe->ScreenPixel(x + 45, y + row);
            if (pixel != last) {
                char line[32];
                snprintf(line, sizeof line, "%d: %06x\n", row, pixel);
                text += line;
            }
            last = pixel;
        }
        return text;
    }

    static inline X11Probe* sProbe = nullptr;
    static inline VelmoraRun* sRun = nullptr;
    static inline SampleRun* sFirst = nullptr;
    static inline SampleRun* sSecond = nullptr;
};

TEST_F(WatcherOnX11, TilesShowTheWindowsItMinimizedAtStartUp) {
    EXPECT_TRUE(WaitFor([] { return Iconic("Watched one") && Iconic("Watched two"); }, 20000000))
        << "the listed windows were not minimized:\n"
        << sRun->Log();
    int x = 0, y = 0;
    ProbeWindow w;
    ASSERT_TRUE(WaitFor([&] { return Watcher(&x, &y, &w); }, 10000000)) << sRun->Log();
    // A column 90 pixels wide (91 with its inclusive edges) against the screen's right edge.
    EXPECT_EQ(w.width, 91);
    EXPECT_EQ(x + w.width, sProbe->ScreenWidth());
    int tileX, tileY;
    EXPECT_TRUE(WaitFor([&] { return TileOf(kFirstColour, &tileX, &tileY); })) << Column();
    EXPECT_TRUE(WaitFor([&] { return TileOf(kSecondColour, &tileX, &tileY); })) << Column();
    // The first tile's corner is 10 pixels into the window either way.
    ASSERT_TRUE(WaitFor([&] { return Spread(&x, &y, &w); }));
    uint32 background = sProbe->ScreenPixel(x + 45, y + 5);
    EXPECT_EQ(sProbe->ScreenPixel(x + 45, y + 9), background);
    EXPECT_NE(sProbe->ScreenPixel(x + 45, y + 10), background);
    EXPECT_EQ(sProbe->ScreenPixel(x + 9, y + 25), background);
    EXPECT_NE(sProbe->ScreenPixel(x + 10, y + 25), background);
}

TEST_F(WatcherOnX11, AClickOnATileRestoresItsWindow) {
    ASSERT_TRUE(WaitFor([] { return Iconic("Watched one"); }, 20000000));
    int tileX = 0, tileY = 0;
    ASSERT_TRUE(WaitFor([&] { return TileOf(kFirstColour, &tileX, &tileY); }));
    sProbe->MovePointer(tileX, tileY);
    // A person's click holds the button for a moment; the tile reads it while it is held.
    sProbe->Button(1, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    sProbe->Button(1, false);
    EXPECT_TRUE(WaitFor([] { return !Iconic("Watched one") && Viewable("Watched one"); }, 10000000))
        << sRun->Log();
    EXPECT_TRUE(Iconic("Watched two"));
}

TEST_F(WatcherOnX11, CloseAllThisTeamClosesTheSample) {
    int tileX = 0, tileY = 0;
    ASSERT_TRUE(WaitFor([&] { return TileOf(kSecondColour, &tileX, &tileY); }));
    sProbe->MovePointer(tileX, tileY);
    auto menu = [] {
        for (const ProbeWindow& w : sProbe->WindowsOf("velmora"))
            if (w.viewable && w.title == "Team")
                return w;
        return ProbeWindow();
    };
    ASSERT_TRUE(WaitFor([&] {
        sProbe->Button(3, true);
        bool open = WaitFor([&] { return menu().id != 0; }, 300000);
        sProbe->Button(3, false);
        return open;
    })) << "the tile's menu never opened";
    // "Close All This Team" is the sixth row: five rows of 20 pixels and a separator of 8
    // below the menu's top margin of 3.
    ProbeWindow open = menu();
    sProbe->MovePointer(open.x + open.border + 30, open.y + open.border + 3 + 4 * 20 + 8 + 10);
    sProbe->Click(1);
    EXPECT_TRUE(sSecond->Exited(10000000)) << "the second sample did not end:\n" << sRun->Log();
    EXPECT_TRUE(WaitFor([] { return Titled("Watched one") != 0; })) << "the first one stays";
}
