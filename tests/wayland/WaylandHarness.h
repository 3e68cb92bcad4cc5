// What the Wayland tests drive a headless sway with (run-wayland-tests starts it): programs
// started and stopped for a test, a client connection that waits on conditions with
// deadlines, a virtual pointer, a list of the desktop's windows and screenshots. The tests
// run as the harness's user with its environment (WAYLAND_DISPLAY, SWAYSOCK, a private HOME
// and XDG_RUNTIME_DIR), so what they start runs there too.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

#include <gtest/gtest.h>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_output;
struct wl_compositor;
struct wl_surface;
struct wl_interface;
struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_v1;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

using Milliseconds = std::chrono::milliseconds;

// The output sway shows, as the harness's configuration sets it.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

// A program started for a test from an argument vector (never through a shell), in a process
// group of its own so that what it starts in turn ends with it. Its output goes to a log file.
class Program {
public:
    Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() { Stop(); }

    // False, with the reason in Error(), when it cannot be started. It gets the test's
    // environment with the settings ("NAME=value") of environment added or replaced.
    bool Start(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {});
    bool Running();
    // Whether it ended within the timeout; its exit status is then ExitStatus().
    bool WaitExit(Milliseconds timeout);
    int ExitStatus() const { return fStatus; }
    // Asks it (and its group) to end, then ends it when it does not within a few seconds.
    void Stop();
    pid_t Pid() const { return fPid; }
    std::string Log() const;
    const std::string& Error() const { return fError; }

private:
    pid_t fPid = -1;
    // Its process group, which outlives it while something it started runs on.
    pid_t fGroup = -1;
    int fStatus = -1;
    std::string fLogPath;
    std::string fError;
};

// Checks the condition every few milliseconds until it holds or the timeout passes; for
// what no Wayland event of the test's own announces (a screenshot, another process).
bool WaitUntil(const std::function<bool()>& condition, Milliseconds timeout = Milliseconds(5000));

// Runs a sway command (swaymsg's words, e.g. {"output", "HEADLESS-1", "scale", "2"}) on the
// harness's sway; true when sway says it succeeded. Its answer goes to output.
bool SwayCommand(const std::vector<std::string>& words, std::string* output = nullptr);

// Runs a program to its end (at most timeout); true when it exited with status 0.
bool RunToEnd(const std::vector<std::string>& arguments, Milliseconds timeout,
              std::string* output = nullptr);

// A connection of the test's own to the compositor, with the globals it advertises.
class WaylandClient {
public:
    WaylandClient();
    WaylandClient(const WaylandClient&) = delete;
    WaylandClient& operator=(const WaylandClient&) = delete;
    virtual ~WaylandClient();

    bool Connected() const { return fDisplay != nullptr; }
    wl_display* Display() const { return fDisplay; }
    // The version the compositor advertises of the interface, 0 when it has none.
    uint32_t Advertised(const std::string& interface) const;
    // Binds the first global of the interface at the lower of version and the advertised
    // one; null when there is none.
    void* Bind(const wl_interface* interface, uint32_t version);
    // Every global of the interface.
    std::vector<void*> BindAll(const wl_interface* interface, uint32_t version);
    // Dispatches events until done() holds or the timeout passes; false then, or when the
    // connection failed (ConnectionError() says how). done() is checked after each batch of
    // events, so it should depend on what they bring (WaitUntil is for anything else).
    bool DispatchUntil(const std::function<bool()>& done,
                       Milliseconds timeout = Milliseconds(5000));
    // Sends what is queued and waits until the compositor has handled it.
    bool Roundtrip();
    // Empty while the connection is sound; else the error, with a protocol error's interface
    // and code.
    std::string ConnectionError() const;

protected:
    wl_display* fDisplay = nullptr;

private:
    struct Global {
        uint32_t name;
        std::string interface;
        uint32_t version;
    };
    static void HandleGlobal(void* data, wl_registry* registry, uint32_t name,
                             const char* interface, uint32_t version);
    static void HandleGlobalRemove(void* data, wl_registry* registry, uint32_t name);

    wl_registry* fRegistry = nullptr;
    std::vector<Global> fGlobals;
};

// The seat's pointer, played by a zwlr_virtual_pointer_v1 on sway's output. The seat has a
// pointer only while one exists, so a test keeps this for as long as it needs one. Each call
// returns once the compositor has handled it.
class VirtualPointer : public WaylandClient {
public:
    VirtualPointer();
    ~VirtualPointer() override;
    bool Ready() const { return fPointer != nullptr; }

    bool MoveTo(int x, int y);
    // Relative motion, as a mouse makes it.
    bool MoveBy(double dx, double dy);
    // Linux input codes (BTN_LEFT...).
    bool Press(uint32_t button);
    bool Release(uint32_t button);
    bool Click(uint32_t button);
    // Wheel steps, positive down (as a wheel turned toward the person).
    bool Wheel(int steps);
    // A smooth scroll of a touchpad's fingers, positive down, ended with an axis stop.
    bool Scroll(double distance);

private:
    uint32_t Now() const;

    wl_output* fOutput = nullptr;
    zwlr_virtual_pointer_v1* fPointer = nullptr;
};

// The seat's keyboard, played by a zwp_virtual_keyboard_v1 with the US layout's keymap (from
// xkbcommon). As with the pointer, the seat has a keyboard only while one exists. Keys are
// Linux input codes (KEY_A...); each call returns once the compositor has handled it.
class VirtualKeyboard : public WaylandClient {
public:
    VirtualKeyboard();
    ~VirtualKeyboard() override;
    bool Ready() const { return fKeyboard != nullptr; }

    bool Press(uint32_t key);
    bool Release(uint32_t key);
    // Pressed and released.
    bool Type(uint32_t key);
    // The modifier state as xkbcommon's masks of the keymap (shift 1, control 4...), which a
    // real keyboard's compositor would work out from the modifier keys.
    bool Modifiers(uint32_t depressed, uint32_t latched = 0, uint32_t locked = 0,
                   uint32_t group = 0);

private:
    wl_seat* fSeat = nullptr;
    zwp_virtual_keyboard_v1* fKeyboard = nullptr;
};

// One window of the desktop as the foreign toplevel list tells it.
struct Toplevel {
    std::string title;
    std::string appId;
    // zwlr_foreign_toplevel_handle_v1 states (maximized 0, minimized 1, activated 2,
    // fullscreen 3).
    std::set<uint32_t> states;
    // How many outputs it is on, as far as output_enter and output_leave tell (sway 1.7
    // sends neither, so there it stays 0).
    int outputs = 0;
    bool Activated() const { return states.count(2) > 0; }
    bool Fullscreen() const { return states.count(3) > 0; }
};

// The desktop's windows, from zwlr_foreign_toplevel_manager_v1, and requests on them by
// title.
class ToplevelList : public WaylandClient {
public:
    ToplevelList();
    ~ToplevelList() override;
    bool Ready() const { return fManager != nullptr; }

    // The windows as the compositor last said (after its done events), in the order they
    // appeared. Dispatch (DispatchUntil, WaitFor) to hear of changes.
    std::vector<Toplevel> Windows() const;
    // Waits until the list satisfies the predicate.
    bool WaitFor(const std::function<bool(const std::vector<Toplevel>&)>& predicate,
                 Milliseconds timeout = Milliseconds(5000));
    // False when no window has the title.
    bool Activate(const std::string& title);
    bool Close(const std::string& title);
    bool Minimize(const std::string& title, bool minimized = true);
    bool Maximize(const std::string& title, bool maximized);
    bool SetFullscreen(const std::string& title, bool fullscreen);
    // Tells the compositor where the window is shown on a surface of this client's (as a
    // dock does for its icons, for minimize animations).
    bool SetRectangle(const std::string& title, int x, int y, int width, int height);

    struct Entry;

private:
    Entry* Find(const std::string& title) const;

    wl_seat* fSeat = nullptr;
    std::vector<wl_output*> fOutputs;
    wl_compositor* fCompositor = nullptr;
    wl_surface* fSurface = nullptr;
    zwlr_foreign_toplevel_manager_v1* fManager = nullptr;
    std::vector<std::unique_ptr<Entry>> fEntries;
};

// Pixels of a rectangle of the screen, 0xAARRGGBB, row by row.
struct ScreenPixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
    uint32_t At(int x, int y) const { return argb[size_t(y) * size_t(width) + size_t(x)]; }
};

// A screenshot of the rectangle (in the layout's coordinates) taken by grim, read back from
// its PNG. Empty (width 0) when grim failed; error says why.
ScreenPixels Screenshot(int x, int y, int width, int height, std::string* error = nullptr);

// Whether two 0xRRGGBB colours differ by at most tolerance in each channel.
bool SameColour(uint32_t a, uint32_t b, int tolerance = 2);

// A test on the harness's sway: starts programs for the test and stops them at its end, then
// waits until their windows are gone so the next test starts on an empty desktop.
class WaylandTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program for this test; null (and the test fails) when it cannot start.
    Program* Start(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment = {});
    // A foot terminal titled title with a plain background of colour (0xRRGGBB), running a
    // command that waits so it stays open.
    Program* StartFoot(const std::string& title, uint32_t colour);

private:
    bool fOnSway = false;
    std::vector<std::unique_ptr<Program>> fPrograms;
};
