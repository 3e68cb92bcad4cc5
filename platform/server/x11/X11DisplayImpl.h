// The X11 display's own state and the helpers its files share (X11Display.cpp: the
// connection and setup; X11DisplayWindows.cpp, X11DisplayFrames.cpp, X11DisplayEvents.cpp,
// X11DisplayDrags.cpp, X11DisplayCaptures.cpp). Private to the display's own files.
#pragma once

#include "X11Display.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "AppDefs.h"
#include "Application.h"
#include "Bitmap.h"
#include "BootMapping.h"
#include "ChangeClock.h"
#include "Composer.h"
#include "DisplayEvents.h"
#include "Entry.h"
#include "Looper.h"
#include "Message.h"
#include "Messenger.h"
#include "OS.h"
#include "WakeWord.h"
#include "X11Clients.h"
#include "X11Dnd.h"
#include "X11Hints.h"
#include "X11Keys.h"
#include "X11Pixels.h"
#include "X11Shape.h"

// Xlib comes last: its macros (None, Bool, Status...) must not reach the kits' headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

// Xlib reports errors through one handler for the whole process. Errors are expected (a
// window of another client vanishes between its event and our request) and never end the
// program; a trap catches the error of one request sequence when the caller must know.
inline std::atomic<bool> gTrapping{false};
inline std::atomic<unsigned long> gTrapSerial{0};
inline std::atomic<int> gTrappedError{0};

namespace {

// Window edges fall on whole pixels the way the simulator rounds them; a frame of width 50
// is 51 pixels, its edges being inclusive.
inline int32 Pixel(float coordinate) {
    return int32(std::clamp<long>(std::lround(coordinate), -32768, 32767));
}

inline int32 PixelExtent(float length) {
    return std::clamp<int32>(int32(std::lround(length)) + 1, 1, 32767);
}

inline uint32 ButtonsFromState(unsigned int state) {
    uint32 buttons = 0;
    if (state & Button1Mask)
        buttons |= B_PRIMARY_MOUSE_BUTTON;
    if (state & Button3Mask)
        buttons |= B_SECONDARY_MOUSE_BUTTON;
    if (state & Button2Mask)
        buttons |= B_TERTIARY_MOUSE_BUTTON;
    return buttons;
}

inline uint32 ButtonBit(unsigned int button) {
    switch (button) {
    case Button1:
        return B_PRIMARY_MOUSE_BUTTON;
    case Button3:
        return B_SECONDARY_MOUSE_BUTTON;
    case Button2:
        return B_TERTIARY_MOUSE_BUTTON;
    default:
        return 0;
    }
}

inline bool HostIsLittleEndian() {
    const uint32 probe = 1;
    return *reinterpret_cast<const uint8*>(&probe) == 1;
}

// Catches the errors of the requests made while it lives; the caller holds the X lock.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : fDisplay(display) {
        gTrappedError = 0;
        gTrapSerial = NextRequest(display);
        gTrapping = true;
    }
    ~ErrorTrap() { gTrapping = false; }
    // Waits for the server to have handled every request so far.
    int Error() {
        XSync(fDisplay, False);
        return gTrappedError.load();
    }

private:
    Display* fDisplay;
};

constexpr long kWindowEvents = ExposureMask | ButtonPressMask | ButtonReleaseMask |
                               PointerMotionMask | EnterWindowMask | LeaveWindowMask |
                               KeyPressMask | KeyReleaseMask | FocusChangeMask;

// Without XInput2 the event thread asks where the pointer is this often.
constexpr bigtime_t kPointerPollPeriod = 50000;
// With XInput2 a burst of raw motion is answered with one question at most this often.
constexpr bigtime_t kPointerQueryPeriod = 4000;
// How often, in milliseconds, a drag that could not take the pointer tries again.
constexpr int kGrabRetryMs = 5;
// A frame a refresh of a 60 Hz monitor when the server does not say its rate.
constexpr bigtime_t kDefaultRefreshPeriod = 16667;

// The version of the drag and drop protocol between X programs that we speak.
constexpr long kXdndVersion = 5;
// How long a program that dropped files on us may take to hand them over.
constexpr bigtime_t kXdndTransferTime = 2000000;
// How long the startup feedback of a program we started lasts when the program never ends it
// (one that knows nothing of it, one that hands its work to a copy already running): half a
// minute, as desktops time theirs out.
constexpr bigtime_t kStartupTimeout = 30000000;
// The largest image that follows the pointer in a drag, on either side.
constexpr int32 kDragImageLimit = 512;

} // namespace

// A message for a looper, posted once the connection is let go.
struct Outgoing {
    Outgoing(int32 looperToken, BMessage posted, int32 handlerToken = -1,
             BMessenger reply = BMessenger())
        : token(looperToken), message(std::move(posted)), handler(handlerToken),
          replyTo(std::move(reply)) {}

    int32 token;
    BMessage message;
    // A drop goes to the window's drop target, with where its reply goes.
    int32 handler;
    BMessenger replyTo;
};

struct X11Display::Impl {
    struct Win {
        ::Window xid = 0;
        WindowDescription request;
        BRect frame;
        bool shown = false;
        // Whether we asked the server to map the window.
        bool mapped = false;
        uint32 workspaces = 1;
        X11WindowRole role;
        Visual* visual = nullptr;
        int depth = 0;
        bool hasShape = false;
        ShapeMask shape;
        // The shape's runs, for the union a composed window's surface is cut to each frame.
        ShapeRuns shapeRuns;
        // A composed window that the last frame of its surface showed.
        bool onSurface = false;
        // The shape's pixels, counted when it is set.
        int64 shapeArea = 0;
        uint64 raised = 0;
        // The latest image, kept to answer exposures: in a shared memory segment the server
        // reads directly, or in our memory.
        int32 imageWidth = 0;
        int32 imageHeight = 0;
        XImage* image = nullptr;
        XShmSegmentInfo shm = {};
        size_t shmCapacity = 0;
        bool shmAttached = false;
        std::vector<uint32> pixels;
        // The serial of the last put from the segment; the segment is not written again
        // until the server has read it.
        unsigned long lastPutSerial = 0;
        // The last area put, and the request that put it: an exposure the server made before
        // it came to that request (a frame's new shape exposes what the same frame then puts)
        // is answered already where the area covers it.
        unsigned long drawnSerial = 0;
        PixelRect drawn;
        // What the next frame owes the server of an unmanaged window: its place and size
        // (the frame's), its shape, and an area of its image (presented or exposed since the
        // last frame, inclusive, when owesPut). Managed windows are configured and shaped
        // at once, as their window manager wants.
        bool owesGeometry = false;
        bool owesShape = false;
        bool owesPut = false;
        int32 owedLeft = 0, owedTop = 0, owedRight = 0, owedBottom = 0;
        // Withdrawn from the window manager, which has not given it back to the root yet.
        bool awaitingRelease = false;
    };

    // The program's borderless windows of the lower tiers (icons, label, bar, strip) are not
    // X windows on the screen: each keeps an X window of its own that is never mapped (it
    // carries the window's name and class and takes what is sent to it), and they are
    // composed onto one override-redirect surface per stacking group: the normal group
    // (normal and floating feels), stacked as a normal window is, and the floating-all group
    // above every other window. A composed window's pixels are in `pixels`, its image size
    // imageWidth × imageHeight, and `mapped` says it is on its surface.
    struct Surface {
        // Its X window, image (the size of its frame) and the area owed to the server, in
        // the surface's own coordinates.
        Win win;
        bool argb = false;
        // On the root, as last sent; empty while unmapped.
        PixelRect frame;
        // The union of its windows' shapes as last sent, in its own coordinates.
        std::vector<PixelRect> shape;
        bool shapeSent = false;
        // What the next frame composes again, in screen pixels; owesLayout when a window
        // came, went, moved, changed size, shape or stacking (the frame and shape again).
        PixelRect damage;
        bool owesLayout = false;
        bool raise = false;
        // Whether the pointer is in the surface, as its crossings said.
        bool pointerInside = false;
        // The kit windows on it as last reported in _VELMORA_WINDOWS.
        std::vector<long> report;
        // Composed here when the visual's pixels are not our words.
        std::vector<uint32> canvas;
    };

    // ---- Fixed once Setup has run: read by every thread without a lock ----

    Display* display = nullptr;
    int screen = 0;
    ::Window root = 0;
    int xFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    // A one-shot timer at the next frame (-1: none could be made, and the pipe wakes the event
    // thread to time the frame itself). Whoever asks for a frame sets it, so a pass of the
    // tracker wakes the event thread once, when the frame is due, instead of once more to
    // tell it when that is.
    int frameTimer = -1;
    std::string name;
    std::thread eventThread;

    bool hasShape = false;
    bool hasShm = false;
    bool hasXI2 = false;
    bool hasRandR = false;
    bool randrMonitors = false;
    int xiOpcode = 0;
    int randrEventBase = 0;

    Visual* defaultVisual = nullptr;
    int defaultDepth = 0;
    Visual* argbVisual = nullptr;
    Colormap argbColormap = 0;

    Atom wmProtocols = 0, wmDeleteWindow = 0, wmTakeFocus = 0, netWmPing = 0;
    Atom netWmName = 0, utf8String = 0, netWmPid = 0, netWmWindowType = 0, netWmState = 0;
    Atom netWmDesktop = 0, netCurrentDesktop = 0, netNumberOfDesktops = 0;
    Atom netSupportingWmCheck = 0, netActiveWindow = 0, motifWmHints = 0, compositorSelection = 0;
    Atom xdndAware = 0, xdndEnter = 0, xdndPosition = 0, xdndStatus = 0, xdndLeave = 0;
    Atom xdndDrop = 0, xdndFinished = 0, xdndSelection = 0, xdndTypeList = 0;
    Atom xdndActionCopy = 0, xdndActionLink = 0, uriListType = 0, xdndTransfer = 0;
    // Our side of drags into other programs: the window that owns the selection and talks
    // to them.
    ::Window dndWindow = 0;

    // Set when the server went away: Xlib then answers every call at once, without the
    // server, and the event thread asks the application to quit, as a session's end does,
    // so what the user made is saved.
    std::atomic<bool> lost{false};

    // ---- Under xLock: the connection and what the kit threads and the event thread share ----

    // Held around every Xlib call sequence.
    mutable std::mutex xLock;
    bool quitting = false;

    bool compositor = false;
    bool windowManager = false;
    bool wmWorkspaces = false;
    std::map<int, GC> gcs;
    std::map<std::string, Atom> atoms;

    std::map<int32, Win> windows;
    std::map<::Window, int32> byXid;
    int32 nextId = 1;
    uint64 raiseCounter = 0;
    int32 workspace = 0;
    ::Window selectionWindow = 0;

    // Frames: the images' owed areas go to the server together at most once a refresh of
    // the primary monitor, at the refresh after the first of them, so the screen takes the
    // latest pixels of every window at once however often they are drawn. frameDue is 0
    // while nothing is owed, and nothing then wakes for frames.
    bigtime_t refreshPeriod = kDefaultRefreshPeriod;
    bigtime_t frameDue = 0;
    // Whether the frame's timer is set for frameDue; when it could not be, the event thread's
    // poll times the frame instead.
    bool frameTimerArmed = false;
    void ArmFrameTimer();
    void DisarmFrameTimer();
    uint64 framesSent = 0;
    Surface surfaces[2];
    // A frame sent by a kit thread (for a capture) leaves the event thread to look again at
    // which window is under the pointer.
    bool pointerRecheckDue = false;
    // One black row for the one-pixel border of the bordered look.
    std::vector<uint32> borderRow;

    // A drag of ours in progress, from BeginDrag to the release of the buttons.
    struct OwnDrag {
        bool active = false;
        DragInfo info;
        // The window that shows the image under the pointer, or 0.
        ::Window image = 0;
        BPoint imageAt;
        bool grabbed = false;
        // Until the grab is taken the release may happen where we never hear of it, so the
        // event thread keeps trying while the button is held (a window manager's own grab of
        // the press can hold it for a moment).
        bool grabPending = false;
        // Another program's window under the pointer that takes drops, and what it said.
        ::Window xdndTarget = 0;
        int xdndVersion = 0;
        bool statusAwaited = false;
        bool positionDue = false;
        bool accepted = false;
        BPoint lastWhere;
    };
    OwnDrag drag;

    // Other programs' windows.
    std::unique_ptr<X11Clients> clients;
    // Captures of the screen read through shared memory, kept for the next one.
    XShmSegmentInfo captureShm = {};
    size_t captureCapacity = 0;

    // Which of our windows the pointer is in as the windows were told, and the one that
    // took the press the server's implicit grab keeps the pointer in, or -1 (the event
    // thread's, forgotten with a window that goes).
    PointerTransits transits;
    int32 captureWindow = -1;

    // Startup feedback for the programs we start (X11DisplayStartup.cpp): the server times
    // of the last press or key on our windows and of the latest event that told the time (0
    // while none came), the launches made, and the ids whose feedback is on, with when it
    // ends unless the program's own start ended it.
    unsigned long userTime = 0;
    unsigned long serverTime = 0;
    unsigned long launches = 0;
    std::map<std::string, bigtime_t> startups;

    // ---- The event thread's own (set up before it starts) ----

    std::map<::Window, ::Window> foreignAbove;
    bool restackNeeded = false;
    // Another program's window became the active one: the normal surface goes below it.
    bool activeChanged = false;
    bool screenCheckNeeded = false;
    bool pointerQueryDue = false;
    bigtime_t lastPointerQuery = 0;
    ClickSeries clickSeries;
    // The modifiers of the last pointer event, for crossings the display finds itself.
    unsigned int lastPointerState = 0;
    // The last move posted, so the motion that follows a crossing at the same point is not
    // told twice.
    int32 lastMovedWindow = -1;
    BPoint lastMovedPoint;
    X11KeyCodes keyCodes;
    // The files offered by the last drag of ours, as a URI list.
    std::string offeredUris;

    // A drag of another program over one of our windows.
    struct ForeignDrag {
        ::Window source = 0;
        int version = 0;
        bool offersUris = false;
        Atom action = 0;
        int32 window = -1;
        ::Window xid = 0;
        BPoint where;
        // After the drop, until the files arrive or the deadline passes.
        bool converting = false;
        bigtime_t deadline = 0;
    };
    ForeignDrag incoming;

    // ---- Under stateLock: read by any thread without asking the server ----

    // Never held while taking xLock.
    mutable std::mutex stateLock;
    BRect screenFrame;
    int32 cachedWorkspace = 0;
    uint32 capabilities = 0;
    BPoint pointer;
    uint32 buttons = 0;
    // The buttons held were pressed on one of our windows (not another program's press or
    // drag); false once every button is up.
    bool pressOurs = false;

    ~Impl();

    // Locks the connection for one call sequence of a kit thread: the requests are sent on
    // the way out, and events that a reply brought in with it wake the event thread, which
    // would otherwise not see them (they are already read from the socket).
    class Locked {
    public:
        explicit Locked(const Impl* impl)
            : fImpl(impl), fGuard(impl->xLock),
              fFirstRequest(impl->lost ? 0 : XNextRequest(impl->display)) {}
        // A display whose server is gone is never called again (see Find), by the calls
        // that name no window of ours either.
        bool Lost() const { return fImpl->lost; }
        ~Locked() {
            if (fImpl->lost)
                return;
            // Only what was asked goes out. A call that changed a composed window only
            // (most calls while the row moves) asked nothing, and a flush would still read the
            // connection, a system call each time.
            if (XNextRequest(fImpl->display) != fFirstRequest)
                XFlush(fImpl->display);
            if (XEventsQueued(fImpl->display, QueuedAlready) > 0)
                fImpl->Wake();
        }

    private:
        const Impl* fImpl;
        std::lock_guard<std::mutex> fGuard;
        unsigned long fFirstRequest;
    };

    void Wake() const {
        char byte = 1;
        ssize_t ignored = write(wakeWrite, &byte, 1);
        (void)ignored;
    }

    Atom AtomNamed(const std::string& atomName) {
        auto it = atoms.find(atomName);
        if (it != atoms.end())
            return it->second;
        Atom atom = XInternAtom(display, atomName.c_str(), False);
        atoms[atomName] = atom;
        return atom;
    }

    // No window is found once the server went away, so a call on one does nothing and never
    // reaches Xlib, whose state after the loss can leave a call waiting for ever.
    Win* Find(int32 id) {
        if (lost)
            return nullptr;
        auto it = windows.find(id);
        return it == windows.end() ? nullptr : &it->second;
    }

    int32 IdOf(::Window xid) const {
        auto it = byXid.find(xid);
        return it == byXid.end() ? -1 : it->second;
    }

    // Whether the window is composed onto a surface rather than shown as an X window.
    static bool IsComposed(const X11WindowRole& role) {
        return role.overrideRedirect && role.tier <= 2;
    }
    static int SurfaceIndex(const X11WindowRole& role) { return role.tier >= 2 ? 1 : 0; }
    Surface& SurfaceFor(const Win& w) { return surfaces[SurfaceIndex(w.role)]; }
    // The surface a window of the server is, or null.
    Surface* SurfaceOf(::Window xid) {
        for (Surface& s : surfaces)
            if (s.win.xid && s.win.xid == xid)
                return &s;
        return nullptr;
    }
    // The window's place on the screen with its border, in whole pixels.
    static PixelRect OuterFrame(const Win& w) {
        int32 b = w.role.borderWidth;
        return PixelRect{Pixel(w.frame.left) - b, Pixel(w.frame.top) - b,
                         PixelExtent(w.frame.Width()) + 2 * b,
                         PixelExtent(w.frame.Height()) + 2 * b};
    }

    bool OnCurrentWorkspace(const Win& w) const {
        return w.role.allWorkspaces || (workspace < 32 && (w.workspaces & (1u << workspace)));
    }

    // Setup.
    bool Setup(std::string* error);
    void InternAtoms();
    void ReadWindowManager();
    int32 ReadCurrentDesktop();
    bool CompositorRunning();
    BRect ComputeScreenFrame();
    void UpdateCapabilities();

    // Windows.
    void ApplyRole(Win& w, const X11WindowRole* old);
    void SetNormalHints(Win& w);
    void SetWmState(Win& w, const X11WindowRole* old);
    void SetDesktop(Win& w);
    // What names one of our X windows as this program's: class, pid, host, and that files
    // may be dropped on it.
    void SetProgramProperties(::Window xid);
    void SetTitleProperties(Win& w);
    void SendToRoot(::Window window, Atom type, long l0, long l1, long l2, long l3);
    void UpdateMapping(Win& w);
    void RestackOurs();
    void PlaceWindow(Win& w);

    // Pixels.
    bool FastPixels(const Win& w) const;
    bool EnsureImage(Win& w, int32 width, int32 height);
    bool AttachShm(XShmSegmentInfo* shm, size_t bytes);
    bool AllocateShm(Win& w, size_t pixelCount);
    void ReleaseImage(Win& w);
    void WaitForPut(Win& w);
    void CopyPixels(Win& w, const PixelBuffer& source, int32 x0, int32 y0, int32 x1, int32 y1);
    void Put(Win& w, int32 x, int32 y, int32 width, int32 height);
    // Adds an area of the window's image to what the next frame puts on the screen.
    void OwePut(Win& w, int32 x, int32 y, int32 width, int32 height);
    // Makes sure a frame is due at the next refresh.
    void ScheduleFrame();
    // Sends what the window's place, size and shape owe the server now.
    void SendGeometry(Win& w);
    void SendShape(Win& w);
    // Puts every window's owed area.
    void PresentFrame(std::vector<Outgoing>* out = nullptr);
    bigtime_t ReadRefreshPeriod();
    GC GcFor(Win& w);
    // Narrows the rows y0 to y1 of a put to those that differ from the window's copy;
    // false when none does.
    bool NarrowToChanges(const Win& w, const PixelBuffer& source, int32 x0, int32* y0, int32 x1,
                         int32* y1) const;

    // Surfaces.
    // A composed window's area (screen pixels) must be composed again; layout: its place,
    // size, shape, stacking or visibility changed.
    void DamageSurface(Surface& s, const PixelRect& area, bool layout);
    void DamageWindow(Win& w, bool layout);
    // The windows on a surface as the composer takes them, bottom first.
    Composer ComposerFor(const Surface& s);
    int32 SurfaceHit(Surface& s, BPoint where);
    bool EnsureSurface(Surface& s, int index);
    void ComposeSurface(Surface& s, int index);
    void ReportSurface(Surface& s, const Composer& composer);
    // Tells the kit windows the pointer left or entered because a surface changed under it
    // (the server tells crossings of the surface, not of the windows composed on it).
    void RecheckPointer(std::vector<Outgoing>& out);
    // Puts the normal surface below the active window when that is another program's, as a
    // window manager stacks the window that was active before it.
    void LowerNormalBelowActive();
    // Moves a window's pixels between its own image and the plain copy a composed window has.
    void ChangeStorage(Win& w, bool composed);
    void PresentComposed(Win& w, const PixelBuffer& image, BRect dirty);
    // A press, release or wheel step of b for w, the kit window it goes to (null when none
    // of ours is under the pointer), known as target for the press's capture and click
    // series. True, with the buttons held after it, when a press or release was posted.
    bool PostButton(Win* w, int32 target, const XButtonEvent& b, bool press,
                    std::vector<Outgoing>& out, uint32* heldAfter);
    void HandleSurfacePointer(Surface& s, XEvent& event, std::vector<Outgoing>& out);

    // Events.
    void EventLoop();
    void Handle(XEvent& event, std::vector<Outgoing>& out);
    void HandlePointer(XEvent& event, std::vector<Outgoing>& out);
    void HandleKey(XEvent& event, std::vector<Outgoing>& out);
    void HandleClientMessage(XClientMessageEvent& event, std::vector<Outgoing>& out);
    void HandleRootProperty(XPropertyEvent& event, std::vector<Outgoing>& out);
    void FinishBatch(std::vector<Outgoing>& out, int* timeout);
    void QueryPointer();
    void SetPointer(BPoint where, uint32 held, bool pressOnOurs = false);
    PointerState PointerFor(const Win& w, BPoint screenWhere, uint32 held,
                            unsigned int state) const;
    void PostMoves(const std::vector<PointerTransits::Delivery>& moves, BPoint screenWhere,
                   uint32 held, unsigned int state, std::vector<Outgoing>& out);
    void PostToAll(const BMessage& message, std::vector<Outgoing>& out) const;

    // Startup feedback.
    void NoteTime(const XEvent& event);
    void SendStartupMessage(const std::string& message);
    // Ends the feedback of launches whose time is up, and shortens the timeout to the next.
    void ExpireStartups(int* timeout);
    void EndStartups();

    // Captures.
    bool Capture(int x, int y, int width, int height, std::vector<uint32>* pixels);
    XImage* CaptureShared(int x, int y, int width, int height);
    void ReleaseCapture();

    // Drags.
    // Makes the window's background a picture of pixel(x, y) in the visual's format.
    void SetBackgroundPicture(::Window window, Visual* visual, int depth, int32 width, int32 height,
                              const std::function<unsigned long(int32, int32)>& pixel);
    void ShowDragImage(const DragInfo& info, BPoint where);
    void TrackDrag(std::vector<Outgoing>& out);
    void FinishDrag(BPoint where, std::vector<Outgoing>& out);
    void FindDropTarget(BPoint where, int32* ours, ::Window* foreign);
    // Takes the pointer for a drag from the source window; false when another client holds
    // it or the window is not on screen.
    bool GrabForDrag(int32 sourceWindow);
    bool IsXdndAware(::Window window);
    void SendXdnd(::Window to, Atom type, long l0, long l1, long l2, long l3, long l4);
    void HandleXdnd(XClientMessageEvent& event, std::vector<Outgoing>& out);
    void HandleSelectionNotify(XSelectionEvent& event, std::vector<Outgoing>& out);
    void EndIncoming(bool accepted);
    static Bool IsXdndStatus(Display* display, XEvent* event, XPointer impl);
    void OfferToOthers(const BMessage& message);
    void TrackForeignTarget(BPoint where, ::Window foreign);
    void SendPosition(BPoint where);
    void HandleXdndReply(XClientMessageEvent& event);
    void HandleSelectionRequest(XSelectionRequestEvent& event);
};
