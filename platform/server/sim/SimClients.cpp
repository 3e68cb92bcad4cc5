// Other applications on the simulated display: their teams, their windows as they draw
// themselves, and what they do when the kits ask something of them.
#include "SimDisplay.h"

#include <cairo.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "AppDefs.h"
#include "AppRegistry.h"
#include "Bitmap.h"
#include "BootMapping.h"
#include "ChangeClock.h"
#include "ClientTeams.h"
#include "Directory.h"
#include "File.h"
#include "FindDirectory.h"
#include "Font.h"
#include "NodeInfo.h"
#include "Path.h"
#include "TranslationUtils.h"

namespace {

// In pixels. PaintClientWindow cuts it to the window's height, so a window 12 pixels high is all
// bar.
constexpr int32 kTitleBarHeight = 20;

// A file name made from the last part of a signature: only letters, digits, '.', '-' and
// '_' stay, so no signature can name a path outside the folder.
std::string SafeLeaf(const char* signature) {
    // A signature without a slash is used whole; "application/x-vnd.Foo" gives "x-vnd.Foo".
    const char* slash = strrchr(signature, '/');
    std::string leaf;
    // The cast to uint8 matters because isalnum is undefined for negative values, which a plain
    // char above 0x7f can be. Each rejected byte becomes an underscore of its own, and the name
    // stops at 128 bytes.
    for (const char* c = slash ? slash + 1 : signature; *c && leaf.size() < 128; c++)
        leaf += isalnum(uint8(*c)) || *c == '.' || *c == '-' || *c == '_' ? *c : '_';
    // A signature ending in a slash leaves nothing, and the two dot names would mean the folder
    // itself or its parent.
    if (leaf.empty() || leaf == "." || leaf == "..")
        leaf = "app";
    return leaf;
}

// Halves each colour channel and forces the alpha to opaque: 0xffa06040 becomes 0xff503020.
uint32 Darker(uint32 argb) {
    uint32 r = (argb >> 16 & 0xff) / 2, g = (argb >> 8 & 0xff) / 2, b = (argb & 0xff) / 2;
    return 0xff000000 | r << 16 | g << 8 | b;
}

// The window as its application draws it: a body in its own colour under a darker title
// bar holding the title, so a screenshot or a capture tells the windows apart.
std::vector<uint32> PaintClientWindow(int32 token, const std::string& title, int32 width,
                                      int32 height) {
    // Width and height must both be at least 1, since pixels[0] is read just below as the body
    // colour.
    std::vector<uint32> pixels(size_t(width) * size_t(height),
                               SimDisplay::ClientWindowColor(token));
    int32 bar = std::min(kTitleBarHeight, height);
    std::fill_n(pixels.begin(), size_t(width) * size_t(bar), Darker(pixels[0]));
    // Cairo draws straight into the vector's memory, so the vector must not be resized until the
    // surface is destroyed. The pixels are opaque, so cairo's premultiplied ARGB32 and plain ARGB
    // are the same here.
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                            CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_t* cr = cairo_create(surface);
    // The clip keeps a title with tall glyphs, or one in a very low bar, from running into the
    // body.
    cairo_rectangle(cr, 0, 0, width, bar);
    cairo_clip(cr);
    cairo_select_font_face(cr, be_plain_font->Family(), CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, be_plain_font->Size());
    cairo_set_source_rgb(cr, 1, 1, 1);
    // The text's baseline lies 6 pixels above the bar's lower edge: y is 14 in a full bar of 20.
    cairo_move_to(cr, 6, bar - 6);
    cairo_show_text(cr, title.c_str());
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return pixels;
}

// The limit on both sides also bounds the pixel buffer PaintClientWindow allocates, so callers
// check a frame here before they store it or paint it.
bool ValidClientFrame(BRect frame) {
    return frame.IsValid() && frame.Width() < SimDisplay::kMaxClientSide &&
           frame.Height() < SimDisplay::kMaxClientSide;
}

} // namespace

uint32 SimDisplay::ClientWindowColor(int32 token) {
    // Neighbouring tokens land far apart on each channel, and no channel is too dark for
    // the title bar to be darker still.
    uint32 h = uint32(token) * 2654435761u;
    // Each byte of h modulo 160, plus 96, gives a channel from 96 to 255. Token 1 makes h
    // 0x9e3779b1: 158, 55 and 121 become 254, 151 and 217, so the colour is 0xfffe97d9.
    uint32 r = 96 + (h >> 24) % 160, g = 96 + (h >> 16 & 0xff) % 160,
           b = 96 + (h >> 8 & 0xff) % 160;
    return 0xff000000 | r << 16 | g << 8 | b;
}

// Teams

status_t SimDisplay::MakeAppFile(const char* signature, std::string* platformPath) {
    BPath folder;
    status_t status = find_directory(B_APPS_DIRECTORY, &folder, true);
    if (status != B_OK)
        return status;
    // Two signatures with the same last part still get files of their own.
    std::string leaf = SafeLeaf(signature), name, path;
    // Only the paths of teams in fApps count as taken, so a name is free again once its team has
    // quit. The first try is the bare leaf, then "leaf-2", "leaf-3". The path found is not
    // reserved here: the caller holds fAppsLock until it has entered the team in fApps.
    for (int32 n = 1;; n++) {
        name = n > 1 ? leaf + "-" + std::to_string(n) : leaf;
        path = std::string(folder.Path()) + "/" + name;
        std::lock_guard<std::mutex> guard(fLock);
        if (std::none_of(fApps.begin(), fApps.end(),
                         [&](const auto& app) { return app.second.appPath == path; }))
            break;
    }
    BFile file;
    status = BDirectory(folder.Path()).CreateFile(name.c_str(), &file);
    if (status != B_OK)
        return status;
    // The file stands for a program, so it is made executable; chmod sets the mode exactly,
    // whatever the umask is.
    if (chmod(file._HostPath().c_str(), 0755) != 0)
        return status_from_errno(errno);
    *platformPath = path;
    return B_OK;
}

// Gives the team running under the signature, or makes one; a negative result is an error code.
// When the team already runs, the flags are not used and no file is made. The icon is loaded
// first, so an unreadable one fails before a file or team exists.
team_id SimDisplay::AddClientApp(const char* signature, uint32 flags, const char* iconHostPath) {
    if (!signature || !*signature)
        return B_BAD_VALUE;
    std::shared_ptr<const BBitmap> icon;
    if (iconHostPath && *iconHostPath) {
        icon.reset(BTranslationUtils::GetBitmap(ToPlatformPath(iconHostPath).c_str()));
        if (!icon)
            return B_NO_TRANSLATOR;
    }
    // Held from the lookup until the new team is recorded, or two callers with the same signature
    // could both find nothing and start two teams. fAppsLock is taken before fLock; keep that
    // order.
    std::lock_guard<std::mutex> adding(fAppsLock);
    RunningApp running;
    team_id team;
    std::string appPath;
    if (AppRegistry::FindBySignature(signature, &running)) {
        team = running.team;
        appPath = running.appPath.Std();
    } else {
        status_t status = MakeAppFile(signature, &appPath);
        if (status != B_OK)
            return status;
        team = ClientTeams::AddTeam(signature, flags, appPath.c_str());
        std::lock_guard<std::mutex> guard(fLock);
        fApps[team] = ClientApp{appPath};
    }
    // A team found in the registry may have no path, and then there is no file to give the icon
    // to.
    if (icon && !appPath.empty()) {
        BNodeInfo::_SetRegisteredIcon(appPath.c_str(), icon);
        std::lock_guard<std::mutex> guard(fLock);
        fIconPaths.push_back(appPath);
    }
    return team;
}

// Closes every window of the team and records what was asked: "Tall" for B_TRACKER_CLOSE_ALL,
// "quit" for any other message.
void SimDisplay::QuitClientTeam(team_id team, uint32 what) {
    const char* action = what == B_TRACKER_CLOSE_ALL ? "Tall" : "quit";
    // The ids are gathered first, so that no pointer from Stack() is used once ForgetLocked has
    // begun to take windows away.
    std::vector<int32> closed;
    bool quits;
    {
        std::lock_guard<std::mutex> guard(fLock);
        for (const Window* w : Stack())
            if (w->team == team)
                closed.push_back(w->id);
        // A team without windows has no record to ask through, so the request is noted with window
        // -1.
        if (closed.empty())
            fActions.push_back({-1, team, action});
        for (int32 token : closed) {
            // Asking comes first because it needs the window's record; the entry in fActions
            // outlives the window.
            AskLocked(fWindows.at(token), action);
            ForgetLocked(token);
        }
        // Asked to quit, a team of ours ends; "close all" only closes windows, and a team
        // someone else runs (the Tracker) stays.
        auto app = fApps.find(team);
        quits = app != fApps.end() && what == B_QUIT_REQUESTED;
        if (quits)
            fApps.erase(app);
        Changed();
    }
    // ClientTeams is told after fLock is released, as elsewhere here, so whoever hears of it may
    // query the display. The windows go before their team.
    for (int32 token : closed)
        ClientTeams::RemoveWindow(token);
    if (quits)
        ClientTeams::RemoveTeam(team);
}

void SimDisplay::ActivateClientTeam(team_id team) {
    std::lock_guard<std::mutex> guard(fLock);
    // The frontmost window on screen, or the frontmost of all when none is.
    int32 front = -1, frontShown = -1;
    // Stack() runs from back to front, so the last match wins. With 4 and 7 shown and 9 minimized
    // on top, front is 9 and frontShown is 7, and 7 is activated.
    for (const Window* w : Stack()) {
        if (w->team != team)
            continue;
        front = w->id;
        if (w->shown)
            frontShown = w->id;
    }
    int32 token = frontShown >= 0 ? frontShown : front;
    if (token < 0) {
        fActions.push_back({-1, team, "activate"});
        return;
    }
    Window& w = fWindows.at(token);
    AskLocked(w, "activate");
    // This also brings a minimized or hidden window back on screen, which is what happens when the
    // team has none shown.
    BringToFrontLocked(w);
}

// Windows

int32 SimDisplay::AddClientWindow(team_id team, const char* title, BRect frame, ClientState state,
                                  const char* className, const char* instance) {
    if (!AppRegistry::FindByTeam(team, nullptr))
        return B_BAD_TEAM_ID;
    if (!ValidClientFrame(frame))
        return B_BAD_VALUE;
    // The window is built in three steps: its id and place in the raise order are taken under
    // fLock, it is painted without the lock, then it is stored under the lock. Until that last
    // step no lookup finds the id.
    Window w;
    {
        std::lock_guard<std::mutex> guard(fLock);
        w.id = fNextId++;
        // A mask with one bit for each workspace: on workspace 2 it is 4.
        w.workspaces = 1u << fWorkspace;
        w.raised = ++fRaiseCounter;
    }
    w.team = team;
    w.request.title = title ? title : "";
    w.windowClass = className ? className : "";
    w.windowInstance = instance ? instance : "";
    w.request.frame = w.frame = frame;
    w.width = PixelWidth(frame);
    w.height = PixelHeight(frame);
    // Painted before it is on screen, so it is never seen without its pixels.
    w.pixels = PaintClientWindow(w.id, w.request.title.Std(), w.width, w.height);
    // w is moved from below, so the id is kept apart for the calls after that.
    int32 token = w.id;
    {
        std::lock_guard<std::mutex> guard(fLock);
        Window& added = fWindows[token] = std::move(w);
        SetClientStateLocked(added, state);
        Changed();
    }
    // The window exists before watchers hear of it, so one that looks finds it.
    ClientTeams::AddWindow(team, token);
    return token;
}

// The application's own doing: unlike CloseClientWindow, it records no action, since nobody asked
// for it.
status_t SimDisplay::RemoveClientWindow(int32 token) {
    {
        std::lock_guard<std::mutex> guard(fLock);
        if (!FindClientLocked(token))
            return B_BAD_VALUE;
        ForgetLocked(token);
    }
    ClientTeams::RemoveWindow(token);
    return B_OK;
}

// The record has the new title at once, while the pixels keep the old one until Repaint is done. A
// null title counts as empty.
status_t SimDisplay::SetClientWindowTitle(int32 token, const char* title) {
    {
        std::lock_guard<std::mutex> guard(fLock);
        Window* w = FindClientLocked(token);
        if (!w)
            return B_BAD_VALUE;
        w->request.title = title ? title : "";
        Changed();
    }
    Repaint(token);
    return B_OK;
}

status_t SimDisplay::SetClientWindowFrame(int32 token, BRect frame) {
    if (!ValidClientFrame(frame))
        return B_BAD_VALUE;
    bool resized;
    {
        std::lock_guard<std::mutex> guard(fLock);
        Window* w = FindClientLocked(token);
        if (!w)
            return B_BAD_VALUE;
        // The stored width and height are those of the painted pixels, not of the frame; only
        // Repaint changes them, together with the pixels. A plain move keeps its picture.
        resized = PixelWidth(frame) != w->width || PixelHeight(frame) != w->height;
        w->frame = frame;
        Changed();
    }
    if (resized)
        Repaint(token);
    return B_OK;
}

status_t SimDisplay::SetClientWindowState(int32 token, ClientState state) {
    std::lock_guard<std::mutex> guard(fLock);
    Window* w = FindClientLocked(token);
    if (!w)
        return B_BAD_VALUE;
    SetClientStateLocked(*w, state);
    Changed();
    return B_OK;
}

// Takes fLock itself, so it must be called with the lock released; the mutex is not recursive.
void SimDisplay::Repaint(int32 token) {
    std::string title;
    int32 width, height;
    uint64 serial;
    {
        std::lock_guard<std::mutex> guard(fLock);
        Window* w = FindClientLocked(token);
        if (!w)
            return;
        title = w->request.title.Std();
        width = PixelWidth(w->frame);
        height = PixelHeight(w->frame);
        // Numbers the paints of a window so that only the newest is kept. If paint 5 ends after
        // paint 6 was begun, it finds 6 in the record and is dropped.
        serial = ++w->paintSerial;
    }
    // Painting happens outside the lock: the records are read far more often than windows
    // change, and a reader must never wait for a paint.
    std::vector<uint32> pixels = PaintClientWindow(token, title, width, height);
    std::lock_guard<std::mutex> guard(fLock);
    // Looked up afresh, since the window may have been removed during the paint and the earlier
    // pointer would dangle.
    Window* w = FindClientLocked(token);
    if (!w || w->paintSerial != serial)
        return;
    w->pixels = std::move(pixels);
    w->width = width;
    w->height = height;
    Changed();
}

// fWindows also holds the program's own windows, whose team is negative; their tokens give null
// here, like unknown ones. The pointer is good only while fLock is held.
SimDisplay::Window* SimDisplay::FindClientLocked(int32 token) {
    auto it = fWindows.find(token);
    return it != fWindows.end() && it->second.team >= 0 ? &it->second : nullptr;
}

const SimDisplay::Window* SimDisplay::FindClientLocked(int32 token) const {
    auto it = fWindows.find(token);
    return it != fWindows.end() && it->second.team >= 0 ? &it->second : nullptr;
}

// A state other than Shown or Minimized clears both flags. Setting Shown on a window already shown
// leaves its place and the focus alone; BringToFrontLocked is the one that raises regardless.
void SimDisplay::SetClientStateLocked(Window& w, ClientState state) {
    bool wasShown = w.shown;
    w.shown = state == ClientState::Shown;
    w.minimized = state == ClientState::Minimized;
    // A window coming on screen comes to the front with the focus, as one of ours does.
    if (w.shown && !wasShown) {
        w.raised = ++fRaiseCounter;
        TakeFocus(w.id);
    }
}

void SimDisplay::BringToFrontLocked(Window& w) {
    SetClientStateLocked(w, ClientState::Shown);
    w.raised = ++fRaiseCounter;
    TakeFocus(w.id);
    Changed();
}

// The request is kept twice: with the window, where it goes when the window goes, and in fActions,
// which keeps the order across all windows and teams.
void SimDisplay::AskLocked(Window& w, const char* action) {
    w.asked.push_back(action);
    fActions.push_back({w.id, w.team, action});
}

// What the kits ask

std::vector<int32> SimDisplay::ClientWindowTokens(team_id team) const {
    std::lock_guard<std::mutex> guard(fLock);
    std::vector<int32> tokens;
    for (const Window* w : Stack())
        if (w->team >= 0 && w->team == team)
            tokens.push_back(w->id);
    return tokens;
}

bool SimDisplay::GetClientWindow(int32 token, ClientWindowRecord* record) const {
    std::lock_guard<std::mutex> guard(fLock);
    const Window* w = FindClientLocked(token);
    // A null record only asks whether the window exists. When the answer is false, the record is
    // left untouched.
    if (!w || !record)
        return w != nullptr;
    record->team = w->team;
    record->token = token;
    record->left = Pixel(w->frame.left);
    record->top = Pixel(w->frame.top);
    record->right = Pixel(w->frame.right);
    record->bottom = Pixel(w->frame.bottom);
    record->level = w->shown ? 0 : 1;
    record->minimized = w->minimized;
    record->title = w->request.title;
    record->windowClass = w->windowClass;
    record->windowInstance = w->windowInstance;
    return true;
}

// An unknown token, or an action other than these two, changes nothing and is not recorded.
void SimDisplay::ClientWindowAction(int32 token, int32 action, BRect, bool) {
    std::lock_guard<std::mutex> guard(fLock);
    Window* w = FindClientLocked(token);
    if (!w)
        return;
    // Zooming is an animation from the rectangle; here the window is simply there at once.
    if (action == B_CLIENT_MINIMIZE) {
        AskLocked(*w, "minimize");
        SetClientStateLocked(*w, ClientState::Minimized);
        Changed();
    } else if (action == B_CLIENT_BRING_TO_FRONT) {
        AskLocked(*w, "front");
        BringToFrontLocked(*w);
    }
}

void SimDisplay::CloseClientWindow(int32 token) {
    {
        std::lock_guard<std::mutex> guard(fLock);
        Window* w = FindClientLocked(token);
        if (!w)
            return;
        // The application obeys at once.
        AskLocked(*w, "close");
        // w must not be used after this, as its record is gone.
        ForgetLocked(token);
        Changed();
    }
    ClientTeams::RemoveWindow(token);
}

// On success one token is set and the other is -1: an application's window gives its id as
// clientToken, one of the program's own gives its looperToken. Either pointer may be null, and a
// false result writes neither.
bool SimDisplay::FocusedWindow(int32* looperToken, int32* clientToken) const {
    std::lock_guard<std::mutex> guard(fLock);
    int32 id = FocusWindowLocked();
    if (id < 0)
        return false;
    const Window& w = fWindows.at(id);
    if (looperToken)
        *looperToken = w.team >= 0 ? -1 : w.request.looperToken;
    if (clientToken)
        *clientToken = w.team >= 0 ? id : -1;
    return true;
}

// Copies the records, back to front, so the caller can read them without the lock. The level is 0
// on screen and 1 off it, as in GetClientWindow.
std::vector<SimDisplay::ClientWindowSnapshot> SimDisplay::ClientWindows() const {
    std::vector<ClientWindowSnapshot> list;
    std::lock_guard<std::mutex> guard(fLock);
    for (const Window* w : Stack()) {
        if (w->team < 0)
            continue;
        BRect frame(Pixel(w->frame.left), Pixel(w->frame.top), Pixel(w->frame.right),
                    Pixel(w->frame.bottom));
        list.push_back(
            {w->id, w->team, w->request.title, frame, w->shown ? 0 : 1, w->minimized, w->asked});
    }
    return list;
}

std::vector<SimDisplay::ClientAction> SimDisplay::ClientActions() const {
    std::lock_guard<std::mutex> guard(fLock);
    // The copy is made before the guard lets go of the lock, so it cannot catch an action half
    // added.
    return fActions;
}
