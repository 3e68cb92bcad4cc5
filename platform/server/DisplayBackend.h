// The one contract between the kits and a display. A backend is chosen once at start-up
// (the simulator for tests and the scenario runner, Wayland or X11 on a desktop) and
// installed with Install; every window talks to the screen only through it. Input flows the
// other way: the backend posts the platform's messages (mouse, keys, drops, frame changes,
// workspace and screen changes) to a window's looper by its token, and calls nothing else in
// a window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../interface/InterfaceDefs.h"
#include "../support/Rect.h"
#include "../support/String.h"

#include "../app/Message.h"
#include "../app/Messenger.h"

class BBitmap;

enum : uint32 {
    B_DISPLAY_SHAPES = 0x1,
    B_DISPLAY_TRANSLUCENCY = 0x2,
    B_DISPLAY_WORKSPACES = 0x4,
};

// A window's shape: one byte per pixel of its bounds, non-zero where the window is.
struct ShapeMask {
    int32 width = 0;
    int32 height = 0;
    std::vector<uint8> bits;

    bool Contains(int32 x, int32 y) const {
        return x >= 0 && y >= 0 && x < width && y < height && bits[size_t(y * width + x)];
    }
    bool operator==(const ShapeMask& o) const {
        return width == o.width && height == o.height && bits == o.bits;
    }
    // Pixels inside: the non-zero bytes, counted sixteen at a time, a fixed count the
    // compiler turns into vector code (byte by byte it does not, at the build's level).
    int64 Area() const {
        const uint8* p = bits.data();
        size_t n = bits.size(), i = 0;
        int64 area = 0;
        for (; i + 16 <= n; i += 16) {
            int32 block = 0;
            for (size_t k = 0; k < 16; k++)
                block += p[i + k] != 0;
            area += block;
        }
        for (; i < n; i++)
            area += p[i] != 0;
        return area;
    }
};

struct WindowDescription {
    BString title;
    BRect frame;
    window_look look = B_TITLED_WINDOW_LOOK;
    window_feel feel = B_NORMAL_WINDOW_FEEL;
    uint32 flags = 0;
    uint32 workspaces = B_CURRENT_WORKSPACE;
    // The looper that receives the window's input.
    int32 looperToken = -1;
};

// Pixels handed to the display: premultiplied 0xAARRGGBB words.
struct PixelBuffer {
    const uint32* pixels = nullptr;
    int32 width = 0;
    int32 height = 0;
    // In pixels, not bytes.
    int32 stride = 0;
    // How many of these pixels make one of the window's (logical) pixels each way: the
    // window's scale when the image was drawn (WindowScale).
    float scale = 1;
};

// What a display posts to a window whose scale changed (it went to another output, or its
// output's scale changed): the window asks WindowScale again and redraws at the new one.
enum : uint32 { B_WINDOW_SCALE_CHANGED = FourCC("_WSC") };

// A drag in progress: the message offered, the image that follows the pointer (held at
// offset), and where the drop's reply goes.
struct DragInfo {
    BMessage message;
    std::shared_ptr<BBitmap> image;
    BRect outline;
    BPoint offset;
    BMessenger replyTo;
    int32 sourceWindow = -1;
};

// Another application's window as the display knows it. Edges are whole screen pixels,
// inclusive, as the window server reports them. The level is 0 for a shown window and above
// 0 for one that is not on screen; a minimized window has level 1 and the flag set.
struct ClientWindowRecord {
    team_id team = -1;
    int32 token = -1;
    int32 left = 0;
    int32 top = 0;
    int32 right = 0;
    int32 bottom = 0;
    int32 level = 0;
    bool minimized = false;
    BString title;
    // Which program the window says it belongs to: WM_CLASS's class and instance on X11 (an
    // app_id is a class without an instance). A dock matches them against an application's
    // desktop entry. Empty when the window names none.
    BString windowClass;
    BString windowInstance;
};

// What the opener knows of a program it is about to start, for the feedback a desktop shows
// while the program comes up (a busy pointer, a "starting" entry in a task bar).
struct StartupRequest {
    // What the user knows it by (a desktop entry's name, else the file's).
    std::string name;
    // The file name of the program started, without its folder.
    std::string binary;
    // An icon name of the desktop's theme, or an icon's path; empty when unknown.
    std::string icon;
    // The class its windows will have, where its desktop entry says.
    std::string windowClass;
    // False for a program known not to end its startup feedback (StartupNotify=false): it
    // is shown none.
    bool feedback = true;
};

// One launch's startup token, and the variable of the program's environment that carries it.
// Empty when the display has none to give.
struct StartupToken {
    std::string variable;
    std::string value;
};

enum : int32 {
    B_CLIENT_MINIMIZE = 0,
    B_CLIENT_BRING_TO_FRONT = 1,
};

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;

    static DisplayBackend* Current();
    // Installs the process's display; the caller keeps ownership.
    static void Install(DisplayBackend* backend);

    virtual uint32 Capabilities() const = 0;
    virtual BRect ScreenFrame() const = 0;
    virtual int32 CurrentWorkspace() const = 0;

    // Windows are named by the id CreateWindow returns.
    virtual int32 CreateWindow(const WindowDescription& request) = 0;
    virtual void DestroyWindow(int32 window) = 0;
    virtual void ShowWindow(int32 window) = 0;
    virtual void HideWindow(int32 window) = 0;
    virtual void MoveWindow(int32 window, BPoint leftTop) = 0;
    virtual void ResizeWindow(int32 window, float width, float height) = 0;
    virtual void SetLook(int32 window, window_look look) = 0;
    virtual void SetFeel(int32 window, window_feel feel) = 0;
    virtual void SetFlags(int32 window, uint32 flags) = 0;
    virtual void SetTitle(int32 window, const char* title) = 0;
    virtual void SetWorkspaces(int32 window, uint32 workspaces) = 0;
    virtual void Activate(int32 window) = 0;
    // Null: the window is its whole rectangle again.
    virtual void SetShape(int32 window, const ShapeMask* shape) = 0;
    // The window's whole image, of which the dirty rectangle (window coordinates, logical
    // pixels) changed.
    virtual void Present(int32 window, const PixelBuffer& image, BRect dirty) = 0;
    // How many pixels of its image make one of the window's logical pixels each way, so
    // that it is drawn sharp where the screen it is on has a scale (2 on a high-density
    // output, or a fractional one). Frames, shapes, pointer positions and every other number
    // stay logical. 1 where the display scales nothing.
    virtual float WindowScale(int32 window) const {
        (void)window;
        return 1;
    }

    // The pointer in screen coordinates and the buttons held, without waiting on anything.
    virtual void GetPointer(BPoint* where, uint32* buttons) const = 0;
    // Whether the buttons held were pressed on one of the program's windows, rather than
    // for another program (its press, its drag). A display that cannot tell says yes.
    virtual bool PressIsOurs() const { return true; }

    // A pop-up (a menu) takes every press while it is open: a press outside it reaches it
    // too, so it can close.
    virtual void SetPopup(int32 window, bool popup) {
        (void)window;
        (void)popup;
    }

    // A token for a program about to be started from the user's last press or key on our
    // windows, which the program hands its compositor (XDG_ACTIVATION_TOKEN) so that its
    // first window may take the focus. appId, when known, is the program's. Empty when the
    // display has no such thing.
    virtual std::string ActivationToken(const char* appId) {
        (void)appId;
        return std::string();
    }

    // The token for a program started now from the user's last press or key on our windows,
    // made for this one launch: it lets the program's first window take the focus, and ends
    // whatever startup feedback the display began for it. By default the activation token
    // above, in XDG_ACTIVATION_TOKEN.
    virtual StartupToken BeginStartup(const StartupRequest& request) {
        (void)request;
        StartupToken token;
        token.value = ActivationToken(nullptr);
        if (!token.value.empty())
            token.variable = "XDG_ACTIVATION_TOKEN";
        return token;
    }
    // The program of a token BeginStartup gave could not be started: its feedback ends now.
    virtual void StartupFailed(const StartupToken& token) { (void)token; }

    // Starts a drag from a press that is still held; the display delivers the message where
    // the buttons are released. A display that cannot drag drops it.
    virtual void BeginDrag(DragInfo drag) { (void)drag; }

    // Other applications' windows. The program's own windows are never among them. Every
    // one of these answers from what the display already knows, without waiting on a
    // server: a preview tile asks for its window's record a thousand times a second.
    //
    // The tokens of one team's windows, in the display's order (bottom of the stack first).
    virtual std::vector<int32> ClientWindowTokens(team_id team) const {
        (void)team;
        return {};
    }
    // False when no such window exists (any more).
    virtual bool GetClientWindow(int32 token, ClientWindowRecord* record) const {
        (void)token;
        (void)record;
        return false;
    }
    // B_CLIENT_MINIMIZE or B_CLIENT_BRING_TO_FRONT (which also restores a minimized window
    // and gives it the focus). The zoom rectangle is where an animation would start from.
    virtual void ClientWindowAction(int32 token, int32 action, BRect zoomRect, bool zoom) {
        (void)token;
        (void)action;
        (void)zoomRect;
        (void)zoom;
    }
    // Asks a client window to close, as its close button would.
    virtual void CloseClientWindow(int32 token) { (void)token; }
    // A team was sent a quit request (B_QUIT_REQUESTED, or B_TRACKER_CLOSE_ALL for the
    // Tracker). By default each of its windows is asked to close.
    virtual void QuitClientTeam(team_id team, uint32 what) {
        (void)what;
        for (int32 token : ClientWindowTokens(team))
            CloseClientWindow(token);
    }
    // Gives the focus to the team's frontmost window.
    virtual void ActivateClientTeam(team_id team) { (void)team; }
    // The window that has the focus: one of ours (its looper token, clientToken -1) or a
    // client's (its token, looperToken -1). False when no window has it.
    virtual bool FocusedWindow(int32* looperToken, int32* clientToken) const {
        (void)looperToken;
        (void)clientToken;
        return false;
    }
    // The screen's pixels over area (inclusive edges, inside the screen), as premultiplied
    // 0xAARRGGBB words row after row. False when the display cannot read its screen.
    virtual bool CaptureScreen(BRect area, std::vector<uint32>* pixels, int32* width,
                               int32* height) const {
        (void)area;
        (void)pixels;
        (void)width;
        (void)height;
        return false;
    }
    // The pixels of another program's window (its client token) over area, as CaptureScreen
    // gives them: the window's own where the display keeps them apart from what covers it,
    // once a window just shown has drawn; the screen's over area otherwise.
    virtual bool CaptureClientWindow(int32 token, BRect area, std::vector<uint32>* pixels,
                                     int32* width, int32* height) const {
        (void)token;
        return CaptureScreen(area, pixels, width, height);
    }
};
