#include "X11Display.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "AppDefs.h"
#include "Application.h"
#include "Bitmap.h"
#include "BootMapping.h"
#include "ChangeClock.h"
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

namespace {

// Window edges fall on whole pixels the way the simulator rounds them; a frame of width 50
// is 51 pixels, its edges being inclusive.
int32 Pixel(float coordinate) {
    return int32(std::clamp<long>(std::lround(coordinate), -32768, 32767));
}

int32 PixelExtent(float length) {
    return std::clamp<int32>(int32(std::lround(length)) + 1, 1, 32767);
}

uint32 ButtonsFromState(unsigned int state) {
    uint32 buttons = 0;
    if (state & Button1Mask)
        buttons |= B_PRIMARY_MOUSE_BUTTON;
    if (state & Button3Mask)
        buttons |= B_SECONDARY_MOUSE_BUTTON;
    if (state & Button2Mask)
        buttons |= B_TERTIARY_MOUSE_BUTTON;
    return buttons;
}

uint32 ButtonBit(unsigned int button) {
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

bool HostIsLittleEndian() {
    const uint32 probe = 1;
    return *reinterpret_cast<const uint8*>(&probe) == 1;
}

// Xlib reports errors through one handler for the whole process. Errors are expected (a
// window of another client vanishes between its event and our request) and never end the
// program; a trap catches the error of one request sequence when the caller must know.
std::atomic<bool> gTrapping{false};
std::atomic<unsigned long> gTrapSerial{0};
std::atomic<int> gTrappedError{0};

int OnXError(Display* display, XErrorEvent* error) {
    if (gTrapping.load() && error->serial >= gTrapSerial.load()) {
        int expected = 0;
        gTrappedError.compare_exchange_strong(expected, error->error_code);
        return 0;
    }
    if (getenv("VELMORA_X11_DEBUG")) {
        char text[160];
        XGetErrorText(display, error->error_code, text, sizeof text);
        fprintf(stderr, "X11 display: request %d.%d failed: %s\n", error->request_code,
                error->minor_code, text);
    }
    return 0;
}

int OnXIOError(Display*) {
    // Said once, however many calls find the connection gone afterwards.
    static std::atomic<bool> said{false};
    static const char message[] = "The connection to the X display was lost.\n";
    if (!said.exchange(true)) {
        ssize_t ignored = write(2, message, sizeof message - 1);
        (void)ignored;
    }
    return 0;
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

// The version of the drag and drop protocol between X programs that we speak.
constexpr long kXdndVersion = 5;
// How long a program that dropped files on us may take to hand them over.
constexpr bigtime_t kXdndTransferTime = 2000000;
// The largest image that follows the pointer in a drag, on either side.
constexpr int32 kDragImageLimit = 512;

} // namespace

struct X11Display::Impl {
    struct Win {
        ::Window xid = 0;
        WindowSpec request;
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

    Display* display = nullptr;
    // Set when the server went away: Xlib then answers every call at once, without the
    // server, and the event thread asks the application to quit, as a session's end does,
    // so what the user made is saved.
    std::atomic<bool> lost{false};
    int screen = 0;
    ::Window root = 0;
    int xFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::string name;

    // Held around every Xlib call sequence.
    mutable std::mutex xLock;
    // Held around the values read without asking the server; never held while taking xLock.
    mutable std::mutex stateLock;
    std::thread eventThread;
    bool quitting = false;

    bool hasShape = false;
    bool hasShm = false;
    bool hasXI2 = false;
    bool hasRandR = false;
    bool randrMonitors = false;
    int xiOpcode = 0;
    int randrEventBase = 0;
    int shmCompletion = -1;

    // Frames: the images' owed areas go to the server together at most once a refresh of
    // the primary monitor, at the refresh after the first of them, so the screen takes the
    // latest pixels of every window at once however often they are drawn. frameDue is 0
    // while nothing is owed, and nothing then wakes for frames.
    bigtime_t refreshPeriod = kDefaultRefreshPeriod;
    bigtime_t frameDue = 0;
    uint64 framesSent = 0;

    Visual* defaultVisual = nullptr;
    int defaultDepth = 0;
    Visual* argbVisual = nullptr;
    Colormap argbColormap = 0;
    bool compositor = false;
    bool windowManager = false;
    bool wmWorkspaces = false;
    std::map<int, GC> gcs;

    std::map<std::string, Atom> atoms;
    Atom wmProtocols = 0, wmDeleteWindow = 0, wmTakeFocus = 0, netWmPing = 0;
    Atom netWmName = 0, utf8String = 0, netWmPid = 0, netWmWindowType = 0, netWmState = 0;
    Atom netWmDesktop = 0, netCurrentDesktop = 0, netNumberOfDesktops = 0;
    Atom netSupportingWmCheck = 0, netActiveWindow = 0, motifWmHints = 0, compositorSelection = 0;

    std::map<int32, Win> windows;
    std::map<::Window, int32> byXid;
    int32 nextId = 1;
    uint64 raiseCounter = 0;
    int32 workspace = 0;
    ::Window selectionWindow = 0;

    Atom xdndAware = 0, xdndEnter = 0, xdndPosition = 0, xdndStatus = 0, xdndLeave = 0;
    Atom xdndDrop = 0, xdndFinished = 0, xdndSelection = 0, xdndTypeList = 0;
    Atom xdndActionCopy = 0, xdndActionLink = 0, uriListType = 0, xdndTransfer = 0;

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
    // Our side of drags into other programs: the window that owns the selection and talks
    // to them, and the files offered by the last drag, as a URI list.
    ::Window dndWindow = 0;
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

    // Other programs' windows.
    std::unique_ptr<X11Clients> clients;
    // Captures of the screen read through shared memory, kept for the next one.
    XShmSegmentInfo captureShm = {};
    size_t captureCapacity = 0;

    // The event thread's own state.
    std::map<::Window, ::Window> foreignAbove;
    bool restackNeeded = false;
    bool screenCheckNeeded = false;
    bool pointerQueryDue = false;
    bigtime_t lastPointerQuery = 0;
    ClickSeries clickSeries;
    // Which of our windows the pointer is in as the windows were told, and the one that
    // took the press the server's implicit grab keeps the pointer in, or -1.
    PointerTransits transits;
    int32 captureWindow = -1;
    // The last move posted, so the motion that follows a crossing at the same point is not
    // told twice.
    int32 lastMovedWindow = -1;
    BPoint lastMovedPoint;
    X11KeyCodes keyCodes;

    // Read by any thread under stateLock.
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
        explicit Locked(const Impl* impl) : fImpl(impl), fGuard(impl->xLock) {}
        // A display whose server is gone is never called again (see Find), by the calls
        // that name no window of ours either.
        bool Lost() const { return fImpl->lost; }
        ~Locked() {
            if (fImpl->lost)
                return;
            XFlush(fImpl->display);
            if (XEventsQueued(fImpl->display, QueuedAlready) > 0)
                fImpl->Wake();
        }

    private:
        const Impl* fImpl;
        std::lock_guard<std::mutex> fGuard;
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
    void Put(Win& w, int32 x, int32 y, int32 width, int32 height, bool notify);
    // Adds an area of the window's image to what the next frame puts on the screen.
    void OwePut(Win& w, int32 x, int32 y, int32 width, int32 height);
    // Makes sure a frame is due at the next refresh.
    void ScheduleFrame();
    // Sends what the window's place, size and shape owe the server now.
    void SendGeometry(Win& w);
    void SendShape(Win& w);
    // Puts every window's owed area; the last put asks for the completion event that tells
    // the segments of all of them are read.
    void PresentFrame();
    bigtime_t ReadRefreshPeriod();
    GC GcFor(Win& w);
    // Narrows the rows y0 to y1 of a put to those that differ from the window's copy;
    // false when none does.
    bool NarrowToChanges(const Win& w, const PixelBuffer& source, int32 x0, int32* y0, int32 x1,
                         int32* y1) const;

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

    // Captures.
    bool Capture(int x, int y, int width, int height, std::vector<uint32>* pixels);
    XImage* CaptureShared(int x, int y, int width, int height);
    void ReleaseCapture();

    // Drags.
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

// Setup

std::unique_ptr<X11Display> X11Display::Open(const char* displayName, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return std::unique_ptr<X11Display>();
    };
    const char* wanted = displayName && displayName[0] ? displayName : getenv("DISPLAY");
    if (!wanted || !wanted[0])
        return fail("No X display is named: DISPLAY is not set.");
    // Every thread of the program uses the connection; Xlib must know before anything else.
    XInitThreads();
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXIOError);
    Display* display = XOpenDisplay(wanted);
    if (!display)
        return fail(std::string("Cannot open the X display \"") + wanted + "\".");
    auto impl = std::make_unique<Impl>();
    impl->display = display;
    // A lost connection does not end the process inside Xlib: the handler marks the display
    // dead and the program ends as it would at a logout, saving first.
    XSetIOErrorExitHandler(
        display,
        [](Display*, void* data) {
            Impl* lostImpl = static_cast<Impl*>(data);
            if (lostImpl->lost.exchange(true))
                return;
            lostImpl->Wake();
            // A thread caught inside Xlib by the loss may never come back out of it; the
            // program then ends after a few seconds rather than hanging on, its settings most
            // likely written by then.
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::seconds(5));
                _exit(1);
            }).detach();
        },
        impl.get());
    std::string why;
    if (!impl->Setup(&why))
        return fail(why);
    // The other programs' windows already there are known before anyone asks: a program
    // lists them as it starts, before the roster could tell it of them.
    impl->clients->Announce();
    std::unique_ptr<X11Display> result(new X11Display(std::move(impl)));
    Impl* started = result->fImpl.get();
    started->eventThread = std::thread([started] {
        // Named, so top and perf tell the display's thread from the others.
        pthread_setname_np(pthread_self(), "x11 events");
        started->EventLoop();
    });
    return result;
}

X11Display::X11Display(std::unique_ptr<Impl> impl) : fImpl(std::move(impl)) {}

bool X11Display::Lost() const {
    return fImpl->lost;
}

X11Display::~X11Display() {
    if (Current() == this)
        Install(nullptr);
}

X11Display::Impl::~Impl() {
    if (eventThread.joinable()) {
        {
            std::lock_guard<std::mutex> guard(xLock);
            quitting = true;
        }
        Wake();
        eventThread.join();
    }
    // A display whose server went away is not called again (see Locked); the process is
    // about to end, and the connection's memory goes with it.
    if (clients && !lost)
        clients->Forget();
    if (display && !lost) {
        ReleaseCapture();
        for (auto& [id, w] : windows) {
            ReleaseImage(w);
            XDestroyWindow(display, w.xid);
        }
        windows.clear();
        for (auto& [depth, gc] : gcs)
            XFreeGC(display, gc);
        if (selectionWindow)
            XDestroyWindow(display, selectionWindow);
        if (dndWindow)
            XDestroyWindow(display, dndWindow);
        if (argbColormap)
            XFreeColormap(display, argbColormap);
        XCloseDisplay(display);
    }
    if (wakeRead >= 0)
        close(wakeRead);
    if (wakeWrite >= 0)
        close(wakeWrite);
}

bool X11Display::Impl::Setup(std::string* error) {
    std::lock_guard<std::mutex> guard(xLock);
    name = DisplayString(display);
    screen = DefaultScreen(display);
    root = RootWindow(display, screen);
    xFd = ConnectionNumber(display);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = std::string("Cannot make the display's wake-up pipe: ") + strerror(errno) + ".";
        return false;
    }
    wakeRead = pipeFds[0];
    wakeWrite = pipeFds[1];
    fcntl(xFd, F_SETFD, FD_CLOEXEC);

    defaultVisual = DefaultVisual(display, screen);
    defaultDepth = DefaultDepth(display, screen);
    if (defaultVisual->c_class != TrueColor || defaultDepth < 15) {
        *error = "The X display's default visual is not true colour of 15 bits or more, "
                 "which this program needs.";
        return false;
    }
    InternAtoms();

    int eventBase, errorBase;
    hasShape = XShapeQueryExtension(display, &eventBase, &errorBase);
    int major, minor;
    Bool sharedPixmaps;
    hasShm = XShmQueryVersion(display, &major, &minor, &sharedPixmaps) &&
             ImageByteOrder(display) == (HostIsLittleEndian() ? LSBFirst : MSBFirst);
    if (hasShm) {
        shmCompletion = XShmGetEventBase(display) + ShmCompletion;
        // A server on another machine cannot reach our memory; one small attachment tells.
        XShmSegmentInfo probe = {};
        probe.shmid = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
        probe.shmaddr = probe.shmid >= 0 ? static_cast<char*>(shmat(probe.shmid, nullptr, 0))
                                         : reinterpret_cast<char*>(-1);
        if (probe.shmaddr == reinterpret_cast<char*>(-1)) {
            hasShm = false;
        } else {
            ErrorTrap trap(display);
            XShmAttach(display, &probe);
            hasShm = trap.Error() == 0;
            if (hasShm)
                XShmDetach(display, &probe);
            shmdt(probe.shmaddr);
        }
        if (probe.shmid >= 0)
            shmctl(probe.shmid, IPC_RMID, nullptr);
    }
    int firstEvent, firstError;
    if (XQueryExtension(display, "XInputExtension", &xiOpcode, &firstEvent, &firstError)) {
        int xiMajor = 2, xiMinor = 2;
        hasXI2 = XIQueryVersion(display, &xiMajor, &xiMinor) == Success;
    }
    if (XRRQueryExtension(display, &randrEventBase, &errorBase)) {
        int rrMajor = 0, rrMinor = 0;
        hasRandR = XRRQueryVersion(display, &rrMajor, &rrMinor) != 0 &&
                   (rrMajor > 1 || (rrMajor == 1 && rrMinor >= 2));
        randrMonitors = hasRandR && (rrMajor > 1 || rrMinor >= 5);
    }

    XVisualInfo wanted = {};
    wanted.screen = screen;
    wanted.depth = 32;
    wanted.c_class = TrueColor;
    int count = 0;
    XVisualInfo* found = XGetVisualInfo(
        display, VisualScreenMask | VisualDepthMask | VisualClassMask, &wanted, &count);
    for (int i = 0; i < count && !argbVisual; i++) {
        if (found[i].red_mask == 0xff0000 && found[i].green_mask == 0xff00 &&
            found[i].blue_mask == 0xff)
            argbVisual = found[i].visual;
    }
    if (found)
        XFree(found);
    if (argbVisual)
        argbColormap = XCreateColormap(display, root, argbVisual, AllocNone);

    XSelectInput(display, root, PropertyChangeMask | SubstructureNotifyMask);
    if (hasXI2) {
        unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(mask, XI_RawMotion);
        XISetMask(mask, XI_RawButtonPress);
        XISetMask(mask, XI_RawButtonRelease);
        // A warped pointer (tools, tests, accessibility) makes no raw events; its motion
        // reaches the root when nothing under the pointer takes it.
        XISetMask(mask, XI_Motion);
        XIEventMask eventMask = {XIAllMasterDevices, int(sizeof mask), mask};
        XISelectEvents(display, root, &eventMask, 1);
    }
    if (hasRandR)
        XRRSelectInput(display, root,
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask |
                           RROutputChangeNotifyMask);
    // Asked with the connection held: at the end of setup, then on the event thread.
    clients =
        std::make_unique<X11Clients>(display, screen, [this](unsigned long xid, int32* looper) {
            Win* w = Find(IdOf(xid));
            if (w)
                *looper = w->request.looperToken;
            return w != nullptr;
        });

    compositor = CompositorRunning();
    ReadWindowManager();
    workspace = ReadCurrentDesktop();
    BRect frame = ComputeScreenFrame();
    refreshPeriod = ReadRefreshPeriod();
    ::Window rootReturn, child;
    int rootX = 0, rootY = 0, winX, winY;
    unsigned int mask = 0;
    XQueryPointer(display, root, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask);
    {
        std::lock_guard<std::mutex> state(stateLock);
        screenFrame = frame;
        cachedWorkspace = workspace;
        pointer = BPoint(float(rootX), float(rootY));
        buttons = ButtonsFromState(mask);
    }
    ChangeClock::SetButtonsHeld(ButtonsFromState(mask) != 0);
    keyCodes.Load(display);
    UpdateCapabilities();
    clients->Update();
    lastPointerQuery = system_time();
    XFlush(display);
    return true;
}

void X11Display::Impl::InternAtoms() {
    const char* names[] = {"WM_PROTOCOLS",
                           "WM_DELETE_WINDOW",
                           "WM_TAKE_FOCUS",
                           "_NET_WM_PING",
                           "_NET_WM_NAME",
                           "UTF8_STRING",
                           "_NET_WM_PID",
                           "_NET_WM_WINDOW_TYPE",
                           "_NET_WM_STATE",
                           "_NET_WM_DESKTOP",
                           "_NET_CURRENT_DESKTOP",
                           "_NET_NUMBER_OF_DESKTOPS",
                           "_NET_SUPPORTING_WM_CHECK",
                           "_NET_ACTIVE_WINDOW",
                           "_MOTIF_WM_HINTS"};
    constexpr int n = int(sizeof names / sizeof names[0]);
    Atom values[n];
    XInternAtoms(display, const_cast<char**>(names), n, False, values);
    for (int i = 0; i < n; i++)
        atoms[names[i]] = values[i];
    wmProtocols = values[0];
    wmDeleteWindow = values[1];
    wmTakeFocus = values[2];
    netWmPing = values[3];
    netWmName = values[4];
    utf8String = values[5];
    netWmPid = values[6];
    netWmWindowType = values[7];
    netWmState = values[8];
    netWmDesktop = values[9];
    netCurrentDesktop = values[10];
    netNumberOfDesktops = values[11];
    netSupportingWmCheck = values[12];
    netActiveWindow = values[13];
    motifWmHints = values[14];
    compositorSelection = AtomNamed("_NET_WM_CM_S" + std::to_string(screen));
    xdndAware = AtomNamed("XdndAware");
    xdndEnter = AtomNamed("XdndEnter");
    xdndPosition = AtomNamed("XdndPosition");
    xdndStatus = AtomNamed("XdndStatus");
    xdndLeave = AtomNamed("XdndLeave");
    xdndDrop = AtomNamed("XdndDrop");
    xdndFinished = AtomNamed("XdndFinished");
    xdndSelection = AtomNamed("XdndSelection");
    xdndTypeList = AtomNamed("XdndTypeList");
    xdndActionCopy = AtomNamed("XdndActionCopy");
    xdndActionLink = AtomNamed("XdndActionLink");
    uriListType = AtomNamed("text/uri-list");
    xdndTransfer = AtomNamed("_VELMORA_XDND_TRANSFER");
}

namespace {

// One CARDINAL or WINDOW value of a root property; false when it is missing or malformed.
bool ReadLong(Display* display, ::Window window, Atom property, Atom type, long* value) {
    Atom actualType;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &format,
                           &count, &after, &data) != Success)
        return false;
    bool ok = data && actualType == type && format == 32 && count == 1;
    if (ok)
        *value = *reinterpret_cast<long*>(data);
    if (data)
        XFree(data);
    return ok;
}

} // namespace

void X11Display::Impl::ReadWindowManager() {
    long check = 0;
    windowManager = ReadLong(display, root, netSupportingWmCheck, XA_WINDOW, &check) && check;
    long desktops = 0;
    wmWorkspaces =
        ReadLong(display, root, netNumberOfDesktops, XA_CARDINAL, &desktops) && desktops >= 1;
}

int32 X11Display::Impl::ReadCurrentDesktop() {
    long desktop = 0;
    if (!ReadLong(display, root, netCurrentDesktop, XA_CARDINAL, &desktop))
        return 0;
    // The kits name 32 workspaces.
    return int32(std::clamp<long>(desktop, 0, 31));
}

bool X11Display::Impl::CompositorRunning() {
    return XGetSelectionOwner(display, compositorSelection) != 0;
}

BRect X11Display::Impl::ComputeScreenFrame() {
    int x = 0, y = 0;
    int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    if (randrMonitors) {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
        if (monitors && count > 0) {
            // The primary monitor, or the first when none is marked.
            int chosen = 0;
            for (int i = 0; i < count; i++)
                if (monitors[i].primary)
                    chosen = i;
            x = monitors[chosen].x;
            y = monitors[chosen].y;
            width = monitors[chosen].width;
            height = monitors[chosen].height;
        }
        if (monitors)
            XRRFreeMonitors(monitors);
    } else if (hasRandR) {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
        if (resources) {
            RROutput primary = XRRGetOutputPrimary(display, root);
            RRCrtc crtc = 0;
            if (primary) {
                if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, primary)) {
                    crtc = output->crtc;
                    XRRFreeOutputInfo(output);
                }
            }
            for (int i = 0; !crtc && i < resources->ncrtc; i++) {
                XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
                if (info && info->mode)
                    crtc = resources->crtcs[i];
                if (info)
                    XRRFreeCrtcInfo(info);
            }
            if (crtc) {
                if (XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, crtc)) {
                    if (info->width > 0 && info->height > 0) {
                        x = info->x;
                        y = info->y;
                        width = int(info->width);
                        height = int(info->height);
                    }
                    XRRFreeCrtcInfo(info);
                }
            }
            XRRFreeScreenResources(resources);
        }
    }
    return BRect(float(x), float(y), float(x + width - 1), float(y + height - 1));
}

void X11Display::Impl::UpdateCapabilities() {
    uint32 caps = 0;
    if (hasShape)
        caps |= B_DISPLAY_SHAPES;
    if (compositor && argbVisual)
        caps |= B_DISPLAY_TRANSLUCENCY;
    if (wmWorkspaces)
        caps |= B_DISPLAY_WORKSPACES;
    std::lock_guard<std::mutex> state(stateLock);
    capabilities = caps;
}

// The contract's cheap questions

uint32 X11Display::Capabilities() const {
    std::lock_guard<std::mutex> state(fImpl->stateLock);
    return fImpl->capabilities;
}

BRect X11Display::ScreenFrame() const {
    std::lock_guard<std::mutex> state(fImpl->stateLock);
    return fImpl->screenFrame;
}

int32 X11Display::CurrentWorkspace() const {
    std::lock_guard<std::mutex> state(fImpl->stateLock);
    return fImpl->cachedWorkspace;
}

void X11Display::GetPointer(BPoint* where, uint32* buttons) const {
    std::lock_guard<std::mutex> state(fImpl->stateLock);
    if (where)
        *where = fImpl->pointer;
    if (buttons)
        *buttons = fImpl->buttons;
}

bool X11Display::PressIsOurs() const {
    std::lock_guard<std::mutex> state(fImpl->stateLock);
    return fImpl->pressOurs;
}

std::string X11Display::Name() const {
    return fImpl->name;
}

unsigned long X11Display::XWindowOf(int32 id) const {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    return w ? w->xid : 0;
}

bool X11Display::FrameOwed() const {
    Impl::Locked lock(fImpl.get());
    return fImpl->frameDue != 0;
}

uint64 X11Display::FramesSent() const {
    Impl::Locked lock(fImpl.get());
    return fImpl->framesSent;
}

bigtime_t X11Display::RefreshPeriod() const {
    Impl::Locked lock(fImpl.get());
    return fImpl->refreshPeriod;
}

bool X11Display::ClaimSelection(const char* selectionName) {
    if (!selectionName || !selectionName[0])
        return false;
    Impl::Locked lock(fImpl.get());
    if (lock.Lost())
        return false;
    Display* display = fImpl->display;
    Atom selection = fImpl->AtomNamed(selectionName);
    if (!fImpl->selectionWindow) {
        XSetWindowAttributes attributes = {};
        attributes.override_redirect = True;
        fImpl->selectionWindow =
            XCreateWindow(display, fImpl->root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                          CWOverrideRedirect, &attributes);
    }
    // Looking and taking happen with the server held, so two programs starting together
    // cannot both find the selection free.
    XGrabServer(display);
    ::Window owner = XGetSelectionOwner(display, selection);
    if (owner == 0)
        XSetSelectionOwner(display, selection, fImpl->selectionWindow, CurrentTime);
    XUngrabServer(display);
    return XGetSelectionOwner(display, selection) == fImpl->selectionWindow;
}

// Windows

void X11Display::Impl::SendToRoot(::Window window, Atom type, long l0, long l1, long l2, long l3) {
    SendRootMessage(display, root, window, type, l0, l1, l2, l3);
}

void X11Display::Impl::SetNormalHints(Win& w) {
    XSizeHints hints = {};
    // Static gravity puts the content, not the frame around it, where the kit says, so the
    // window manager's decorations need no arithmetic of ours.
    hints.flags = PPosition | USPosition | PWinGravity;
    hints.x = Pixel(w.frame.left);
    hints.y = Pixel(w.frame.top);
    hints.win_gravity = StaticGravity;
    if (!w.role.resizableH || !w.role.resizableV) {
        hints.flags |= PMinSize | PMaxSize;
        int32 width = PixelExtent(w.frame.Width()), height = PixelExtent(w.frame.Height());
        hints.min_width = w.role.resizableH ? 1 : width;
        hints.max_width = w.role.resizableH ? 32767 : width;
        hints.min_height = w.role.resizableV ? 1 : height;
        hints.max_height = w.role.resizableV ? 32767 : height;
    }
    XSetWMNormalHints(display, w.xid, &hints);
}

void X11Display::Impl::SetWmState(Win& w, const X11WindowRole* old) {
    // A window the window manager has taken changes its state by asking it; before that,
    // and for windows it never takes, the property is the state.
    if (w.mapped && !w.role.overrideRedirect && windowManager && old) {
        for (const std::string& state : old->states)
            if (std::find(w.role.states.begin(), w.role.states.end(), state) == w.role.states.end())
                SendToRoot(w.xid, netWmState, 0, long(AtomNamed(state)), 0, 1);
        for (const std::string& state : w.role.states)
            if (std::find(old->states.begin(), old->states.end(), state) == old->states.end())
                SendToRoot(w.xid, netWmState, 1, long(AtomNamed(state)), 0, 1);
        return;
    }
    std::vector<long> values;
    for (const std::string& state : w.role.states)
        values.push_back(long(AtomNamed(state)));
    XChangeProperty(display, w.xid, netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(values.data()), int(values.size()));
}

void X11Display::Impl::SetDesktop(Win& w) {
    long desktop = 0xFFFFFFFF;
    if (!w.role.allWorkspaces) {
        desktop = 0;
        while (desktop < 31 && !(w.workspaces & (1u << desktop)))
            desktop++;
    }
    if (w.mapped && !w.role.overrideRedirect && windowManager) {
        SendToRoot(w.xid, netWmDesktop, desktop, 1, 0, 0);
        return;
    }
    XChangeProperty(display, w.xid, netWmDesktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&desktop), 1);
}

void X11Display::Impl::SetTitleProperties(Win& w) {
    const char* title = w.request.title.String();
    size_t length = strlen(title);
    bool ascii = std::all_of(title, title + length, [](char c) { return uint8(c) < 0x80; });
    XChangeProperty(display, w.xid, XA_WM_NAME, ascii ? XA_STRING : utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), int(length));
    XChangeProperty(display, w.xid, netWmName, utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), int(length));
}

void X11Display::Impl::PlaceWindow(Win& w) {
    XMoveWindow(display, w.xid, Pixel(w.frame.left) - w.role.borderWidth,
                Pixel(w.frame.top) - w.role.borderWidth);
}

void X11Display::Impl::ApplyRole(Win& w, const X11WindowRole* old) {
    // What the window owes the server goes first, under the role it was asked under.
    SendGeometry(w);
    SendShape(w);
    bool remap = false;
    if (old && old->overrideRedirect != w.role.overrideRedirect) {
        // The server reads override-redirect when a window is mapped: it changes only with
        // the window off the screen.
        if (w.mapped) {
            if (old->overrideRedirect)
                XUnmapWindow(display, w.xid);
            else
                XWithdrawWindow(display, w.xid, screen);
            w.mapped = false;
            remap = true;
        }
        XSetWindowAttributes attributes = {};
        attributes.override_redirect = w.role.overrideRedirect;
        attributes.event_mask = kWindowEvents | (w.role.overrideRedirect ? 0 : StructureNotifyMask);
        XChangeWindowAttributes(display, w.xid, CWOverrideRedirect | CWEventMask, &attributes);
    }
    // A new window is made with its border. A window the manager may take has its
    // configuration sent to the manager, which applies it later, perhaps after the window
    // became ours; so nothing is configured that does not change.
    if (old && old->borderWidth != w.role.borderWidth) {
        XSetWindowBorderWidth(display, w.xid, unsigned(w.role.borderWidth));
        PlaceWindow(w);
    }
    Atom type = AtomNamed(w.role.windowType);
    XChangeProperty(display, w.xid, netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    SetWmState(w, remap ? nullptr : old);
    SetDesktop(w);

    long motif[5] = {long(kMotifHintsFunctions | kMotifHintsDecorations),
                     long(w.role.motifFunctions), long(w.role.motifDecorations), 0, 0};
    XChangeProperty(display, w.xid, motifWmHints, motifWmHints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motif), 5);

    XWMHints wmHints = {};
    wmHints.flags = InputHint | StateHint;
    wmHints.input = w.role.acceptsFocus && !w.role.overrideRedirect;
    wmHints.initial_state = NormalState;
    XSetWMHints(display, w.xid, &wmHints);
    SetNormalHints(w);

    std::vector<Atom> protocols = {wmDeleteWindow, netWmPing};
    if (w.role.acceptsFocus)
        protocols.push_back(wmTakeFocus);
    XSetWMProtocols(display, w.xid, protocols.data(), int(protocols.size()));
    if (!remap)
        return;
    if (old && !old->overrideRedirect && windowManager) {
        // The manager still holds the window in its frame; mapped there, it would stay a
        // child of a frame that is going away. It is mapped once the manager has put it back
        // on the root.
        ::Window rootReturn, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, w.xid, &rootReturn, &parent, &children, &count) && children)
            XFree(children);
        if (parent && parent != root) {
            w.awaitingRelease = true;
            return;
        }
    }
    UpdateMapping(w);
}

void X11Display::Impl::UpdateMapping(Win& w) {
    if (w.awaitingRelease)
        return;
    // The window manager keeps managed windows to their workspaces; ours we keep ourselves.
    bool wanted = w.shown && (!w.role.overrideRedirect || OnCurrentWorkspace(w));
    if (wanted == w.mapped)
        return;
    w.mapped = wanted;
    if (wanted) {
        // A window comes up where and as it now is.
        SendGeometry(w);
        SendShape(w);
        if (!w.role.overrideRedirect)
            SetNormalHints(w);
        XMapRaised(display, w.xid);
        if (w.imageWidth > 0)
            OwePut(w, 0, 0, w.imageWidth, w.imageHeight);
        RestackOurs();
    } else if (w.role.overrideRedirect) {
        XUnmapWindow(display, w.xid);
    } else {
        XWithdrawWindow(display, w.xid, screen);
    }
}

void X11Display::Impl::RestackOurs() {
    // Our floating-all windows are above every other window. The window manager does not
    // stack unmanaged windows, so we raise them again whenever something may have covered
    // them, in the order the kits give: by tier, then by when they were raised.
    std::vector<const Win*> floating;
    for (auto& [id, w] : windows)
        if (w.mapped && w.role.overrideRedirect && w.role.tier >= 2)
            floating.push_back(&w);
    if (floating.empty())
        return;
    std::sort(floating.begin(), floating.end(), [](const Win* a, const Win* b) {
        return a->role.tier != b->role.tier ? a->role.tier > b->role.tier : a->raised > b->raised;
    });
    std::vector<::Window> order;
    for (const Win* w : floating)
        order.push_back(w->xid);
    XRaiseWindow(display, order.front());
    if (order.size() > 1)
        XRestackWindows(display, order.data(), int(order.size()));
}

int32 X11Display::CreateWindow(const WindowSpec& request) {
    Impl::Locked lock(fImpl.get());
    if (lock.Lost())
        return -1;
    Impl& x = *fImpl;
    Impl::Win w;
    w.request = request;
    w.frame = request.frame;
    w.workspaces =
        request.workspaces == B_CURRENT_WORKSPACE ? (1u << x.workspace) : request.workspaces;
    w.role = RoleFor(request.look, request.feel, request.flags, w.workspaces);
    w.raised = ++x.raiseCounter;

    // Translucent pixels show the desktop through them only where a compositor blends
    // windows; without one, the default visual draws them opaque and the shapes hide the
    // transparent corners.
    x.compositor = x.CompositorRunning();
    x.UpdateCapabilities();
    bool argb = x.compositor && x.argbVisual;
    w.visual = argb ? x.argbVisual : x.defaultVisual;
    w.depth = argb ? 32 : x.defaultDepth;

    XSetWindowAttributes attributes = {};
    attributes.background_pixmap = 0;
    attributes.border_pixel = argb ? 0xff000000 : BlackPixel(x.display, x.screen);
    attributes.colormap = argb ? x.argbColormap : DefaultColormap(x.display, x.screen);
    attributes.override_redirect = w.role.overrideRedirect;
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = kWindowEvents | (w.role.overrideRedirect ? 0 : StructureNotifyMask);
    unsigned long mask =
        CWBackPixmap | CWBorderPixel | CWColormap | CWOverrideRedirect | CWBitGravity | CWEventMask;
    w.xid = XCreateWindow(x.display, x.root, Pixel(w.frame.left) - w.role.borderWidth,
                          Pixel(w.frame.top) - w.role.borderWidth,
                          unsigned(PixelExtent(w.frame.Width())),
                          unsigned(PixelExtent(w.frame.Height())), unsigned(w.role.borderWidth),
                          w.depth, InputOutput, w.visual, mask, &attributes);

    XClassHint classHint;
    std::string instance = program_invocation_short_name;
    std::string className = instance;
    if (!className.empty())
        className[0] = char(toupper(uint8(className[0])));
    classHint.res_name = instance.data();
    classHint.res_class = className.data();
    XSetClassHint(x.display, w.xid, &classHint);
    long pid = long(getpid());
    XChangeProperty(x.display, w.xid, x.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        XChangeProperty(x.display, w.xid, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<unsigned char*>(host), int(strlen(host)));
    x.SetTitleProperties(w);
    x.ApplyRole(w, nullptr);
    // Other programs may drop files on any of our windows.
    long xdndVersion = kXdndVersion;
    XChangeProperty(x.display, w.xid, x.xdndAware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&xdndVersion), 1);

    int32 id = x.nextId++;
    x.byXid[w.xid] = id;
    x.windows[id] = std::move(w);
    return id;
}

void X11Display::DestroyWindow(int32 id) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return;
    fImpl->ReleaseImage(*w);
    XDestroyWindow(fImpl->display, w->xid);
    fImpl->byXid.erase(w->xid);
    fImpl->windows.erase(id);
    fImpl->transits.Forget(id);
    if (fImpl->captureWindow == id)
        fImpl->captureWindow = -1;
}

void X11Display::ShowWindow(int32 id) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return;
    w->shown = true;
    w->raised = ++fImpl->raiseCounter;
    fImpl->UpdateMapping(*w);
}

void X11Display::HideWindow(int32 id) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return;
    w->shown = false;
    fImpl->UpdateMapping(*w);
}

void X11Display::MoveWindow(int32 id, BPoint leftTop) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return;
    int32 oldLeft = Pixel(w->frame.left), oldTop = Pixel(w->frame.top);
    w->frame.OffsetTo(leftTop);
    // Sub-pixel moves change nothing on the screen and are not sent. An unmanaged window
    // on the screen moves with the frame, together with its new size and pixels.
    if (Pixel(w->frame.left) == oldLeft && Pixel(w->frame.top) == oldTop)
        return;
    if (w->role.overrideRedirect && w->mapped) {
        w->owesGeometry = true;
        fImpl->ScheduleFrame();
    } else if (w->owesGeometry) {
        fImpl->SendGeometry(*w);
    } else {
        fImpl->PlaceWindow(*w);
    }
}

void X11Display::ResizeWindow(int32 id, float width, float height) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return;
    int32 oldWidth = PixelExtent(w->frame.Width()), oldHeight = PixelExtent(w->frame.Height());
    w->frame.right = w->frame.left + width;
    w->frame.bottom = w->frame.top + height;
    int32 newWidth = PixelExtent(w->frame.Width()), newHeight = PixelExtent(w->frame.Height());
    if (newWidth == oldWidth && newHeight == oldHeight)
        return;
    if (w->role.overrideRedirect && w->mapped) {
        w->owesGeometry = true;
        fImpl->ScheduleFrame();
        return;
    }
    if (!w->role.overrideRedirect && (!w->role.resizableH || !w->role.resizableV))
        fImpl->SetNormalHints(*w);
    if (w->owesGeometry)
        fImpl->SendGeometry(*w);
    else
        XResizeWindow(fImpl->display, w->xid, unsigned(newWidth), unsigned(newHeight));
}

void X11Display::SetLook(int32 id, window_look look) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w || w->request.look == look)
        return;
    w->request.look = look;
    X11WindowRole old = w->role;
    w->role = RoleFor(w->request.look, w->request.feel, w->request.flags, w->workspaces);
    fImpl->ApplyRole(*w, &old);
}

void X11Display::SetFeel(int32 id, window_feel feel) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return;
    // A change of feel raises the window within its new tier, as on the simulated display.
    w->raised = ++fImpl->raiseCounter;
    if (w->request.feel != feel) {
        w->request.feel = feel;
        X11WindowRole old = w->role;
        w->role = RoleFor(w->request.look, w->request.feel, w->request.flags, w->workspaces);
        fImpl->ApplyRole(*w, &old);
        fImpl->UpdateMapping(*w);
    }
    if (w->mapped && w->role.overrideRedirect) {
        XRaiseWindow(fImpl->display, w->xid);
        fImpl->RestackOurs();
    }
}

void X11Display::SetFlags(int32 id, uint32 flags) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w || w->request.flags == flags)
        return;
    w->request.flags = flags;
    X11WindowRole old = w->role;
    w->role = RoleFor(w->request.look, w->request.feel, w->request.flags, w->workspaces);
    fImpl->ApplyRole(*w, &old);
}

void X11Display::SetTitle(int32 id, const char* title) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return;
    w->request.title = title ? title : "";
    fImpl->SetTitleProperties(*w);
}

void X11Display::SetWorkspaces(int32 id, uint32 workspaces) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return;
    w->workspaces = workspaces == B_CURRENT_WORKSPACE ? (1u << fImpl->workspace) : workspaces;
    X11WindowRole old = w->role;
    w->role = RoleFor(w->request.look, w->request.feel, w->request.flags, w->workspaces);
    fImpl->ApplyRole(*w, &old);
    fImpl->UpdateMapping(*w);
}

void X11Display::Activate(int32 id) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return;
    w->raised = ++fImpl->raiseCounter;
    if (!w->mapped)
        return;
    if (w->role.overrideRedirect) {
        XRaiseWindow(fImpl->display, w->xid);
        fImpl->RestackOurs();
    } else if (fImpl->windowManager) {
        fImpl->SendToRoot(w->xid, fImpl->netActiveWindow, 1, CurrentTime, 0, 0);
    } else {
        XRaiseWindow(fImpl->display, w->xid);
        if (w->role.acceptsFocus)
            XSetInputFocus(fImpl->display, w->xid, RevertToParent, CurrentTime);
        fImpl->RestackOurs();
    }
}

void X11Display::SetPopup(int32 id, bool popup) {
    // A pop-up takes the pointer and the keyboard while it is open, so a press anywhere
    // reaches it (and closes it when outside) and its keys work without a window manager's
    // focus. The server lets the grab go by itself when the window disappears. A window just
    // shown may not be viewable yet, so the grab is tried a few times.
    for (int attempt = 0; attempt < 40; attempt++) {
        {
            Impl::Locked lock(fImpl.get());
            Impl::Win* w = fImpl->Find(id);
            if (!w)
                return;
            if (!popup) {
                XUngrabPointer(fImpl->display, CurrentTime);
                XUngrabKeyboard(fImpl->display, CurrentTime);
                XFlush(fImpl->display);
                return;
            }
            if (w->mapped) {
                // Not owner events: every press, on any window, is reported to the pop-up.
                int result = XGrabPointer(fImpl->display, w->xid, False,
                                          ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                          GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
                if (result == GrabSuccess) {
                    XGrabKeyboard(fImpl->display, w->xid, False, GrabModeAsync, GrabModeAsync,
                                  CurrentTime);
                    XFlush(fImpl->display);
                    return;
                }
            }
        }
        snooze(5000);
    }
}

void X11Display::SetShape(int32 id, const ShapeMask* shape) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return;
    // The server is told of a shape only once: an equal shape changes nothing.
    if (!shape ? !w->hasShape : (w->hasShape && w->shape == *shape))
        return;
    w->hasShape = shape != nullptr;
    w->shape = shape ? *shape : ShapeMask();
    w->owesShape = true;
    // An unmanaged window takes its new shape with its new size and pixels at the frame.
    if (w->role.overrideRedirect && w->mapped)
        fImpl->ScheduleFrame();
    else
        fImpl->SendShape(*w);
}

// Pixels

bool X11Display::Impl::FastPixels(const Win& w) const {
    // Our words are the server's pixels when its visual is 8-bit-per-channel RGB in 32-bit
    // pixels; anything else is converted pixel by pixel.
    if (w.visual->red_mask != 0xff0000 || w.visual->green_mask != 0xff00 ||
        w.visual->blue_mask != 0xff)
        return false;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool fast = false;
    for (int i = 0; i < count; i++)
        if (formats[i].depth == w.depth)
            fast = formats[i].bits_per_pixel == 32;
    if (formats)
        XFree(formats);
    return fast;
}

void X11Display::Impl::ReleaseImage(Win& w) {
    if (w.image) {
        // The pixels are not the image's to free: they are the segment or our vector.
        w.image->data = nullptr;
        XDestroyImage(w.image);
        w.image = nullptr;
    }
    if (w.shmAttached) {
        XShmDetach(display, &w.shm);
        shmdt(w.shm.shmaddr);
        w.shmAttached = false;
        w.shmCapacity = 0;
    }
    w.pixels.clear();
    w.pixels.shrink_to_fit();
    w.imageWidth = w.imageHeight = 0;
}

bool X11Display::Impl::AttachShm(XShmSegmentInfo* shm, size_t bytes) {
    int shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shmId < 0)
        return false;
    void* address = shmat(shmId, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(shmId, IPC_RMID, nullptr);
        return false;
    }
    *shm = {};
    shm->shmid = shmId;
    shm->shmaddr = static_cast<char*>(address);
    shm->readOnly = False;
    int error;
    {
        ErrorTrap trap(display);
        XShmAttach(display, shm);
        error = trap.Error();
    }
    // Marked for removal at once, so the segment goes with the last of us and the server
    // even if the program dies.
    shmctl(shmId, IPC_RMID, nullptr);
    if (error) {
        shmdt(address);
        return false;
    }
    return true;
}

bool X11Display::Impl::AllocateShm(Win& w, size_t pixelCount) {
    if (w.shmAttached && pixelCount <= w.shmCapacity)
        return true;
    if (w.shmAttached) {
        XShmDetach(display, &w.shm);
        shmdt(w.shm.shmaddr);
        w.shmAttached = false;
    }
    // Room to grow: a magnified icon grows a little at a time.
    size_t capacity = pixelCount + pixelCount / 4 + 1024;
    if (!AttachShm(&w.shm, capacity * 4))
        return false;
    w.shmAttached = true;
    w.shmCapacity = capacity;
    w.lastPutSerial = 0;
    return true;
}

void X11Display::Impl::WaitForPut(Win& w) {
    if (w.shmAttached && w.lastPutSerial && LastKnownRequestProcessed(display) < w.lastPutSerial)
        XSync(display, False);
}

bool X11Display::Impl::EnsureImage(Win& w, int32 width, int32 height) {
    if (w.image && w.imageWidth == width && w.imageHeight == height)
        return true;
    WaitForPut(w);
    if (w.image) {
        w.image->data = nullptr;
        XDestroyImage(w.image);
        w.image = nullptr;
    }
    w.imageWidth = w.imageHeight = 0;
    bool fast = FastPixels(w);
    size_t count = size_t(width) * size_t(height);
    if (fast && hasShm && AllocateShm(w, count)) {
        w.image = XShmCreateImage(display, w.visual, unsigned(w.depth), ZPixmap, w.shm.shmaddr,
                                  &w.shm, unsigned(width), unsigned(height));
        if (w.image && w.image->bytes_per_line != width * 4) {
            w.image->data = nullptr;
            XDestroyImage(w.image);
            w.image = nullptr;
        }
        if (w.image) {
            w.pixels.clear();
            w.pixels.shrink_to_fit();
        }
    }
    if (!w.image) {
        if (w.shmAttached) {
            XShmDetach(display, &w.shm);
            shmdt(w.shm.shmaddr);
            w.shmAttached = false;
            w.shmCapacity = 0;
        }
        w.pixels.assign(count, 0);
        if (fast) {
            w.image = XCreateImage(display, w.visual, unsigned(w.depth), ZPixmap, 0,
                                   reinterpret_cast<char*>(w.pixels.data()), unsigned(width),
                                   unsigned(height), 32, width * 4);
            // Our words are in the host's order; Xlib swaps them for a server of the other.
            if (w.image)
                w.image->byte_order = HostIsLittleEndian() ? LSBFirst : MSBFirst;
        } else {
            // The server's own format; filled by conversion at every put.
            w.image = XCreateImage(display, w.visual, unsigned(w.depth), ZPixmap, 0, nullptr,
                                   unsigned(width), unsigned(height), 32, 0);
            if (w.image) {
                w.image->data =
                    static_cast<char*>(calloc(size_t(w.image->bytes_per_line), size_t(height)));
                if (!w.image->data) {
                    XDestroyImage(w.image);
                    w.image = nullptr;
                }
            }
        }
    }
    if (!w.image)
        return false;
    w.imageWidth = width;
    w.imageHeight = height;
    return true;
}

void X11Display::Impl::CopyPixels(Win& w, const PixelBuffer& source, int32 x0, int32 y0, int32 x1,
                                  int32 y1) {
    int32 count = x1 - x0 + 1;
    if (w.shmAttached || !w.pixels.empty()) {
        uint32* base = w.shmAttached ? reinterpret_cast<uint32*>(w.shm.shmaddr) : w.pixels.data();
        for (int32 y = y0; y <= y1; y++)
            memcpy(base + size_t(y) * size_t(w.imageWidth) + x0,
                   source.pixels + size_t(y) * size_t(source.stride) + x0, size_t(count) * 4);
        return;
    }
    // Another format: each premultiplied pixel is spread over the visual's masks.
    auto channel = [](uint32 value, unsigned long mask) -> unsigned long {
        if (!mask)
            return 0;
        int shift = __builtin_ctzl(mask);
        unsigned long top = mask >> shift;
        return ((value * top + 127) / 255) << shift;
    };
    for (int32 y = y0; y <= y1; y++) {
        for (int32 x = x0; x <= x1; x++) {
            uint32 p = source.pixels[size_t(y) * size_t(source.stride) + size_t(x)];
            unsigned long pixel = channel((p >> 16) & 0xff, w.visual->red_mask) |
                                  channel((p >> 8) & 0xff, w.visual->green_mask) |
                                  channel(p & 0xff, w.visual->blue_mask);
            XPutPixel(w.image, x, y, pixel);
        }
    }
}

bool X11Display::Impl::NarrowToChanges(const Win& w, const PixelBuffer& source, int32 x0, int32* y0,
                                       int32 x1, int32* y1) const {
    // Our copy holds what the server was last given (or will be given when the window is
    // mapped): rows that equal it change nothing on the screen and are not sent again. A
    // window redrawn with what it shows already sends nothing at all.
    if (!w.shmAttached && w.pixels.empty())
        return true;
    const uint32* base =
        w.shmAttached ? reinterpret_cast<const uint32*>(w.shm.shmaddr) : w.pixels.data();
    size_t bytes = size_t(x1 - x0 + 1) * 4;
    auto same = [&](int32 y) {
        return memcmp(base + size_t(y) * size_t(w.imageWidth) + x0,
                      source.pixels + size_t(y) * size_t(source.stride) + x0, bytes) == 0;
    };
    while (*y0 <= *y1 && same(*y0))
        (*y0)++;
    while (*y1 >= *y0 && same(*y1))
        (*y1)--;
    return *y0 <= *y1;
}

GC X11Display::Impl::GcFor(Win& w) {
    auto it = gcs.find(w.depth);
    if (it != gcs.end())
        return it->second;
    XGCValues values = {};
    values.graphics_exposures = False;
    GC gc = XCreateGC(display, w.xid, GCGraphicsExposures, &values);
    gcs[w.depth] = gc;
    return gc;
}

void X11Display::Impl::Put(Win& w, int32 x, int32 y, int32 width, int32 height, bool notify) {
    if (!w.image || !w.mapped)
        return;
    int32 x1 = std::min(x + width, w.imageWidth), y1 = std::min(y + height, w.imageHeight);
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (x >= x1 || y >= y1)
        return;
    GC gc = GcFor(w);
    if (w.shmAttached) {
        unsigned long serial = NextRequest(display);
        XShmPutImage(display, w.xid, gc, w.image, x, y, x, y, unsigned(x1 - x), unsigned(y1 - y),
                     notify ? True : False);
        w.lastPutSerial = serial;
    } else {
        XPutImage(display, w.xid, gc, w.image, x, y, x, y, unsigned(x1 - x), unsigned(y1 - y));
    }
}

void X11Display::Impl::OwePut(Win& w, int32 x, int32 y, int32 width, int32 height) {
    if (width <= 0 || height <= 0)
        return;
    int32 right = x + width - 1, bottom = y + height - 1;
    if (w.owesPut) {
        w.owedLeft = std::min(w.owedLeft, x);
        w.owedTop = std::min(w.owedTop, y);
        w.owedRight = std::max(w.owedRight, right);
        w.owedBottom = std::max(w.owedBottom, bottom);
    } else {
        w.owesPut = true;
        w.owedLeft = x;
        w.owedTop = y;
        w.owedRight = right;
        w.owedBottom = bottom;
    }
    ScheduleFrame();
}

void X11Display::Impl::ScheduleFrame() {
    if (frameDue)
        return;
    // At the next refresh, on a clock of whole refreshes: what is drawn together in one
    // pass of the tracker lands in one frame.
    frameDue = (system_time() / refreshPeriod + 1) * refreshPeriod;
    // The event thread sleeps without a timeout while nothing is owed: it is told to wake
    // for the frame, unless it is the one asking.
    if (std::this_thread::get_id() != eventThread.get_id())
        Wake();
}

void X11Display::Impl::SendGeometry(Win& w) {
    if (!w.owesGeometry)
        return;
    w.owesGeometry = false;
    XMoveResizeWindow(display, w.xid, Pixel(w.frame.left) - w.role.borderWidth,
                      Pixel(w.frame.top) - w.role.borderWidth,
                      unsigned(PixelExtent(w.frame.Width())),
                      unsigned(PixelExtent(w.frame.Height())));
}

void X11Display::Impl::SendShape(Win& w) {
    if (!w.owesShape)
        return;
    w.owesShape = false;
    if (!hasShape)
        return;
    if (!w.hasShape) {
        XShapeCombineMask(display, w.xid, ShapeBounding, 0, 0, 0, ShapeSet);
        XShapeCombineMask(display, w.xid, ShapeInput, 0, 0, 0, ShapeSet);
        return;
    }
    std::vector<XRectangle> rectangles;
    for (const ShapeRectangle& r : ShapeRectangles(w.shape)) {
        if (r.x > 32767 || r.y > 32767)
            continue;
        rectangles.push_back({short(r.x), short(r.y), (unsigned short)(std::min(r.width, 65535)),
                              (unsigned short)(std::min(r.height, 65535))});
    }
    // The same region bounds what is seen and what takes the pointer, as on the simulator.
    for (int kind : {ShapeBounding, ShapeInput})
        XShapeCombineRectangles(display, w.xid, kind, 0, 0, rectangles.data(),
                                int(rectangles.size()), ShapeSet, YXBanded);
}

void X11Display::Impl::PresentFrame() {
    frameDue = 0;
    framesSent++;
    Win* last = nullptr;
    for (auto& [id, w] : windows) {
        // The place, size and shape first, so the pixels go to the window as it now is.
        SendGeometry(w);
        SendShape(w);
        if (!w.owesPut)
            continue;
        w.owesPut = false;
        if (!w.image || !w.mapped)
            continue;
        if (last)
            Put(*last, last->owedLeft, last->owedTop, last->owedRight - last->owedLeft + 1,
                last->owedBottom - last->owedTop + 1, false);
        last = &w;
    }
    if (!last)
        return;
    Put(*last, last->owedLeft, last->owedTop, last->owedRight - last->owedLeft + 1,
        last->owedBottom - last->owedTop + 1, true);
    // New pixels on the screen are a change (what a capture would read).
    ChangeClock::Advance();
}

bigtime_t X11Display::Impl::ReadRefreshPeriod() {
    if (!hasRandR)
        return kDefaultRefreshPeriod;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources)
        return kDefaultRefreshPeriod;
    // The mode of the primary output's controller, or of the first one that shows anything.
    RRCrtc crtc = 0;
    if (RROutput primary = XRRGetOutputPrimary(display, root)) {
        if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, primary)) {
            crtc = output->crtc;
            XRRFreeOutputInfo(output);
        }
    }
    RRMode mode = 0;
    for (int i = 0; !mode && i < resources->ncrtc; i++) {
        if (crtc && resources->crtcs[i] != crtc)
            continue;
        if (XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, resources->crtcs[i])) {
            mode = info->mode;
            XRRFreeCrtcInfo(info);
        }
    }
    bigtime_t period = kDefaultRefreshPeriod;
    for (int i = 0; mode && i < resources->nmode; i++) {
        const XRRModeInfo& info = resources->modes[i];
        if (info.id != mode || !info.hTotal || !info.vTotal)
            continue;
        double lines = double(info.vTotal);
        if (info.modeFlags & RR_DoubleScan)
            lines *= 2;
        if (info.modeFlags & RR_Interlace)
            lines /= 2;
        double rate = double(info.dotClock) / (double(info.hTotal) * lines);
        // A rate outside what monitors do is a server that does not know it.
        if (rate >= 20 && rate <= 500)
            period = bigtime_t(1000000 / rate);
    }
    XRRFreeScreenResources(resources);
    return period;
}

void X11Display::Present(int32 id, const PixelBuffer& image, BRect dirty) {
    if (!image.pixels || image.width <= 0 || image.height <= 0 || image.stride < image.width)
        return;
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return;
    bool whole = w->imageWidth != image.width || w->imageHeight != image.height;
    if (!fImpl->EnsureImage(*w, image.width, image.height))
        return;
    int32 x0 = 0, y0 = 0, x1 = image.width - 1, y1 = image.height - 1;
    if (!whole) {
        if (!dirty.IsValid())
            return;
        x0 = std::max(x0, int32(std::floor(dirty.left)));
        y0 = std::max(y0, int32(std::floor(dirty.top)));
        x1 = std::min(x1, int32(std::ceil(dirty.right)));
        y1 = std::min(y1, int32(std::ceil(dirty.bottom)));
    }
    if (x0 > x1 || y0 > y1)
        return;
    if (!whole && !fImpl->NarrowToChanges(*w, image, x0, &y0, x1, &y1))
        return;
    fImpl->WaitForPut(*w);
    fImpl->CopyPixels(*w, image, x0, y0, x1, y1);
    fImpl->OwePut(*w, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// Events

PointerState X11Display::Impl::PointerFor(const Win& w, BPoint screenWhere, uint32 held,
                                          unsigned int state) const {
    PointerState pointer;
    pointer.where = screenWhere - w.frame.LeftTop();
    pointer.screenWhere = screenWhere;
    pointer.buttons = held;
    pointer.modifiers = ModifiersFor(state);
    return pointer;
}

void X11Display::Impl::PostMoves(const std::vector<PointerTransits::Delivery>& moves,
                                 BPoint screenWhere, uint32 held, unsigned int state,
                                 std::vector<Outgoing>& out) {
    for (const PointerTransits::Delivery& move : moves) {
        Win* w = Find(move.window);
        if (!w)
            continue;
        out.push_back({w->request.looperToken,
                       MouseMovedMessage(PointerFor(*w, screenWhere, held, state), move.transit)});
        lastMovedWindow = move.window;
        lastMovedPoint = screenWhere;
    }
}

void X11Display::Impl::PostToAll(const BMessage& message, std::vector<Outgoing>& out) const {
    for (auto& [id, w] : windows)
        out.push_back({w.request.looperToken, message});
}

void X11Display::Impl::SetPointer(BPoint where, uint32 held, bool pressOnOurs) {
    bool changed;
    {
        std::lock_guard<std::mutex> state(stateLock);
        changed = where != pointer || held != buttons;
        pointer = where;
        buttons = held;
        pressOurs = held != 0 && (pressOurs || pressOnOurs);
    }
    // Everything that polls the pointer sleeps until it changes; a held button keeps
    // them all polling.
    ChangeClock::SetButtonsHeld(held != 0);
    if (changed)
        ChangeClock::Advance();
}

void X11Display::Impl::QueryPointer() {
    ::Window rootReturn, child;
    int rootX, rootY, winX, winY;
    unsigned int mask;
    lastPointerQuery = system_time();
    if (XQueryPointer(display, root, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask))
        SetPointer(BPoint(float(rootX), float(rootY)), ButtonsFromState(mask));
}

void X11Display::Impl::HandlePointer(XEvent& event, std::vector<Outgoing>& out) {
    int32 id = IdOf(event.xany.window);
    Win* w = Find(id);
    if (!w)
        return;
    switch (event.type) {
    case MotionNotify: {
        // A burst of motion is one move: only the last of those already read is posted.
        if (XEventsQueued(display, QueuedAlready) > 0) {
            XEvent next;
            XPeekEvent(display, &next);
            if (next.type == MotionNotify && next.xmotion.window == event.xmotion.window)
                return;
        }
        BPoint where(float(event.xmotion.x_root), float(event.xmotion.y_root));
        uint32 held = ButtonsFromState(event.xmotion.state);
        SetPointer(where, held);
        // The server tells a move into a window as a crossing and then a motion at the same
        // point; the crossing told it already.
        if (id == lastMovedWindow && where == lastMovedPoint)
            return;
        // Without a press held, the motion's window is the one under the pointer.
        int32 under = captureWindow >= 0 ? transits.Inside() : id;
        PostMoves(transits.Moved(under, captureWindow), where, held, event.xmotion.state, out);
        break;
    }
    case EnterNotify:
    case LeaveNotify: {
        // Crossings tell which window the pointer is in. While a press is held the server
        // tells only the window that took it; when the press ends, the window left hears of
        // leaving again (it was told already) and the one under the pointer of entering.
        BPoint where(float(event.xcrossing.x_root), float(event.xcrossing.y_root));
        uint32 held = ButtonsFromState(event.xcrossing.state);
        SetPointer(where, held);
        if (event.type == LeaveNotify && transits.Inside() != id)
            return;
        int32 under = event.type == EnterNotify ? id : -1;
        PostMoves(transits.Crossed(under, captureWindow), where, held, event.xcrossing.state, out);
        break;
    }
    case ButtonPress:
    case ButtonRelease: {
        XButtonEvent& b = event.xbutton;
        BPoint where(float(b.x_root), float(b.y_root));
        if (b.button >= 4 && b.button <= 7) {
            // The wheel's steps arrive as presses of buttons 4 to 7; each is one step.
            if (event.type != ButtonPress)
                return;
            float dy = b.button == 4 ? -1.0f : b.button == 5 ? 1.0f : 0.0f;
            float dx = b.button == 6 ? -1.0f : b.button == 7 ? 1.0f : 0.0f;
            out.push_back(
                {w->request.looperToken,
                 WheelMessage(PointerFor(*w, where, ButtonsFromState(b.state), b.state), dx, dy)});
            return;
        }
        uint32 bit = ButtonBit(b.button);
        if (!bit)
            return;
        // The state is the buttons before the event; the message tells those after it.
        uint32 before = ButtonsFromState(b.state);
        uint32 held = event.type == ButtonPress ? before | bit : before & ~bit;
        SetPointer(where, held, event.type == ButtonPress);
        PointerState pointer = PointerFor(*w, where, held, b.state);
        if (event.type == ButtonPress) {
            if (before == 0)
                captureWindow = id;
            out.push_back(
                {w->request.looperToken,
                 MouseDownMessage(pointer, clickSeries.Press(id, bit, where, system_time()))});
        } else {
            if (held == 0)
                captureWindow = -1;
            out.push_back({w->request.looperToken, MouseUpMessage(pointer)});
        }
        break;
    }
    default:
        break;
    }
}

void X11Display::Impl::HandleKey(XEvent& event, std::vector<Outgoing>& out) {
    Win* w = Find(IdOf(event.xkey.window));
    if (!w)
        return;
    char typed[32] = {};
    KeySym keysym = 0;
    int length = XLookupString(&event.xkey, typed, sizeof typed - 1, &keysym, nullptr);
    std::string bytes = KeyBytesFor(keysym, std::string(typed, size_t(std::max(length, 0))));
    // Modifier keys alone type nothing and send no key message.
    if (bytes.empty())
        return;
    XKeyEvent plain = event.xkey;
    plain.state = 0;
    char rawTyped[32] = {};
    KeySym rawKeysym = 0;
    int rawLength = XLookupString(&plain, rawTyped, sizeof rawTyped - 1, &rawKeysym, nullptr);
    std::string raw = KeyBytesFor(rawKeysym, std::string(rawTyped, size_t(std::max(rawLength, 0))));

    out.push_back(
        {w->request.looperToken,
         KeyMessage(event.type == KeyPress, keyCodes.KeyFor(event.xkey.keycode), bytes,
                    raw.empty() ? 0 : int32(uint8(raw[0])), ModifiersFor(event.xkey.state))});
}

void X11Display::Impl::HandleClientMessage(XClientMessageEvent& event, std::vector<Outgoing>& out) {
    if (event.format == 32 &&
        (event.message_type == xdndEnter || event.message_type == xdndPosition ||
         event.message_type == xdndLeave || event.message_type == xdndDrop)) {
        HandleXdnd(event, out);
        return;
    }
    if (event.format == 32 && event.window == dndWindow && dndWindow &&
        (event.message_type == xdndStatus || event.message_type == xdndFinished)) {
        HandleXdndReply(event);
        return;
    }
    if (event.message_type != wmProtocols || event.format != 32)
        return;
    Atom protocol = Atom(event.data.l[0]);
    if (protocol == netWmPing) {
        // The window manager asks whether we still answer; the question goes back to it.
        XEvent reply;
        reply.xclient = event;
        reply.xclient.window = root;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &reply);
        return;
    }
    Win* w = Find(IdOf(event.window));
    if (!w)
        return;
    if (protocol == wmDeleteWindow) {
        out.push_back({w->request.looperToken, QuitRequestedMessage()});
    } else if (protocol == wmTakeFocus && w->role.acceptsFocus) {
        XSetInputFocus(display, w->xid, RevertToParent, Time(event.data.l[1]));
    }
}

void X11Display::Impl::HandleRootProperty(XPropertyEvent& event, std::vector<Outgoing>& out) {
    if (event.atom == netCurrentDesktop) {
        int32 now = ReadCurrentDesktop();
        if (now == workspace)
            return;
        workspace = now;
        {
            std::lock_guard<std::mutex> state(stateLock);
            cachedWorkspace = now;
        }
        ChangeClock::Advance();
        for (auto& [id, w] : windows)
            UpdateMapping(w);
        PostToAll(WorkspaceActivatedMessage(now), out);
    } else if (event.atom == netNumberOfDesktops || event.atom == netSupportingWmCheck) {
        ReadWindowManager();
        UpdateCapabilities();
    }
}

void X11Display::Impl::Handle(XEvent& event, std::vector<Outgoing>& out) {
    if (clients->Handle(event))
        return;
    switch (event.type) {
    case Expose: {
        Win* w = Find(IdOf(event.xexpose.window));
        // Answered from the window's image with the frame, once for all of its exposures.
        if (w)
            OwePut(*w, event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height);
        return;
    }
    case MotionNotify:
    case EnterNotify:
    case LeaveNotify:
    case ButtonPress:
    case ButtonRelease:
        HandlePointer(event, out);
        return;
    case KeyPress:
    case KeyRelease:
        HandleKey(event, out);
        return;
    case FocusIn:
    case FocusOut: {
        XFocusChangeEvent& f = event.xfocus;
        if (f.mode == NotifyGrab || f.mode == NotifyUngrab || f.detail == NotifyInferior ||
            f.detail == NotifyPointer || f.detail == NotifyPointerRoot ||
            f.detail == NotifyDetailNone)
            return;
        Win* w = Find(IdOf(f.window));
        if (!w)
            return;
        out.push_back({w->request.looperToken, WindowActivatedMessage(event.type == FocusIn)});
        return;
    }
    case ClientMessage:
        HandleClientMessage(event.xclient, out);
        return;
    case SelectionNotify:
        HandleSelectionNotify(event.xselection, out);
        return;
    case SelectionRequest:
        HandleSelectionRequest(event.xselectionrequest);
        return;
    case PropertyNotify:
        if (event.xproperty.window == root)
            HandleRootProperty(event.xproperty, out);
        return;
    case MapNotify:
        // A managed window coming up may cover our floating ones. Unmanaged windows of
        // others (menus, tooltips) are left above us: they are short-lived and asked for.
        if (event.xmap.event == root && IdOf(event.xmap.window) < 0 &&
            !event.xmap.override_redirect)
            restackNeeded = true;
        return;
    case ConfigureNotify: {
        XConfigureEvent& c = event.xconfigure;
        if (c.event != root || IdOf(c.window) >= 0 || c.override_redirect)
            return;
        // Only a change of the sibling below tells of a restack; moves keep it.
        auto it = foreignAbove.find(c.window);
        if (it == foreignAbove.end() || it->second != c.above) {
            foreignAbove[c.window] = c.above;
            restackNeeded = true;
        }
        return;
    }
    case CirculateNotify:
        if (event.xcirculate.event == root && IdOf(event.xcirculate.window) < 0)
            restackNeeded = true;
        return;
    case ReparentNotify:
        if (event.xreparent.parent == root) {
            Win* w = Find(IdOf(event.xreparent.window));
            if (w && w->awaitingRelease) {
                w->awaitingRelease = false;
                UpdateMapping(*w);
            }
        }
        return;
    case DestroyNotify:
        if (event.xdestroywindow.event == root)
            foreignAbove.erase(event.xdestroywindow.window);
        return;
    case MappingNotify:
        if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier)
            XRefreshKeyboardMapping(&event.xmapping);
        if (event.xmapping.request == MappingKeyboard)
            keyCodes.Load(display);
        return;
    case GenericEvent:
        if (event.xcookie.extension == xiOpcode && XGetEventData(display, &event.xcookie)) {
            if (event.xcookie.evtype == XI_Motion) {
                const XIDeviceEvent* motion = static_cast<XIDeviceEvent*>(event.xcookie.data);
                uint32 held = 0;
                auto pressed = [&](int button) {
                    return motion->buttons.mask_len > button / 8 &&
                           XIMaskIsSet(motion->buttons.mask, button);
                };
                for (unsigned int button : {1u, 2u, 3u})
                    if (pressed(int(button)))
                        held |= ButtonBit(button);
                SetPointer(
                    BPoint(float(std::lround(motion->root_x)), float(std::lround(motion->root_y))),
                    held);
            } else {
                // Raw events tell that the pointer moved or a button changed anywhere on
                // the screen, but not where the pointer is: that is asked once for the
                // whole burst.
                pointerQueryDue = true;
            }
            XFreeEventData(display, &event.xcookie);
        }
        return;
    default:
        break;
    }
    if (hasRandR && event.type == randrEventBase + RRScreenChangeNotify) {
        XRRUpdateConfiguration(&event);
        screenCheckNeeded = true;
    } else if (hasRandR && event.type == randrEventBase + RRNotify) {
        screenCheckNeeded = true;
    }
}

void X11Display::Impl::FinishBatch(std::vector<Outgoing>& out, int* timeout) {
    clients->Update();
    if (drag.active)
        TrackDrag(out);
    if (screenCheckNeeded) {
        screenCheckNeeded = false;
        BRect frame = ComputeScreenFrame();
        bool changed;
        {
            std::lock_guard<std::mutex> state(stateLock);
            changed = frame != screenFrame;
            screenFrame = frame;
        }
        if (changed) {
            ChangeClock::Advance();
            PostToAll(ScreenChangedMessage(frame), out);
        }
        refreshPeriod = ReadRefreshPeriod();
    }
    if (restackNeeded) {
        restackNeeded = false;
        RestackOurs();
    }
    bigtime_t now = system_time();
    if (!hasXI2) {
        if (now - lastPointerQuery >= kPointerPollPeriod)
            QueryPointer();
        *timeout = int((lastPointerQuery + kPointerPollPeriod - system_time()) / 1000) + 1;
    } else if (pointerQueryDue) {
        if (now - lastPointerQuery >= kPointerQueryPeriod) {
            pointerQueryDue = false;
            QueryPointer();
        } else {
            *timeout = int((lastPointerQuery + kPointerQueryPeriod - now) / 1000) + 1;
        }
    }
    if (incoming.converting) {
        // A program that never hands the files over is told the drop failed.
        if (now >= incoming.deadline) {
            EndIncoming(false);
        } else {
            int due = int((incoming.deadline - now) / 1000) + 1;
            if (*timeout < 0 || due < *timeout)
                *timeout = due;
        }
    }
    if (drag.active && drag.grabPending && (*timeout < 0 || *timeout > kGrabRetryMs))
        *timeout = kGrabRetryMs;
    if (frameDue) {
        now = system_time();
        if (now >= frameDue) {
            PresentFrame();
        } else {
            int due = int((frameDue - now + 999) / 1000);
            if (*timeout < 0 || due < *timeout)
                *timeout = due;
        }
    }
}

void X11Display::Impl::EventLoop() {
    std::vector<Outgoing> out;
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard<std::mutex> guard(xLock);
            if (quitting)
                return;
            while (!lost && XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                Handle(event, out);
            }
            if (lost) {
                // The program ends as at a logout: the application quits, saving first.
                be_app_messenger.SendMessage(B_QUIT_REQUESTED);
                return;
            }
            FinishBatch(out, &timeout);
            XFlush(display);
            // A question asked above may have brought events in with its answer.
            if (XEventsQueued(display, QueuedAlready) > 0)
                timeout = 0;
        }
        // Posting happens without the connection held, so no window thread waits on it.
        for (Outgoing& o : out)
            BLooper::_PostTo(o.token, o.handler, o.message, o.replyTo);
        out.clear();
        clients->Announce();
        pollfd fds[2] = {{xFd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        int ready = poll(fds, 2, timeout);
        CountKitWakeUp();
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            char drain[64];
            while (read(wakeRead, drain, sizeof drain) > 0) {
            }
        }
    }
}

// Drag and drop

namespace {

// The pixel value of an opaque colour in a true-colour visual.
unsigned long PixelFor(const Visual* visual, uint32 argb) {
    auto channel = [](unsigned long mask, uint32 value) {
        if (!mask)
            return 0ul;
        int shift = 0;
        while (!(mask & 1)) {
            mask >>= 1;
            shift++;
        }
        int bits = 0;
        while (mask & 1) {
            mask >>= 1;
            bits++;
        }
        unsigned long scaled = bits >= 8 ? (value << (bits - 8)) : (value >> (8 - bits));
        return scaled << shift;
    };
    return channel(visual->red_mask, (argb >> 16) & 0xff) |
           channel(visual->green_mask, (argb >> 8) & 0xff) |
           channel(visual->blue_mask, argb & 0xff);
}

} // namespace

void X11Display::BeginDrag(DragInfo info) {
    std::vector<Outgoing> out;
    {
        Impl::Locked lock(fImpl.get());
        if (lock.Lost())
            return;
        Impl& x = *fImpl;
        // A drag that is still going on when another starts ends without a drop.
        if (x.drag.active) {
            if (x.drag.image)
                XDestroyWindow(x.display, x.drag.image);
            x.drag = Impl::OwnDrag();
        }
        // The release must reach us wherever it happens, over other programs too; a grab
        // without owner events sends it to the source window, as the press's own grab did.
        bool grabbed = x.GrabForDrag(info.sourceWindow);
        // Asked after the grab: a press that ended before it would otherwise go unseen.
        ::Window rootReturn, child;
        int rootX = 0, rootY = 0, winX, winY;
        unsigned int mask = 0;
        XQueryPointer(x.display, x.root, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask);
        BPoint where{float(rootX), float(rootY)};
        uint32 held = ButtonsFromState(mask);
        x.SetPointer(where, held);
        x.drag.active = true;
        x.drag.grabbed = grabbed;
        x.drag.grabPending = !grabbed && held != 0;
        x.drag.info = std::move(info);
        x.OfferToOthers(x.drag.info.message);
        if (held == 0) {
            // The press already ended: the drop happens where the pointer is.
            x.FinishDrag(where, out);
        } else {
            x.ShowDragImage(x.drag.info, where);
            // The event thread follows the pointer from now on.
            x.Wake();
        }
    }
    for (Outgoing& o : out)
        BLooper::_PostTo(o.token, o.handler, o.message, o.replyTo);
}

void X11Display::Impl::ShowDragImage(const DragInfo& info, BPoint where) {
    // The image is drawn opaque and cut to its shape: that looks the same with or without a
    // compositor. An outline is a one-pixel frame.
    int32 width = 0, height = 0;
    const BBitmap* bitmap = info.image.get();
    if (bitmap) {
        width = PixelExtent(bitmap->Bounds().Width());
        height = PixelExtent(bitmap->Bounds().Height());
    } else if (info.outline.IsValid()) {
        width = PixelExtent(info.outline.Width());
        height = PixelExtent(info.outline.Height());
    }
    if (width <= 0 || height <= 0 || width > kDragImageLimit || height > kDragImageLimit)
        return;
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.save_under = True;
    BPoint at(where.x - info.offset.x, where.y - info.offset.y);
    ::Window window = XCreateWindow(display, root, Pixel(at.x), Pixel(at.y), unsigned(width),
                                    unsigned(height), 0, defaultDepth, InputOutput, defaultVisual,
                                    CWOverrideRedirect | CWBackPixel | CWSaveUnder, &attributes);
    ShapeMask shape;
    shape.width = width;
    shape.height = height;
    shape.bits.assign(size_t(width) * size_t(height), 0);
    if (bitmap) {
        Pixmap pixmap = XCreatePixmap(display, window, unsigned(width), unsigned(height),
                                      unsigned(defaultDepth));
        XImage* image = XCreateImage(display, defaultVisual, unsigned(defaultDepth), ZPixmap, 0,
                                     nullptr, unsigned(width), unsigned(height), 32, 0);
        if (image) {
            image->data = static_cast<char*>(calloc(size_t(image->bytes_per_line), size_t(height)));
            for (int32 y = 0; y < height; y++)
                for (int32 x = 0; x < width; x++) {
                    uint32 argb = bitmap->PixelAt(x, y);
                    XPutPixel(image, x, y, PixelFor(defaultVisual, argb));
                    shape.bits[size_t(y * width + x)] = (argb >> 24) >= 0x80;
                }
            GC gc = XCreateGC(display, pixmap, 0, nullptr);
            XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
            XFreeGC(display, gc);
            XDestroyImage(image);
            XSetWindowBackgroundPixmap(display, window, pixmap);
        }
        XFreePixmap(display, pixmap);
    } else {
        for (int32 y = 0; y < height; y++)
            for (int32 x = 0; x < width; x++)
                shape.bits[size_t(y * width + x)] =
                    x == 0 || y == 0 || x == width - 1 || y == height - 1;
    }
    if (hasShape) {
        std::vector<XRectangle> rectangles;
        for (const ShapeRectangle& r : ShapeRectangles(shape))
            rectangles.push_back(
                {short(r.x), short(r.y), (unsigned short)(r.width), (unsigned short)(r.height)});
        XShapeCombineRectangles(display, window, ShapeBounding, 0, 0, rectangles.data(),
                                int(rectangles.size()), ShapeSet, YXBanded);
        // The image never takes the pointer, so what is under it is what the drop finds.
        XShapeCombineRectangles(display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, YXBanded);
    }
    XMapRaised(display, window);
    drag.image = window;
    drag.imageAt = at;
}

void X11Display::Impl::TrackDrag(std::vector<Outgoing>& out) {
    BPoint where;
    uint32 held;
    {
        std::lock_guard<std::mutex> state(stateLock);
        where = pointer;
        held = buttons;
    }
    if (held == 0) {
        FinishDrag(where, out);
        return;
    }
    if (drag.grabPending && GrabForDrag(drag.info.sourceWindow)) {
        drag.grabPending = false;
        drag.grabbed = true;
    }
    BPoint at(where.x - drag.info.offset.x, where.y - drag.info.offset.y);
    if (drag.image && at != drag.imageAt) {
        XMoveWindow(display, drag.image, Pixel(at.x), Pixel(at.y));
        drag.imageAt = at;
    }
    if (!offeredUris.empty() && where != drag.lastWhere) {
        drag.lastWhere = where;
        int32 ours = -1;
        ::Window foreign = 0;
        FindDropTarget(where, &ours, &foreign);
        TrackForeignTarget(where, foreign);
    }
}

Bool X11Display::Impl::IsXdndStatus(Display*, XEvent* event, XPointer impl) {
    return event->type == ClientMessage &&
           event->xclient.message_type == reinterpret_cast<Impl*>(impl)->xdndStatus;
}

bool X11Display::Impl::GrabForDrag(int32 sourceWindow) {
    // The source hears the pointer leave and come back, as it does while any press is held.
    Win* source = Find(sourceWindow);
    return source && source->mapped &&
           XGrabPointer(display, source->xid, False,
                        ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                            LeaveWindowMask,
                        GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
}

void X11Display::Impl::FinishDrag(BPoint where, std::vector<Outgoing>& out) {
    if (drag.image)
        XDestroyWindow(display, drag.image);
    if (drag.grabbed)
        XUngrabPointer(display, CurrentTime);
    int32 target = -1;
    ::Window foreign = 0;
    FindDropTarget(where, &target, &foreign);
    if (!offeredUris.empty()) {
        TrackForeignTarget(where, foreign);
        // The other program decides on the last position it was shown; released before its
        // answer came, the drag waits for it (a short while) rather than guess.
        for (int i = 0; i < 100 && drag.xdndTarget && drag.statusAwaited; i++) {
            XEvent answer;
            XSync(display, False);
            if (XCheckIfEvent(display, &answer, IsXdndStatus, reinterpret_cast<XPointer>(this)))
                HandleXdndReply(answer.xclient);
            else
                usleep(5000);
        }
        if (drag.xdndTarget && drag.accepted) {
            // The other program asks for the files once it has the drop.
            SendXdnd(drag.xdndTarget, xdndDrop, long(dndWindow), 0, long(CurrentTime), 0, 0);
        } else if (drag.xdndTarget) {
            SendXdnd(drag.xdndTarget, xdndLeave, long(dndWindow), 0, 0, 0, 0);
        }
    }
    DragInfo info = std::move(drag.info);
    drag = OwnDrag();
    Win* w = Find(target);
    if (!w)
        return;
    out.push_back({w->request.looperToken,
                   DroppedMessage(info.message, where, info.offset, info.replyTo),
                   BLooper::kDropTargetToken, info.replyTo});
}

bool X11Display::Impl::IsXdndAware(::Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool aware = XGetWindowProperty(display, window, xdndAware, 0, 1, False, XA_ATOM, &type,
                                    &format, &items, &after, &data) == Success &&
                 type == XA_ATOM && format == 32 && items == 1;
    if (data)
        XFree(data);
    return aware;
}

void X11Display::Impl::FindDropTarget(BPoint where, int32* ours, ::Window* foreign) {
    *ours = -1;
    *foreign = 0;
    ::Window rootReturn = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count))
        return;
    int px = int(std::lround(where.x)), py = int(std::lround(where.y));
    // The topmost window under the pointer takes the drop; the query lists the bottom first.
    for (unsigned int i = count; i-- > 0;) {
        ::Window top = children[i];
        if (top == drag.image)
            continue;
        int32 id = IdOf(top);
        if (Win* w = Find(id)) {
            if (!w->mapped)
                continue;
            int left = Pixel(w->frame.left), topEdge = Pixel(w->frame.top);
            int x = px - left, y = py - topEdge;
            if (x < 0 || y < 0 || x >= PixelExtent(w->frame.Width()) ||
                y >= PixelExtent(w->frame.Height()))
                continue;
            // Where an icon is cut away, the drop falls through to what is below.
            if (w->hasShape && !w->shape.Contains(x, y))
                continue;
            *ours = id;
            break;
        }
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, top, &a) || a.map_state != IsViewable ||
            a.c_class == InputOnly)
            continue;
        if (px < a.x || py < a.y || px >= a.x + a.width + 2 * a.border_width ||
            py >= a.y + a.height + 2 * a.border_width)
            continue;
        // A manager's frame holds the client window, ours or another program's, further in.
        ::Window at = top;
        for (int depth = 0; at && depth < 8; depth++) {
            int32 inner = IdOf(at);
            if (inner >= 0) {
                *ours = inner;
                break;
            }
            if (IsXdndAware(at)) {
                *foreign = at;
                break;
            }
            int dx, dy;
            ::Window child = 0;
            if (!XTranslateCoordinates(display, root, at, px, py, &dx, &dy, &child))
                break;
            at = child;
        }
        break;
    }
    if (children)
        XFree(children);
}

void X11Display::Impl::SendXdnd(::Window to, Atom type, long l0, long l1, long l2, long l3,
                                long l4) {
    SendClientMessage(display, to, to, type, NoEventMask, {l0, l1, l2, l3, l4});
}

void X11Display::Impl::EndIncoming(bool accepted) {
    if (incoming.source && incoming.xid)
        SendXdnd(incoming.source, xdndFinished, long(incoming.xid), accepted ? 1 : 0,
                 accepted ? long(incoming.action) : 0, 0, 0);
    incoming = ForeignDrag();
}

void X11Display::Impl::HandleXdnd(XClientMessageEvent& event, std::vector<Outgoing>&) {
    int32 id = IdOf(event.window);
    Win* w = Find(id);
    if (!w)
        return;
    ::Window source = ::Window(event.data.l[0]);
    if (event.message_type == xdndEnter) {
        // A new drag while files of the last drop are on the way: the new one waits.
        if (incoming.converting)
            return;
        incoming = ForeignDrag();
        incoming.source = source;
        incoming.version = int((unsigned long)(event.data.l[1]) >> 24);
        incoming.window = id;
        incoming.xid = w->xid;
        std::vector<Atom> types;
        if (event.data.l[1] & 1) {
            // More than three types: the source lists them on its window.
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, source, xdndTypeList, 0, 256, False, XA_ATOM, &type,
                                   &format, &items, &after, &data) == Success &&
                type == XA_ATOM && format == 32 && data) {
                const long* list = reinterpret_cast<const long*>(data);
                for (unsigned long i = 0; i < items; i++)
                    types.push_back(Atom(list[i]));
            }
            if (data)
                XFree(data);
        } else {
            for (int i = 2; i <= 4; i++)
                types.push_back(Atom(event.data.l[i]));
        }
        incoming.offersUris = std::find(types.begin(), types.end(), uriListType) != types.end();
        return;
    }
    if (source == 0 || source != incoming.source)
        return;
    if (event.message_type == xdndPosition) {
        if (incoming.converting)
            return;
        unsigned long packed = (unsigned long)(event.data.l[2]);
        incoming.where = BPoint(float(int16(packed >> 16)), float(int16(packed & 0xffff)));
        incoming.window = id;
        incoming.xid = w->xid;
        Atom asked = Atom(event.data.l[4]);
        incoming.action = asked == xdndActionLink ? xdndActionLink : xdndActionCopy;
        // Bit 1: positions are wanted everywhere, not only outside a rectangle.
        SendXdnd(source, xdndStatus, long(w->xid), incoming.offersUris ? 3 : 2, 0, 0,
                 incoming.offersUris ? long(incoming.action) : 0);
    } else if (event.message_type == xdndLeave) {
        if (!incoming.converting)
            incoming = ForeignDrag();
    } else if (event.message_type == xdndDrop) {
        if (incoming.converting)
            return;
        incoming.window = id;
        incoming.xid = w->xid;
        if (!incoming.offersUris) {
            EndIncoming(false);
            return;
        }
        // The files are asked for; the answer comes as an event, and the event thread goes
        // on meanwhile.
        XDeleteProperty(display, w->xid, xdndTransfer);
        XConvertSelection(display, xdndSelection, uriListType, xdndTransfer, w->xid,
                          Time((unsigned long)(event.data.l[2])));
        incoming.converting = true;
        incoming.deadline = system_time() + kXdndTransferTime;
    }
}

void X11Display::Impl::HandleSelectionNotify(XSelectionEvent& event, std::vector<Outgoing>& out) {
    if (!incoming.converting || event.requestor != incoming.xid || event.selection != xdndSelection)
        return;
    std::vector<std::string> paths;
    if (event.property != 0) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // A list of a megabyte is thousands of files; anything longer is not taken.
        if (XGetWindowProperty(display, incoming.xid, event.property, 0, 1 << 18, True,
                               AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
            format == 8 && data && after == 0) {
            char host[256] = {};
            gethostname(host, sizeof host - 1);
            paths = ParseUriList(reinterpret_cast<const char*>(data), size_t(items), host);
        }
        if (data)
            XFree(data);
    }
    Win* w = Find(incoming.window);
    if (w && !paths.empty()) {
        std::vector<entry_ref> refs;
        for (const std::string& path : paths) {
            entry_ref ref;
            if (get_ref_for_path(ToPlatformPath(path.c_str()).c_str(), &ref) == B_OK)
                refs.push_back(ref);
        }
        out.push_back({w->request.looperToken, FilesDroppedMessage(refs, incoming.where),
                       BLooper::kDropTargetToken, BMessenger()});
    }
    EndIncoming(w && !paths.empty());
}

void X11Display::Impl::OfferToOthers(const BMessage& message) {
    // Other programs understand files, as a URI list: the drag's refs, or the path its
    // clipping names.
    offeredUris.clear();
    entry_ref ref;
    for (int32 i = 0; message.FindRef("refs", i, &ref) == B_OK; i++) {
        std::string host = ToHostPath(ref.path.String());
        if (!host.empty())
            offeredUris += FileUri(host) + "\r\n";
    }
    const char* clip = nullptr;
    if (offeredUris.empty() && message.FindString("be:clip_name", &clip) == B_OK && clip &&
        clip[0] == '/') {
        std::string host = ToHostPath(clip);
        if (!host.empty())
            offeredUris = FileUri(host) + "\r\n";
    }
    if (offeredUris.empty())
        return;
    if (!dndWindow) {
        XSetWindowAttributes attributes = {};
        attributes.override_redirect = True;
        dndWindow = XCreateWindow(display, root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                  CWOverrideRedirect, &attributes);
        Atom offered = uriListType;
        XChangeProperty(display, dndWindow, xdndTypeList, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&offered), 1);
    }
    XSetSelectionOwner(display, xdndSelection, dndWindow, CurrentTime);
}

void X11Display::Impl::TrackForeignTarget(BPoint where, ::Window foreign) {
    if (foreign != drag.xdndTarget) {
        if (drag.xdndTarget)
            SendXdnd(drag.xdndTarget, xdndLeave, long(dndWindow), 0, 0, 0, 0);
        drag.xdndTarget = 0;
        drag.accepted = false;
        drag.statusAwaited = false;
        drag.positionDue = false;
        long version = 0;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (foreign &&
            XGetWindowProperty(display, foreign, xdndAware, 0, 1, False, XA_ATOM, &type, &format,
                               &items, &after, &data) == Success &&
            data && format == 32 && items == 1)
            version = *reinterpret_cast<long*>(data);
        if (data)
            XFree(data);
        // Versions before 3 differ in ways nobody speaks any more.
        if (version >= 3) {
            drag.xdndTarget = foreign;
            drag.xdndVersion = int(std::min(version, kXdndVersion));
            SendXdnd(foreign, xdndEnter, long(dndWindow), long(drag.xdndVersion) << 24,
                     long(uriListType), 0, 0);
        }
    }
    if (!drag.xdndTarget)
        return;
    // One position at a time: the next waits for the answer to the last.
    if (drag.statusAwaited) {
        drag.positionDue = true;
        return;
    }
    SendPosition(where);
}

void X11Display::Impl::SendPosition(BPoint where) {
    long x = std::clamp<long>(std::lround(where.x), 0, 0xffff);
    long y = std::clamp<long>(std::lround(where.y), 0, 0xffff);
    SendXdnd(drag.xdndTarget, xdndPosition, long(dndWindow), 0, (x << 16) | y, long(CurrentTime),
             long(xdndActionLink));
    drag.statusAwaited = true;
    drag.positionDue = false;
}

void X11Display::Impl::HandleXdndReply(XClientMessageEvent& event) {
    // Finished needs no answer: the files were handed over when asked for.
    if (event.message_type != xdndStatus || !drag.active ||
        ::Window(event.data.l[0]) != drag.xdndTarget || !drag.xdndTarget)
        return;
    drag.accepted = event.data.l[1] & 1;
    drag.statusAwaited = false;
    if (drag.positionDue)
        SendPosition(drag.lastWhere);
}

void X11Display::Impl::HandleSelectionRequest(XSelectionRequestEvent& event) {
    XEvent reply = {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = event.requestor;
    reply.xselection.selection = event.selection;
    reply.xselection.target = event.target;
    reply.xselection.time = event.time;
    reply.xselection.property = 0;
    // Old clients name no property; the target's name is then the one to use.
    Atom property = event.property ? event.property : event.target;
    if (event.owner == dndWindow && dndWindow && event.selection == xdndSelection &&
        !offeredUris.empty()) {
        Atom targets = AtomNamed("TARGETS");
        if (event.target == uriListType) {
            XChangeProperty(display, event.requestor, property, uriListType, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offeredUris.data()),
                            int(offeredUris.size()));
            reply.xselection.property = property;
        } else if (event.target == targets) {
            Atom list[2] = {targets, uriListType};
            XChangeProperty(display, event.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list), 2);
            reply.xselection.property = property;
        }
    }
    XSendEvent(display, event.requestor, False, NoEventMask, &reply);
}

// Other programs' windows

std::vector<int32> X11Display::ClientWindowTokens(team_id team) const {
    return fImpl->clients->Tokens(team);
}

bool X11Display::GetClientWindow(int32 token, ClientWindowRecord* record) const {
    return fImpl->clients->Record(token, record);
}

void X11Display::ClientWindowAction(int32 token, int32 action, BRect, bool) {
    Impl::Locked lock(fImpl.get());
    if (lock.Lost())
        return;
    fImpl->clients->Act(token, action, fImpl->windowManager);
}

void X11Display::CloseClientWindow(int32 token) {
    Impl::Locked lock(fImpl.get());
    if (lock.Lost())
        return;
    fImpl->clients->Close(token);
}

void X11Display::ActivateClientTeam(team_id team) {
    int32 topmost = fImpl->clients->Topmost(team);
    if (topmost >= 0)
        ClientWindowAction(topmost, B_CLIENT_BRING_TO_FRONT, BRect(), false);
}

bool X11Display::FocusedWindow(int32* looperToken, int32* clientToken) const {
    return fImpl->clients->Focused(looperToken, clientToken);
}

// Captures

void X11Display::Impl::ReleaseCapture() {
    if (!captureCapacity)
        return;
    XShmDetach(display, &captureShm);
    shmdt(captureShm.shmaddr);
    captureCapacity = 0;
}

XImage* X11Display::Impl::CaptureShared(int x, int y, int width, int height) {
    size_t bytes = size_t(width) * size_t(height) * 4;
    if (captureCapacity < bytes) {
        ReleaseCapture();
        // Room to spare: a preview is captured again and again at about the same size.
        size_t capacity = bytes + bytes / 4 + 4096;
        if (!AttachShm(&captureShm, capacity))
            return nullptr;
        captureCapacity = capacity;
    }
    XImage* image =
        XShmCreateImage(display, defaultVisual, unsigned(defaultDepth), ZPixmap, captureShm.shmaddr,
                        &captureShm, unsigned(width), unsigned(height));
    if (!image)
        return nullptr;
    if (size_t(image->bytes_per_line) * size_t(height) > captureCapacity ||
        !XShmGetImage(display, root, image, x, y, AllPlanes)) {
        image->data = nullptr;
        XDestroyImage(image);
        return nullptr;
    }
    return image;
}

bool X11Display::Impl::Capture(int x, int y, int width, int height, std::vector<uint32>* pixels) {
    XImage* image = hasShm ? CaptureShared(x, y, width, height) : nullptr;
    bool shared = image != nullptr;
    if (!image)
        image =
            XGetImage(display, root, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    pixels->resize(size_t(width) * size_t(height));
    ImageToWords(image, defaultVisual->red_mask, defaultVisual->green_mask,
                 defaultVisual->blue_mask, width, height, pixels->data());
    // The segment's memory is ours to keep, not the image's to free.
    if (shared)
        image->data = nullptr;
    XDestroyImage(image);
    return true;
}

namespace {

// The area's pixels within the root (which bounds what can be read; the kits' screen is
// within it), or false when none is.
bool ClipToRoot(Display* display, int screen, BRect area, int* left, int* top, int* width,
                int* height) {
    *left = std::max(Pixel(area.left), 0);
    *top = std::max(Pixel(area.top), 0);
    int right = std::min(Pixel(area.right), DisplayWidth(display, screen) - 1);
    int bottom = std::min(Pixel(area.bottom), DisplayHeight(display, screen) - 1);
    *width = right - *left + 1;
    *height = bottom - *top + 1;
    return *width > 0 && *height > 0;
}

} // namespace

bool X11Display::CaptureScreen(BRect area, std::vector<uint32>* pixels, int32* width,
                               int32* height) const {
    if (!pixels || !width || !height || !area.IsValid())
        return false;
    Impl::Locked lock(fImpl.get());
    if (lock.Lost())
        return false;
    Impl& x = *fImpl;
    // The screen read has the latest pixels of our own windows, not the last frame's.
    if (x.frameDue)
        x.PresentFrame();
    int left, top, w, h;
    if (!ClipToRoot(x.display, x.screen, area, &left, &top, &w, &h) ||
        !x.Capture(left, top, w, h, pixels))
        return false;
    *width = w;
    *height = h;
    return true;
}

bool X11Display::CaptureClientWindow(int32 token, BRect area, std::vector<uint32>* pixels,
                                     int32* width, int32* height) const {
    if (!pixels || !width || !height || !area.IsValid())
        return false;
    // A window just brought back is black, or shows what was there before, until its
    // program has drawn it again.
    fImpl->clients->WaitDrawn(token, 500000);
    {
        Impl::Locked lock(fImpl.get());
        if (lock.Lost())
            return false;
        Impl& x = *fImpl;
        int left, top, w, h;
        if (!ClipToRoot(x.display, x.screen, area, &left, &top, &w, &h))
            return false;
        // Under a compositor the root shows only the wallpaper; the window's own picture is
        // what the screen shows of it, and right even where something covers it.
        if (x.clients->CaptureOwnPicture(token, left, top, w, h, pixels)) {
            *width = w;
            *height = h;
            return true;
        }
    }
    return CaptureScreen(area, pixels, width, height);
}
