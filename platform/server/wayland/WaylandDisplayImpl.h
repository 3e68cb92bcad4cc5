// The Wayland display's shared state, grouped by who owns it: fixed once setup has run, under
// `lock` (the connection, our windows and their surfaces, which kit threads and the event
// thread share), and under `stateLock` (what any thread reads without touching the
// connection: the screen, the pointer).
#pragma once

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../Composer.h"
#include "../DisplayEvents.h"
#include "ChangeClock.h"
#include "WaylandDisplay.h"
#include "fractional-scale-v1-client-protocol.h"
#include "plasma-window-management-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

struct wl_cursor_theme;

// The app_id of our toplevels. One dock runs per compositor (Claim), so the windows the
// compositor lists with it are ours, which are never among the other programs' windows.
constexpr const char* kOurAppId = "velmora";

// One wl_shm buffer of a surface. The compositor reads it until it releases it, so it is
// written only while free; what changed on the surface since it was last written is kept, so
// that writing it again copies only that.
struct WlBuffer {
    wl_buffer* buffer = nullptr;
    uint32* data = nullptr;
    size_t bytes = 0;
    int32 width = 0;
    int32 height = 0;
    bool busy = false;
    // What is stale in it: areas changed since it was last written (a few; more are merged).
    std::vector<PixelRect> stale;
    // Never written: all of it is stale, but what is transparent in a new buffer (all of it)
    // needs no copy.
    bool fresh = true;
};

// A surface we draw: the composed layer surface or a titled window's toplevel. Buffers are
// made when first needed and dropped when the size changes.
struct WlSurface {
    wl_surface* surface = nullptr;
    // Where the compositor shows it (wl_surface.enter and leave), and the scale it prefers
    // for it (wp_fractional_scale_v1, in 120ths; 0 until told), which decide its scale.
    std::vector<wl_output*> outputs;
    wp_fractional_scale_v1* fractional = nullptr;
    uint32 preferred120 = 0;
    // Where the compositor offers fractional scales: the buffer is shown at the surface's
    // logical size through it.
    wp_viewport* viewport = nullptr;
    // Its scale as last told to the windows drawn on it.
    float scale = 1;
    // The buffer scale last set (integer scales), and the viewport's destination last set
    // (-1: none).
    int32 bufferScale = 1;
    int32 viewWidth = -1, viewHeight = -1;
    std::vector<WlBuffer*> buffers;
    wl_callback* frame = nullptr;
    // Whether it is configured and may show a buffer.
    bool configured = false;
    // An area (inclusive) owed to the screen since the last commit.
    bool owed = false;
    int32 owedLeft = 0, owedTop = 0, owedRight = -1, owedBottom = -1;
    // The layer's owed areas each on its own (logical), so that windows far apart (the row,
    // the watcher's column) cost their own pixels rather than the rectangle around them.
    std::vector<PixelRect> owedAreas;
};

// Frees an image mapped of its own (mmap), of that many bytes.
struct UnmapImage {
    size_t bytes = 0;
    void operator()(uint32* p) const;
};

struct WaylandDisplay::Impl {
    // Fixed once setup has run.
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    // Every output, with the integer scale it last told (wl_output.scale, at its done).
    struct Output {
        wl_output* output = nullptr;
        uint32 name = 0;
        int32 scale = 1;
        int32 pendingScale = 1;
    };
    std::vector<std::unique_ptr<Output>> outputs;
    wp_fractional_scale_manager_v1* fractionalScales = nullptr;
    wp_viewporter* viewporter = nullptr;
    xdg_wm_base* wmBase = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    zxdg_decoration_manager_v1* decorations = nullptr;
    xdg_activation_v1* activation = nullptr;
    zwlr_foreign_toplevel_manager_v1* toplevelManager = nullptr;
    zwlr_screencopy_manager_v1* screencopy = nullptr;
    // KWin's list of windows, where no wlroots one is offered.
    org_kde_plasma_window_management* plasmaWindows = nullptr;
    uint32 layerShellVersion = 0;
    uint32 seatVersion = 0;
    std::string name;
    int wakeRead = -1, wakeWrite = -1;
    int claimFd = -1;
    std::thread eventThread;

    // Under lock.
    mutable std::mutex lock;
    struct Win {
        WindowDescription request;
        BRect frame;
        bool shown = false;
        bool hasShape = false;
        ShapeMask shape;
        // The shape's runs, for the input region made again whenever the layer changes.
        ShapeRuns shapeRuns;
        bool popup = false;
        uint64 raised = 0;
        std::vector<uint32> pixels;
        // In the image's own pixels, at its scale (the window's when it drew it).
        int32 imageWidth = 0;
        int32 imageHeight = 0;
        float imageScale = 1;
        // Titled windows: their own toplevel.
        WlSurface top;
        xdg_surface* xdgSurface = nullptr;
        xdg_toplevel* toplevel = nullptr;
        zxdg_toplevel_decoration_v1* decoration = nullptr;
        // A plain line of ours around the content, where the compositor draws no frame (it
        // offers no decorations, or asks us to draw them): its width, 0 or 1.
        int32 ownBorder = 0;
        std::vector<uint32> framed;
        bool closeAsked = false;
    };
    std::map<int32, Win> windows;
    int32 nextWindow = 1;
    uint64 raiseCount = 0;
    // The composed layer surface over the output, for every borderless window.
    WlSurface layer;
    zwlr_layer_surface_v1* layerSurface = nullptr;
    int32 layerWidth = 0;
    int32 layerHeight = 0;
    // The layer's image's size in pixels at the layer's scale (layer.scale, its output's);
    // the layer's own numbers (layerWidth, frames, regions, owed areas) are logical.
    int32 composedWidth = 0;
    int32 composedHeight = 0;
    // The layer's image: our borderless windows by stacking order over transparency. Its
    // memory is the system's zero pages until a window is drawn there: mapped of its own,
    // since the allocator may hand a block that size from memory used before (as it does
    // once images of a larger scale were freed), and given back whole when it goes.
    std::unique_ptr<uint32[], UnmapImage> composed;
    bool inputOwed = true;
    uint32 interactivity = 0;
    // The band along the bottom edge that takes the pointer while the pointer is over our
    // layer (the risen row's whole height): its top, or the output's height for none.
    int32 bandTop = 0;
    int32 bandLeft = 0, bandRight = -1;
    // Input.
    wl_pointer* pointerDevice = nullptr;
    wl_keyboard* keyboardDevice = nullptr;
    wl_surface* pointerSurface = nullptr;
    wl_surface* keyboardSurface = nullptr;
    BPoint surfacePoint;
    uint32 pointerSerial = 0;
    uint32 lastInputSerial = 0;
    wl_surface* lastInputSurface = nullptr;
    uint32 heldButtons = 0;
    int32 captureWindow = -1;
    int32 popupWindow = -1;
    int32 focusWindow = -1;
    PointerTransits transits;
    // A drag of ours in progress: dropped on the window under the pointer when the press
    // ends. Its image is not shown (left).
    bool dragging = false;
    DragInfo drag;
    ClickSeries clickSeries;
    float wheelX = 0, wheelY = 0;
    bool wheelDiscrete = false;
    uint32 xModifiers = 0;
    // Keys held repeat on the client's side on Wayland: the compositor says how fast (per
    // second, 0 for none) and after how long (ms); the key held last repeats while held.
    int32 repeatRate = 25;
    int32 repeatDelay = 600;
    uint32 repeatKey = 0;
    bigtime_t repeatNext = 0;
    // The next repeat due, if any: how long the event thread may sleep (ms, -1 for ever).
    int RepeatTimeout() const;
    void Repeat();
    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* keyState = nullptr;
    xkb_state* plainState = nullptr;
    wl_cursor_theme* cursorTheme = nullptr;
    wl_surface* cursorSurface = nullptr;
    int32 cursorHotX = 0, cursorHotY = 0;
    // The scale the cursor's image was loaded at (its surface's buffer scale).
    int32 cursorScale = 1;
    // What the event thread found and posts once the lock is let go.
    struct Outgoing {
        int32 token;
        BMessage message;
        int32 handler = -1;
        BMessenger replyTo = BMessenger();
    };
    std::vector<Outgoing> outgoing;
    // Syncs asked for (Sync): the last whose answer came and the last whose answer's batch of
    // messages is posted, under syncLock.
    std::mutex syncLock;
    std::condition_variable syncPosted;
    uint64 syncAsked = 0, syncAnswered = 0, syncDone = 0;
    // Other programs' windows (foreign toplevel management).
    struct Client {
        // A zwlr_foreign_toplevel_handle_v1, or an org_kde_plasma_window when plasma.
        void* handle = nullptr;
        bool plasma = false;
        // Where the compositor says the window is (KWin does), inclusive edges.
        bool placed = false;
        int32 left = 0, top = 0, right = 0, bottom = 0;
        int32 token = -1;
        team_id team = -1;
        std::string title;
        std::string appId;
        bool minimized = false;
        bool activated = false;
        bool announced = false;
        // One of our own toplevels, as the compositor lists it: never told.
        bool ours = false;
        // What the handle's pending events say, taken at its "done".
        std::string pendingTitle, pendingAppId;
        bool pendingMinimized = false, pendingActivated = false;
        uint64 order = 0;
    };
    std::map<void*, Client> clients;
    struct Team {
        team_id id = -1;
        int32 windows = 0;
        // False for the Tracker's team, which a file manager's windows join.
        bool ours = true;
    };
    std::map<std::string, Team> teams;
    int32 nextClientToken = 1;
    uint64 clientOrder = 0;
    // Changes of teams and windows found by the event thread, told to ClientTeams once the
    // lock is let go.
    struct TeamOp {
        enum Kind { kAddWindow, kRemoveWindow } kind;
        std::string appId;
        int32 token;
    };
    std::vector<TeamOp> teamOps;

    // Under stateLock: what any thread reads without the connection.
    mutable std::mutex stateLock;
    BRect screen = BRect(0, 0, -1, -1);
    BPoint pointer;
    uint32 buttons = 0;
    std::map<int32, ClientWindowRecord> clientRecords;
    // When each was last activated (or first seen), for the order of a team's windows.
    std::map<int32, uint64> clientOrders;
    int32 focusedClient = -1;
    int32 focusedLooper = -1;
    std::atomic<bool> lost{false};
    std::atomic<bool> quitting{false};

    // Setup and the connection.
    bool Connect(const char* displayName, std::string* error, OpenFailure* failure);
    void BindGlobal(uint32 name, const char* interface, uint32 version);
    void MakeLayer();
    // The layer's surface and buffers go; RemakeLayer makes a new one in their place.
    void DropLayer();
    void RemakeLayer();
    // Loads the theme's cursor at the layer's scale, unless it is loaded at it already.
    void LoadCursor();
    void Wake();
    void Flush();
    void EventLoop();
    void SetupSeat();
    void ReleaseSeat();
    void SetupClients();
    void DestroyClients();
    void PostOutgoing();

    // Scales.
    void OutputRemoved(uint32 name);
    // A surface's scale: the one the compositor prefers for it where it says, else the
    // largest of its outputs', else (not shown yet) the only output's.
    float ScaleOf(const WlSurface& s) const;
    // Which of our surfaces this is: the layer's, a toplevel's, or none.
    WlSurface* SurfaceOf(wl_surface* surface);
    // Looks again at a surface's scale: a new one is told to the windows drawn on it.
    void SurfaceScaleChanged(WlSurface& s);
    void OutputScaleChanged();
    // Makes the layer's image at its size and scale, owing our windows' areas.
    bool MakeComposed();
    // Sets the surface's buffer scale or viewport for a buffer drawn at scale whose logical
    // size is width x height.
    void ScaleSurface(WlSurface& s, float scale, int32 width, int32 height);
    void WatchSurface(WlSurface& s);
    void UnwatchSurface(WlSurface& s);
    float WindowScaleOf(const Win& w) const;

    // Windows.
    Win* Find(int32 id);
    // Whether the window is composed into our layer rather than a toplevel of its own.
    static bool Borderless(const Win& w);
    // The plain line drawn around it on the layer, in pixels.
    static int32 BorderOf(const Win& w);
    static int32 Pixel(float v);
    // The window's rectangle in whole pixels, inclusive, border included.
    void Extent(const Win& w, int32* left, int32* top, int32* right, int32* bottom) const;
    int32 IdOf(const Win& w) const;
    // Our shown borderless windows, bottom of the stack first.
    std::vector<const Win*> Stacked() const;
    // The same as the composer's stack, which composes the layer, makes its input region
    // and finds the window under a point of it.
    Composer LayerStack() const;
    void MapToplevel(Win& w);
    void UnmapToplevel(Win& w);
    void SetToplevelHints(Win& w);

    // Pixels and frames.
    void OweLayer(int32 left, int32 top, int32 right, int32 bottom);
    void OweWindow(const Win& w);
    // A borderless window's pixels, frame or place changed: its area, the input region and
    // the crossings under a still pointer are owed, and the layer is committed.
    void LayerChanged(const Win& w);
    // Composes a logical area of the layer into its image; answers the image's pixels it
    // covers.
    PixelRect ComposeArea(int32 left, int32 top, int32 right, int32 bottom);
    WlBuffer* FreeBuffer(WlSurface& s, int32 width, int32 height);
    void CommitLayer();
    void CommitToplevel(Win& w);
    void RequestFrame(WlSurface& s);
    // Drops a frame callback still to come, with its listener's data.
    void CancelFrame(WlSurface& s);
    void UpdateInputRegion();
    void UpdateInteractivity();

    // Input.
    int32 WindowAt(wl_surface* surface, BPoint local, BPoint* screenWhere) const;
    int32 WindowOfSurface(wl_surface* surface) const;
    PointerState PointerFor(const Win& w, BPoint screenWhere, uint32 held) const;
    void SetPointer(BPoint where, uint32 held);
    void PointerMoved();
    // Our windows changed under a pointer that did not move: it crosses them as a move
    // would. The messages go out through the event thread.
    void Recross();
    void DropDrag(BPoint where, int32 under);
    void PostMoves(const std::vector<PointerTransits::Delivery>& moves, BPoint screenWhere);
    void PostToAll(const BMessage& message);
    void SetFocus(int32 window);
    void HandleButton(uint32 serial, uint32 button, uint32 state);
    void HandleAxisFrame();
    void HandleKey(uint32 serial, uint32 key, uint32 state);
    // The key message for a key of the keymap's as the state stands; false for a key that
    // types nothing (a modifier).
    bool KeyFor(uint32 code, bool down, Outgoing* out);
    void HandleKeymap(int fd, uint32 size);

    // Other programs' windows.
    void ClientDone(Client& c);
    void ClientClosed(void* handle);
    void TellTeams();
    Client* ClientOfToken(int32 token);
    void SetupPlasma();
    void PlasmaWindow(uint32 id);
};
