/*
 * Runs programs in process groups of their own with their output in log files, and talks to the
 * compositor as small Wayland clients that send input or watch and steer other programs' windows.
 * WaylandClient collects the advertised globals while it is constructed, and the classes built on
 * it bind what they need from that list. Their requests end in a round trip, so a true result
 * means that the compositor has handled them. Window events gather in an entry until the
 * compositor marks them complete, and only then do readers see them. The test fixture stops its
 * programs first and then waits for an empty desktop.
 */
#include "WaylandHarness.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <png.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <linux/input-event-codes.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string TemporaryFolder() {
    // An empty TMPDIR counts as unset; taken literally it would put the files in the root folder.
    const char* folder = getenv("TMPDIR");
    return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

// A fresh file name in the temporary folder (the file is made, empty, so no other run takes
// the name).
std::string FreshFile(const std::string& stem, const std::string& suffix) {
    // With stem "foot" and suffix ".log" this is "/tmp/foot-XXXXXX.log"; mkstemps fills in the six
    // X's that stand just before the four characters of the suffix.
    std::string pattern = TemporaryFolder() + "/" + stem + "-XXXXXX" + suffix;
    // mkstemps writes the name in place, so it needs a writable buffer with its own terminator.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemps(name.data(), int(suffix.size()));
    // The empty name is the failure sign, and callers take the reason from errno.
    if (fd < 0)
        return "";
    close(fd);
    return name.data();
}

} // namespace

// Program

bool Program::Start(const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment) {
    // A Program holds one process group at a time, so an earlier one is ended before its ids and
    // log path are overwritten.
    Stop();
    fError.clear();
    fStatus = -1;
    if (arguments.empty()) {
        fError = "no program named";
        return false;
    }
    // Only the last path component goes into the log's name: "/usr/bin/foot" gives "foot". A slash
    // left in the stem would point into another folder.
    size_t slash = arguments[0].find_last_of('/');
    std::string base = slash == std::string::npos ? arguments[0] : arguments[0].substr(slash + 1);
    fLogPath = FreshFile(base, ".log");
    if (fLogPath.empty()) {
        fError = std::string("cannot make a log file: ") + strerror(errno);
        return false;
    }
    // The pointers borrow the strings of the caller's vector, which outlives the spawn call; the
    // null entry ends the list.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Reading from /dev/null gives end of file at once, so a program cannot wait for input from
    // the terminal of the test run.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The log file exists already, so no create flag is needed and the mode is unused.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, fLogPath.c_str(), O_WRONLY | O_APPEND,
                                     0);
    // File actions run in the order they were added. Duplicated before the log is opened, stderr
    // would go to the test's own stdout.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);
    // Group 0 means a new group whose id is the child's pid. Stop relies on that when it signals
    // the negative id.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals are inherited across a spawn. An empty mask and default actions
    // make SIGTERM work on the child whatever this process has set.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    pid_t pid = -1;
    std::vector<std::string> settings;
    // Inherited settings are kept unless the caller gives one of the same name. The comparison
    // includes the "=", so an added "TERMINFO=x" does not displace "TERM".
    for (char** setting = environ; *setting != nullptr; setting++) {
        std::string text = *setting;
        std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& added : environment)
            replaced = replaced || added.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            settings.push_back(text);
    }
    settings.insert(settings.end(), environment.begin(), environment.end());
    // Built only once settings is complete, because a growing vector may move its strings and
    // leave earlier pointers dangling.
    std::vector<char*> envp;
    for (const std::string& setting : settings)
        envp.push_back(const_cast<char*>(setting.c_str()));
    envp.push_back(nullptr);
    // Looks the program up in PATH when its name has no slash. The error comes back as the result
    // and not in errno, hence strerror(result) below.
    int result = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        fError = arguments[0] + ": " + strerror(result);
        return false;
    }
    fPid = pid;
    // Kept apart from fPid, which Running clears once the program has ended; Stop still needs the
    // group to reach whatever the program left behind.
    fGroup = pid;
    return true;
}

// Also collects the exit status, which the system hands out only once; that is why it is stored
// and fPid cleared. ECHILD means there is no such child left to wait for, and the status is then
// unknown, -1.
bool Program::Running() {
    if (fPid < 0)
        return false;
    int status = 0;
    pid_t done = waitpid(fPid, &status, WNOHANG);
    if (done == fPid || (done < 0 && errno == ECHILD)) {
        fStatus = done == fPid ? status : -1;
        fPid = -1;
        return false;
    }
    return true;
}

// Looks every 5 ms, and asks Running before the clock, so a timeout of zero still reports a
// program that has already ended.
bool Program::WaitExit(Milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    while (Running()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(Milliseconds(5));
    }
    return true;
}

void Program::Stop() {
    if (fGroup < 0)
        return;
    // The whole group: a terminal's shell or what a launcher started goes with it, even when
    // the program itself has ended.
    kill(-fGroup, SIGTERM);
    // Up to five seconds to end by itself, then SIGKILL, which cannot be caught, and up to five
    // more to collect it.
    if (!WaitExit(Milliseconds(5000))) {
        kill(-fGroup, SIGKILL);
        WaitExit(Milliseconds(5000));
    }
    // Makes a further Stop do nothing, so the group id is not signalled again after the system may
    // have given it to others.
    fGroup = -1;
}

// Reads the file afresh at each call, so it can be asked while the program still writes. Before
// any start there is no path to open and the result is empty.
std::string Program::Log() const {
    std::ifstream in(fLogPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool RunToEnd(const std::vector<std::string>& arguments, Milliseconds timeout,
              std::string* output) {
    Program program;
    if (!program.Start(arguments)) {
        if (output != nullptr)
            *output = program.Error();
        return false;
    }
    // A program that overruns is stopped before its log is read, so the output includes what it
    // wrote while ending.
    bool ended = program.WaitExit(timeout);
    if (!ended)
        program.Stop();
    if (output != nullptr)
        *output = program.Log() + (ended ? "" : "\n(stopped: it did not end in time)");
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED is asked first. A
    // timeout, a death by signal and a nonzero code all give false.
    return ended && WIFEXITED(program.ExitStatus()) && WEXITSTATUS(program.ExitStatus()) == 0;
}

// The condition is tried at least once, even with a timeout of zero. The deadline is checked only
// between tries, so a slow condition can run past it.
bool WaitUntil(const std::function<bool()>& condition, Milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(Milliseconds(10));
    }
}

bool SwayCommand(const std::vector<std::string>& words, std::string* output) {
    // The "--" ends swaymsg's own options, so a word of the command that begins with a dash is not
    // taken for one.
    std::vector<std::string> arguments = {"swaymsg", "--"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    return RunToEnd(arguments, Milliseconds(10000), output);
}

// WaylandClient

WaylandClient::WaylandClient() {
    // Null means the display named by WAYLAND_DISPLAY. Without a connection fDisplay stays null,
    // which the other methods and the derived classes check.
    fDisplay = wl_display_connect(nullptr);
    if (fDisplay == nullptr)
        return;
    // Static because libwayland keeps the pointer to the listener, not a copy, for the life of the
    // registry.
    static const wl_registry_listener listener = {HandleGlobal, HandleGlobalRemove};
    fRegistry = wl_display_get_registry(fDisplay);
    wl_registry_add_listener(fRegistry, &listener, this);
    // The registry announces its globals in answer to the request above. Waiting here fills
    // fGlobals before a derived constructor asks for one.
    wl_display_roundtrip(fDisplay);
}

// Derived destructors run before this one, so their proxies are gone by the time the connection
// closes.
WaylandClient::~WaylandClient() {
    if (fRegistry != nullptr)
        wl_registry_destroy(fRegistry);
    if (fDisplay != nullptr)
        wl_display_disconnect(fDisplay);
}

void WaylandClient::HandleGlobal(void* data, wl_registry*, uint32_t name, const char* interface,
                                 uint32_t version) {
    static_cast<WaylandClient*>(data)->fGlobals.push_back({name, interface, version});
}

void WaylandClient::HandleGlobalRemove(void* data, wl_registry*, uint32_t name) {
    auto& globals = static_cast<WaylandClient*>(data)->fGlobals;
    for (auto it = globals.begin(); it != globals.end(); ++it) {
        if (it->name == name) {
            // The erase invalidates the iterator, so the loop has to end here; a name stands for
            // one global at a time.
            globals.erase(it);
            break;
        }
    }
}

// Zero can stand for "not advertised", since interface versions begin at 1.
uint32_t WaylandClient::Advertised(const std::string& interface) const {
    for (const Global& global : fGlobals) {
        if (global.interface == interface)
            return global.version;
    }
    return 0;
}

// Takes the first global of that interface, at the lower of the two versions: asked for 3 where
// the compositor offers 2, it binds 2, as a higher one would be a protocol error. The caller owns
// the result and must expect null.
void* WaylandClient::Bind(const wl_interface* interface, uint32_t version) {
    for (const Global& global : fGlobals) {
        if (global.interface == interface->name) {
            return wl_registry_bind(fRegistry, global.name, interface,
                                    std::min(version, global.version));
        }
    }
    return nullptr;
}

// For interfaces that can be advertised several times, such as one wl_output for each screen. None
// at all gives an empty list.
std::vector<void*> WaylandClient::BindAll(const wl_interface* interface, uint32_t version) {
    std::vector<void*> bound;
    for (const Global& global : fGlobals) {
        if (global.interface == interface->name) {
            bound.push_back(wl_registry_bind(fRegistry, global.name, interface,
                                             std::min(version, global.version)));
        }
    }
    return bound;
}

// Each pass handles the queued events, asks done, sends what is buffered and then sleeps until the
// socket has more or the time is up. False stands for both a timeout and a broken connection;
// ConnectionError tells them apart.
bool WaylandClient::DispatchUntil(const std::function<bool()>& done, Milliseconds timeout) {
    if (fDisplay == nullptr)
        return false;
    Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        if (wl_display_dispatch_pending(fDisplay) < 0)
            return false;
        if (done())
            return true;
        // EAGAIN means that the socket is full. The rest stays buffered, and a later pass sends
        // it.
        if (wl_display_flush(fDisplay) < 0 && errno != EAGAIN)
            return false;
        auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        // The prepare step fails as long as events are queued. They must be dispatched first, or
        // poll could sleep on events that have already been read. Once it succeeds, each path has
        // to read or cancel.
        while (wl_display_prepare_read(fDisplay) != 0) {
            if (wl_display_dispatch_pending(fDisplay) < 0)
                return false;
        }
        pollfd fd = {wl_display_get_fd(fDisplay), POLLIN, 0};
        // The cast above drops fractions, so one is added: with 12.7 ms left, poll waits 13 and
        // does not wake just before the deadline.
        int ready = poll(&fd, 1, int(left.count()) + 1);
        if (ready > 0) {
            if (wl_display_read_events(fDisplay) < 0)
                return false;
        } else {
            // Nothing was read, after a timeout or an interrupting signal, so the announced read
            // is withdrawn. The next pass then checks the deadline again.
            wl_display_cancel_read(fDisplay);
            if (ready < 0 && errno != EINTR)
                return false;
        }
    }
}

bool WaylandClient::Roundtrip() {
    return fDisplay != nullptr && wl_display_roundtrip(fDisplay) >= 0;
}

std::string WaylandClient::ConnectionError() const {
    if (fDisplay == nullptr)
        return "cannot connect to the Wayland display (is WAYLAND_DISPLAY set?)";
    int error = wl_display_get_error(fDisplay);
    if (error == 0)
        return "";
    // The compositor refused a request. The code counts within the named interface's own errors,
    // so the text gives both, as in "protocol error 2 on wl_surface@7".
    if (error == EPROTO) {
        const wl_interface* interface = nullptr;
        uint32_t id = 0;
        uint32_t code = wl_display_get_protocol_error(fDisplay, &interface, &id);
        return "protocol error " + std::to_string(code) + " on " +
               (interface != nullptr ? interface->name : "?") + "@" + std::to_string(id);
    }
    return strerror(error);
}

// VirtualPointer

VirtualPointer::VirtualPointer() {
    // Leaving early keeps fPointer null, and each input method then returns false without sending
    // anything.
    if (!Connected())
        return;
    auto* manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        Bind(&zwlr_virtual_pointer_manager_v1_interface, 2));
    if (manager == nullptr)
        return;
    fOutput = static_cast<wl_output*>(Bind(&wl_output_interface, 1));
    // Absolute motion is then over that output; with none it is over the whole layout,
    // which is the same one output here.
    if (zwlr_virtual_pointer_manager_v1_get_version(manager) >= 2)
        fPointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(
            manager, nullptr, fOutput);
    else
        fPointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, nullptr);
    // Devices made by the manager outlive it, so it is not needed past this point.
    zwlr_virtual_pointer_manager_v1_destroy(manager);
    // Creation has no answer of its own; a refusal shows only as a failed round trip, and the
    // device is then dropped.
    if (!Roundtrip()) {
        zwlr_virtual_pointer_v1_destroy(fPointer);
        fPointer = nullptr;
    }
}

VirtualPointer::~VirtualPointer() {
    if (fPointer != nullptr)
        zwlr_virtual_pointer_v1_destroy(fPointer);
    if (fOutput != nullptr)
        wl_output_destroy(fOutput);
    // The destroy requests are only buffered so far. This makes the compositor handle them before
    // the base class disconnects.
    if (Connected())
        wl_display_roundtrip(fDisplay);
}

// Milliseconds of the steady clock, cut to the 32 bits the protocol carries. They wrap after about
// 49.7 days, so only differences between them mean anything.
uint32_t VirtualPointer::Now() const {
    return uint32_t(
        std::chrono::duration_cast<Milliseconds>(Clock::now().time_since_epoch()).count());
}

// Sending the screen's size as the extent makes x and y plain pixels, from 0 to one less than the
// size. A point outside is refused before anything is sent.
bool VirtualPointer::MoveTo(int x, int y) {
    if (fPointer == nullptr || x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight)
        return false;
    zwlr_virtual_pointer_v1_motion_absolute(fPointer, Now(), uint32_t(x), uint32_t(y), kScreenWidth,
                                            kScreenHeight);
    // The frame closes a group of pointer events that belong together, and receivers may hold them
    // back until it comes.
    zwlr_virtual_pointer_v1_frame(fPointer);
    return Roundtrip();
}

bool VirtualPointer::MoveBy(double dx, double dy) {
    if (fPointer == nullptr)
        return false;
    // Wayland's fixed-point numbers have 8 fraction bits, so a move of 0.5 travels as 128 and
    // finer steps than 1/256 are lost.
    zwlr_virtual_pointer_v1_motion(fPointer, Now(), wl_fixed_from_double(dx),
                                   wl_fixed_from_double(dy));
    zwlr_virtual_pointer_v1_frame(fPointer);
    return Roundtrip();
}

bool VirtualPointer::Press(uint32_t button) {
    if (fPointer == nullptr)
        return false;
    zwlr_virtual_pointer_v1_button(fPointer, Now(), button, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(fPointer);
    return Roundtrip();
}

bool VirtualPointer::Release(uint32_t button) {
    if (fPointer == nullptr)
        return false;
    zwlr_virtual_pointer_v1_button(fPointer, Now(), button, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(fPointer);
    return Roundtrip();
}

// When the press fails the release is not sent.
bool VirtualPointer::Click(uint32_t button) {
    return Press(button) && Release(button);
}

bool VirtualPointer::Wheel(int steps) {
    if (fPointer == nullptr)
        return false;
    // A wheel step moves 15 units in libinput's and wlroots' reckoning.
    zwlr_virtual_pointer_v1_axis_source(fPointer, WL_POINTER_AXIS_SOURCE_WHEEL);
    // Sends both the distance and the count of notches: -2 steps give -30 and -2. Positive values
    // scroll down.
    zwlr_virtual_pointer_v1_axis_discrete(fPointer, Now(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                          wl_fixed_from_int(15 * steps), steps);
    zwlr_virtual_pointer_v1_frame(fPointer);
    return Roundtrip();
}

bool VirtualPointer::Scroll(double distance) {
    if (fPointer == nullptr)
        return false;
    zwlr_virtual_pointer_v1_axis_source(fPointer, WL_POINTER_AXIS_SOURCE_FINGER);
    zwlr_virtual_pointer_v1_axis(fPointer, Now(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                 wl_fixed_from_double(distance));
    zwlr_virtual_pointer_v1_frame(fPointer);
    // The second frame says that the fingers have left the pad, which ends the scroll for the
    // client. The source holds for one frame only, so it is given again.
    zwlr_virtual_pointer_v1_axis_source(fPointer, WL_POINTER_AXIS_SOURCE_FINGER);
    zwlr_virtual_pointer_v1_axis_stop(fPointer, Now(), WL_POINTER_AXIS_VERTICAL_SCROLL);
    zwlr_virtual_pointer_v1_frame(fPointer);
    return Roundtrip();
}

// VirtualKeyboard

namespace {

// The default keymap (evdev rules, US layout) as text in a sealed memory file; -1 when
// xkbcommon has no keymap data.
int KeymapFile(uint32_t* size) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context == nullptr)
        return -1;
    xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text =
        keymap != nullptr ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    int fd = -1;
    if (text != nullptr) {
        // The terminator is part of the keymap as sent, so a text of 100 characters is written and
        // announced as 101 bytes.
        size_t length = strlen(text) + 1;
        fd = memfd_create("velmora-test-keymap", MFD_CLOEXEC);
        // A short write counts as a failure, since a keymap cut off in the middle could not be
        // parsed.
        if (fd >= 0 && write(fd, text, length) != ssize_t(length)) {
            close(fd);
            fd = -1;
        }
        *size = uint32_t(length);
        // xkbcommon hands over a malloc'ed string that belongs to the caller.
        free(text);
    }
    if (keymap != nullptr)
        xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return fd;
}

uint32_t Milliseconds32() {
    return uint32_t(
        std::chrono::duration_cast<Milliseconds>(Clock::now().time_since_epoch()).count());
}

} // namespace

VirtualKeyboard::VirtualKeyboard() {
    if (!Connected())
        return;
    fSeat = static_cast<wl_seat*>(Bind(&wl_seat_interface, 1));
    auto* manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        Bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
    uint32_t size = 0;
    int keymap = KeymapFile(&size);
    // A keyboard needs the seat, the manager and the keymap alike. The two local ones are released
    // here, while fSeat is a member and is left to the destructor.
    if (fSeat == nullptr || manager == nullptr || keymap < 0) {
        if (manager != nullptr)
            zwp_virtual_keyboard_manager_v1_destroy(manager);
        if (keymap >= 0)
            close(keymap);
        return;
    }
    fKeyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, fSeat);
    // Must come before any key or modifier request, which the protocol refuses on a keyboard
    // without a keymap.
    zwp_virtual_keyboard_v1_keymap(fKeyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, keymap, size);
    // libwayland duplicated the descriptor when the request was queued, so this copy can go at
    // once.
    close(keymap);
    zwp_virtual_keyboard_manager_v1_destroy(manager);
    if (!Roundtrip()) {
        zwp_virtual_keyboard_v1_destroy(fKeyboard);
        fKeyboard = nullptr;
    }
}

VirtualKeyboard::~VirtualKeyboard() {
    if (fKeyboard != nullptr)
        zwp_virtual_keyboard_v1_destroy(fKeyboard);
    if (fSeat != nullptr)
        wl_seat_destroy(fSeat);
    if (Connected())
        wl_display_roundtrip(fDisplay);
}

// Takes an evdev code such as KEY_A, 30, without the offset of 8 that XKB keycodes have. The key
// stays down until Release is called for it.
bool VirtualKeyboard::Press(uint32_t key) {
    if (fKeyboard == nullptr)
        return false;
    zwp_virtual_keyboard_v1_key(fKeyboard, Milliseconds32(), key, WL_KEYBOARD_KEY_STATE_PRESSED);
    return Roundtrip();
}

bool VirtualKeyboard::Release(uint32_t key) {
    if (fKeyboard == nullptr)
        return false;
    zwp_virtual_keyboard_v1_key(fKeyboard, Milliseconds32(), key, WL_KEYBOARD_KEY_STATE_RELEASED);
    return Roundtrip();
}

bool VirtualKeyboard::Type(uint32_t key) {
    return Press(key) && Release(key);
}

// Sets the whole modifier state and adds nothing to the earlier one, so a call with zeros lets all
// modifiers go.
bool VirtualKeyboard::Modifiers(uint32_t depressed, uint32_t latched, uint32_t locked,
                                uint32_t group) {
    if (fKeyboard == nullptr)
        return false;
    zwp_virtual_keyboard_v1_modifiers(fKeyboard, depressed, latched, locked, group);
    return Roundtrip();
}

// ToplevelList

struct ToplevelList::Entry {
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    // Collects the events of one update; current changes only when the update is complete, so a
    // reader never sees a new title with old states.
    Toplevel pending;
    Toplevel current;
    // Stays false until the first complete update, and until then the window is neither listed nor
    // found.
    bool done = false;
    // A closed window's entry stays in the list, hidden, and its handle is destroyed with the
    // others in the destructor.
    bool closed = false;
};

namespace {

void HandleTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
    static_cast<ToplevelList::Entry*>(data)->pending.title = title;
}

void HandleAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
    static_cast<ToplevelList::Entry*>(data)->pending.appId = appId;
}

void HandleOutputEnter(void* data, zwlr_foreign_toplevel_handle_v1*, wl_output*) {
    static_cast<ToplevelList::Entry*>(data)->pending.outputs++;
}

void HandleOutputLeave(void* data, zwlr_foreign_toplevel_handle_v1*, wl_output*) {
    static_cast<ToplevelList::Entry*>(data)->pending.outputs--;
}

void HandleState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
    auto* entry = static_cast<ToplevelList::Entry*>(data);
    // The event carries the full set, not a change to it, so the old states go first. The array's
    // size is in bytes: 8 bytes hold two states.
    entry->pending.states.clear();
    const uint32_t* state = static_cast<const uint32_t*>(states->data);
    for (size_t i = 0; i < states->size / sizeof(uint32_t); i++)
        entry->pending.states.insert(state[i]);
}

void HandleDone(void* data, zwlr_foreign_toplevel_handle_v1*) {
    auto* entry = static_cast<ToplevelList::Entry*>(data);
    // A copy and not a move, because the next update may bring only the properties that changed
    // and builds on the rest of pending.
    entry->current = entry->pending;
    entry->done = true;
}

void HandleClosed(void* data, zwlr_foreign_toplevel_handle_v1*) {
    static_cast<ToplevelList::Entry*>(data)->closed = true;
}

// Does nothing, but has to exist: libwayland aborts when an event arrives for an empty listener
// slot.
void HandleParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

// The slots are matched by position, so the order must be that of the events in the protocol.
const zwlr_foreign_toplevel_handle_v1_listener kHandleListener = {
    HandleTitle, HandleAppId, HandleOutputEnter, HandleOutputLeave,
    HandleState, HandleDone,  HandleClosed,      HandleParent,
};

} // namespace

ToplevelList::ToplevelList() {
    if (!Connected())
        return;
    // Only Activate needs the seat; without one it returns false and the other requests still
    // work.
    fSeat = static_cast<wl_seat*>(Bind(&wl_seat_interface, 1));
    // The compositor names only the outputs this client has bound in output_enter.
    for (void* output : BindAll(&wl_output_interface, 1))
        fOutputs.push_back(static_cast<wl_output*>(output));
    fManager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        Bind(&zwlr_foreign_toplevel_manager_v1_interface, 3));
    if (fManager == nullptr)
        return;
    static const zwlr_foreign_toplevel_manager_v1_listener listener = {
        [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
            auto* list = static_cast<ToplevelList*>(data);
            // Held by pointer so that its address, given to the listener, stays the same when
            // fEntries grows.
            auto entry = std::make_unique<Entry>();
            entry->handle = handle;
            // Added inside the callback that brings the handle, since events dispatched to a proxy
            // without a listener are lost.
            zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, entry.get());
            list->fEntries.push_back(std::move(entry));
        },
        [](void* data, zwlr_foreign_toplevel_manager_v1* manager) {
            auto* list = static_cast<ToplevelList*>(data);
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
            // The compositor has no more windows to announce. Clearing the member keeps the
            // destructor from destroying the manager a second time.
            list->fManager = nullptr;
        },
    };
    zwlr_foreign_toplevel_manager_v1_add_listener(fManager, &listener, this);
    // The windows there are come with the first round trip, their properties with the next.
    Roundtrip();
    Roundtrip();
}

ToplevelList::~ToplevelList() {
    for (auto& entry : fEntries)
        zwlr_foreign_toplevel_handle_v1_destroy(entry->handle);
    if (fManager != nullptr)
        zwlr_foreign_toplevel_manager_v1_destroy(fManager);
    if (fSeat != nullptr)
        wl_seat_destroy(fSeat);
    for (wl_output* output : fOutputs)
        wl_output_destroy(output);
    if (fSurface != nullptr)
        wl_surface_destroy(fSurface);
    if (fCompositor != nullptr)
        wl_compositor_destroy(fCompositor);
    if (Connected())
        wl_display_roundtrip(fDisplay);
}

// Gives copies in the order the windows were announced, so the result stays valid while later
// events change the entries.
std::vector<Toplevel> ToplevelList::Windows() const {
    std::vector<Toplevel> windows;
    for (const auto& entry : fEntries) {
        if (entry->done && !entry->closed)
            windows.push_back(entry->current);
    }
    return windows;
}

bool ToplevelList::WaitFor(const std::function<bool(const std::vector<Toplevel>&)>& predicate,
                           Milliseconds timeout) {
    // The predicate gets a fresh snapshot on every pass, the first from what is already known, so
    // a condition that holds now returns without waiting.
    return DispatchUntil([&] { return predicate(Windows()); }, timeout);
}

// With equal titles the window announced first wins. The pointer stays valid as long as the list,
// because entries are never removed.
ToplevelList::Entry* ToplevelList::Find(const std::string& title) const {
    for (const auto& entry : fEntries) {
        if (entry->done && !entry->closed && entry->current.title == title)
            return entry.get();
    }
    return nullptr;
}

bool ToplevelList::Activate(const std::string& title) {
    Entry* entry = Find(title);
    if (entry == nullptr || fSeat == nullptr)
        return false;
    zwlr_foreign_toplevel_handle_v1_activate(entry->handle, fSeat);
    // True says that the compositor handled the request. Whether the window changed shows in its
    // later states, for which WaitFor can wait.
    return Roundtrip();
}

bool ToplevelList::Close(const std::string& title) {
    Entry* entry = Find(title);
    if (entry == nullptr)
        return false;
    // This is a request to the program, which may ask its user or stay open, so the window can
    // still be listed afterwards.
    zwlr_foreign_toplevel_handle_v1_close(entry->handle);
    return Roundtrip();
}

bool ToplevelList::Minimize(const std::string& title, bool minimized) {
    Entry* entry = Find(title);
    if (entry == nullptr)
        return false;
    if (minimized)
        zwlr_foreign_toplevel_handle_v1_set_minimized(entry->handle);
    else
        zwlr_foreign_toplevel_handle_v1_unset_minimized(entry->handle);
    return Roundtrip();
}

bool ToplevelList::Maximize(const std::string& title, bool maximized) {
    Entry* entry = Find(title);
    if (entry == nullptr)
        return false;
    if (maximized)
        zwlr_foreign_toplevel_handle_v1_set_maximized(entry->handle);
    else
        zwlr_foreign_toplevel_handle_v1_unset_maximized(entry->handle);
    return Roundtrip();
}

bool ToplevelList::SetFullscreen(const std::string& title, bool fullscreen) {
    Entry* entry = Find(title);
    if (entry == nullptr)
        return false;
    // No output is named, which leaves the choice of screen to the compositor.
    if (fullscreen)
        zwlr_foreign_toplevel_handle_v1_set_fullscreen(entry->handle, nullptr);
    else
        zwlr_foreign_toplevel_handle_v1_unset_fullscreen(entry->handle);
    return Roundtrip();
}

bool ToplevelList::SetRectangle(const std::string& title, int x, int y, int width, int height) {
    Entry* entry = Find(title);
    if (entry == nullptr)
        return false;
    // The rectangle is given relative to a surface of this client, so one is made at the first
    // call and kept for later ones.
    if (fSurface == nullptr) {
        fCompositor = static_cast<wl_compositor*>(Bind(&wl_compositor_interface, 1));
        if (fCompositor == nullptr)
            return false;
        fSurface = wl_compositor_create_surface(fCompositor);
    }
    zwlr_foreign_toplevel_handle_v1_set_rectangle(entry->handle, fSurface, x, y, width, height);
    return Roundtrip();
}

// Screenshots

ScreenPixels Screenshot(int x, int y, int width, int height, std::string* error) {
    // Every failure returns this with width 0, which is how a caller that passes no error string
    // can tell.
    ScreenPixels pixels;
    std::string path = FreshFile("screen", ".png");
    if (path.empty()) {
        if (error != nullptr)
            *error = std::string("cannot make a file for the screenshot: ") + strerror(errno);
        return pixels;
    }
    // The form grim expects, as in "10,20 300x200" for a region 300 wide and 200 high.
    std::string geometry = std::to_string(x) + "," + std::to_string(y) + " " +
                           std::to_string(width) + "x" + std::to_string(height);
    std::string output;
    if (!RunToEnd({"grim", "-t", "png", "-g", geometry, path}, Milliseconds(10000), &output)) {
        if (error != nullptr)
            *error = "grim failed: " + output;
        unlink(path.c_str());
        return pixels;
    }
    png_image image;
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call.
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) != 0) {
        image.format = PNG_FORMAT_BGRA; // 0xAARRGGBB in a little-endian word
        // One word a pixel. Widening the width first makes the product a size_t and not a 32-bit
        // number.
        std::vector<uint32_t> argb(size_t(image.width) * image.height);
        // A row stride of 0 means rows without padding, which is how the buffer was sized.
        if (png_image_finish_read(&image, nullptr, argb.data(), 0, nullptr) != 0) {
            pixels.width = int(image.width);
            pixels.height = int(image.height);
            pixels.argb = std::move(argb);
        }
    }
    // The width is still zero whether the header or the pixels could not be read, so one check
    // covers both.
    if (pixels.width == 0 && error != nullptr)
        *error = std::string("cannot read grim's picture: ") + image.message;
    png_image_free(&image);
    unlink(path.c_str());
    return pixels;
}

// Compares blue, green and red at shifts 0, 8 and 16 and ignores alpha. The tolerance holds for
// each channel by itself: with 2, 0xff102030 and 0x00122030 are the same, since red differs by 2.
bool SameColour(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        int difference = int((a >> shift) & 0xff) - int((b >> shift) & 0xff);
        if (std::abs(difference) > tolerance)
            return false;
    }
    return true;
}

// WaylandTest

void WaylandTest::SetUp() {
    // Both are required, as the Wayland clients connect through the first and swaymsg finds sway
    // through the second.
    fOnSway = getenv("WAYLAND_DISPLAY") != nullptr && getenv("SWAYSOCK") != nullptr;
    if (!fOnSway)
        FAIL() << "no sway to test on: run this program through tests/wayland/run-wayland-tests";
}

void WaylandTest::TearDown() {
    for (auto& program : fPrograms)
        program->Stop();
    fPrograms.clear();
    // TearDown also runs after a failed SetUp, and then there is no desktop to look at.
    if (!fOnSway)
        return;
    // A window can outlast its process for a moment, so this waits for the desktop to empty. The
    // next test then starts without leftovers.
    ToplevelList list;
    EXPECT_TRUE(list.WaitFor([](const std::vector<Toplevel>& windows) { return windows.empty(); }))
        << "windows of this test are still on the desktop";
}

Program* WaylandTest::Start(const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment) {
    auto program = std::make_unique<Program>();
    if (!program->Start(arguments, environment)) {
        ADD_FAILURE() << "cannot start " << arguments[0] << ": " << program->Error();
        return nullptr;
    }
    fPrograms.push_back(std::move(program));
    // The fixture keeps ownership and the pointer holds until TearDown. Further starts do not move
    // the Program, as only the pointers to it sit in the vector.
    return fPrograms.back().get();
}

// The terminal runs a sleep without end, so its window stays, plain in the given colour, until the
// program is stopped or the window is closed.
Program* WaylandTest::StartFoot(const std::string& title, uint32_t colour) {
    char background[8];
    // Six hex digits and the terminator fit the buffer because the mask drops the alpha byte:
    // 0xff1a2b3c becomes "1a2b3c".
    snprintf(background, sizeof background, "%06x", colour & 0xffffff);
    // One rendering thread: foot otherwise starts one a core, which a loaded test machine
    // can do without.
    return Start({"foot", "--title=" + title, "--override=workers=1",
                  std::string("--override=colors.background=") + background, "--", "sleep",
                  "infinity"});
}
