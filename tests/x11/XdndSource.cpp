/*
 * Plays either end of an XDND drag against another client, with each end on an X connection of its
 * own. XdndDrop is the source and runs a whole drag in one blocking call: it claims the selection,
 * announces its types and a position, drops after the first status, and serves the data until the
 * target reports it has finished or the time is up. XdndTarget is the other end: a window whose
 * thread answers the messages and records them in fSeen, which Get copies under the lock. Its
 * connection belongs to that thread from the end of the constructor until the destructor has
 * joined it.
 */
#include "XdndSource.h"

#include <poll.h>

#include "OS.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Atom 0 is answered here because asking the server for its name is an error, and Xlib's default
// handler ends the process on one. The name is copied before Xlib's own buffer is freed.
std::string NameOf(Display* display, Atom atom) {
    if (!atom)
        return "";
    char* name = XGetAtomName(display, atom);
    std::string text = name ? name : "";
    if (name)
        XFree(name);
    return text;
}

// With an empty event mask the server delivers the event to the client that created the window.
// Xlib keeps format 32 data in longs, whatever their width. The flush sends it at once instead of
// leaving it in the output buffer.
void Send(Display* display, Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = to;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    long values[5] = {l0, l1, l2, l3, l4};
    for (int i = 0; i < 5; i++)
        event.xclient.data.l[i] = values[i];
    XSendEvent(display, to, False, NoEventMask, &event);
    XFlush(display);
}

} // namespace

// Without a display the outcome comes back as constructed. On a timeout it holds whatever had
// arrived by then, so callers should look at finished first.
XdndOutcome XdndDrop(unsigned long target, int x, int y, const std::vector<std::string>& types,
                     const std::string& data, const char* action, bigtime_t timeout) {
    XdndOutcome outcome;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return outcome;
    auto atom = [display](const std::string& name) {
        return XInternAtom(display, name.c_str(), False);
    };
    Window root = DefaultRootWindow(display);
    // Never mapped: it only serves as the sender's address and as the selection's owner.
    Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    Atom selection = atom("XdndSelection");
    // Ownership comes before the first message, since the target may ask for the data as soon as
    // it hears of the drag.
    XSetSelectionOwner(display, selection, source, CurrentTime);
    std::vector<Atom> offered;
    for (const std::string& type : types)
        offered.push_back(atom(type));
    // XdndEnter has room for three types. A longer list goes into this property, and bit 0 of the
    // flags tells the target to read it. It must be in place before the message is sent.
    if (offered.size() > 3)
        XChangeProperty(display, source, atom("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(offered.data()), int(offered.size()));
    // The top byte is the protocol version: 0x05000000 with up to three types, 0x05000001 with
    // more.
    long flags = (5L << 24) | (offered.size() > 3 ? 1 : 0);
    auto offeredAt = [&](size_t i) { return i < offered.size() ? long(offered[i]) : 0L; };
    Send(display, target, atom("XdndEnter"), long(source), flags, offeredAt(0), offeredAt(1),
         offeredAt(2));
    // Both coordinates share one value, x in the upper 16 bits: 300, 200 is sent as 0x012C00C8.
    // They are root coordinates, and y must lie between 0 and 65535 or it would spill into x.
    Send(display, target, atom("XdndPosition"), long(source), 0, (long(x) << 16) | long(y),
         CurrentTime, long(atom(action)));

    bigtime_t deadline = system_time() + timeout;
    bool dropped = false;
    while (!outcome.finished && system_time() < deadline) {
        // Xlib may already have read events into its queue, where poll would not see them, so the
        // queue is checked first. The wait of 10 ms bounds how late the deadline is noticed.
        if (XPending(display) == 0) {
            pollfd fd = {ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 10);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == atom("XdndStatus")) {
            outcome.status = true;
            outcome.accepted = event.xclient.data.l[1] & 1;
            outcome.action = NameOf(display, Atom(event.xclient.data.l[4]));
            // A target may send several statuses. Each updates the outcome, but only the first
            // sends the drop.
            if (!dropped) {
                dropped = true;
                Send(display, target, atom("XdndDrop"), long(source), 0, CurrentTime, 0, 0);
            }
        } else if (event.type == ClientMessage &&
                   event.xclient.message_type == atom("XdndFinished")) {
            outcome.finished = true;
            outcome.finishedAccepted = event.xclient.data.l[1] & 1;
            outcome.finishedAction = NameOf(display, Atom(event.xclient.data.l[2]));
        } else if (event.type == SelectionRequest) {
            XSelectionRequestEvent& request = event.xselectionrequest;
            outcome.askedType = NameOf(display, request.target);
            XEvent reply = {};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            // Property 0 tells the requestor that the conversion was refused. It stays so unless
            // the first offered type is asked for, the only one the data is served as.
            reply.xselection.property = 0;
            if (!offered.empty() && request.target == offered[0] && request.property) {
                XChangeProperty(display, request.requestor, request.property, request.target, 8,
                                PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()),
                                int(data.size()));
                reply.xselection.property = request.property;
            }
            // Sent after the property is written, on the same connection, so the data is there
            // when the requestor hears of it.
            XSendEvent(display, request.requestor, False, NoEventMask, &reply);
            XFlush(display);
        }
    }
    XDestroyWindow(display, source);
    XCloseDisplay(display);
    return outcome;
}

// Gives -1 without a display, and also when the property is absent or not a single 32-bit atom
// value.
int XdndVersionOf(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return -1;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int version = -1;
    if (XGetWindowProperty(display, window, XInternAtom(display, "XdndAware", False), 0, 1, False,
                           XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        version = int(*reinterpret_cast<long*>(data));
    // Xlib can hand back a buffer even when the checks above fail, so freeing it does not depend
    // on them.
    if (data)
        XFree(data);
    XCloseDisplay(display);
    return version;
}

XdndTarget::XdndTarget(int x, int y, int width, int height) {
    fDisplay = XOpenDisplay(nullptr);
    if (!fDisplay)
        return;
    Display* display = fDisplay;
    XSetWindowAttributes attributes = {};
    // Keeps the window manager from framing or moving the window, so it stays at the place the
    // test asked for.
    attributes.override_redirect = True;
    attributes.background_pixel = 0x406080;
    fWindow = XCreateWindow(display, DefaultRootWindow(display), x, y, unsigned(width),
                            unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel, &attributes);
    // A long, not an int, because Xlib reads format 32 properties from an array of longs.
    long version = 5;
    XChangeProperty(display, fWindow, XInternAtom(display, "XdndAware", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&version), 1);
    XMapRaised(display, fWindow);
    XFlush(display);
    // Started last, when the window and its property are set up, so that two threads never use the
    // connection at once.
    fThread = std::thread([this] { Run(); });
}

XdndTarget::~XdndTarget() {
    // The order matters: the thread sees the flag after at most one 10 ms wait, and the connection
    // may be closed only once it has ended. If the display did not open, no thread was started and
    // there is nothing to join.
    fQuit = true;
    if (fThread.joinable())
        fThread.join();
    if (fDisplay) {
        XDestroyWindow(fDisplay, fWindow);
        XCloseDisplay(fDisplay);
    }
}

XdndTarget::Seen XdndTarget::Get() {
    std::lock_guard<std::mutex> guard(fLock);
    return fSeen;
}

void XdndTarget::Run() {
    Display* display = fDisplay;
    auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
    Atom uriList = atom("text/uri-list"), transfer = atom("XDND_TEST_TRANSFER");
    ::Window source = 0;
    Atom action = 0;
    while (!fQuit) {
        if (XPending(display) == 0) {
            pollfd fd = {ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 10);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        // Taken only once an event is in hand, so Get is not held up while the thread waits for
        // the next one.
        std::lock_guard<std::mutex> guard(fLock);
        if (event.type == ClientMessage) {
            XClientMessageEvent& m = event.xclient;
            if (m.message_type == atom("XdndEnter")) {
                source = ::Window(m.data.l[0]);
                fSeen.entered = true;
                // A new drag replaces the types of the last one, while the other marks stay set
                // and the position count goes on.
                fSeen.types.clear();
                for (int i = 2; i <= 4; i++)
                    if (m.data.l[i])
                        fSeen.types.push_back(NameOf(display, Atom(m.data.l[i])));
            } else if (m.message_type == atom("XdndPosition")) {
                fSeen.positions++;
                action = Atom(m.data.l[4]);
                fSeen.action = NameOf(display, action);
                // The 1 accepts the drop. The empty rectangle asks for further positions on every
                // move, and the source's own action is sent back as the one agreed.
                Send(display, source, atom("XdndStatus"), long(fWindow), 1, 0, 0, long(action));
            } else if (m.message_type == atom("XdndLeave")) {
                fSeen.left = true;
            } else if (m.message_type == atom("XdndDrop")) {
                fSeen.dropped = true;
                // Only asks for the data; it arrives later as a SelectionNotify, with source and
                // action still held for the reply. The drop's own timestamp goes along, so the
                // request matches the ownership of that moment.
                XConvertSelection(display, atom("XdndSelection"), uriList, transfer, fWindow,
                                  Time(m.data.l[2]));
                XFlush(display);
            }
        } else if (event.type == SelectionNotify && event.xselection.property) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // The length counts 32-bit units, so up to 262144 bytes are read. True deletes the
            // property once it has been read to its end.
            if (XGetWindowProperty(display, fWindow, transfer, 0, 65536, True, AnyPropertyType,
                                   &type, &format, &count, &after, &data) == Success &&
                data && format == 8)
                fSeen.data.assign(reinterpret_cast<char*>(data), count);
            if (data)
                XFree(data);
            Send(display, source, atom("XdndFinished"), long(fWindow), 1, long(action), 0, 0);
        }
    }
}
