// Other programs' windows on Wayland, as the compositor's foreign toplevel management tells
// them (wlroots compositors): a title, an app_id and states, and the requests to activate,
// minimize and close. A team is an app_id: the protocol gives no process. The compositor
// tells no window's place or size, so a record covers the screen, and no picture of a
// window: a capture fails and a preview shows the application's icon instead.
#include <condition_variable>

#include "AppDefs.h"
#include "AppRegistry.h"
#include "Bitmap.h"
#include "BootMapping.h"
#include "ClientTeams.h"
#include "DesktopApplications.h"
#include "NodeInfo.h"
#include "Roster.h"
#include "TranslationUtils.h"
#include "WaylandDisplayImpl.h"
#include "X11ClientInfo.h"

namespace {

using Impl = WaylandDisplay::Impl;

// Titles and app_ids are another program's: bounded before they are kept.
constexpr size_t kTextLimit = 512;

// Null becomes an empty string. A text over the limit is cut at 512 bytes, then its last character
// is taken off if it has several bytes, whether or not the cut split it: an ending of e2 82 loses
// both bytes, and a complete e2 82 ac loses all three.
std::string Bounded(const char* text) {
    std::string s = text ? text : "";
    if (s.size() > kTextLimit) {
        s.resize(kTextLimit);
        // Not to end inside a character.
        while (!s.empty() && (uint8(s.back()) & 0xc0) == 0x80)
            s.pop_back();
        // The loop above removed the trailing bytes, so a lead byte left here has nothing after
        // it.
        if (!s.empty() && uint8(s.back()) >= 0xc0)
            s.pop_back();
    }
    return s;
}

// Null for a handle that has no entry, so the event handlers can ignore it. The pointer leads into
// the map and is good only until ClientClosed erases the entry.
Impl::Client* ClientOf(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* d = static_cast<Impl*>(data);
    auto it = d->clients.find(handle);
    return it == d->clients.end() ? nullptr : &it->second;
}

// Title, app_id and states are only collected in the pending fields. The compositor ends a batch
// of them with a done event, and ClientDone then takes them over together, so no half-changed
// window is seen.
void HandleTitle(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title) {
    if (Impl::Client* c = ClientOf(data, handle))
        c->pendingTitle = Bounded(title);
}

void HandleAppId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appId) {
    if (Impl::Client* c = ClientOf(data, handle))
        c->pendingAppId = Bounded(appId);
}

// Outputs and parents are not used, but the handlers must exist: libwayland calls through the
// listener's slot for each event and aborts on a null one.
void HandleOutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void HandleOutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}

void HandleState(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states) {
    Impl::Client* c = ClientOf(data, handle);
    if (!c)
        return;
    // The event carries the full set of states, not a change to it, so a state that is missing has
    // ended. Without this reset a restored window would stay minimized.
    c->pendingMinimized = false;
    c->pendingActivated = false;
    // The array's size is in bytes: 8 bytes hold two states. An empty array runs no loop and
    // leaves both flags clear.
    size_t count = states->size / sizeof(uint32);
    const uint32* values = static_cast<const uint32*>(states->data);
    for (size_t i = 0; i < count; i++) {
        if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED)
            c->pendingMinimized = true;
        else if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)
            c->pendingActivated = true;
    }
}

void HandleDone(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    if (Impl::Client* c = ClientOf(data, handle))
        static_cast<Impl*>(data)->ClientDone(*c);
}

void HandleClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    static_cast<Impl*>(data)->ClientClosed(handle);
}

void HandleParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

// The slots are filled by position, so this order has to be that of the protocol's events.
const zwlr_foreign_toplevel_handle_v1_listener kHandleListener = {
    HandleTitle, HandleAppId, HandleOutputEnter, HandleOutputLeave,
    HandleState, HandleDone,  HandleClosed,      HandleParent};

// The entry is made before the listener is attached, so the first event already finds it. The
// token is what the rest of the program knows the window by; no record exists under it until the
// first done event.
void ManagerToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                     zwlr_foreign_toplevel_handle_v1* handle) {
    auto* d = static_cast<Impl*>(data);
    Impl::Client& c = d->clients[handle];
    c.handle = handle;
    c.token = d->nextClientToken++;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, d);
}

// The compositor will list no more windows. Clearing the pointer makes ListsClientWindows stop
// counting this manager and keeps DestroyClients from using it; entries already in the map stay
// until their own closed events.
void ManagerFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
    auto* d = static_cast<Impl*>(data);
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    d->toplevelManager = nullptr;
}

const zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {ManagerToplevel,
                                                                    ManagerFinished};

// Shared by the thread waiting in ActivationToken and the one that dispatches the answer.
// Whichever finishes with it last deletes it: the waiter normally, TokenDone when the waiter has
// set abandoned. Both flags are read and written under lock.
struct TokenWait {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    std::string token;
};

// The token object serves one answer, so it is destroyed here whether or not somebody still waits.
void TokenDone(void* data, xdg_activation_token_v1* token, const char* text) {
    auto* wait = static_cast<TokenWait*>(data);
    xdg_activation_token_v1_destroy(token);
    std::unique_lock<std::mutex> guard(wait->lock);
    if (wait->abandoned) {
        // The mutex is part of what is deleted, so it has to be let go first.
        guard.unlock();
        delete wait;
        return;
    }
    wait->token = Bounded(text);
    wait->finished = true;
    // Notified with the lock still held: the waiter deletes the whole structure as soon as it gets
    // the lock, so the condition variable must not be touched after that.
    wait->done.notify_all();
}

const xdg_activation_token_v1_listener kTokenListener = {TokenDone};

// The platform path of the desktop entry an app_id names ("foot", "org.gnome.Nautilus"), or
// empty when none is installed.
std::string EntryOf(const std::string& appId) {
    // Only a bare id is looked up, as "foot" becomes "foot.desktop"; a slash would turn it into a
    // path.
    if (appId.empty() || appId.find('/') != std::string::npos)
        return std::string();
    DesktopApplication found;
    if (DesktopApplications::FindById(appId + ".desktop", &found) != B_OK)
        return std::string();
    return ToPlatformPath(found.hostPath.c_str());
}

// An entry's theme icon, or the picture desktops show for a program without one: the
// watcher's tile shows it, since no picture of the window can be had.
std::shared_ptr<const BBitmap> IconOf(const std::string& platformPath) {
    // The shared pointer owns the bitmap from the start, so one that was made but is not valid is
    // freed on the way to the generic icon.
    std::shared_ptr<const BBitmap> icon(BTranslationUtils::GetBitmap(platformPath.c_str()));
    if (!icon || !icon->IsValid())
        return BNodeInfo::_GenericApplicationIcon();
    return icon;
}

} // namespace

// Attaches a listener to one window list at most. With both on offer the wlroots list wins and the
// KWin manager is given up, or each window would be listed twice. With neither, nothing is set up.
void WaylandDisplay::Impl::SetupClients() {
    if (toplevelManager) {
        zwlr_foreign_toplevel_manager_v1_add_listener(toplevelManager, &kManagerListener, this);
        // One list is enough; the wlroots one is the one tested.
        if (plasmaWindows) {
            org_kde_plasma_window_management_destroy(plasmaWindows);
            plasmaWindows = nullptr;
        }
    } else if (plasmaWindows) {
        SetupPlasma();
    }
}

// KWin's windows (org_kde_plasma_window_management): the same records, with the geometry
// KWin tells. Not tested here (no KWin in the tests); kept to what the wlroots list gives.
namespace {

// The counterpart of ClientOf: both protocols keep their windows in the same map, keyed by the
// address of the window's proxy object.
Impl::Client* PlasmaClient(void* data, org_kde_plasma_window* window) {
    auto* d = static_cast<Impl*>(data);
    auto it = d->clients.find(window);
    return it == d->clients.end() ? nullptr : &it->second;
}

// The slots are set by name, so their order here does not matter. The generic lambda that does
// nothing converts to whatever signature an ignored event has.
const org_kde_plasma_window_listener kPlasmaWindowListener = [] {
    org_kde_plasma_window_listener l{};
    auto noop = [](auto...) {};
    // This protocol has no done event to close a batch. Before initial_state a change is only
    // collected; once the window is announced, each change is applied at once by calling
    // ClientDone from here.
    l.title_changed = [](void* data, org_kde_plasma_window* w, const char* title) {
        if (Impl::Client* c = PlasmaClient(data, w)) {
            c->pendingTitle = Bounded(title);
            if (c->announced)
                static_cast<Impl*>(data)->ClientDone(*c);
        }
    };
    // ClientDone reads the app_id only when it announces the window, so a later change moves no
    // window to another team and there is nothing to apply.
    l.app_id_changed = [](void* data, org_kde_plasma_window* w, const char* appId) {
        if (Impl::Client* c = PlasmaClient(data, w))
            c->pendingAppId = Bounded(appId);
    };
    // The flags are the whole state as a bit mask, so a clear bit ends a state and no reset is
    // needed.
    l.state_changed = [](void* data, org_kde_plasma_window* w, uint32 flags) {
        if (Impl::Client* c = PlasmaClient(data, w)) {
            c->pendingMinimized = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED;
            c->pendingActivated = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
            if (c->announced)
                static_cast<Impl*>(data)->ClientDone(*c);
        }
    };
    l.virtual_desktop_changed = noop;
    l.themed_icon_name_changed = noop;
    l.unmapped = [](void* data, org_kde_plasma_window* w) {
        static_cast<Impl*>(data)->ClientClosed(w);
    };
    // The compositor has now told what it knows of the window at the start. This first ClientDone
    // announces it, and from then on the handlers above apply changes themselves.
    l.initial_state = [](void* data, org_kde_plasma_window* w) {
        if (Impl::Client* c = PlasmaClient(data, w))
            static_cast<Impl*>(data)->ClientDone(*c);
    };
    l.parent_window = noop;
    l.geometry = [](void* data, org_kde_plasma_window* w, int32 x, int32 y, uint32 width,
                    uint32 height) {
        Impl::Client* c = PlasmaClient(data, w);
        // A size of zero would put the right edge left of the left one, and the upper bound keeps
        // the width and height well within int32. A refused geometry leaves the last good one in
        // place.
        if (!c || width == 0 || height == 0 || width > 65536 || height > 65536)
            return;
        c->placed = true;
        c->left = x, c->top = y;
        // Edges are inclusive: x 100 and width 800 give left 100 and right 899.
        c->right = x + int32(width) - 1, c->bottom = y + int32(height) - 1;
        if (c->announced)
            static_cast<Impl*>(data)->ClientDone(*c);
    };
    l.icon_changed = noop;
    l.pid_changed = noop;
    l.virtual_desktop_entered = noop;
    l.virtual_desktop_left = noop;
    l.application_menu = noop;
    l.activity_entered = noop;
    l.activity_left = noop;
    l.resource_name_changed = noop;
    return l;
}();

const org_kde_plasma_window_management_listener kPlasmaListener = [] {
    org_kde_plasma_window_management_listener l{};
    auto noop = [](auto...) {};
    l.show_desktop_changed = noop;
    l.window = [](void* data, org_kde_plasma_window_management*, uint32 id) {
        static_cast<Impl*>(data)->PlasmaWindow(id);
    };
    l.stacking_order_changed = noop;
    l.stacking_order_uuid_changed = noop;
    l.window_with_uuid = noop;
    return l;
}();

} // namespace

void WaylandDisplay::Impl::SetupPlasma() {
    org_kde_plasma_window_management_add_listener(plasmaWindows, &kPlasmaListener, this);
}

// The event only names a number; the proxy that tells about the window is requested here. The
// plasma flag records which protocol the handle belongs to, and every later request or destruction
// must check it before casting the handle.
void WaylandDisplay::Impl::PlasmaWindow(uint32 id) {
    org_kde_plasma_window* window = org_kde_plasma_window_management_get_window(plasmaWindows, id);
    Client& c = clients[window];
    c.handle = window;
    c.plasma = true;
    c.token = nextClientToken++;
    org_kde_plasma_window_add_listener(window, &kPlasmaWindowListener, this);
}

// Each proxy is destroyed with the call of its own protocol, and the map is emptied only after the
// loop, as erasing inside it would upset the iteration.
void WaylandDisplay::Impl::DestroyClients() {
    for (auto& [handle, c] : clients) {
        if (c.plasma)
            org_kde_plasma_window_destroy(static_cast<org_kde_plasma_window*>(handle));
        else
            zwlr_foreign_toplevel_handle_v1_destroy(
                static_cast<zwlr_foreign_toplevel_handle_v1*>(handle));
    }
    clients.clear();
    // Stop only asks the compositor to end the list; the manager object itself is destroyed in
    // ManagerFinished, when the compositor confirms.
    if (toplevelManager)
        zwlr_foreign_toplevel_manager_v1_stop(toplevelManager);
    if (plasmaWindows)
        org_kde_plasma_window_management_destroy(plasmaWindows);
    plasmaWindows = nullptr;
}

// Turns the collected values into the window's current state and its published record. The first
// call for a window also announces it and queues its team work; later ones only refresh.
void WaylandDisplay::Impl::ClientDone(Client& c) {
    // The program's own windows appear in the compositor's list too. They are recognized by app_id
    // before being announced, and so never get a record, an order or a team here.
    if (!c.announced && c.pendingAppId == kOurAppId)
        c.ours = true;
    if (c.ours)
        return;
    // Only the step from inactive to active brings a window forward. A new title on a window that
    // stays active must not change its order.
    bool activatedNow = c.pendingActivated && !c.activated;
    c.title = c.pendingTitle;
    c.minimized = c.pendingMinimized;
    c.activated = c.pendingActivated;
    if (activatedNow)
        c.order = ++clientOrder;
    if (!c.announced) {
        // A window is told once it has said who it is: the team is its app_id.
        c.appId = c.pendingAppId;
        c.announced = true;
        // A new window counts as the front one even if it is not active. One that starts active
        // takes two numbers, which does no harm since orders are only compared.
        c.order = ++clientOrder;
        // Only queued: TellTeams does the roster work later, outside the lock that guards this
        // queue.
        teamOps.push_back({TeamOp::kAddWindow, c.appId, c.token});
    }
    ClientWindowRecord record;
    {
        std::lock_guard<std::mutex> state(stateLock);
        // The record is built afresh each time, but its team was written into the old one by
        // TellTeams. Without carrying it over, a change of title would take the window away from
        // its team.
        auto found = clientRecords.find(c.token);
        if (found != clientRecords.end())
            record.team = found->second.team;
        record.token = c.token;
        // The wlroots protocol tells no geometry: the window is somewhere on the screen.
        record.left = c.placed ? c.left : int32(screen.left);
        record.top = c.placed ? c.top : int32(screen.top);
        record.right = c.placed ? c.right : int32(screen.right);
        record.bottom = c.placed ? c.bottom : int32(screen.bottom);
        record.level = c.minimized ? 1 : 0;
        record.minimized = c.minimized;
        record.title = c.title.c_str();
        record.windowClass = c.appId.c_str();
        clientRecords[c.token] = record;
        clientOrders[c.token] = c.order;
        // There is one focus, so a client gaining it takes it from our own windows. A client that
        // is not active clears the focus only if it held it: when B's activation arrives before
        // A's loss, A's event leaves B focused.
        if (c.activated)
            focusedClient = c.token, focusedLooper = -1;
        else if (focusedClient == c.token)
            focusedClient = -1;
    }
    ChangeClock::Advance();
}

void WaylandDisplay::Impl::ClientClosed(void* handle) {
    auto it = clients.find(handle);
    if (it == clients.end())
        return;
    // A copy, because the erase below ends the entry while its token, app_id and flags are still
    // needed.
    Client c = it->second;
    clients.erase(it);
    if (c.plasma)
        org_kde_plasma_window_destroy(static_cast<org_kde_plasma_window*>(handle));
    else
        zwlr_foreign_toplevel_handle_v1_destroy(
            static_cast<zwlr_foreign_toplevel_handle_v1*>(handle));
    {
        std::lock_guard<std::mutex> state(stateLock);
        clientRecords.erase(c.token);
        clientOrders.erase(c.token);
        if (focusedClient == c.token)
            focusedClient = -1;
    }
    // A window that was never announced was never added to a team, so there is nothing to take
    // back.
    if (c.announced)
        teamOps.push_back({TeamOp::kRemoveWindow, c.appId, c.token});
    ChangeClock::Advance();
}

// Carries out the queued team work in the order it arose, so a window is added before it is
// removed. The queue is swapped out under the lock and worked through without it, and events can
// queue more meanwhile.
void WaylandDisplay::Impl::TellTeams() {
    std::vector<TeamOp> ops;
    {
        std::lock_guard<std::mutex> guard(lock);
        ops.swap(teamOps);
    }
    for (const TeamOp& op : ops) {
        std::string signature = ClientSignature(op.appId, op.appId, "wayland-app");
        Team& team = teams[op.appId];
        if (op.kind == TeamOp::kAddWindow) {
            // The first window of an app_id brings its team, and the count says when to end it:
            // two windows of "foot" count 1, 2, and closing both counts 1, 0, which removes the
            // team.
            if (team.windows == 0) {
                RunningApp running;
                if (signature == kTrackerSignature &&
                    AppRegistry::FindBySignature(kTrackerSignature, &running)) {
                    // The Tracker is already registered, so its windows join that team. With ours
                    // false, closing the last of them does not remove a team that was not made
                    // here.
                    team.id = running.team;
                    team.ours = false;
                } else {
                    // The app_id is, by the desktop's convention, the id of the program's
                    // desktop entry: the team's file, whose icon is the theme icon it names.
                    std::string appPath = EntryOf(op.appId);
                    team.id =
                        ClientTeams::AddTeam(signature.c_str(), B_MULTIPLE_LAUNCH, appPath.c_str());
                    team.ours = true;
                    if (!appPath.empty())
                        BNodeInfo::_SetRegisteredIcon(appPath.c_str(), IconOf(appPath));
                }
            }
            team.windows++;
            {
                std::lock_guard<std::mutex> state(stateLock);
                // The window may have closed since it was queued, and its record is then gone. Its
                // removal is further down the queue and undoes the AddWindow below.
                auto found = clientRecords.find(op.token);
                if (found != clientRecords.end())
                    found->second.team = team.id;
            }
            ClientTeams::AddWindow(team.id, op.token);
        } else {
            ClientTeams::RemoveWindow(op.token);
            if (--team.windows <= 0) {
                if (team.ours)
                    ClientTeams::RemoveTeam(team.id);
                teams.erase(op.appId);
            }
        }
    }
}

// The map is keyed by handle, so a token is found by looking through it. Call with the lock held,
// and use the pointer only while holding it.
WaylandDisplay::Impl::Client* WaylandDisplay::Impl::ClientOfToken(int32 token) {
    for (auto& [handle, c] : clients)
        if (c.token == token)
            return &c;
    return nullptr;
}

// Returns the tokens from back to front, so the last one is the team's front window;
// ActivateClientTeam relies on that.
std::vector<int32> WaylandDisplay::ClientWindowTokens(team_id team) const {
    std::vector<std::pair<uint64, int32>> ordered;
    {
        std::lock_guard<std::mutex> state(fImpl->stateLock);
        for (auto& [token, record] : fImpl->clientRecords)
            if (record.team == team)
                ordered.push_back({fImpl->clientOrders[token], token});
    }
    // The compositor tells no stacking; the window activated last is taken as the front.
    std::sort(ordered.begin(), ordered.end());
    std::vector<int32> tokens;
    for (auto& [order, token] : ordered)
        tokens.push_back(token);
    return tokens;
}

// A window whose team TellTeams has not filled in yet is treated as absent. A null record just
// asks whether the window exists.
bool WaylandDisplay::GetClientWindow(int32 token, ClientWindowRecord* record) const {
    std::lock_guard<std::mutex> state(fImpl->stateLock);
    auto found = fImpl->clientRecords.find(token);
    if (found == fImpl->clientRecords.end() || found->second.team < 0)
        return false;
    if (record)
        *record = found->second;
    return true;
}

// Sends requests only; the record changes when the compositor reports the new state. The zoom
// arguments have no use here, as neither protocol's branch passes a rectangle on.
void WaylandDisplay::ClientWindowAction(int32 token, int32 action, BRect, bool) {
    Impl& d = *fImpl;
    std::lock_guard<std::mutex> guard(d.lock);
    Impl::Client* c = d.ClientOfToken(token);
    if (!c)
        return;
    if (c->plasma) {
        auto* window = static_cast<org_kde_plasma_window*>(c->handle);
        // In set_state the first value says which bits to change and the second what they become:
        // minimized with minimized sets that bit, while both bits with active clears minimized and
        // sets active in one request.
        const uint32 minimized = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED;
        const uint32 active = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
        if (action == B_CLIENT_MINIMIZE)
            org_kde_plasma_window_set_state(window, minimized, minimized);
        else if (action == B_CLIENT_BRING_TO_FRONT)
            org_kde_plasma_window_set_state(window, minimized | active, active);
        d.Flush();
        return;
    }
    auto* handle = static_cast<zwlr_foreign_toplevel_handle_v1*>(c->handle);
    if (action == B_CLIENT_MINIMIZE) {
        zwlr_foreign_toplevel_handle_v1_set_minimized(handle);
    } else if (action == B_CLIENT_BRING_TO_FRONT) {
        // A minimized window has to come back before it can be in front. Activation is asked on
        // behalf of a seat, so without one the window is only restored.
        zwlr_foreign_toplevel_handle_v1_unset_minimized(handle);
        if (d.seat)
            zwlr_foreign_toplevel_handle_v1_activate(handle, d.seat);
    }
    d.Flush();
}

// Asks the application to close the window. The entry, record and team count stay until the closed
// event reaches ClientClosed, as the application may keep the window open.
void WaylandDisplay::CloseClientWindow(int32 token) {
    Impl& d = *fImpl;
    std::lock_guard<std::mutex> guard(d.lock);
    Impl::Client* c = d.ClientOfToken(token);
    if (!c)
        return;
    if (c->plasma)
        org_kde_plasma_window_close(static_cast<org_kde_plasma_window*>(c->handle));
    else
        zwlr_foreign_toplevel_handle_v1_close(
            static_cast<zwlr_foreign_toplevel_handle_v1*>(c->handle));
    d.Flush();
}

// The two calls take their locks one after the other, not nested. A window that closes in between
// is no longer found by its token, and nothing is sent.
void WaylandDisplay::ActivateClientTeam(team_id team) {
    std::vector<int32> tokens = ClientWindowTokens(team);
    if (!tokens.empty())
        ClientWindowAction(tokens.back(), B_CLIENT_BRING_TO_FRONT, BRect(), false);
}

bool WaylandDisplay::CaptureClientWindow(int32, BRect, std::vector<uint32>*, int32*, int32*) const {
    // No window's rectangle is told, and a capture of the screen over the whole output
    // would show whatever covers it: the tile shows the application's icon instead.
    return false;
}

bool WaylandDisplay::ListsClientWindows() const {
    std::lock_guard<std::mutex> guard(fImpl->lock);
    return fImpl->toplevelManager != nullptr || fImpl->plasmaWindows != nullptr;
}

// Blocks for up to 200 milliseconds. It must not run on the thread that dispatches Wayland events,
// since TokenDone could then not come in time. Empty means no token: no activation protocol, a
// lost connection or no answer in time.
std::string WaylandDisplay::ActivationToken(const char* appId) {
    Impl& d = *fImpl;
    // On the heap rather than the stack, because the answer may arrive after this call has
    // returned.
    auto* wait = new TokenWait;
    {
        std::lock_guard<std::mutex> guard(d.lock);
        if (!d.activation || d.lost.load()) {
            delete wait;
            return std::string();
        }
        xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(d.activation);
        xdg_activation_token_v1_add_listener(token, &kTokenListener, wait);
        // The press (or key) that asked for the launch lets the program take the focus.
        if (d.lastInputSerial && d.seat)
            xdg_activation_token_v1_set_serial(token, d.lastInputSerial, d.seat);
        if (d.lastInputSurface)
            xdg_activation_token_v1_set_surface(token, d.lastInputSurface);
        if (appId && *appId)
            xdg_activation_token_v1_set_app_id(token, appId);
        xdg_activation_token_v1_commit(token);
        d.Flush();
    }
    std::unique_lock<std::mutex> guard(wait->lock);
    // The predicate also covers an answer that came before the wait began, whose notification
    // nobody heard.
    if (!wait->done.wait_for(guard, std::chrono::milliseconds(200),
                             [&] { return wait->finished; })) {
        // The answer may still come; it is dropped then.
        wait->abandoned = true;
        return std::string();
    }
    std::string token = wait->token;
    // Copied and unlocked first, since the token and the mutex both go with the structure.
    // TokenDone has finished with it by now, so deleting it falls to this side.
    guard.unlock();
    delete wait;
    return token;
}
