// Startup notification: a program we start gets a startup id for the user's action, and the
// desktop is told it is starting (the freedesktop protocol's "new:" message on the root), so
// the window manager can show a busy pointer and let its first window take the focus. The
// program, or its toolkit, ends the feedback once its window is up; a failed launch or the
// timeout ends it otherwise.
#include "X11DisplayImpl.h"

#include "X11Startup.h"

void X11Display::Impl::NoteTime(const XEvent& event) {
    switch (event.type) {
    case ButtonPress:
    case ButtonRelease:
        userTime = serverTime = event.xbutton.time;
        break;
    case KeyPress:
    case KeyRelease:
        userTime = serverTime = event.xkey.time;
        break;
    case MotionNotify:
        serverTime = event.xmotion.time;
        break;
    case EnterNotify:
    case LeaveNotify:
        serverTime = event.xcrossing.time;
        break;
    case PropertyNotify:
        serverTime = event.xproperty.time;
        break;
    case SelectionNotify:
        if (event.xselection.time != CurrentTime)
            serverTime = event.xselection.time;
        break;
    default:
        break;
    }
}

void X11Display::Impl::SendStartupMessage(const std::string& message) {
    Atom begin = AtomNamed("_NET_STARTUP_INFO_BEGIN");
    Atom more = AtomNamed("_NET_STARTUP_INFO");
    // A window of its own names the message for whoever puts the chunks together again; only
    // its id is used, so it goes at once.
    ::Window sender =
        XCreateWindow(display, root, -100, -100, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    bool first = true;
    for (const std::string& chunk : StartupChunks(message)) {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = sender;
        event.xclient.message_type = first ? begin : more;
        event.xclient.format = 8;
        memcpy(event.xclient.data.b, chunk.data(), sizeof event.xclient.data.b);
        XSendEvent(display, root, False, PropertyChangeMask, &event);
        first = false;
    }
    XDestroyWindow(display, sender);
}

void X11Display::Impl::ExpireStartups(int* timeout) {
    if (startups.empty())
        return;
    bigtime_t now = system_time();
    bigtime_t next = 0;
    for (auto it = startups.begin(); it != startups.end();) {
        if (it->second <= now) {
            SendStartupMessage(StartupMessage("remove", {{"ID", it->first}}));
            it = startups.erase(it);
            continue;
        }
        next = next ? std::min(next, it->second) : it->second;
        ++it;
    }
    if (!next)
        return;
    int due = int((next - now + 999) / 1000);
    if (*timeout < 0 || due < *timeout)
        *timeout = due;
}

void X11Display::Impl::EndStartups() {
    // The feedback we began is ours to end: nobody else would time it out.
    for (const auto& [id, deadline] : startups)
        SendStartupMessage(StartupMessage("remove", {{"ID", id}}));
    startups.clear();
}

StartupToken X11Display::BeginStartup(const StartupRequest& request) {
    StartupToken token;
    if (!request.feedback)
        return token;
    Impl& x = *fImpl;
    Impl::Locked locked(&x);
    if (locked.Lost())
        return token;
    // The time of the press or key that asked for the launch; else the latest the server
    // told; else the server's time now.
    unsigned long time = x.userTime ? x.userTime : x.serverTime;
    if (!time)
        time = x.clients->ServerTime();
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    std::string id = StartupId(request.binary, ++x.launches, long(getpid()), host, time);
    std::string name = request.name.empty() ? request.binary : request.name;
    x.SendStartupMessage(StartupMessage(
        "new", {{"ID", id},
                {"NAME", name},
                {"SCREEN", std::to_string(x.screen)},
                {"BIN", request.binary},
                {"ICON", request.icon},
                {"DESKTOP", x.wmWorkspaces ? std::to_string(x.workspace) : std::string()},
                {"TIMESTAMP", std::to_string(time)},
                {"WMCLASS", request.windowClass}}));
    x.startups[id] = system_time() + kStartupTimeout;
    // The event thread now has a deadline to keep.
    x.Wake();
    token.variable = "DESKTOP_STARTUP_ID";
    token.value = id;
    return token;
}

void X11Display::StartupFailed(const StartupToken& token) {
    Impl& x = *fImpl;
    Impl::Locked locked(&x);
    if (locked.Lost() || !x.startups.erase(token.value))
        return;
    x.SendStartupMessage(StartupMessage("remove", {{"ID", token.value}}));
}
