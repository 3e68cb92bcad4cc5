// The tests' own view of the X server: a second connection that reads back what the program
// made (geometry, stacking, shapes, properties) and drives the pointer and keyboard through
// XTest, as a person at the machine would.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "SupportDefs.h"

struct ProbeRectangle {
    int x, y, width, height;
    bool operator==(const ProbeRectangle&) const = default;
};

struct ProbeWindow {
    unsigned long id = 0;
    // Of the outer edge, border included, in root coordinates.
    int x = 0, y = 0;
    // Inside the border.
    int width = 0, height = 0;
    int border = 0;
    bool viewable = false;
    bool overrideRedirect = false;
    int depth = 0;
    std::string title;
    std::string instance;
    // A window composed on one of the program's surfaces: the pixels of its shape as the
    // display reports them (-1: no shape).
    bool composed = false;
    long shapeArea = -1;
};

class X11Probe {
public:
    // Connects to $DISPLAY; Ok() tells whether that worked.
    // On the display named (null: $DISPLAY).
    explicit X11Probe(const char* displayName = nullptr);
    ~X11Probe();
    X11Probe(const X11Probe&) = delete;
    X11Probe& operator=(const X11Probe&) = delete;

    bool Ok() const { return fDisplay != nullptr; }
    int ScreenWidth() const;
    int ScreenHeight() const;

    // The root's children from the bottom of the stack to the top. A surface the program
    // composes its borderless windows on stands for them: it is replaced by the X windows of
    // the windows it reports (_VELMORA_WINDOWS), in its order, and Describe and Shape tell
    // their place and shape from that report.
    std::vector<unsigned long> Stack();
    // The root's children whose class instance is the given one, bottom to top.
    std::vector<ProbeWindow> WindowsOf(const std::string& instance);
    bool Describe(unsigned long window, ProbeWindow* out);
    // Whether another client holds the pointer grabbed (a drag in progress).
    bool PointerGrabbed();
    // Grabs the pointer for a window of the probe's own, as another program's drag does.
    bool GrabPointer();
    void UngrabPointer();
    // The windows the window manager manages (_NET_CLIENT_LIST), framed or not.
    std::vector<unsigned long> ManagedClients();
    // The top-level window (child of the root) holding a window, e.g. a manager's frame.
    unsigned long TopLevelOf(unsigned long window);
    // Where a window's inside is on the root.
    void RootPosition(unsigned long window, int* x, int* y);
    // kind 0: the bounding shape, 2: the input shape as it takes the pointer (inside the
    // bounding shape).
    std::vector<ProbeRectangle> Shape(unsigned long window, int kind);
    std::vector<std::string> AtomsProperty(unsigned long window, const char* property);
    long CardinalProperty(unsigned long window, const char* property, long missing = -1);
    // WM_STATE's state (1 normal, 3 iconic), or -1 without one.
    long WmState(unsigned long window);
    // _NET_ACTIVE_WINDOW, or 0.
    unsigned long ActiveWindow();

    void MovePointer(int x, int y);
    void Button(unsigned int button, bool down);
    void Click(unsigned int button = 1);
    void PointerPosition(int* x, int* y);
    // The top-level window the server finds under the pointer, by its shapes (0: the root).
    unsigned long TopLevelUnderPointer();
    // Types a key by its keysym name ("a", "Return").
    void Key(const char* keysymName);
    // Presses or lets go of a key by its keysym name ("Shift_L").
    void KeyEvent(const char* keysymName, bool down);
    void SetInputFocus(unsigned long window);
    // The window that has the keyboard focus, or 0 (also for the root or none).
    unsigned long FocusedWindow();
    // Asks the window manager to switch workspaces, as a pager would.
    void SwitchDesktop(long desktop);
    long CurrentDesktop();
    // Asks the window manager to activate a window, as a task bar would.
    void ActivateWindow(unsigned long window);
    // Sends WM_DELETE_WINDOW, as the window manager's close button does.
    void SendDelete(unsigned long window);

    // A plain grey window of the tests' own: managed by the window manager, or placed by
    // the tests alone.
    unsigned long MakeWindow(int x, int y, int width, int height, const char* title,
                             bool overrideRedirect = false);
    // Raises a top-level window, as a pager would.
    void RaiseWindow(unsigned long window);
    // Sets the screen's one output to a mode of that size (making the mode if needed), as a
    // change of resolution would; the server tells every client.
    bool SetScreenSize(int width, int height);
    // Makes or removes a monitor of RandR's list, which the server tells nobody of.
    void SetMonitor(const char* name, int x, int y, int width, int height, bool primary);
    void DeleteMonitor(const char* name);
    void MapWindow(unsigned long window);
    void UnmapWindow(unsigned long window);
    void DestroyWindow(unsigned long window);
    // Takes or gives up the compositor's selection of the screen, to look like one.
    void OwnCompositorSelection(bool own);
    // Whether a client holds the compositor's selection of the screen.
    bool CompositorRuns();

    // The pixel as 0xRRGGBB, as the screen shows it.
    uint32 ScreenPixel(int x, int y);
    // An area of the screen, row after row, as 0xRRGGBB words.
    std::vector<uint32> ScreenArea(int x, int y, int width, int height);
    // The root's background: one colour (0xRRGGBB), as a desktop's.
    void SetRootColor(uint32 rgb);
    void Sync();

private:
    // Where the pointer is on the root, and the top-level window under it (0: the root).
    unsigned long QueryPointer(int* x, int* y);
    // A surface's report: per window its X window, place, size, border and shape's pixels.
    std::vector<long> Report(unsigned long surface, bool* isSurface = nullptr);
    // The viewable surface that shows a window, with the window's entry of its report.
    bool FindComposed(unsigned long window, unsigned long* surface, std::vector<long>* entry);

    struct _XDisplay* fDisplay = nullptr;
    unsigned long fCompositorWindow = 0;
    unsigned long fGrabWindow = 0;
};

// A client of the tests' own that hears the startup messages launchers broadcast on the root
// (_NET_STARTUP_INFO_BEGIN and _NET_STARTUP_INFO, 20 bytes each), on a connection of its own.
class StartupListener {
public:
    StartupListener();
    ~StartupListener();
    StartupListener(const StartupListener&) = delete;
    StartupListener& operator=(const StartupListener&) = delete;

    bool Ok() const { return fDisplay != nullptr; }
    // The whole messages heard so far, in order, as their text.
    std::vector<std::string> Messages();
    // The server's time now (milliseconds), or 0.
    unsigned long ServerTime();

private:
    struct _XDisplay* fDisplay = nullptr;
    unsigned long fTimeWindow = 0;
    unsigned long fBegin = 0, fMore = 0;
    // Each sender's message so far, by the window that names it.
    std::vector<std::pair<unsigned long, std::string>> fPartial;
    std::vector<std::string> fMessages;
};

// Waits until the predicate holds, checking every few milliseconds; false when the timeout
// (microseconds) passed first.
bool WaitFor(const std::function<bool()>& predicate, bigtime_t timeout = 5000000);
