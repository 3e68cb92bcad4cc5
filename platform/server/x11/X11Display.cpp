/*
 * Opens the X connection, learns what the server, window manager and monitors offer, and answers
 * the simple questions about them. Open installs the process-wide error handlers, has Setup fill
 * the Impl under xLock, and starts the event thread last, so the thread finds everything ready.
 * Two locks divide the state: xLock covers sequences of Xlib calls, while stateLock covers cached
 * values that callers read without waiting for the server. Where both are needed, xLock is taken
 * first. Once the connection is lost, teardown makes no more Xlib calls and closes just the local
 * descriptors.
 */
#include "X11DisplayImpl.h"

#include "X11Settings.h"

namespace {

// Xlib's default handler ends the process on a protocol error; this one returns, so the program
// outlives a request that failed, such as one naming a window that has just gone.
int OnXError(Display* display, XErrorEvent* error) {
    // Errors arrive some time after the request that caused them, so the serial decides whose they
    // are. With a trap set at serial 120, a late error for request 118 is not caught by it and
    // goes on to the debug output below.
    if (gTrapping.load() && error->serial >= gTrapSerial.load()) {
        int expected = 0;
        // The exchange succeeds only while the stored code is 0, so a trap reports the first error
        // of its sequence and later ones do not replace it.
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

} // namespace

// Setup

std::unique_ptr<X11Display> X11Display::Open(const char* displayName, std::string* error) {
    // Every failure goes through here: the reason is stored if the caller asked for one, and an
    // empty pointer is returned.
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
    // Both handlers belong to the process, not to one display, and go in before XOpenDisplay so
    // that they cover the connection from its first request.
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
            // Moving the unique_ptr into X11Display later does not move the Impl itself, so this
            // address stays right for as long as the Impl exists.
            Impl* lostImpl = static_cast<Impl*>(data);
            // Only the first call to see the loss goes on; without the exchange, each further one
            // would start another five-second thread.
            if (lostImpl->lost.exchange(true))
                return;
            lostImpl->Wake();
            // A thread caught inside Xlib by the loss may never come back out of it; the
            // program then ends after a few seconds rather than hanging on, its settings most
            // likely written by then.
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::seconds(5));
                // _exit skips static destructors and exit handlers, which could wait for a lock
                // held by the thread stuck in Xlib.
                _exit(1);
            }).detach();
        },
        impl.get());
    std::string why;
    // When Setup fails, impl is destroyed on return, and its destructor releases whatever Setup
    // had made by then.
    if (!impl->Setup(&why))
        return fail(why);
    // The other programs' windows already there are known before anyone asks: a program
    // lists them as it starts, before the roster could tell it of them.
    impl->clients->Announce();
    std::unique_ptr<X11Display> result(new X11Display(std::move(impl)));
    // The thread gets the bare Impl rather than the X11Display; ~Impl joins it before any member
    // goes away.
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
    // Takes no lock, so the answer comes even while another thread holds xLock inside a dead
    // connection.
    return fImpl->lost;
}

X11Display::~X11Display() {
    // Uninstalled in the destructor's body, before fImpl is destroyed, so Current() does not lead
    // to a display already half gone.
    if (Current() == this)
        Install(nullptr);
}

// The event thread is stopped first, since it uses everything released below it. The connection is
// closed only after the windows, contexts and colormap, which all need it to be freed.
X11Display::Impl::~Impl() {
    if (eventThread.joinable()) {
        {
            // The guard ends before the join: the event thread needs xLock for its own work, and
            // joining with it held could wait forever. The flag is set before Wake, so the woken
            // thread finds it.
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
        EndStartups();
        ReleaseCapture();
        for (auto& [id, w] : windows) {
            ReleaseImage(w);
            XDestroyWindow(display, w.xid);
        }
        windows.clear();
        for (Surface& surface : surfaces) {
            // A surface whose X window was not created has xid 0 and nothing to release.
            if (!surface.win.xid)
                continue;
            ReleaseImage(surface.win);
            XDestroyWindow(display, surface.win.xid);
        }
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
    // The descriptors are local to this process and are closed even when the connection was lost.
    // A negative value means Setup did not get as far as making one.
    if (wakeRead >= 0)
        close(wakeRead);
    if (wakeWrite >= 0)
        close(wakeWrite);
    if (frameTimer >= 0)
        close(frameTimer);
}

// Order matters here: the atoms come before the properties read through them, and
// UpdateCapabilities after the shape, visual, compositor and workspace checks it combines. On
// failure, error holds a sentence for the user.
bool X11Display::Impl::Setup(std::string* error) {
    std::lock_guard<std::mutex> guard(xLock);
    name = DisplayString(display);
    screen = DefaultScreen(display);
    root = RootWindow(display, screen);
    xFd = ConnectionNumber(display);
    int pipeFds[2];
    // Non-blocking at both ends: a wake-up written to a full pipe returns at once instead of
    // stalling the caller, and reading an empty pipe does not hang the reader.
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = std::string("Cannot make the display's wake-up pipe: ") + strerror(errno) + ".";
        return false;
    }
    wakeRead = pipeFds[0];
    wakeWrite = pipeFds[1];
    // On the clock system_time reads (steady_clock is CLOCK_MONOTONIC), so a frame's time
    // is the timer's as it is.
    frameTimer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    // Without this, a program started by exec would inherit the socket and keep the connection
    // open after this process has ended.
    fcntl(xFd, F_SETFD, FD_CLOEXEC);

    defaultVisual = DefaultVisual(display, screen);
    defaultDepth = DefaultDepth(display, screen);
    // With TrueColor, a pixel value follows from the visual's masks alone, with no colour map
    // entries to allocate. A 16-bit TrueColor visual passes; an 8-bit palette one is refused.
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
    // Shared images are used only if the server's byte order is the host's, because pixels pass
    // through the memory as they are, with nobody swapping them.
    hasShm = XShmQueryVersion(display, &major, &minor, &sharedPixmaps) &&
             ImageByteOrder(display) == (HostIsLittleEndian() ? LSBFirst : MSBFirst);
    if (hasShm) {
        // A server on another machine cannot reach our memory; one small attachment tells.
        XShmSegmentInfo probe = {};
        probe.shmid = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
        // shmat reports failure as the address -1, so a failed shmget is given the same value and
        // one test covers both.
        probe.shmaddr = probe.shmid >= 0 ? static_cast<char*>(shmat(probe.shmid, nullptr, 0))
                                         : reinterpret_cast<char*>(-1);
        if (probe.shmaddr == reinterpret_cast<char*>(-1)) {
            hasShm = false;
        } else {
            // XShmAttach only queues a request; a refusal comes back later as an X error. The
            // trap's answer is needed before the memory is detached here, or the server could find
            // it gone.
            ErrorTrap trap(display);
            XShmAttach(display, &probe);
            hasShm = trap.Error() == 0;
            if (hasShm)
                XShmDetach(display, &probe);
            shmdt(probe.shmaddr);
        }
        // A System V segment outlives its process unless removed, so this runs whether or not the
        // attachment worked.
        if (probe.shmid >= 0)
            shmctl(probe.shmid, IPC_RMID, nullptr);
    }
    int firstEvent, firstError;
    if (XQueryExtension(display, "XInputExtension", &xiOpcode, &firstEvent, &firstError)) {
        // These go in as the version this program speaks, 2.2, and come back as the one the server
        // will use.
        int xiMajor = 2, xiMinor = 2;
        hasXI2 = XIQueryVersion(display, &xiMajor, &xiMinor) == Success;
    }
    if (XRRQueryExtension(display, &randrEventBase, &errorBase)) {
        int rrMajor = 0, rrMinor = 0;
        // Outputs and CRTCs came with RandR 1.2 and monitors with 1.5. A 1.4 server therefore sets
        // hasRandR but not randrMonitors, and ComputeScreenFrame takes its CRTC path.
        hasRandR = XRRQueryVersion(display, &rrMajor, &rrMinor) != 0 &&
                   (rrMajor > 1 || (rrMajor == 1 && rrMinor >= 2));
        randrMonitors = hasRandR && (rrMajor > 1 || rrMinor >= 5);
    }

    // Looks for a 32-bit visual with eight bits each of red, green and blue in the low 24, which
    // leaves the top byte for alpha.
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
    // This frees only the list; the Visual that argbVisual points to belongs to the display and
    // stays valid.
    if (found)
        XFree(found);
    // A window whose visual differs from its parent's must have a colour map of that visual, or
    // creating it fails with BadMatch.
    if (argbVisual)
        argbColormap = XCreateColormap(display, root, argbVisual, AllocNone);

    // Events are selected before the state below is read, so a change in the meantime arrives as
    // an event instead of going unnoticed.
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
            // False tells the roster that the X window is not one of ours; looper is then left
            // untouched.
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
        // The server has been asked everything by now, so stateLock is held only for the copying.
        // It is taken inside xLock; taking them the other way round elsewhere could deadlock.
        std::lock_guard<std::mutex> state(stateLock);
        screenFrame = frame;
        cachedWorkspace = workspace;
        pointer = BPoint(float(rootX), float(rootY));
        buttons = ButtonsFromState(mask);
    }
    ChangeClock::SetButtonsHeld(ButtonsFromState(mask) != 0);
    keyCodes.Load(display);
    // Called outside the block above because it locks stateLock itself, and a std::mutex cannot be
    // locked twice by one thread.
    UpdateCapabilities();
    clients->Update();
    lastPointerQuery = system_time();
    // Requests may still sit in Xlib's buffer, and the server sends no events for selections it
    // has not received.
    XFlush(display);
    return true;
}

// The first fifteen names are fetched in a single round trip instead of one each. values pairs
// with names by position, so a name inserted in the middle shifts every assignment after it; add
// new ones at the end.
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
    // False asks the server to create names it does not know yet, so an atom is valid even before
    // another program has used it.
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
    // Each screen has its own compositor selection: screen 0 gives "_NET_WM_CM_S0".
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
    // A property of another type still returns Success, but with no data and its real type in
    // actualType, hence the checks below.
    if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &format,
                           &count, &after, &data) != Success)
        return false;
    bool ok = data && actualType == type && format == 32 && count == 1;
    // Xlib hands over 32-bit items as an array of long, even where long has 64 bits, so the value
    // is read as a long.
    if (ok)
        *value = *reinterpret_cast<long*>(data);
    // Xlib may allocate a buffer even for an empty or rejected property, so it is freed whatever
    // ok says.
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

// Workspace 0 stands in when the property cannot be read. Clamping happens before the narrowing to
// int32: desktop 35 becomes 31.
int32 X11Display::Impl::ReadCurrentDesktop() {
    long desktop = 0;
    if (!ReadLong(display, root, netCurrentDesktop, XA_CARDINAL, &desktop))
        return 0;
    // The kits name 32 workspaces.
    return int32(std::clamp<long>(desktop, 0, 31));
}

bool X11Display::Impl::CompositorRunning() {
    // By convention a running compositor owns this selection; 0 means that nobody does.
    return XGetSelectionOwner(display, compositorSelection) != 0;
}

BRect X11Display::Impl::ComputeScreenFrame() {
    // Starts from the whole X screen, which remains the answer whenever the RandR queries below
    // find nothing usable.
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
        // The "Current" call returns what the server already knows; the plain one may probe the
        // hardware for monitors, which can be slow.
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
            // Reached with crtc still 0 when no output is primary or the primary one is switched
            // off. The first CRTC with a mode, that is, one in use, is taken instead.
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
    // A BRect includes its right and bottom pixels, hence the -1: a 1280x1024 monitor at x 1920, y
    // 0 gives 1920, 0, 3199, 1023.
    return BRect(float(x), float(y), float(x + width - 1), float(y + height - 1));
}

void X11Display::Impl::UpdateCapabilities() {
    uint32 caps = 0;
    if (hasShape)
        caps |= B_DISPLAY_SHAPES;
    // Translucency needs both halves: a visual to carry the alpha and a compositor to blend it.
    if (compositor && argbVisual)
        caps |= B_DISPLAY_TRANSLUCENCY;
    if (wmWorkspaces)
        caps |= B_DISPLAY_WORKSPACES;
    // The set is built in a local and stored in one go, so Capabilities() cannot see it half made.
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
    // Position and buttons are copied under one lock, so they belong to the same moment. Either
    // pointer may be null.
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
    // Setup fills the name before Open hands the display out, so no lock is taken.
    return fImpl->name;
}

unsigned long X11Display::XWindowOf(int32 id) const {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    return w ? w->xid : 0;
}

unsigned long X11Display::ShowingWindowOf(int32 id) const {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return 0;
    if (!Impl::IsComposed(w->role))
        return w->xid;
    // A composed window is on its surface once a frame has put it there.
    Impl::Surface& s = fImpl->SurfaceFor(*w);
    // Being on the surface is not enough: until the surface's own X window is mapped, nothing of
    // it shows and the answer is 0.
    return w->onSurface && s.win.mapped ? s.win.xid : 0;
}

bool X11Display::FrameOwed() const {
    Impl::Locked lock(fImpl.get());
    // frameDue is 0 when no frame is waiting to be sent.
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
    // One window serves every selection claimed, made at the first claim. It is input-only,
    // outside the screen and not mapped here, since it exists just to be the owner.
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
    // XSetSelectionOwner reports no result, so the owner is asked for again. That round trip also
    // sends the buffered ungrab, without which the other programs would stay frozen. Claiming a
    // name this display already holds leaves the owner as it is and returns true.
    return XGetSelectionOwner(display, selection) == fImpl->selectionWindow;
}

std::string X11Display::DesktopSetting(const char* name) const {
    Impl::Locked lock(fImpl.get());
    if (lock.Lost() || !name)
        return "";
    Display* display = fImpl->display;
    // The settings daemon owns a selection per screen and keeps all its settings in one property
    // of the owning window.
    Atom selection = fImpl->AtomNamed("_XSETTINGS_S" + std::to_string(fImpl->screen));
    ::Window owner = XGetSelectionOwner(display, selection);
    if (owner == 0)
        return "";
    Atom property = fImpl->AtomNamed("_XSETTINGS_SETTINGS");
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Stays empty through each failure below, so a caller cannot tell an absent setting from an
    // unreadable one. The read asks for up to 65536 units of four bytes, 256 KiB; format 8 makes
    // count a number of bytes.
    std::string value;
    // A window that vanished in between gives an error, which is ignored, and no data.
    if (XGetWindowProperty(display, owner, property, 0, 1 << 16, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 8)
        FindXSettingsString(data, count, name, &value);
    if (data)
        XFree(data);
    return value;
}
