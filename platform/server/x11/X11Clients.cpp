#include "X11Clients.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include "AppRegistry.h"
#include "Bitmap.h"
#include "BootMapping.h"
#include "ChangeClock.h"
#include "ClientTeams.h"
#include "NodeInfo.h"
#include "OS.h"
#include "Roster.h"
#include "WakeWord.h"
#include "X11ClientInfo.h"

// Xlib comes last: its macros (None, Bool, Status...) must not reach the kits' headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>

#include "X11Pixels.h"

namespace {

// Bounds on what is read of another program's properties, in 32-bit units.
constexpr long kListUnits = 4096;
constexpr long kNameUnits = 64;
constexpr long kAtomUnits = 64;
// Icons of every size up to 256 fit, with room to spare; a longer list is read in part and
// its pictures past the end are not taken.
constexpr long kIconUnits = 1 << 19;
// Frame extents are a window manager's decorations: a few dozen pixels.
constexpr long kExtentLimit = 1000;
// The picture size the kits ask applications' icons in.
constexpr int32 kIconSize = 32;
// _NET_ACTIVE_WINDOW and _NET_CLOSE_WINDOW from a pager or task bar, which we are.
constexpr long kSourcePager = 2;
// How long a window just shown, or asked back, is given to draw before a capture reads it
// anyway (a program that draws nothing new must not hold the capture up for longer).
constexpr bigtime_t kDrawingTime = 1000000;

enum : uint32 {
    kDirtyGeometry = 1u << 0,
    kDirtyTitle = 1u << 1,
    kDirtyState = 1u << 2,
    kDirtyExtents = 1u << 3,
    kDirtyIcon = 1u << 4,
    kDirtyAll = 0x1f,
};

// ICCCM's WM_STATE values.
constexpr long kWithdrawnState = 0;
constexpr long kNormalState = 1;
constexpr long kIconicState = 3;

// A property as read; its data is Xlib's and freed with it.
struct Property {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned char* data = nullptr;

    Property() = default;
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
    ~Property() {
        if (data)
            XFree(data);
    }

    const long* Longs() const { return reinterpret_cast<const long*>(data); }
    const char* Chars() const { return reinterpret_cast<const char*>(data); }
};

// At most units 32-bit units of the property; false when it is missing, of another type
// (any type will do for AnyPropertyType), of another format, or the window is gone.
bool Read(Display* display, ::Window window, Atom property, Atom type, int format, long units,
          Property* out) {
    unsigned long after = 0;
    if (XGetWindowProperty(display, window, property, 0, units, False, type, &out->type,
                           &out->format, &out->items, &after, &out->data) != Success)
        return false;
    return out->data && out->format == format && (type == AnyPropertyType || out->type == type);
}

bool ReadLong(Display* display, ::Window window, Atom property, Atom type, long* value) {
    Property p;
    if (!Read(display, window, property, type, 32, 1, &p) || p.items < 1)
        return false;
    *value = p.Longs()[0];
    return true;
}

std::vector<unsigned long> ReadWindows(Display* display, ::Window window, Atom property) {
    Property p;
    if (!Read(display, window, property, XA_WINDOW, 32, kListUnits, &p))
        return {};
    std::vector<unsigned long> list;
    for (unsigned long i = 0; i < p.items; i++)
        list.push_back((unsigned long)(p.Longs()[i]) & 0xffffffffUL);
    return list;
}

std::vector<Atom> ReadAtoms(Display* display, ::Window window, Atom property, long units) {
    Property p;
    if (!Read(display, window, property, XA_ATOM, 32, units, &p))
        return {};
    std::vector<Atom> atoms;
    for (unsigned long i = 0; i < p.items; i++)
        atoms.push_back(Atom((unsigned long)(p.Longs()[i]) & 0xffffffffUL));
    return atoms;
}

std::string ReadString(Display* display, ::Window window, Atom property) {
    Property p;
    if (!Read(display, window, property, AnyPropertyType, 8, kNameUnits, &p))
        return {};
    return std::string(p.Chars(), strnlen(p.Chars(), p.items));
}

// The file a local process runs, as a host path; empty when it cannot be read (another
// user's process) or cannot be named as a platform path (the host's own /boot).
std::string ExecutableOf(long pid) {
    char link[64];
    snprintf(link, sizeof link, "/proc/%ld/exe", pid);
    char target[PATH_MAX];
    ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return {};
    std::string path(target, size_t(length));
    // A file replaced while its process runs is shown with this mark.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
    if (path.empty() || path[0] != '/' || PathIsWithin(NormalizePath(path), "/boot"))
        return {};
    return NormalizePath(path);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::shared_ptr<const BBitmap> BitmapOf(const ClientIcon& icon) {
    auto bitmap = std::make_shared<BBitmap>(
        BRect(0, 0, float(icon.width - 1), float(icon.height - 1)), B_RGBA32);
    for (int32 y = 0; y < icon.height; y++)
        for (int32 x = 0; x < icon.width; x++)
            bitmap->SetPixelAt(x, y, icon.pixels[size_t(y) * size_t(icon.width) + size_t(x)]);
    return bitmap;
}

Bool IsTimeEvent(Display*, XEvent* event, XPointer window) {
    return event->type == PropertyNotify &&
           event->xproperty.window == ::Window(reinterpret_cast<uintptr_t>(window));
}

} // namespace

X11Clients::X11Clients(_XDisplay* display, int screen, OwnWindow own)
    : fDisplay(display), fScreen(screen), fRoot(RootWindow(display, screen)), fOwn(std::move(own)) {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        fHostName = host;
    InternAtoms();
    // A window of ours whose property changes tell the server's time when an action needs
    // it: a window manager weighs requests by their time.
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;
    attributes.event_mask = PropertyChangeMask;
    fTimeWindow = XCreateWindow(display, fRoot, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                CWOverrideRedirect | CWEventMask, &attributes);
    int eventBase = 0, errorBase = 0, major = 0, minor = 2;
    // Naming a window's pixmap came with version 0.2.
    fHasComposite = XCompositeQueryExtension(display, &eventBase, &errorBase) &&
                    XCompositeQueryVersion(display, &major, &minor) && (major > 0 || minor >= 2);
    if (XDamageQueryExtension(display, &eventBase, &errorBase))
        fDamageEvent = eventBase + XDamageNotify;
    std::string selection = "_NET_WM_CM_S" + std::to_string(screen);
    fCompositorSelection = XInternAtom(display, selection.c_str(), False);
}

void X11Clients::InternAtoms() {
    const char* names[] = {"_NET_CLIENT_LIST",
                           "_NET_CLIENT_LIST_STACKING",
                           "_NET_ACTIVE_WINDOW",
                           "_NET_SUPPORTED",
                           "_NET_CLOSE_WINDOW",
                           "_NET_WM_NAME",
                           "UTF8_STRING",
                           "_NET_WM_PID",
                           "WM_STATE",
                           "_NET_WM_STATE",
                           "_NET_WM_STATE_HIDDEN",
                           "_NET_FRAME_EXTENTS",
                           "_NET_WM_ICON",
                           "_NET_WM_WINDOW_TYPE",
                           "_NET_WM_WINDOW_TYPE_DESKTOP",
                           "_NET_WM_WINDOW_TYPE_DOCK",
                           "WM_CLIENT_LEADER",
                           "WM_PROTOCOLS",
                           "WM_DELETE_WINDOW",
                           "_VELMORA_TIME",
                           "_NET_WM_DESKTOP",
                           "_NET_CURRENT_DESKTOP"};
    constexpr int n = int(sizeof names / sizeof names[0]);
    Atom values[n];
    XInternAtoms(fDisplay, const_cast<char**>(names), n, False, values);
    unsigned long* targets[n] = {&fClientList,   &fClientListStacking,
                                 &fActiveWindow, &fSupported,
                                 &fCloseWindow,  &fWmName,
                                 &fUtf8,         &fWmPid,
                                 &fWmState,      &fNetWmState,
                                 &fHidden,       &fFrameExtents,
                                 &fWmIcon,       &fWindowType,
                                 &fTypeDesktop,  &fTypeDock,
                                 &fClientLeader, &fProtocols,
                                 &fDeleteWindow, &fTimeAtom,
                                 &fWmDesktop,    &fCurrentDesktopAtom};
    for (int i = 0; i < n; i++)
        *targets[i] = values[i];
}

// Events

bool X11Clients::Handle(const XEvent& event) {
    if (event.type == PropertyNotify && event.xproperty.window == fRoot) {
        Atom atom = event.xproperty.atom;
        bool list = atom == fClientList, stacking = atom == fClientListStacking;
        bool active = atom == fActiveWindow, supported = atom == fSupported;
        bool desktop = atom == fCurrentDesktopAtom;
        fDesktopDirty |= desktop;
        fListDirty |= list;
        fStackingDirty |= stacking;
        fActiveDirty |= active;
        fSupportedDirty |= supported;
        fAnyDirty |= list || stacking || active || supported || desktop;
        return false;
    }
    if (fDamageEvent && event.type == fDamageEvent) {
        auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
        auto drawn = fTracked.find(notify.drawable);
        if (drawn != fTracked.end() && drawn->second.damage == notify.damage)
            Drawn(drawn->second);
        return true;
    }
    auto found = fTracked.find(event.xany.window);
    if (found == fTracked.end())
        return false;
    Tracked& t = found->second;
    uint32 dirty = 0;
    switch (event.type) {
    case PropertyNotify: {
        Atom atom = event.xproperty.atom;
        if (atom == fWmName || atom == XA_WM_NAME)
            dirty = kDirtyTitle;
        else if (atom == fWmState || atom == fNetWmState || atom == fWmDesktop)
            dirty = kDirtyState;
        else if (atom == fFrameExtents)
            dirty = kDirtyExtents;
        else if (atom == fWmIcon)
            dirty = kDirtyIcon;
        break;
    }
    case ConfigureNotify:
    case ReparentNotify:
    case GravityNotify:
        dirty = kDirtyGeometry;
        break;
    case MapNotify:
    case UnmapNotify:
        t.mapped = event.type == MapNotify;
        if (t.mapped)
            AwaitDrawing(found->first, t);
        dirty = kDirtyState;
        break;
    case DestroyNotify:
        Remove(found->first);
        fAnyDirty = true;
        return true;
    default:
        break;
    }
    t.dirty |= dirty;
    fAnyDirty |= dirty != 0;
    return true;
}

void X11Clients::Update() {
    if (!fAnyDirty)
        return;
    fAnyDirty = false;
    if (fSupportedDirty) {
        fSupportedDirty = false;
        ReadSupported();
    }
    if (fDesktopDirty) {
        fDesktopDirty = false;
        long desktop = -1;
        fCurrentDesktop = ReadLong(fDisplay, fRoot, fCurrentDesktopAtom, XA_CARDINAL, &desktop)
                              ? desktop & 0xffffffffL
                              : -1;
        // Whether a window is on the workspace shown changes with it.
        for (auto& [window, tracked] : fTracked)
            tracked.dirty |= kDirtyState;
    }
    bool listChanged = fListDirty;
    if (fListDirty) {
        fListDirty = false;
        ReadClientList();
    }
    for (auto& [window, tracked] : fTracked)
        if (tracked.dirty)
            Refresh(window, tracked);
    if (fStackingDirty || listChanged) {
        fStackingDirty = false;
        ReadStacking();
    }
    if (fActiveDirty || listChanged) {
        fActiveDirty = false;
        long active = 0;
        fActive = ReadLong(fDisplay, fRoot, fActiveWindow, XA_WINDOW, &active)
                      ? ((unsigned long)active & 0xffffffffUL)
                      : 0;
    }
    Publish();
}

// The client list

void X11Clients::ReadClientList() {
    std::vector<unsigned long> listed = ReadWindows(fDisplay, fRoot, fClientList);
    std::set<unsigned long> now(listed.begin(), listed.end());
    std::vector<unsigned long> gone;
    for (auto& [window, tracked] : fTracked)
        if (!now.count(window))
            gone.push_back(window);
    for (unsigned long window : gone)
        Remove(window);
    std::erase_if(fIgnored, [&now](unsigned long window) { return !now.count(window); });
    int32 looper;
    for (unsigned long window : listed)
        if (!fTracked.count(window) && !fIgnored.count(window) && !fOwn(window, &looper))
            Discover(window);
}

bool X11Clients::Ignored(unsigned long window) {
    // The desktop and the panels of other programs are no application's windows.
    for (Atom type : ReadAtoms(fDisplay, window, fWindowType, kAtomUnits))
        if (type == fTypeDesktop || type == fTypeDock)
            return true;
    return false;
}

void X11Clients::Discover(unsigned long window) {
    // Selected before anything is read, so no change after the reading goes unseen.
    XSelectInput(fDisplay, window, StructureNotifyMask | PropertyChangeMask);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(fDisplay, window, &attributes))
        return;
    if (Ignored(window)) {
        XSelectInput(fDisplay, window, NoEventMask);
        fIgnored.insert(window);
        return;
    }
    Tracked t;
    t.token = fNextToken++;
    Property wmClass;
    if (Read(fDisplay, window, XA_WM_CLASS, XA_STRING, 8, kNameUnits, &wmClass))
        SplitClientClass(wmClass.Chars(), wmClass.items, &t.instance, &t.className);
    t.team = TeamFor(window, t.instance, t.className);
    t.team->windows++;
    t.mapped = attributes.map_state != IsUnmapped;
    t.dirty = t.team->hasIcon ? kDirtyAll & ~kDirtyIcon : kDirtyAll;
    fWindowOf[t.token] = window;
    fOps.push_back({Op::NewWindow, t.team, t.token});
    fTracked[window] = std::move(t);
}

std::shared_ptr<X11Clients::Team> X11Clients::TeamFor(unsigned long window,
                                                      const std::string& instance,
                                                      const std::string& className) {
    long pid = 0, leader = 0;
    bool hasPid =
        ReadLong(fDisplay, window, fWmPid, XA_CARDINAL, &pid) && pid > 0 && pid <= INT_MAX;
    // A process id names a process only on the machine the client runs on.
    std::string machine = ReadString(fDisplay, window, XA_WM_CLIENT_MACHINE);
    bool local = machine.empty() || machine == fHostName;
    bool tracker = IsFileManagerClass(instance, className);
    std::string key;
    if (tracker)
        key = "tracker";
    else if (hasPid)
        key = "pid:" + (local ? std::string() : machine) + ":" + std::to_string(pid);
    else if (ReadLong(fDisplay, window, fClientLeader, XA_WINDOW, &leader) && leader)
        key = "leader:" + std::to_string((unsigned long)leader & 0xffffffffUL);
    else
        key = "window:" + std::to_string(window);
    auto found = fTeams.find(key);
    if (found != fTeams.end())
        return found->second;
    auto team = std::make_shared<Team>();
    team->key = key;
    team->tracker = tracker;
    if (hasPid && local)
        team->appPath = ExecutableOf(pid);
    team->signature = ClientSignature(instance, className, BaseName(team->appPath));
    fTeams[key] = team;
    fOps.push_back({Op::NewTeam, team, -1});
    return team;
}

void X11Clients::Remove(unsigned long window) {
    auto found = fTracked.find(window);
    if (found == fTracked.end())
        return;
    Tracked& t = found->second;
    Drawn(t);
    fWindowOf.erase(t.token);
    fGone.push_back(t.token);
    fOps.push_back({Op::GoneWindow, t.team, t.token});
    if (--t.team->windows == 0) {
        fTeams.erase(t.team->key);
        fOps.push_back({Op::GoneTeam, t.team, -1});
        ForgetIcon(*t.team);
    }
    fTracked.erase(found);
}

void X11Clients::ReadStacking() {
    fStacking = ReadWindows(fDisplay, fRoot, fClientListStacking);
    // A manager without the stacking list gives the client list's order.
    if (fStacking.empty())
        fStacking = ReadWindows(fDisplay, fRoot, fClientList);
}

void X11Clients::ReadSupported() {
    std::vector<Atom> supported = ReadAtoms(fDisplay, fRoot, fSupported, kListUnits);
    fCloseSupported =
        std::find(supported.begin(), supported.end(), fCloseWindow) != supported.end();
}

// One window's properties

void X11Clients::Refresh(unsigned long window, Tracked& t) {
    if (t.dirty & kDirtyGeometry)
        ReadGeometry(window, t);
    if (t.dirty & kDirtyTitle)
        t.title = ReadTitle(window);
    if (t.dirty & kDirtyState)
        ReadState(window, t);
    if (t.dirty & kDirtyExtents)
        ReadExtents(window, t);
    if (t.dirty & kDirtyIcon)
        ReadIcon(window, *t.team);
    t.dirty = 0;
    t.publish = true;
}

void X11Clients::ReadGeometry(unsigned long window, Tracked& t) {
    // A window gone keeps what it had until its destruction is read.
    XWindowAttributes attributes;
    int x = 0, y = 0;
    ::Window child;
    if (!XGetWindowAttributes(fDisplay, window, &attributes) ||
        !XTranslateCoordinates(fDisplay, window, fRoot, 0, 0, &x, &y, &child))
        return;
    t.x = x;
    t.y = y;
    t.width = attributes.width;
    t.height = attributes.height;
    t.border = attributes.border_width;
}

void X11Clients::ReadState(unsigned long window, Tracked& t) {
    long state = -1;
    Property p;
    if (Read(fDisplay, window, fWmState, fWmState, 32, 2, &p) && p.items >= 1)
        state = p.Longs()[0];
    std::vector<Atom> states = ReadAtoms(fDisplay, window, fNetWmState, kAtomUnits);
    bool hidden = std::find(states.begin(), states.end(), fHidden) != states.end();
    // Some managers (Fluxbox) make the windows of the workspaces not shown iconic, without
    // _NET_WM_STATE_HIDDEN: such a window is on another workspace, not minimized.
    long desktop = -1;
    bool elsewhere =
        fCurrentDesktop >= 0 && ReadLong(fDisplay, window, fWmDesktop, XA_CARDINAL, &desktop) &&
        (desktop & 0xffffffffL) != 0xffffffffL && (desktop & 0xffffffffL) != fCurrentDesktop;
    bool away = state == kIconicState && !hidden && elsewhere;
    t.iconic = (state == kIconicState || hidden) && !away;
    t.withdrawn = state == kWithdrawnState;
    t.normal = (state == kNormalState && !hidden) || away;
}

void X11Clients::ReadExtents(unsigned long window, Tracked& t) {
    Property p;
    bool ok = Read(fDisplay, window, fFrameExtents, XA_CARDINAL, 32, 4, &p) && p.items == 4;
    for (int i = 0; i < 4; i++)
        t.extents[i] = ok ? int32(std::clamp(p.Longs()[i], 0L, kExtentLimit)) : 0;
}

std::string X11Clients::ReadTitle(unsigned long window) {
    constexpr long units = long(kClientTitleLimit / 4);
    {
        Property p;
        if (Read(fDisplay, window, fWmName, fUtf8, 8, units, &p))
            return ClientTextFromUtf8(p.Chars(), p.items);
    }
    Property p;
    if (!Read(fDisplay, window, XA_WM_NAME, AnyPropertyType, 8, units, &p))
        return {};
    // STRING is Latin-1; compound text of Latin-1 alone is the same bytes.
    if (p.type == fUtf8)
        return ClientTextFromUtf8(p.Chars(), p.items);
    return ClientTextFromLatin1(p.Chars(), p.items);
}

void X11Clients::ReadIcon(unsigned long window, Team& team) {
    Property p;
    ClientIcon icon;
    if (!Read(fDisplay, window, fWmIcon, XA_CARDINAL, 32, kIconUnits, &p) ||
        !PickClientIcon(p.Longs(), p.items, kIconSize, &icon)) {
        // A program with no picture of its own shows the generic one, as task bars do,
        // unless another process of it has a picture.
        if (team.hasIcon || team.genericIcon || team.appPath.empty())
            return;
        for (auto& [key, other] : fTeams)
            if (other->appPath == team.appPath && other->hasIcon)
                return;
        team.genericIcon = true;
        BNodeInfo::_SetRegisteredIcon(team.appPath.c_str(), BNodeInfo::_GenericApplicationIcon());
        return;
    }
    team.hasIcon = true;
    // BNodeInfo::GetIcon on the application's file finds it.
    if (!team.appPath.empty())
        BNodeInfo::_SetRegisteredIcon(team.appPath.c_str(), BitmapOf(icon));
}

void X11Clients::ForgetIcon(const Team& team) {
    if (team.appPath.empty() || (!team.hasIcon && !team.genericIcon))
        return;
    // Another process of the same program keeps it.
    for (auto& [key, other] : fTeams)
        if (other->appPath == team.appPath)
            return;
    BNodeInfo::_SetRegisteredIcon(team.appPath.c_str(), nullptr);
}

// Publishing

ClientWindowRecord X11Clients::RecordOf(const Tracked& t) const {
    ClientWindowRecord r;
    r.team = t.team->id;
    r.token = t.token;
    // Edges are inclusive, and the window manager's decorations are part of the frame.
    r.left = t.x - t.border - t.extents[0];
    r.top = t.y - t.border - t.extents[2];
    r.right = t.x + t.width + t.border + t.extents[1] - 1;
    r.bottom = t.y + t.height + t.border + t.extents[3] - 1;
    r.minimized = t.iconic;
    // A window the manager unmapped while it stays in NormalState is on another workspace
    // (IceWM unmaps the clients there, Openbox only their frames): shown, not hidden.
    bool unmappedAway = !t.mapped && t.normal;
    r.level = t.iconic || t.withdrawn || (!t.mapped && !unmappedAway) ? 1 : 0;
    r.title = t.title.c_str();
    r.windowClass = t.className.c_str();
    r.windowInstance = t.instance.c_str();
    return r;
}

std::vector<int32> X11Clients::StackedTokens() const {
    std::vector<int32> order;
    for (unsigned long window : fStacking) {
        auto found = fTracked.find(window);
        if (found != fTracked.end())
            order.push_back(found->second.token);
    }
    // Windows the stacking list does not hold yet go on top, as the newest.
    for (auto& [window, t] : fTracked)
        if (std::find(fStacking.begin(), fStacking.end(), window) == fStacking.end())
            order.push_back(t.token);
    return order;
}

void X11Clients::Publish() {
    std::vector<ClientWindowRecord> changed;
    for (auto& [window, t] : fTracked) {
        if (t.publish)
            changed.push_back(RecordOf(t));
        t.publish = false;
    }
    std::vector<int32> order = StackedTokens();
    // The focus is one of ours (its looper) or a client's (its token).
    int32 looper = -1, client = -1;
    if (fActive && !fOwn(fActive, &looper)) {
        looper = -1;
        auto found = fTracked.find(fActive);
        if (found != fTracked.end())
            client = found->second.token;
    }
    std::lock_guard<std::mutex> guard(fLock);
    for (int32 token : fGone)
        fRecords.erase(token);
    fGone.clear();
    for (ClientWindowRecord& r : changed) {
        // The team is known once announced; a record refreshed before keeps it.
        auto found = fRecords.find(r.token);
        if (r.team < 0 && found != fRecords.end())
            r.team = found->second.team;
        fRecords[r.token] = std::move(r);
    }
    fOrder = std::move(order);
    fFocusLooper = looper;
    fFocusClient = client;
    // The records are what a preview tile's pulse reads.
    ChangeClock::Advance(ChangeClock::kOtherPrograms);
}

void X11Clients::Announce() {
    std::vector<Op> ops;
    ops.swap(fOps);
    for (const Op& op : ops) {
        Team& team = *op.team;
        switch (op.kind) {
        case Op::NewTeam: {
            RunningApp running;
            if (team.tracker && AppRegistry::FindBySignature(kTrackerSignature, &running)) {
                team.id = running.team;
                team.ours = false;
            } else {
                // A process is one launch of its program; others may run beside it.
                team.id = ClientTeams::AddTeam(team.signature.c_str(), B_MULTIPLE_LAUNCH,
                                               team.appPath.c_str());
                team.ours = true;
            }
            break;
        }
        case Op::NewWindow: {
            {
                std::lock_guard<std::mutex> guard(fLock);
                auto found = fRecords.find(op.token);
                if (found != fRecords.end())
                    found->second.team = team.id;
            }
            ClientTeams::AddWindow(team.id, op.token);
            break;
        }
        case Op::GoneWindow:
            ClientTeams::RemoveWindow(op.token);
            break;
        case Op::GoneTeam:
            if (team.ours)
                ClientTeams::RemoveTeam(team.id);
            break;
        }
    }
}

void X11Clients::Forget() {
    Announce();
    std::vector<unsigned long> windows;
    for (auto& [window, t] : fTracked)
        windows.push_back(window);
    for (unsigned long window : windows)
        Remove(window);
    Announce();
    std::lock_guard<std::mutex> guard(fLock);
    fRecords.clear();
    fOrder.clear();
    fFocusLooper = fFocusClient = -1;
}

// Reading

std::vector<int32> X11Clients::Tokens(team_id team) const {
    std::vector<int32> tokens;
    std::lock_guard<std::mutex> guard(fLock);
    for (int32 token : fOrder) {
        auto found = fRecords.find(token);
        if (found != fRecords.end() && found->second.team == team)
            tokens.push_back(token);
    }
    return tokens;
}

bool X11Clients::Record(int32 token, ClientWindowRecord* record) const {
    std::lock_guard<std::mutex> guard(fLock);
    auto found = fRecords.find(token);
    if (found == fRecords.end() || found->second.team < 0)
        return false;
    if (record)
        *record = found->second;
    return true;
}

bool X11Clients::Focused(int32* looperToken, int32* clientToken) const {
    std::lock_guard<std::mutex> guard(fLock);
    if (fFocusLooper < 0 && fFocusClient < 0)
        return false;
    if (looperToken)
        *looperToken = fFocusLooper;
    if (clientToken)
        *clientToken = fFocusClient;
    return true;
}

int32 X11Clients::Topmost(team_id team) const {
    std::vector<int32> tokens = Tokens(team);
    return tokens.empty() ? -1 : tokens.back();
}

// Actions

void SendClientMessage(_XDisplay* display, unsigned long destination, unsigned long window,
                       unsigned long type, long eventMask, std::initializer_list<long> values) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    size_t i = 0;
    for (long value : values)
        if (i < 5)
            event.xclient.data.l[i++] = value;
    XSendEvent(display, destination, False, eventMask, &event);
}

void SendRootMessage(_XDisplay* display, unsigned long root, unsigned long window,
                     unsigned long type, long l0, long l1, long l2, long l3) {
    SendClientMessage(display, root, window, type,
                      SubstructureRedirectMask | SubstructureNotifyMask, {l0, l1, l2, l3});
}

void X11Clients::SendToRoot(unsigned long window, unsigned long type, long l0, long l1, long l2) {
    SendRootMessage(fDisplay, fRoot, window, type, l0, l1, l2);
}

unsigned long X11Clients::ServerTime() {
    // A change to a property of ours, appending nothing, comes back with the server's time;
    // after the sync its event is in the queue.
    XChangeProperty(fDisplay, fTimeWindow, fTimeAtom, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XSync(fDisplay, False);
    XEvent event;
    if (XCheckIfEvent(fDisplay, &event, IsTimeEvent,
                      reinterpret_cast<XPointer>(uintptr_t(fTimeWindow))))
        return event.xproperty.time;
    return CurrentTime;
}

void X11Clients::Act(int32 token, int32 action, bool windowManager) {
    auto found = fWindowOf.find(token);
    if (found == fWindowOf.end())
        return;
    ::Window window = found->second;
    Tracked& t = fTracked.at(window);
    if (action == B_CLIENT_MINIMIZE) {
        XIconifyWindow(fDisplay, window, fScreen);
        return;
    }
    if (action != B_CLIENT_BRING_TO_FRONT)
        return;
    // A minimized window comes back by being mapped again, as its own program would do it.
    if (t.iconic || !t.mapped) {
        XMapWindow(fDisplay, window);
        // What it shows is read only once it has drawn again.
        std::lock_guard<std::mutex> guard(fLock);
        fUndrawn[t.token] = system_time() + kDrawingTime;
    }
    if (!windowManager) {
        XRaiseWindow(fDisplay, window);
        XSetInputFocus(fDisplay, window, RevertToParent, CurrentTime);
        return;
    }
    SendToRoot(window, fActiveWindow, kSourcePager, long(ServerTime()), 0);
}

void X11Clients::Close(int32 token) {
    auto found = fWindowOf.find(token);
    if (found == fWindowOf.end())
        return;
    ::Window window = found->second;
    long time = long(ServerTime());
    if (fCloseSupported) {
        SendToRoot(window, fCloseWindow, time, kSourcePager, 0);
        return;
    }
    // Without a manager that closes windows, the window is asked as its close button would.
    SendClientMessage(fDisplay, window, window, fProtocols, NoEventMask,
                      {long(fDeleteWindow), time});
}

// Captures

void X11Clients::AwaitDrawing(unsigned long window, Tracked& t) {
    if (!fDamageEvent)
        return;
    if (!t.damage)
        t.damage = XDamageCreate(fDisplay, window, XDamageReportNonEmpty);
    std::lock_guard<std::mutex> guard(fLock);
    bigtime_t& until = fUndrawn[t.token];
    until = std::max(until, system_time() + kDrawingTime);
}

void X11Clients::Drawn(Tracked& t) {
    if (t.damage) {
        XDamageDestroy(fDisplay, t.damage);
        t.damage = 0;
    }
    std::lock_guard<std::mutex> guard(fLock);
    if (fUndrawn.erase(t.token))
        fDrawn.notify_all();
}

void X11Clients::WaitDrawn(int32 token, bigtime_t timeout) const {
    std::unique_lock<std::mutex> guard(fLock);
    bigtime_t deadline = system_time() + timeout;
    for (;;) {
        auto found = fUndrawn.find(token);
        bigtime_t now = system_time();
        if (found == fUndrawn.end() || now >= std::min(deadline, found->second))
            return;
        CountKitWakeUp();
        fDrawn.wait_for(guard, std::chrono::microseconds(std::min(deadline, found->second) - now));
    }
}

unsigned long X11Clients::TopLevelOf(unsigned long window) {
    // The window manager's frame around it, the child of the root that a compositor keeps a
    // picture of.
    for (int depth = 0; depth < 16 && window; depth++) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(fDisplay, window, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root)
            return window;
        window = parent;
    }
    return 0;
}

bool X11Clients::CaptureOwnPicture(int32 token, int left, int top, int width, int height,
                                   std::vector<uint32>* pixels) {
    auto found = fWindowOf.find(token);
    if (!fHasComposite || found == fWindowOf.end() || width <= 0 || height <= 0 ||
        XGetSelectionOwner(fDisplay, fCompositorSelection) == 0)
        return false;
    ::Window frame = TopLevelOf(found->second);
    XWindowAttributes attributes;
    if (!frame || !XGetWindowAttributes(fDisplay, frame, &attributes) ||
        attributes.map_state != IsViewable)
        return false;
    // The picture covers the frame with its border, from the frame's outer corner.
    int x = left - attributes.x, y = top - attributes.y;
    int pictureWidth = attributes.width + 2 * attributes.border_width;
    int pictureHeight = attributes.height + 2 * attributes.border_width;
    if (x < 0 || y < 0 || x + width > pictureWidth || y + height > pictureHeight)
        return false;
    // A frame the compositor does not redirect has no picture: the image is then refused.
    Pixmap picture = XCompositeNameWindowPixmap(fDisplay, frame);
    XImage* image =
        XGetImage(fDisplay, picture, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    XFreePixmap(fDisplay, picture);
    if (!image)
        return false;
    Visual* visual = attributes.visual;
    pixels->resize(size_t(width) * size_t(height));
    ImageToWords(image, visual->red_mask, visual->green_mask, visual->blue_mask, width, height,
                 pixels->data());
    XDestroyImage(image);
    return true;
}
