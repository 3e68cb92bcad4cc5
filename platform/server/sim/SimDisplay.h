// The simulated display: a screen of real pixels, windows stacked by feel, shapes that decide
// what is seen and hit, and a pointer whose moves and presses reach the windows as the same
// messages a real display sends. Tests and the scenario runner drive it like a person would.
// Other applications live on it too: teams registered with the roster and windows of theirs
// that are stacked, hit, drawn and focused with ours, and that obey what they are asked.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../app/ChangeClock.h"
#include "../Composer.h"
#include "../DisplayBackend.h"
#include "../DisplayEvents.h"

class SimDisplay : public DisplayBackend {
public:
    explicit SimDisplay(BRect screenFrame = BRect(0, 0, 1023, 767));
    ~SimDisplay() override;

    // DisplayBackend.
    uint32 Capabilities() const override;
    BRect ScreenFrame() const override;
    int32 CurrentWorkspace() const override;
    int32 CreateWindow(const WindowDescription& request) override;
    void DestroyWindow(int32 window) override;
    void ShowWindow(int32 window) override;
    void HideWindow(int32 window) override;
    void MoveWindow(int32 window, BPoint leftTop) override;
    void ResizeWindow(int32 window, float width, float height) override;
    void SetLook(int32 window, window_look look) override;
    void SetFeel(int32 window, window_feel feel) override;
    void SetFlags(int32 window, uint32 flags) override;
    void SetTitle(int32 window, const char* title) override;
    void SetWorkspaces(int32 window, uint32 workspaces) override;
    void Activate(int32 window) override;
    void SetShape(int32 window, const ShapeMask* shape) override;
    void Present(int32 window, const PixelBuffer& image, BRect dirty) override;
    void GetPointer(BPoint* where, uint32* buttons) const override;
    bool PressIsOurs() const override;
    void BeginDrag(DragInfo drag) override;
    void SetPopup(int32 window, bool popup) override;

    // DisplayBackend: other applications' windows, answered from the display's own state.
    std::vector<int32> ClientWindowTokens(team_id team) const override;
    bool GetClientWindow(int32 token, ClientWindowRecord* record) const override;
    void ClientWindowAction(int32 token, int32 action, BRect zoomRect, bool zoom) override;
    void CloseClientWindow(int32 token) override;
    void QuitClientTeam(team_id team, uint32 what) override;
    void ActivateClientTeam(team_id team) override;
    bool FocusedWindow(int32* looperToken, int32* clientToken) const override;
    bool CaptureScreen(BRect area, std::vector<uint32>* pixels, int32* width,
                       int32* height) const override;

    // Delivers a message as dropped at a screen point, as another program's drag would.
    void DropMessage(const BMessage& message, BPoint where);
    // Drops files (platform paths) at a screen point, as a file manager's drag does.
    void DropFiles(const std::vector<std::string>& paths, BPoint where);

    // Driving, as a person would.
    void MovePointer(BPoint where);
    void SetButtons(uint32 buttons);
    void SetScreenFrame(BRect frame);
    void SwitchWorkspace(int32 workspace);
    // Presses the primary button at the point and releases it once the window under the
    // pointer has taken the press and looked at the buttons or finished with it (at most two
    // seconds later); false when no window was there.
    bool Click(BPoint where);
    // Types a key on the focused window: the one that was last shown, activated or pressed
    // and is still visible, leaving out windows that avoid the focus. It hears the key go
    // down and up (B_KEY_DOWN, B_KEY_UP) with the bytes, the key code (0: the key that types
    // the first byte on a US keyboard), the modifiers given and those held, and the
    // character the key types unmodified on that keyboard. False when no window has the
    // focus.
    bool PressKey(const char* bytes, int32 key, uint32 modifiers = 0);
    int32 FocusWindow() const;
    // Holds modifier keys down (B_SHIFT_KEY...), or lets them go with 0: pointer and key
    // messages tell them from then on. The keys alone send no message.
    void HoldModifiers(uint32 modifiers);
    // The close button of one of the program's windows (or the window manager's Close): it
    // is asked to quit (B_QUIT_REQUESTED) through its queue. False when there is no such window.
    bool CloseWindow(int32 window);
    // Turns the wheel by dy steps (positive is down) over the window under the pointer, or
    // the one that took a held press: B_MOUSE_WHEEL_CHANGED, as a real display sends it.
    void Wheel(float dy);

    // Other applications, as a test or scenario sets them up. A new team is registered with
    // the roster under its signature and flags, with an empty executable file
    // /boot/apps/<last part of the signature> as its application file; a picture given as
    // a host path becomes that file's icon (BNodeInfo::GetIcon). A signature that is running
    // already (the Tracker) names that team instead of making a second one. Returns the team
    // or a negative status (B_BAD_VALUE without a signature, B_NO_TRANSLATOR for a picture
    // that cannot be read).
    team_id AddClientApp(const char* signature, uint32 flags = 0,
                         const char* iconHostPath = nullptr);
    // Shown: on screen, level 0. Minimized: level 1, flag set. Hidden: level 1, flag clear.
    enum class ClientState { Shown, Minimized, Hidden };
    // A window of a running team, normal feel, in front of the other normal windows (and
    // with the focus when shown). Roster watchers hear B_SOME_APP_WINDOW_ADDED. Returns the
    // window's token, or B_BAD_TEAM_ID or B_BAD_VALUE (a frame without pixels or bigger
    // than kMaxClientSide on a side). The class and instance are what WM_CLASS says on X11
    // (its record's windowClass and windowInstance); like there, they are the window's from
    // its start.
    int32 AddClientWindow(team_id team, const char* title, BRect frame,
                          ClientState state = ClientState::Shown, const char* className = nullptr,
                          const char* instance = nullptr);
    static constexpr int32 kMaxClientSide = 8192;
    // What the application does to its own windows, unasked: closing one, retitling,
    // moving or resizing it, showing, minimizing or hiding it. B_BAD_VALUE for a window that
    // is not there or a frame AddClientWindow would refuse.
    status_t RemoveClientWindow(int32 token);
    status_t SetClientWindowTitle(int32 token, const char* title);
    status_t SetClientWindowFrame(int32 token, BRect frame);
    status_t SetClientWindowState(int32 token, ClientState state);
    // The colour another application's window body is drawn in, from its token.
    static uint32 ClientWindowColor(int32 token);

    struct ClientWindowSnapshot {
        int32 token;
        team_id team;
        BString title;
        // Whole pixels, inclusive, as the window server reports them.
        BRect frame;
        int32 level;
        bool minimized;
        // What the window was asked, in order: "minimize", "front" (also with zoom),
        // "activate" (its team was), "quit" or "Tall" (its team was asked to quit or to
        // close all), "close".
        std::vector<std::string> asked;
    };
    // The other applications' windows that exist, bottom of the stack first.
    std::vector<ClientWindowSnapshot> ClientWindows() const;
    struct ClientAction {
        // -1 for a request to a team that had no window to take it.
        int32 token;
        team_id team;
        std::string action;
    };
    // Everything asked of other applications, in order, including windows gone since.
    std::vector<ClientAction> ClientActions() const;

    // The desktop behind every window: a quiet vertical gradient by default, or one colour
    // (0xRRGGBB), as a real desktop's background is, so the screen can be compared with one.
    void SetDesktopColor(uint32 rgb);
    void SetDesktopGradient();

    // The Tracker's Trash on the simulated desktop: a drag released over it is answered with
    // B_TRASH_TARGET. By default a square at the screen's top-right corner.
    void SetTrashArea(BRect area);
    BRect TrashArea() const;
    bool IsDragging() const;
    // The window that took the held press, and whether its looper has taken the press off
    // its queue and its handler has looked at the buttons while still busy with it (the
    // press is being handled: a release or a move from now on is seen as one).
    int32 CaptureWindow() const;
    bool IsHandlingPress() const;
    // The window that took the held press has taken the press off its queue and looked at
    // the buttons, or is done with it: a press handler that reads the buttons finds this one
    // held. A window that is gone has nothing left to take.
    bool PressTaken() const;

    // Looking.
    struct WindowInfo {
        int32 id;
        BString title;
        BRect frame;
        bool shown;
        bool visible;
        window_look look;
        window_feel feel;
        uint32 flags;
        bool shaped;
        // Pixels of the shape (or of the whole window when it has none).
        int64 shapeArea;
        int32 looperToken;
        uint32 moves;
        uint32 resizes;
    };
    // The program's own windows, from the bottom of the stack to the top (other
    // applications' are in ClientWindows).
    std::vector<WindowInfo> Windows() const;
    bool FindWindow(int32 id, WindowInfo* info) const;
    // The topmost visible window whose shape holds the screen point, or -1. Other
    // applications' windows count: the answer may be a client token.
    int32 WindowAt(BPoint where) const;
    // The screen as it is seen: 0xAARRGGBB, width × height, row after row.
    std::vector<uint32> Render(int32* width, int32* height) const;
    status_t WriteScreenshot(const char* hostPath) const;
    // Changes a test can wait on: it grows with every change to any window.
    uint64 Generation() const;

    // What the program asked of its own windows, kept while recording is on (off by default:
    // an animation asks for hundreds of moves a second). Each request is kept with what the
    // window was once it was carried out; presenting pixels is drawing, not a request.
    struct WindowRequest {
        int32 id;
        // "create", "destroy", "show", "hide", "move", "resize", "look", "feel", "flags",
        // "title", "workspaces", "activate", "shape" or "popup".
        std::string request;
        BString title;
        BRect frame;
        bool shown;
        window_look look;
        window_feel feel;
        uint32 flags;
        uint32 workspaces;
        // A shape request: whether the window has a shape now, and its pixels (the whole
        // rectangle's without one).
        bool shaped;
        int64 shapeArea;
        // A popup request: whether the window now takes every press.
        bool popup;
    };
    void RecordWindowRequests(bool record);
    // The requests recorded since the last call, oldest first; they are forgotten here.
    std::vector<WindowRequest> TakeWindowRequests();

private:
    struct Window {
        int32 id = -1;
        WindowDescription request;
        BRect frame;
        bool shown = false;
        uint32 workspaces = 1;
        bool hasShape = false;
        ShapeMask shape;
        int32 width = 0;
        int32 height = 0;
        std::vector<uint32> pixels;
        uint64 raised = 0;
        uint32 moves = 0;
        uint32 resizes = 0;
        // Another application's window (the program's own have no team). A client window
        // that is not shown is minimized or hidden.
        team_id team = -1;
        bool minimized = false;
        BString windowClass;
        BString windowInstance;
        std::vector<std::string> asked;
        // Grows with every repaint asked for, so an older paint never replaces a newer one.
        uint64 paintSerial = 0;
    };
    struct ClientApp {
        std::string appPath;
    };

    // Window edges fall on whole pixels the way a real server rounds them.
    static int32 Pixel(float coordinate);
    // How many whole pixels a rectangle of inclusive edges covers across and down.
    static int32 PixelWidth(BRect r) { return Pixel(r.right) - Pixel(r.left) + 1; }
    static int32 PixelHeight(BRect r) { return Pixel(r.bottom) - Pixel(r.top) + 1; }
    bool IsVisible(const Window& w) const;
    std::vector<const Window*> Stack() const;
    // The stack as the composer sees it: every window, bottom first, pointing into fWindows.
    Composer ComposerLocked() const;
    int32 WindowAtLocked(BPoint where) const;
    void Post(int32 looperToken, const BMessage& message) const;
    void PostToAll(const BMessage& message) const;
    // Messages built under the lock and posted once it is let go, in their order.
    struct Outgoing {
        int32 token;
        BMessage message;
    };
    void Send(const std::vector<Outgoing>& out) const;
    // The pointer as a window sees it: in its coordinates, with what is held.
    PointerState PointerLocked(const Window& w) const;
    // A B_MOUSE_MOVED for each window the pointer's move or crossing tells.
    void MovesLocked(const std::vector<PointerTransits::Delivery>& moves,
                     std::vector<Outgoing>& out) const;
    // Tells the windows the pointer left and entered because windows came, went, moved or
    // changed shape under it, and those that lost and gained the focus
    // (B_WINDOW_ACTIVATED), whatever changed it. Called with every change, under the lock:
    // posting never waits.
    void NotePointerLocked();
    void NoteFocusLocked();
    void Drop(DragInfo drag, BPoint where);
    void TakeFocus(int32 window);
    int32 FocusWindowLocked() const;
    void ForgetLocked(int32 window);
    // The screen's pixels over a rectangle in screen pixels counted from its top-left.
    std::vector<uint32> ComposeLocked(int32 left, int32 top, int32 width, int32 height) const;
    Window* FindClientLocked(int32 token);
    const Window* FindClientLocked(int32 token) const;
    void AskLocked(Window& window, const char* action);
    void SetClientStateLocked(Window& window, ClientState state);
    void BringToFrontLocked(Window& window);
    void Repaint(int32 token);
    static int64 ShapeArea(const Window& w);
    void RecordLocked(const Window& w, const char* request);
    status_t MakeAppFile(const char* signature, std::string* platformPath);

    mutable std::mutex fLock;
    BRect fScreen;
    int32 fWorkspace = 0;
    std::map<int32, Window> fWindows;
    int32 fNextId = 1;
    uint64 fRaiseCounter = 0;
    uint64 fGeneration = 0;
    // Something visible or readable changed: the screen's count, and the change clock that
    // the program's pulses and loops sleep on.
    void Changed() {
        fGeneration++;
        NotePointerLocked();
        NoteFocusLocked();
        ChangeClock::Advance();
    }
    BPoint fPointer;
    uint32 fButtons = 0;
    uint32 fModifiers = 0;
    // Where the pointer is as the windows were told, and the window that took a press,
    // which keeps the pointer until all buttons are up.
    PointerTransits fTransits;
    int32 fCaptureWindow = -1;
    ClickSeries fClicks;
    // Whether the thread of the window that took the held press has asked where the pointer
    // is since; a click is released only after that, as a person's click lasts long enough
    // for the program to see it.
    mutable std::atomic<bool> fPressSeen{true};
    int32 fPopup = -1;
    // Windows that had the focus, the latest last; keys go to the latest still visible.
    std::vector<int32> fFocusHistory;
    // The window last told it has the focus.
    int32 fFocusTold = -1;
    bool fDragging = false;
    DragInfo fDrag;
    BRect fTrash;
    bool fDesktopPlain = false;
    uint32 fDesktopColor = 0;
    // The teams this display registered (they quit when asked) and the files whose icons it
    // registered (forgotten with the display, as the next display has a boot folder of its
    // own). fAppsLock makes looking a signature up and registering it one step.
    std::mutex fAppsLock;
    std::map<team_id, ClientApp> fApps;
    std::vector<std::string> fIconPaths;
    std::vector<ClientAction> fActions;
    bool fRecording = false;
    std::vector<WindowRequest> fRequests;
};
