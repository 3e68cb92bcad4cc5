/*
 * Watches and drives an X server from a test: it reads windows, properties and pixels, injects
 * input, and plays parts of a desktop such as monitors or a compositor. Windows are found either
 * as plain children of the root or as entries in a report property on a surface that shows several
 * of them; stacking, description and shape lookups go through that report so that callers get one
 * kind of answer. Requests that change something end in a round trip, so the server has handled
 * them on return, but another client's reaction still has to be polled for. A separate listener,
 * on its own connection, joins startup broadcasts into whole messages.
 */
#include "X11Probe.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

// Every 3 ms rather than every one: a predicate here asks the X server, and the server under
// test should not spend its time answering the test.
bool WaitFor(const std::function<bool()>& predicate, bigtime_t timeout) {
    bigtime_t deadline = system_time() + timeout;
    for (;;) {
        if (predicate())
            return true;
        // The deadline is looked at after the predicate, so a timeout of 0 still gives one try,
        // and a condition that came true during the last sleep still counts.
        if (system_time() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}

namespace {
// Xlib's default handler ends the process on a protocol error. With this one the failed call goes
// on and reports by its return value.
int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}
} // namespace

// The error handler belongs to the process, not to this connection: it also covers other displays
// the test opens, and stays after the probe is gone.
X11Probe::X11Probe(const char* displayName) {
    fDisplay = XOpenDisplay(displayName);
    // Windows of the program come and go under the probe; a window gone is no failure.
    XSetErrorHandler(IgnoreErrors);
}

X11Probe::~X11Probe() {
    if (fDisplay)
        XCloseDisplay(fDisplay);
}

// Asks the server instead of using DisplayWidth, which Xlib keeps from the time of connecting and
// which would miss a later SetScreenSize. A failed request leaves the 0.
int X11Probe::ScreenWidth() const {
    Window root;
    int x, y;
    unsigned int width = 0, height, border, depth;
    XGetGeometry(fDisplay, DefaultRootWindow(fDisplay), &root, &x, &y, &width, &height, &border,
                 &depth);
    return int(width);
}

int X11Probe::ScreenHeight() const {
    Window root;
    int x, y;
    unsigned int width, height = 0, border, depth;
    XGetGeometry(fDisplay, DefaultRootWindow(fDisplay), &root, &x, &y, &width, &height, &border,
                 &depth);
    return int(height);
}

void X11Probe::Sync() {
    XSync(fDisplay, False);
}

// Reads a surface's report as a flat list, seven longs to an entry: window, x, y, width, height,
// border and shape area. The list is empty both for a window without the property and for a
// surface that shows nothing; isSurface, which may be null, tells them apart by the property's
// type.
std::vector<long> X11Probe::Report(unsigned long surface, bool* isSurface) {
    std::vector<long> report;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(fDisplay, surface, XInternAtom(fDisplay, "_VELMORA_WINDOWS", False), 0,
                           4096, False, XA_INTEGER, &type, &format, &items, &after,
                           &data) == Success &&
        type == XA_INTEGER && format == 32) {
        // Xlib hands out format 32 data as an array of long, even where long has 64 bits. An entry
        // cut short is dropped: of 16 items, 16 - 16 % 7 keeps 14, two entries.
        const long* values = reinterpret_cast<const long*>(data);
        if (values)
            report.assign(values, values + (items - items % 7));
    }
    if (isSurface)
        *isSurface = type == XA_INTEGER;
    if (data)
        XFree(data);
    return report;
}

// Lists the stack from bottom to top, the order XQueryTree gives. A viewable surface is replaced
// in its place by the windows it reports; plain children are listed whether mapped or not.
std::vector<unsigned long> X11Probe::Stack() {
    std::vector<unsigned long> stack;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(fDisplay, DefaultRootWindow(fDisplay), &root, &parent, &children, &count))
        return stack;
    // A composed window's own X window is a child of the root too, never mapped: it is
    // listed where its surface is.
    std::vector<std::vector<long>> reports(count);
    std::vector<bool> surfaces(count, false);
    std::vector<unsigned long> reported;
    // The reports are gathered in a pass of their own because a reported window may come before
    // its surface in the tree, and the second pass must already know to skip it.
    for (unsigned int i = 0; i < count; i++) {
        bool surface = false;
        reports[i] = Report(children[i], &surface);
        surfaces[i] = surface;
        for (size_t k = 0; k + 7 <= reports[i].size(); k += 7)
            reported.push_back((unsigned long)(reports[i][k]));
    }
    for (unsigned int i = 0; i < count; i++) {
        if (!surfaces[i]) {
            if (std::find(reported.begin(), reported.end(), children[i]) == reported.end())
                stack.push_back(children[i]);
            continue;
        }
        // An unviewable surface adds nothing, and its windows do not come back as plain children,
        // since the first pass put them among the reported ones.
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(fDisplay, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        for (size_t k = 0; k + 7 <= reports[i].size(); k += 7)
            stack.push_back((unsigned long)(reports[i][k]));
    }
    XFree(children);
    return stack;
}

// Finds a viewable surface whose report names the window and copies that entry of seven values.
// Both outputs are written only on success.
bool X11Probe::FindComposed(unsigned long window, unsigned long* surface,
                            std::vector<long>* entry) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    bool found = false;
    if (!XQueryTree(fDisplay, DefaultRootWindow(fDisplay), &root, &parent, &children, &count))
        return false;
    for (unsigned int i = 0; i < count && !found; i++) {
        std::vector<long> report = Report(children[i]);
        for (size_t k = 0; k + 7 <= report.size(); k += 7) {
            if ((unsigned long)(report[k]) != window)
                continue;
            XWindowAttributes attributes;
            // The break leaves just this report. As found is still false, the search goes on with
            // the next child of the root.
            if (!XGetWindowAttributes(fDisplay, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                break;
            *surface = children[i];
            entry->assign(report.begin() + long(k), report.begin() + long(k) + 7);
            found = true;
            break;
        }
    }
    if (children)
        XFree(children);
    return found;
}

// Fills out from the window's own attributes, then replaces them from a surface's report if the
// window is composed. On false, out is untouched; a missing title or class is no failure and gives
// an empty string.
bool X11Probe::Describe(unsigned long window, ProbeWindow* out) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(fDisplay, window, &attributes))
        return false;
    out->id = window;
    out->x = attributes.x;
    out->y = attributes.y;
    out->width = attributes.width;
    out->height = attributes.height;
    out->border = attributes.border_width;
    out->viewable = attributes.map_state == IsViewable;
    out->overrideRedirect = attributes.override_redirect;
    out->depth = attributes.depth;
    out->composed = false;
    // -1 means that no area was reported, as distinct from 0, a composed window with an empty
    // shape.
    out->shapeArea = -1;
    unsigned long surface = 0;
    std::vector<long> entry;
    // A composed window's X window is unmapped, so what is seen is described by the report. Depth
    // is not part of an entry and comes from the surface.
    if (!out->viewable && FindComposed(window, &surface, &entry)) {
        XWindowAttributes shown;
        XGetWindowAttributes(fDisplay, surface, &shown);
        out->x = int(entry[1]);
        out->y = int(entry[2]);
        out->width = int(entry[3]);
        out->height = int(entry[4]);
        out->border = int(entry[5]);
        out->shapeArea = entry[6];
        out->viewable = true;
        out->overrideRedirect = true;
        out->depth = shown.depth;
        out->composed = true;
    }
    out->title.clear();
    char* name = nullptr;
    if (XFetchName(fDisplay, window, &name) && name) {
        out->title = name;
        XFree(name);
    }
    out->instance.clear();
    XClassHint hint = {};
    if (XGetClassHint(fDisplay, window, &hint)) {
        if (hint.res_name)
            out->instance = hint.res_name;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return true;
}

// Keeps the order of Stack, bottom to top. A window that goes away between the listing and its
// description is left out, as Describe then fails.
std::vector<ProbeWindow> X11Probe::WindowsOf(const std::string& instance) {
    std::vector<ProbeWindow> found;
    for (unsigned long window : Stack()) {
        ProbeWindow w;
        if (Describe(window, &w) && w.instance == instance)
            found.push_back(w);
    }
    return found;
}

// Climbs until the parent is the root. For a client inside a window manager's frame this gives the
// frame, for a direct child of the root the window itself. The result is 0 if a window on the way
// is gone, or for the root, which has no parent.
unsigned long X11Probe::TopLevelOf(unsigned long window) {
    Window root = DefaultRootWindow(fDisplay);
    for (;;) {
        Window rootReturn, parent, *children = nullptr;
        unsigned int count;
        if (!XQueryTree(fDisplay, window, &rootReturn, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root)
            return window;
        window = parent;
    }
}

// Translates the origin inside the border, while Describe gives the outer corner: a child of the
// root at 10,10 with border 2 gives 12,12 here.
void X11Probe::RootPosition(unsigned long window, int* x, int* y) {
    Window child;
    XTranslateCoordinates(fDisplay, window, DefaultRootWindow(fDisplay), 0, 0, x, y, &child);
}

// Gives a shape as rectangles in the window's own coordinates, 0,0 being inside the border. A
// plain window is asked directly; for a composed one the surface's rectangles are shifted and cut
// to the window.
std::vector<ProbeRectangle> X11Probe::Shape(unsigned long window, int kind) {
    std::vector<ProbeRectangle> list;
    // A composed window's shape is its part of its surface's, in its own coordinates; an
    // empty one the report tells, since windows overlap on the surface.
    unsigned long surface = 0;
    std::vector<long> entry;
    XWindowAttributes attributes;
    bool composed = XGetWindowAttributes(fDisplay, window, &attributes) &&
                    attributes.map_state != IsViewable && FindComposed(window, &surface, &entry);
    if (composed && entry[6] == 0)
        return list;
    unsigned long shaped = composed ? surface : window;
    int count = 0, ordering = 0;
    XRectangle* listed = XShapeGetRectangles(fDisplay, shaped, kind, &count, &ordering);
    std::vector<XRectangle> rectangles(listed, listed + (listed ? count : 0));
    if (listed)
        XFree(listed);
    if (kind == ShapeInput) {
        // What takes the pointer is the input region inside the bounding region: a window
        // given no input region of its own (the whole window) takes it where it is seen.
        int bounds = 0;
        XRectangle* seen = XShapeGetRectangles(fDisplay, shaped, ShapeBounding, &bounds, &ordering);
        std::vector<XRectangle> both;
        // Intersects the two lists pair by pair. Input 0,0 100x50 with bounding 60,0 100x100 gives
        // x from 60 to 100 and y from 0 to 50, so 60,0 40x50. Pairs that merely touch add nothing.
        for (const XRectangle& a : rectangles)
            for (int j = 0; j < bounds; j++) {
                const XRectangle& b = seen[j];
                int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
                int x1 = std::min(a.x + a.width, b.x + b.width);
                int y1 = std::min(a.y + a.height, b.y + b.height);
                if (x1 > x0 && y1 > y0)
                    both.push_back({short(x0), short(y0), (unsigned short)(x1 - x0),
                                    (unsigned short)(y1 - y0)});
            }
        if (seen)
            XFree(seen);
        rectangles = std::move(both);
        count = int(rectangles.size());
    }
    // For a plain window the offsets stay 0 and the far limits lie beyond X's 16-bit coordinates,
    // so just what is left of or above 0 is cut.
    int dx = 0, dy = 0, left = 0, top = 0, right = 1 << 30, bottom = 1 << 30;
    if (composed) {
        XWindowAttributes shown;
        XGetWindowAttributes(fDisplay, surface, &shown);
        int border = int(entry[5]);
        // A window reported at 100,50 with border 1 on a surface at 80,40 gives dx 21 and dy 11.
        // The surface's rectangle 20,10 202x102 then becomes -1,-1 202x102: a 200x100 window with
        // its border.
        dx = int(entry[1]) + border - shown.x;
        dy = int(entry[2]) + border - shown.y;
        left = -border;
        top = -border;
        right = int(entry[3]) + border;
        bottom = int(entry[4]) + border;
    }
    for (int i = 0; i < count; i++) {
        int x0 = std::max(rectangles[i].x - dx, left), y0 = std::max(rectangles[i].y - dy, top);
        int x1 = std::min(rectangles[i].x + rectangles[i].width - dx, right);
        int y1 = std::min(rectangles[i].y + rectangles[i].height - dy, bottom);
        if (x1 > x0 && y1 > y0)
            list.push_back({x0, y0, x1 - x0, y1 - y0});
    }
    return list;
}

// Reads up to 64 atoms as names. An atom whose name cannot be had gives an empty string, so
// positions are kept; a missing property or one of another type gives an empty list.
std::vector<std::string> X11Probe::AtomsProperty(unsigned long window, const char* property) {
    std::vector<std::string> names;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(fDisplay, window, XInternAtom(fDisplay, property, False), 0, 64, False,
                           XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        Atom* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < count; i++) {
            char* name = XGetAtomName(fDisplay, atoms[i]);
            names.push_back(name ? name : "");
            if (name)
                XFree(name);
        }
    }
    if (data)
        XFree(data);
    return names;
}

// Returns missing unless the property is a CARDINAL of format 32 with a value. One item is asked
// for, so a longer list gives its first. With a 64-bit long, a stored 0xffffffff comes out as
// 4294967295, not -1.
long X11Probe::CardinalProperty(unsigned long window, const char* property, long missing) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long value = missing;
    if (XGetWindowProperty(fDisplay, window, XInternAtom(fDisplay, property, False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        // Xlib widens 32-bit items to long with their sign; a CARDINAL has none.
        value = long(*reinterpret_cast<unsigned long*>(data) & 0xffffffffUL);
    if (data)
        XFree(data);
    return value;
}

// WM_STATE is its own property type, so the atom is passed twice. The first item is the state, in
// ICCCM 1 for normal and 3 for iconic; -1 means that it could not be read.
long X11Probe::WmState(unsigned long window) {
    Atom wmState = XInternAtom(fDisplay, "WM_STATE", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long state = -1;
    if (XGetWindowProperty(fDisplay, window, wmState, 0, 2, False, wmState, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32 && count >= 1)
        state = *reinterpret_cast<long*>(data);
    if (data)
        XFree(data);
    return state;
}

// This is what the window manager announces and need not agree with FocusedWindow. 0 stands for a
// missing property as well as for no active window.
unsigned long X11Probe::ActiveWindow() {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    unsigned long active = 0;
    if (XGetWindowProperty(fDisplay, DefaultRootWindow(fDisplay),
                           XInternAtom(fDisplay, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        active = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return active;
}

std::vector<unsigned long> X11Probe::ManagedClients() {
    std::vector<unsigned long> clients;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(fDisplay, DefaultRootWindow(fDisplay),
                           XInternAtom(fDisplay, "_NET_CLIENT_LIST", False), 0, 4096, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && format == 32)
        for (unsigned long i = 0; i < count; i++)
            clients.push_back(reinterpret_cast<unsigned long*>(data)[i]);
    if (data)
        XFree(data);
    return clients;
}

// Tests by trying to grab. A grab held by this connection does not count: the server lets a client
// replace its own, and the release that follows also ends one made by GrabPointer. Refusals other
// than AlreadyGrabbed give false.
bool X11Probe::PointerGrabbed() {
    int result = XGrabPointer(fDisplay, DefaultRootWindow(fDisplay), False, 0, GrabModeAsync,
                              GrabModeAsync, None, None, CurrentTime);
    if (result == GrabSuccess)
        XUngrabPointer(fDisplay, CurrentTime);
    XSync(fDisplay, False);
    return result == AlreadyGrabbed;
}

// XTest events enter the server as if from a device, so grabs and window managers see them. The
// last argument is a delay, and CurrentTime, being 0, means at once; screen -1 is the one the
// pointer is on.
void X11Probe::MovePointer(int x, int y) {
    XTestFakeMotionEvent(fDisplay, -1, x, y, CurrentTime);
    XSync(fDisplay, False);
}

void X11Probe::Button(unsigned int button, bool down) {
    XTestFakeButtonEvent(fDisplay, button, down, CurrentTime);
    XSync(fDisplay, False);
}

void X11Probe::Click(unsigned int button) {
    Button(button, true);
    Button(button, false);
}

void X11Probe::PointerPosition(int* x, int* y) {
    QueryPointer(x, y);
}

unsigned long X11Probe::TopLevelUnderPointer() {
    int x, y;
    return QueryPointer(&x, &y);
}

// The child is the root's direct child under the pointer: a frame rather than the client in it, or
// 0 over the bare root. A composed window's own id cannot come back, as its X window is unmapped.
unsigned long X11Probe::QueryPointer(int* x, int* y) {
    Window root, child = 0;
    int wx, wy;
    unsigned int mask;
    XQueryPointer(fDisplay, DefaultRootWindow(fDisplay), &root, &child, x, y, &wx, &wy, &mask);
    return child;
}

// Modifiers are not added: on a usual layout "A" finds the same key as "a", so a capital needs
// Shift held down through KeyEvent.
void X11Probe::Key(const char* keysymName) {
    KeyCode code = XKeysymToKeycode(fDisplay, XStringToKeysym(keysymName));
    XTestFakeKeyEvent(fDisplay, code, True, CurrentTime);
    XTestFakeKeyEvent(fDisplay, code, False, CurrentTime);
    XSync(fDisplay, False);
}

void X11Probe::KeyEvent(const char* keysymName, bool down) {
    KeyCode code = XKeysymToKeycode(fDisplay, XStringToKeysym(keysymName));
    XTestFakeKeyEvent(fDisplay, code, down, CurrentTime);
    XSync(fDisplay, False);
}

// Focus that follows the pointer or sits on the root is folded into 0, the same as no focus, so
// another value names a particular window.
unsigned long X11Probe::FocusedWindow() {
    Window focus = 0;
    int revert;
    XGetInputFocus(fDisplay, &focus, &revert);
    return focus == PointerRoot || focus == DefaultRootWindow(fDisplay) ? 0 : focus;
}

// The server refuses a window that is not viewable and the error handler swallows that, so read
// FocusedWindow to learn the outcome.
void X11Probe::SetInputFocus(unsigned long window) {
    XSetInputFocus(fDisplay, window, RevertToPointerRoot, CurrentTime);
    XSync(fDisplay, False);
}

namespace {

// The event names the window it is about but is sent to the root with the substructure masks,
// where a window manager listens. The sync shows that the server has it, not that the manager has
// acted.
void SendRootMessage(Display* display, Window window, const char* type, long l0, long l1) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
}

} // namespace

void X11Probe::SwitchDesktop(long desktop) {
    SendRootMessage(fDisplay, DefaultRootWindow(fDisplay), "_NET_CURRENT_DESKTOP", desktop,
                    CurrentTime);
}

long X11Probe::CurrentDesktop() {
    return CardinalProperty(DefaultRootWindow(fDisplay), "_NET_CURRENT_DESKTOP");
}

// 2 is the EWMH source indication for pagers, which act for the user; a window manager may be
// stricter with requests from ordinary applications.
void X11Probe::ActivateWindow(unsigned long window) {
    SendRootMessage(fDisplay, window, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
}

// Asks the way a close button does. With no event mask the server delivers to the client that
// created the window; that client may refuse, so the window can outlive this call.
void X11Probe::SendDelete(unsigned long window) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(fDisplay, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(fDisplay, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(fDisplay, window, False, NoEventMask, &event);
    XSync(fDisplay, False);
}

// The window stays unmapped until MapWindow. Title and hints come first because a window manager
// reads them on mapping; USPosition marks the position as the user's choice, so the manager is
// less likely to place the window itself.
unsigned long X11Probe::MakeWindow(int x, int y, int width, int height, const char* title,
                                   bool overrideRedirect) {
    int screen = DefaultScreen(fDisplay);
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = overrideRedirect;
    attributes.background_pixel = 0x808080;
    Window window = XCreateWindow(fDisplay, DefaultRootWindow(fDisplay), x, y, unsigned(width),
                                  unsigned(height), 0, DefaultDepth(fDisplay, screen), InputOutput,
                                  DefaultVisual(fDisplay, screen), CWOverrideRedirect | CWBackPixel,
                                  &attributes);
    XStoreName(fDisplay, window, title);
    XSizeHints hints = {};
    hints.flags = USPosition;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints(fDisplay, window, &hints);
    XSync(fDisplay, False);
    return window;
}

void X11Probe::RaiseWindow(unsigned long window) {
    XRaiseWindow(fDisplay, window);
    XSync(fDisplay, False);
}

// Defines a RandR monitor with no output behind it, so one screen can pass for several. The size
// in millimetres is a quarter of the pixels: 1920 gives 480, about 100 dots per inch.
void X11Probe::SetMonitor(const char* name, int x, int y, int width, int height, bool primary) {
    XRRMonitorInfo* monitor = XRRAllocateMonitor(fDisplay, 0);
    monitor->name = XInternAtom(fDisplay, name, False);
    monitor->primary = primary;
    monitor->automatic = False;
    monitor->x = x;
    monitor->y = y;
    monitor->width = width;
    monitor->height = height;
    monitor->mwidth = width / 4;
    monitor->mheight = height / 4;
    XRRSetMonitor(fDisplay, DefaultRootWindow(fDisplay), monitor);
    XRRFreeMonitors(monitor);
    XSync(fDisplay, False);
}

// Works on the first output, with a mode of the exact size if the server has one and a new one
// otherwise. False means no output, or a configuration the server refused.
bool X11Probe::SetScreenSize(int width, int height) {
    Window root = DefaultRootWindow(fDisplay);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(fDisplay, root);
    if (!resources || resources->noutput < 1) {
        if (resources)
            XRRFreeScreenResources(resources);
        return false;
    }
    RROutput output = resources->outputs[0];
    XRROutputInfo* info = XRRGetOutputInfo(fDisplay, resources, output);
    RRCrtc crtc = info ? info->crtc : 0;
    RRMode mode = 0;
    for (int i = 0; i < resources->nmode && !mode; i++)
        if (int(resources->modes[i].width) == width && int(resources->modes[i].height) == height)
            mode = resources->modes[i].id;
    if (!mode) {
        std::string name = std::to_string(width) + "x" + std::to_string(height);
        XRRModeInfo* made = XRRAllocModeInfo(name.c_str(), int(name.size()));
        made->width = unsigned(width);
        made->height = unsigned(height);
        // The sync pulses must lie inside the blanking, here 160 pixels and 30 lines. The clock
        // gives 60 frames a second: for 800x600, 960 * 630 * 60 = 36288000.
        made->hTotal = unsigned(width) + 160;
        made->vTotal = unsigned(height) + 30;
        made->dotClock = made->hTotal * made->vTotal * 60;
        made->hSyncStart = unsigned(width) + 40;
        made->hSyncEnd = unsigned(width) + 120;
        made->vSyncStart = unsigned(height) + 3;
        made->vSyncEnd = unsigned(height) + 7;
        mode = XRRCreateMode(fDisplay, root, made);
        XRRFreeModeInfo(made);
    }
    // A mode the screen knows may still be missing from this output, and the server refuses to
    // drive an output with a mode it does not list.
    bool listed = false;
    for (int i = 0; info && i < info->nmode; i++)
        listed = listed || info->modes[i] == mode;
    if (!listed)
        XRRAddOutputMode(fDisplay, output, mode);
    // The screen must hold the output's mode at every step: it grows before and shrinks after.
    int mmWidth = width / 4, mmHeight = height / 4;
    bool grows = width > ScreenWidth() || height > ScreenHeight();
    if (grows)
        XRRSetScreenSize(fDisplay, root, width, height, mmWidth, mmHeight);
    Status status = XRRSetCrtcConfig(fDisplay, resources, crtc, CurrentTime, 0, 0, mode,
                                     RR_Rotate_0, &output, 1);
    if (!grows)
        XRRSetScreenSize(fDisplay, root, width, height, mmWidth, mmHeight);
    XSync(fDisplay, False);
    if (info)
        XRRFreeOutputInfo(info);
    XRRFreeScreenResources(resources);
    return status == Success;
}

void X11Probe::DeleteMonitor(const char* name) {
    XRRDeleteMonitor(fDisplay, DefaultRootWindow(fDisplay), XInternAtom(fDisplay, name, False));
    XSync(fDisplay, False);
}

void X11Probe::MapWindow(unsigned long window) {
    XMapRaised(fDisplay, window);
    XSync(fDisplay, False);
}

void X11Probe::UnmapWindow(unsigned long window) {
    XUnmapWindow(fDisplay, window);
    XSync(fDisplay, False);
}

void X11Probe::DestroyWindow(unsigned long window) {
    XDestroyWindow(fDisplay, window);
    XSync(fDisplay, False);
}

// Owning this selection, _NET_WM_CM_S0 on screen 0, is how a compositor announces itself. It is
// given up by destroying the owner window, which makes the server clear the selection; without
// that window, false does nothing.
void X11Probe::OwnCompositorSelection(bool own) {
    Atom selection = XInternAtom(
        fDisplay, ("_NET_WM_CM_S" + std::to_string(DefaultScreen(fDisplay))).c_str(), False);
    if (own) {
        if (!fCompositorWindow)
            fCompositorWindow =
                XCreateSimpleWindow(fDisplay, DefaultRootWindow(fDisplay), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(fDisplay, selection, fCompositorWindow, CurrentTime);
    } else if (fCompositorWindow) {
        XDestroyWindow(fDisplay, fCompositorWindow);
        fCompositorWindow = 0;
    }
    XSync(fDisplay, False);
}

// The grab window must be viewable, so it is mapped, off the screen and with override-redirect to
// keep the window manager out of it. It is kept for later grabs. With owner events off, pointer
// events are reported to this window while the grab lasts.
bool X11Probe::GrabPointer() {
    if (!fGrabWindow) {
        XSetWindowAttributes attributes = {};
        attributes.override_redirect = True;
        fGrabWindow = XCreateWindow(fDisplay, DefaultRootWindow(fDisplay), -10, -10, 1, 1, 0, 0,
                                    InputOnly, CopyFromParent, CWOverrideRedirect, &attributes);
        XMapWindow(fDisplay, fGrabWindow);
    }
    bool grabbed =
        XGrabPointer(fDisplay, fGrabWindow, False, ButtonReleaseMask | PointerMotionMask,
                     GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    XSync(fDisplay, False);
    return grabbed;
}

void X11Probe::UngrabPointer() {
    XUngrabPointer(fDisplay, CurrentTime);
    XSync(fDisplay, False);
}

// True for any owner, including the probe itself after OwnCompositorSelection(true).
bool X11Probe::CompositorRuns() {
    Atom selection = XInternAtom(
        fDisplay, ("_NET_WM_CM_S" + std::to_string(DefaultScreen(fDisplay))).c_str(), False);
    return XGetSelectionOwner(fDisplay, selection) != 0;
}

// An image of the root includes the windows visible on it, so this is the colour as shown. A
// failure, such as a point off the screen, gives 0, the same as black.
uint32 X11Probe::ScreenPixel(int x, int y) {
    XImage* image =
        XGetImage(fDisplay, DefaultRootWindow(fDisplay), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    uint32 pixel = uint32(XGetPixel(image, 0, 0)) & 0xffffff;
    XDestroyImage(image);
    return pixel;
}

// One request fetches the whole area, so its pixels belong to one moment. They lie row by row:
// with width 10, column 3 of row 2 is at 23. On failure the list has its full size, filled with 0.
std::vector<uint32> X11Probe::ScreenArea(int x, int y, int width, int height) {
    std::vector<uint32> pixels(size_t(width) * size_t(height), 0);
    XImage* image = XGetImage(fDisplay, DefaultRootWindow(fDisplay), x, y, unsigned(width),
                              unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    for (int row = 0; row < height; row++)
        for (int column = 0; column < width; column++)
            pixels[size_t(row * width + column)] = uint32(XGetPixel(image, column, row)) & 0xffffff;
    XDestroyImage(image);
    return pixels;
}

void X11Probe::SetRootColor(uint32 rgb) {
    Window root = DefaultRootWindow(fDisplay);
    XSetWindowBackground(fDisplay, root, rgb);
    // Setting a background does not repaint the window; the clear does.
    XClearWindow(fDisplay, root);
    XSync(fDisplay, False);
}

// If no display can be opened, the object stays usable: ServerTime gives 0 and Messages an empty
// list.
StartupListener::StartupListener() {
    fDisplay = XOpenDisplay(nullptr);
    if (!fDisplay)
        return;
    fBegin = XInternAtom(fDisplay, "_NET_STARTUP_INFO_BEGIN", False);
    fMore = XInternAtom(fDisplay, "_NET_STARTUP_INFO", False);
    // Broadcasts go to the root with this mask; a client that selects it there hears them.
    XSelectInput(fDisplay, DefaultRootWindow(fDisplay), PropertyChangeMask);
    fTimeWindow =
        XCreateSimpleWindow(fDisplay, DefaultRootWindow(fDisplay), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(fDisplay, fTimeWindow, PropertyChangeMask);
    XSync(fDisplay, False);
}

unsigned long StartupListener::ServerTime() {
    if (!fDisplay)
        return 0;
    // Appending nothing to a property of ours comes back with the server's time.
    XChangeProperty(fDisplay, fTimeWindow, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    // After the sync the notification is already queued, so the check below need not block. It
    // takes property events of this window and leaves the root's broadcasts for Messages.
    XSync(fDisplay, False);
    XEvent event;
    unsigned long time = 0;
    while (XCheckWindowEvent(fDisplay, fTimeWindow, PropertyChangeMask, &event))
        time = event.xproperty.time;
    return time;
}

StartupListener::~StartupListener() {
    if (fDisplay)
        XCloseDisplay(fDisplay);
}

// Takes in what has arrived without waiting and returns the messages completed since the listener
// was made, not just new ones. Unfinished text is kept by sender window across calls, so senders
// may interleave; a new beginning discards the same sender's unfinished text.
std::vector<std::string> StartupListener::Messages() {
    if (!fDisplay)
        return {};
    while (XPending(fDisplay) > 0) {
        XEvent event;
        XNextEvent(fDisplay, &event);
        if (event.type != ClientMessage || event.xclient.format != 8 ||
            (event.xclient.message_type != fBegin && event.xclient.message_type != fMore))
            continue;
        unsigned long sender = event.xclient.window;
        auto partial = std::find_if(fPartial.begin(), fPartial.end(),
                                    [&](const auto& p) { return p.first == sender; });
        if (event.xclient.message_type == fBegin) {
            if (partial == fPartial.end())
                partial = fPartial.insert(fPartial.end(), {sender, std::string()});
            partial->second.clear();
        } else if (partial == fPartial.end()) {
            // The rest of a message whose beginning we never heard.
            continue;
        }
        const char* bytes = event.xclient.data.b;
        // An event carries 20 bytes and a zero byte ends the text. 45 bytes come as 20, 20 and 5;
        // 40 bytes need a third event that starts with the zero, whose length 0 completes the
        // message.
        size_t length = strnlen(bytes, 20);
        partial->second.append(bytes, length);
        if (length < 20) {
            fMessages.push_back(partial->second);
            fPartial.erase(partial);
        }
    }
    return fMessages;
}
