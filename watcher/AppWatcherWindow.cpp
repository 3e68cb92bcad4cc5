/*
 * Keeps a column of picture tiles at the right edge of the main screen, standing for windows of
 * running programs, and acts on those windows when messages name them by token. At construction
 * every listed window is offered for a tile, and later a team message starts a thread that looks
 * for windows without one. Captures pass from FullScreenShot through lastCapture to a tile, tiles
 * live in previewList, and the layout methods place them in that list's order. The strip beside
 * them scrolls the column; its scrollTop is what the layout, the wheel and the pulse share. Many
 * actions pause for the display to catch up, and the busy flag keeps some requests from starting
 * meanwhile.
 */
#include "AppWatcherWindow.h"

#include <memory>

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AppDefs.h"
#include "Application.h"
#include "Bitmap.h"
#include "Entry.h"
#include "FindDirectory.h"
#include "MinimizedWindow.h"
#include "Node.h"
#include "NodeInfo.h"
#include "OS.h"
#include "Path.h"
#include "Roster.h"
#include "Screen.h"
#include "app/Commands.h"

namespace {

constexpr const char* kDeskbarSignature = "application/x-vnd.Be-TSKB";
constexpr const char* kTrackerSuiteSignature = "suite/x-vnd.Be-TRAK";

// These waits are in microseconds, as snooze() takes them: 100000 gives a window a tenth of a
// second to come forward and draw before its picture is taken.
constexpr bigtime_t kFrontWait = 100000;
constexpr bigtime_t kNewTeamWait = 300000;
constexpr bigtime_t kCloseWait = 20000;

// The shown, minimized and hidden states as the records tell them.
bool IsShown(const window_info* info) {
    // With the two tests below, this sorts a window by its hide count and its minimized flag.
    // Level 0 without the flag is shown, level 1 with it is minimized, level 1 without it or level
    // 2 with it is gone from view. Level 0 with the flag set matches none of the three.
    return info->show_hide_level == 0 && !info->is_mini;
}
bool IsMinimizedState(const window_info* info) {
    return info->show_hide_level == 1 && info->is_mini;
}
bool IsGoneFromView(const window_info* info) {
    return (info->show_hide_level > 0 && !info->is_mini) ||
           (info->show_hide_level >= 2 && info->is_mini);
}

// Gives an empty string when the directory cannot be found; TitleIn checks the length first, so a
// failed lookup matches no title.
BString DesktopPath() {
    BPath path;
    if (find_directory(B_DESKTOP_DIRECTORY, &path) != B_OK)
        return BString();
    return BString(path.Path());
}

// The list must end with a null pointer, which is what stops the loop. Titles are compared whole
// and with their case; the desktop's path counts as one more title.
bool TitleIn(const char* title, const char* const* titles, const BString& desktop) {
    for (const char* const* t = titles; *t; t++)
        if (strcmp(title, *t) == 0)
            return true;
    return desktop.Length() > 0 && desktop == title;
}

// The count is zeroed before the call, so a loop over the result runs no rounds if the call leaves
// it untouched. The caller frees the returned array.
int32* TokensOf(int32 team, int32* count) {
    *count = 0;
    return get_token_list(team, count);
}

int CompareStrings(const BString& a, const BString& b) {
    return strcasecmp(a.String(), b.String());
}

} // namespace

// The list's sort hands over the address of each item, and the items are themselves pointers,
// hence the double indirection here and in the next function.
int TriAlphabetiqueParNomDeFenetre(const void* a, const void* b) {
    const MinimizedView* first = *static_cast<MinimizedView* const*>(a);
    const MinimizedView* second = *static_cast<MinimizedView* const*>(b);
    return CompareStrings(first->displayName, second->displayName);
}

int TriAlphabetiqueParSignature(const void* a, const void* b) {
    const MinimizedView* first = *static_cast<MinimizedView* const*>(a);
    const MinimizedView* second = *static_cast<MinimizedView* const*>(b);
    return CompareStrings(first->signature, second->signature);
}

// ---- The window and its list ----

WatcherWindow::WatcherWindow()
    : BWindow(BRect(0, 100, 90, 400), "Watcher", B_FLOATING_WINDOW,
              B_NOT_H_RESIZABLE | B_WILL_ACCEPT_FIRST_CLICK | B_NOT_CLOSABLE | B_NOT_ZOOMABLE |
                  B_RESERVED_WINDOW_FLAG,
              B_CURRENT_WORKSPACE) {
    SetWindowColor(make_color(0, 0, 0, 125));
    BRect screen = BScreen(B_MAIN_SCREEN_ID).Frame();
    // The window is 300 high and its top goes 400 above the bottom edge, so 100 stay free below
    // it: on a screen ending at 767 it spans 367 to 667.
    MoveTo(screen.right - 90, screen.bottom - 400);
    BRect bounds = Bounds();
    // With the window 90 wide the strip takes x 80 to 89, clear of the tiles, which start at 10
    // and are 60 wide.
    watcherView = new WatcherView(
        BRect(bounds.right - 10, bounds.top + 2, bounds.right - 1, bounds.bottom - 2));
    AddChild(watcherView);
    // The windows already open get their tiles before the roster is asked for news, so the first
    // team messages find a filled list.
    AddAllWindows();
    StartWatching();
    SetPulseRate(1000);
    // The pulse reads this window (its tiles, the strip's scroll, the mouse messages it
    // handled) and the other programs' windows its tiles show, nothing of the dock: a sweep
    // along the row, which changes the dock many times a frame, brings it no pulse.
    SetPulseReads(ChangeClock::kOtherPrograms);
}

WatcherWindow::~WatcherWindow() {
    StopWatching();
    if (screenshotThread >= 0)
        kill_thread(screenshotThread);
    delete lastCapture;
    lastCapture = nullptr;
    // The list holds bare pointers and emptying it deletes no tile: the tiles are child views,
    // which the window deletes with itself.
    previewList.MakeEmpty();
    teamList.MakeEmpty();
}

// Quitting the column asks the whole application to quit with it.
bool WatcherWindow::QuitRequested() {
    be_app_messenger.SendMessage(B_QUIT_REQUESTED);
    return true;
}

void WatcherWindow::FrameMoved(BPoint to) {
    // Only the vertical position follows a move: the column stays against the right edge.
    MoveTo(BScreen(B_MAIN_SCREEN_ID).Frame().right - 90, to.y);
}

void WatcherWindow::ScreenChanged(BRect frame, color_space) {
    // A new resolution or main monitor takes the column along: against the right edge, at
    // the height it had while that is on the screen, else as low as it fits.
    float height = Frame().Height();
    // The inner min lifts a column that would hang over the bottom, the outer max lets the top
    // edge win on a screen shorter than the column. With a height of 300 on a screen from 0 to
    // 767, a top of 600 becomes 467.
    float top = std::max(frame.top, std::min(Frame().top, frame.bottom - height));
    MoveTo(frame.right - 90, top);
}

// The list is emptied first, so that ids from an earlier call do not stay. Its items are team ids
// stored as pointer values, not objects to follow or free.
void WatcherWindow::TakeTeams() {
    teamList.MakeEmpty();
    be_roster->GetAppList(&teamList);
}

// Calls the action with the token and record of each window that still has a record; one that
// closed since the token list was read is skipped. The record is freed right after the action,
// which must neither free it nor keep a pointer into it.
template <typename Action> void WatcherWindow::ForEachWindow(Action action) {
    TakeTeams();
    for (int32 i = 0; i < teamList.CountItems(); i++) {
        int32 count = 0;
        int32* tokens = TokensOf(int32(reinterpret_cast<intptr_t>(teamList.ItemAt(i))), &count);
        for (int32 j = 0; j < count; j++) {
            window_info* info = get_window_info(tokens[j]);
            if (!info)
                continue;
            action(tokens[j], info);
            free(info);
        }
        free(tokens);
    }
}

// A second request while one runs only ends the first one's busy state, as the watcher has
// always done.
template <typename Action> void WatcherWindow::WhileBusy(int32 windowID, Action action) {
    if (busy) {
        busy = false;
        return;
    }
    // Stays set through the action's waits. MessageReceived tests it before swapping or minimizing
    // a window and before starting a capture thread.
    busy = true;
    window_info* info = get_window_info(windowID);
    if (!info) {
        // No record means that the window has closed, so its tile goes instead of the action
        // running.
        CloseIDWindow(windowID);
    } else {
        action(info);
        free(info);
    }
    busy = false;
}

// Waits a tenth of a second for each window, so twenty windows take at least two seconds, with the
// application locked throughout. HideAll then minimizes what was brought forward.
void WatcherWindow::AddAllWindows() {
    be_app->Lock();
    BRect screen = BScreen(B_MAIN_SCREEN_ID).Frame();
    ForEachWindow([&](int32 token, window_info* info) {
        // Every listed window is put in front for its picture; one hidden below a minimized
        // state is minimized.
        if (info->show_hide_level <= 1)
            do_window_action(token, B_BRING_TO_FRONT, screen, true);
        else
            do_window_action(token, B_MINIMIZE_WINDOW, BRect(0, 0, 0, 0), false);
        snooze(kFrontWait);
        app_info appInfo;
        be_roster->GetRunningAppInfo(info->team, &appInfo);
        ReadyForScreenshot(info, appInfo);
    });
    Classement();
    be_app->Unlock();
    HideAll();
}

// Runs on the capture thread with the window locked. The tokens to look at are copied out so that
// the array can be freed before the wait.
void WatcherWindow::AddNewWindow(int32 team) {
    int32 count = 0;
    int32* tokens = TokensOf(team, &count);
    // Every window of the team without a tile is looked at, not only its first: a second
    // window of a program that is already running is as new as the first one was. With
    // none new, the first one's tile takes its title again.
    std::vector<int32> fresh;
    for (int32 i = 0; i < count; i++)
        if (!FindPreviewWindowByID(tokens[i]))
            fresh.push_back(tokens[i]);
    if (fresh.empty() && count > 0)
        fresh.push_back(tokens[0]);
    free(tokens);
    if (fresh.empty())
        return;
    // One wait serves the whole batch, giving new windows time to open and draw. A window may also
    // close in that time, so each record is read only afterwards.
    snooze(kNewTeamWait);
    for (int32 token : fresh) {
        window_info* info = get_window_info(token);
        if (!info)
            continue;
        app_info appInfo;
        be_roster->GetRunningAppInfo(info->team, &appInfo);
        ReadyForScreenshot(info, appInfo);
        free(info);
    }
}

// Cuts the window's frame down to the part on the screen, as the area to capture. On a screen
// ending at 1023, a window from -20 to 1100 gives 0 to 1023.
BRect WatcherWindow::ClampedFrame(const window_info* info) {
    BRect screen = BScreen(B_MAIN_SCREEN_ID).Frame();
    BRect frame(info->window_left, info->window_top, info->window_right, info->window_bottom);
    if (frame.left < 0)
        frame.left = 0;
    if (frame.top < 0)
        frame.top = 0;
    if (frame.right > screen.right)
        frame.right = std::trunc(screen.right);
    if (frame.bottom > screen.bottom)
        frame.bottom = std::trunc(screen.bottom);
    return frame;
}

// Decides whether a window gets a tile. Background programs, the dock itself, the Deskbar, the
// desktop and the suite signature are turned away before anything is captured.
void WatcherWindow::ReadyForScreenshot(window_info* info, app_info appInfo) {
    const char* title = info->Title();
    static const char* const kNoTitles[] = {"Desktop", nullptr};
    if ((appInfo.flags & B_BACKGROUND_APP) || strcmp(appInfo.signature, kVelmoraSignature) == 0 ||
        strcmp(appInfo.signature, kDeskbarSignature) == 0 ||
        TitleIn(title, kNoTitles, DesktopPath()) ||
        strcmp(appInfo.signature, kTrackerSuiteSignature) == 0)
        return;

    // A window that already has a tile only has its title brought up to date; no second tile is
    // made and its picture stays.
    for (int32 i = 0; i < previewList.CountItems(); i++) {
        MinimizedView* tile = static_cast<MinimizedView*>(previewList.ItemAt(i));
        if (tile->signature == appInfo.signature && tile->windowID == info->server_token) {
            tile->title = title;
            return;
        }
    }

    BRect frame = ClampedFrame(info);
    // A window hidden without being minimized gets no tile, though the column is still sorted and
    // sized below.
    if (IsShown(info) || IsMinimizedState(info))
        TakeScreenshotFor(info->team, info->server_token, title, frame, true);
    Classement();
    HidePreview();
}

// A window that is shown or merely minimized keeps its tile; one that has closed or is hidden
// loses it.
void WatcherWindow::DelIfNeeded(int32 windowID) {
    window_info* info = get_window_info(windowID);
    if (!info || IsGoneFromView(info)) {
        // Removing the tile lays the column out again; without a tile nothing changes.
        Lock();
        CloseIDWindow(windowID);
        Unlock();
    }
    // The record may be null here, which free() accepts, so one call serves both cases.
    free(info);
}

void WatcherWindow::CloseIDWindow(int32 windowID) {
    MinimizedView* tile = FindPreviewWindowByID(windowID);
    if (!tile)
        return;
    // The window and the list each hold a pointer to the tile, so it leaves both before it is
    // deleted. The layout then closes the gap.
    RemoveChild(tile);
    previewList.RemoveItem(tile);
    delete tile;
    ReOrganiseLesFenetres();
}

MinimizedView* WatcherWindow::FindPreviewWindowByID(int32 windowID) {
    for (int32 i = 0; i < previewList.CountItems(); i++) {
        MinimizedView* tile = static_cast<MinimizedView*>(previewList.ItemAt(i));
        if (tile->windowID == windowID)
            return tile;
    }
    return nullptr;
}

// The sort by signature comes last and so decides the order, which puts the tiles of one program
// next to each other.
void WatcherWindow::Classement() {
    previewList.SortItems(TriAlphabetiqueParNomDeFenetre);
    previewList.SortItems(TriAlphabetiqueParSignature);
}

void WatcherWindow::ReOrganiseLesFenetres() {
    Rangement();
}

// Stacks the tiles from the scroll position down, 10 apart. With scrollTop at 0 the first stands
// at 10; if its bottom is then at 55, the second starts at 65. A negative scrollTop puts the first
// tiles above the window's top edge.
void WatcherWindow::Rangement() {
    float scrollTop = watcherView ? watcherView->scrollTop : 0;
    MinimizedView* previous = nullptr;
    for (int32 i = 0; i < previewList.CountItems(); i++) {
        MinimizedView* tile = static_cast<MinimizedView*>(previewList.ItemAt(i));
        if (!previous)
            tile->MoveTo(10, scrollTop + 10);
        else
            tile->MoveTo(10, previous->Frame().bottom + 10);
        previous = tile;
    }
}

// Gives the tiles their size and tucks all but the first to the left, where about 20 of their 60
// pixels show. Each is resized before the next one reads its bottom edge, so the spacing fits the
// new heights.
void WatcherWindow::HidePreview() {
    MinimizedView* previous = nullptr;
    for (int32 i = 0; i < previewList.CountItems(); i++) {
        MinimizedView* tile = static_cast<MinimizedView*>(previewList.ItemAt(i));
        if (previous)
            tile->MoveTo(-40, previous->Frame().bottom + 10);
        // The height follows the window's proportions but never falls below 22: a ratio of 0.75
        // gives 45, while 0.2 would give 12 and becomes 22.
        tile->ResizeTo(60, std::max(60 * tile->aspectRatio, 22.0f));
        previous = tile;
    }
}

void WatcherWindow::StartWatching() {
    be_roster->StartWatching(BMessenger(this), 15);
}

void WatcherWindow::StopWatching() {
    be_roster->StopWatching(BMessenger(this));
}

// ---- Screenshots ----

void WatcherWindow::FullScreenShot(BRect frame, int32 windowID) {
    BBitmap* capture = nullptr;
    BScreen screen(B_MAIN_SCREEN_ID);
    if (windowID >= 0)
        screen.GetWindowBitmap(windowID, &capture, &frame);
    else
        screen.GetBitmap(&capture, false, &frame);
    // Clamping can turn the frame of a window beyond the screen's edge inside out, with left 1100
    // and right 1023 for example; the blank picture's size is then held at 0 instead of -77.
    if (!capture) {
        // A display that cannot read its screen still gets a tile: a blank picture of the
        // window's size stands in for the capture.
        BRect bounds(0, 0, std::max(0.0f, frame.Width()), std::max(0.0f, frame.Height()));
        capture = new BBitmap(bounds, B_RGB32);
    }
    // Deletes the previous capture unless UpdateScreenshot has handed it to a tile, in which case
    // the pointer is null and nothing happens.
    delete lastCapture;
    lastCapture = capture;
}

BBitmap* WatcherWindow::TakeScreenshotFor(int32 team, int32 windowID, const char* title,
                                          BRect frame, bool create) {
    // A looper's lock can be taken again by the thread that holds it, so this also works when
    // called from the capture thread. It keeps the window from drawing a new tile before its
    // fields are filled in.
    Lock();
    FullScreenShot(frame, windowID);

    app_info appInfo;
    be_roster->GetRunningAppInfo(team, &appInfo);
    BEntry appEntry(appInfo.ref.path.String(), false);
    BBitmap* largeIcon = new BBitmap(BRect(0, 0, 31, 31), B_CMAP8);
    BBitmap* miniIcon = new BBitmap(BRect(0, 0, 15, 15), B_CMAP8);
    BNode node;
    BNodeInfo nodeInfo;
    // The icons come from the program's own file. If that cannot be opened the capture still goes
    // on, with the icon bitmaps as they were created.
    if (appInfo.ref.IsValid() && node.SetTo(&appEntry) == B_OK && nodeInfo.SetTo(&node) == B_OK) {
        nodeInfo.GetIcon(largeIcon, B_LARGE_ICON);
        nodeInfo.GetIcon(miniIcon, B_MINI_ICON);
    }

    // Height over width, from which HidePreview works out the tile's height.
    float ratio = (frame.bottom - frame.top) / (frame.right - frame.left);
    if (create) {
        // The 20 by 20 frame is only a start: ReadyForScreenshot sorts and sizes the column after
        // this returns.
        MinimizedView* tile =
            new MinimizedView(BRect(0, 0, 20, 20), lastCapture, largeIcon, miniIcon);
        AddChild(tile);
        tile->aspectRatio = ratio;
        tile->signature = appInfo.signature;
        tile->windowID = windowID;
        tile->title = title;
        tile->team = team;
        previewList.AddItem(tile);
    } else {
        if (MinimizedView* tile = FindPreviewWindowByID(windowID))
            tile->aspectRatio = ratio;
        // Only a new tile is given the icons, so a refresh frees the ones it loaded.
        delete largeIcon;
        delete miniIcon;
    }
    Unlock();
    return lastCapture;
}

// Renews the title, proportions and picture of an existing tile, and captures nothing for a window
// without one.
void WatcherWindow::UpdateScreenshot(window_info* info, int32 windowID) {
    BRect frame = ClampedFrame(info);
    MinimizedView* tile = FindPreviewWindowByID(windowID);
    if (!tile)
        return;
    tile->title = info->Title();
    BBitmap* capture = TakeScreenshotFor(info->team, windowID, info->Title(), frame, false);
    // The capture is the tile's from now on.
    if (capture == lastCapture)
        lastCapture = nullptr;
    tile->SetPicture(capture);
    if (tile->LockLooper()) {
        // Drawn directly, because the window handles no update message until the action now
        // running has returned.
        tile->Draw(tile->Bounds());
        tile->UnlockLooper();
    }
}

int32 WatcherWindow::Thread_Screenshot(void* data) {
    // Owned here from the start: a watcher that quits kills this thread while it waits for
    // the lock, and the unwinding must still free it.
    std::unique_ptr<tracking_data> start(static_cast<tracking_data*>(data));
    WatcherWindow* window = start->window;
    if (BLooper::_LockLooper(window, B_INFINITE_TIMEOUT) == B_OK) {
        // A message without a team leaves -1 here, and the thread then only lays the column out
        // again. The lock is held through the waits of AddNewWindow, so the window's own messages
        // stay queued until the new tiles are in place.
        if (start->team >= 0)
            window->AddNewWindow(start->team);
        window->ReOrganiseLesFenetres();
        window->Unlock();
    }
    return 0;
}

// ---- Actions ----

void WatcherWindow::MessageReceived(BMessage* message) {
    // The id is a window's token even for the commands on a whole team, which find the team
    // through that window's record. Swapping, minimizing and updating also need the name field and
    // do nothing without it.
    int32 id = message->GetInt32("id", -1);
    bool hasName = message->HasString("nom");
    switch (message->what) {
    case B_MOUSE_DOWN:
        Activate(false);
        if (hasName && !busy) {
            // Keeps ActivateOnHover from taking the focus straight back while the pointer is still
            // over the column; DispatchMessage clears it once the pointer leaves.
            focusGiven = true;
            SwapFront(id);
        }
        break;
    case kSwapWindow:
        if (hasName && !busy)
            SwapFront(id);
        break;
    case kMinimizeWindow:
        if (hasName && !busy)
            Minimize(id);
        break;
    case kUpdateWindow:
        if (hasName)
            DelIfNeeded(id);
        break;
    case kCleanDesktop:
        HideAll();
        break;
    case kHideAllExcept:
        HideAllExcept(id);
        break;
    case kMinimizeTeam:
    case kBringTeamToFront: {
        window_info* info = get_window_info(id);
        if (!info)
            break;
        if (message->what == kMinimizeTeam) {
            do_minimize_team(BRect(0, 0, 0, 0), info->team, false);
        } else {
            do_bring_to_front_team(BRect(0, 0, 0, 0), info->team, false);
            be_roster->ActivateApp(info->team);
        }
        free(info);
        break;
    }
    case kCloseTeam:
        CloseTeam(id);
        break;
    case kCloseWindow:
        CloseWindowSequence(id);
        break;
    case B_MOUSE_WHEEL_CHANGED:
        // The sign is turned round so that a wheel step down moves the tiles up: a delta of 1
        // shifts them by -20 pixels.
        MovePreviewWindows(-message->GetFloat("be:wheel_delta_y", 0));
        break;
    case B_MOUSE_MOVED:
        ActivateOnHover();
        break;
    // Of the roster's news only a new window changes the column.
    case B_SOME_APP_LAUNCHED:
    case B_SOME_APP_QUIT:
    case B_LINK_TARGET:
        break;
    case kTeamWindowAdded:
        if (!busy) {
            // The thread owns this from the moment it runs; if it cannot be spawned, it is deleted
            // here.
            tracking_data* start = new tracking_data{this, message->GetInt32("be:team", -1)};
            screenshotThread =
                spawn_thread(Thread_Screenshot, "Thread_Screenshot", B_NORMAL_PRIORITY, start);
            if (screenshotThread >= 0)
                resume_thread(screenshotThread);
            else
                delete start;
        }
        break;
    default:
        BWindow::MessageReceived(message);
    }
}

// Toggles the window: a minimized one comes to the front and stays there, a shown one is brought
// forward for a fresh picture and then minimized.
void WatcherWindow::SwapFront(int32 windowID) {
    window_info* info = get_window_info(windowID);
    if (!info) {
        CloseIDWindow(windowID);
        return;
    }
    bool minimized = info->is_mini;
    FrontForPicture(windowID, info);
    if (!minimized)
        do_window_action(windowID, B_MINIMIZE_WINDOW, BRect(0, 0, 0, 0), false);
    free(info);
}

// The order matters: the window comes forward, gets time to draw, and only then is captured. The
// title and frame used are those of the record read before the move.
void WatcherWindow::FrontForPicture(int32 windowID, window_info* info) {
    do_window_action(windowID, B_BRING_TO_FRONT, BRect(0, 0, 0, 0), false);
    snooze(kFrontWait);
    UpdateScreenshot(info, windowID);
}

void WatcherWindow::BringToFront(int32 windowID) {
    WhileBusy(windowID, [&](window_info* info) { FrontForPicture(windowID, info); });
}

void WatcherWindow::ActivateOnHover() {
    if (!focusGiven)
        Activate(true);
}

void WatcherWindow::DispatchMessage(BMessage* message, BHandler* handler) {
    // The pointer left the column: out of its bounds, or onto a window above it.
    BPoint where;
    // A message without a transit counts as inside, so only its position can then tell that the
    // pointer has left.
    int32 transit = message->GetInt32("be:transit", B_INSIDE_VIEW);
    if (message->what == B_MOUSE_MOVED && focusGiven &&
        ((message->FindPoint("where", &where) == B_OK && !Bounds().Contains(where)) ||
         transit == int32(B_EXITED_VIEW) || transit == int32(B_OUTSIDE_VIEW)))
        focusGiven = false;
    BWindow::DispatchMessage(message, handler);
}

void WatcherWindow::Minimize(int32 windowID) {
    WhileBusy(windowID, [&](window_info* info) {
        if (info->is_mini)
            return;
        // The picture is taken while the window is still on the screen, since minimizing removes
        // what there is to capture.
        FrontForPicture(windowID, info);
        do_window_action(windowID, B_MINIMIZE_WINDOW, BRect(0, 0, 0, 0), false);
    });
}

// The quit request goes to whichever window is active, so the target is first brought to the
// front. A shown window is minimized before that, which also renews its picture. The tile is not
// removed here when the window closes; it goes when a later update or action finds no record.
void WatcherWindow::CloseWindowSequence(int32 windowID) {
    Activate(false);
    Lock();
    window_info* info = get_window_info(windowID);
    if (!info) {
        CloseIDWindow(windowID);
    } else {
        if (!info->is_mini)
            Minimize(windowID);
        free(info);
        snooze(kCloseWait);
        BringToFront(windowID);
        // The window may have gone while it was brought forward; the active window is then
        // another one, which must not be closed in its place.
        window_info* still = get_window_info(windowID);
        // The column may itself be the active window, and it must not get the request meant for
        // another.
        if (still && BMessenger(this) != be_roster->ActiveWindow(true))
            be_roster->ActiveWindow(false).SendMessage(B_QUIT_REQUESTED);
        free(still);
    }
    Unlock();
}

void WatcherWindow::HideAll() {
    static const char* const kKept[] = {"Desktop",      "Deskbar", "Twitcher", "WatcherWindow",
                                        "Team Monitor", "BeMenu",  nullptr};
    BString desktop = DesktopPath();
    ForEachWindow([&](int32 token, window_info* info) {
        if (!TitleIn(info->Title(), kKept, desktop))
            do_window_action(token, B_MINIMIZE_WINDOW, BRect(0, 0, 0, 0), false);
    });
}

// The chosen window is touched only if it is minimized; when already open it stays as it is while
// the others are minimized around it.
void WatcherWindow::HideAllExcept(int32 windowID) {
    static const char* const kKept[] = {"Desktop", "Deskbar", "Twitcher", "BeMenu", nullptr};
    BString desktop = DesktopPath();
    ForEachWindow([&](int32 token, window_info* info) {
        if (token == windowID) {
            if (info->is_mini)
                do_window_action(token, B_BRING_TO_FRONT, BRect(0, 0, 0, 0), false);
        } else if (!TitleIn(info->Title(), kKept, desktop)) {
            do_window_action(token, B_MINIMIZE_WINDOW, BRect(0, 0, 0, 0), false);
        }
    });
}

void WatcherWindow::CloseTeam(int32 windowID) {
    window_info* info = get_window_info(windowID);
    if (!info)
        return;
    app_info appInfo;
    be_roster->GetRunningAppInfo(info->team, &appInfo);
    // The title is read from the record, which is why the record is freed only at the end.
    const char* title = info->Title();
    if (strcmp(title, "Desktop") != 0 && strcmp(title, "Deskbar") != 0) {
        BMessenger application(nullptr, info->team);
        // Tracker is sent its own request to close its windows, because a quit request would be
        // addressed to the program as a whole.
        BMessage request(strcmp(appInfo.signature, kTrackerSignature) == 0 ? kTrackerCloseAll
                                                                           : B_QUIT_REQUESTED);
        application.SendMessage(&request, static_cast<BHandler*>(nullptr), B_INFINITE_TIMEOUT);
    }
    free(info);
}

void WatcherWindow::MovePreviewWindows(float delta) {
    // Without tiles there is no first item to read the new scroll position from.
    if (previewList.IsEmpty())
        return;
    for (int32 i = 0; i < previewList.CountItems(); i++)
        static_cast<MinimizedView*>(previewList.ItemAt(i))->MoveBy(0, delta * 20);
    // Stored as the first tile's top less the margin of 10, the reverse of what Rangement adds. A
    // first tile moved from 10 to -10 gives -20, and the next layout puts it at -10 again.
    watcherView->scrollTop = static_cast<MinimizedView*>(previewList.FirstItem())->Frame().top - 10;
}

// ---- The strip ----

WatcherView::WatcherView(BRect frame)
    : BView(frame, "wview", B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_PULSE_NEEDED | B_FRAME_EVENTS) {
    SetViewColor(make_color(0, 0, 0, 125));
    SetLowColor(make_color(255, 255, 255, 125));
    SetHighColor(make_color(100, 100, 100, 125));
}

WatcherView::~WatcherView() = default;

void WatcherView::AttachedToWindow() {
    SetMouseEventMask(B_POINTER_EVENTS, B_NO_POINTER_HISTORY);
}

void WatcherView::Draw(BRect) {
    BRect b = Bounds();
    StrokeRoundRect(BRect(b.left, b.top + 2, b.right, b.bottom - 2), 3, 3, B_SOLID_LOW);
    FillRoundRect(BRect(b.left + 1, b.top + 3, b.right - 1, b.bottom - 3), 3, 3, B_SOLID_HIGH);
}

void WatcherView::MouseDown(BPoint) {
    // Only notes that the button is down; the scrolling itself happens in Pulse for as long as
    // this stays set.
    mouseHeld = true;
}

void WatcherView::MouseUp(BPoint) {
    mouseHeld = false;
}

void WatcherView::FrameResized(float, float) {
    Draw(Bounds());
}

// Scrolls the column while the button is held on the strip, faster the further the pointer is from
// the middle. Tile and strip frames are both in the window's coordinates, the pointer in the
// strip's own.
void WatcherView::Pulse() {
    WatcherWindow* window = static_cast<WatcherWindow*>(Window());
    BList& tiles = window->previewList;
    if (tiles.IsEmpty())
        return;
    BRect strip = Frame();
    MinimizedView* first = static_cast<MinimizedView*>(tiles.FirstItem());
    // The strip's top is 2, so a first tile at 12 or lower has been pulled past its resting place
    // at 10. The column snaps back and the hold ends, so that scrolling on takes a new press.
    if (first->Frame().top >= strip.top + 10) {
        first->MoveTo(10, 10);
        scrollTop = 0;
        mouseHeld = false;
        window->ReOrganiseLesFenetres();
        return;
    }
    if (!mouseHeld)
        return;
    BPoint where;
    uint32 buttons;
    GetMouse(&where, &buttons, false);
    if (!Bounds().Contains(where))
        return;
    float h = Bounds().Height();
    float y = where.y;
    // Runs from -100 at the top of the strip to 100 at its bottom. At a height of 296 and y 222 it
    // is 50, so each tile moves by -15 in a pulse; at y 0 the step is 30 downwards.
    float speed = 100 * (y - h / 2) / (h / 2);
    MinimizedView* last = static_cast<MinimizedView*>(tiles.LastItem());
    for (int32 i = 0; i < tiles.CountItems(); i++) {
        MinimizedView* tile = static_cast<MinimizedView*>(tiles.ItemAt(i));
        float step = float(-0.3 * double(speed));
        // The upper half of the strip brings the earlier tiles down into view; the lower half
        // moves the column up until the last tile's bottom is 10 above the strip's end.
        if (y < h / 2 && first->Frame().top < strip.top + 9)
            tile->MoveBy(0, step);
        if (y > h / 2 && last->Frame().bottom > strip.bottom - 10)
            tile->MoveBy(0, step);
    }
    // Saved so that the next layout starts from where the scrolling left the column.
    scrollTop = first->Frame().top - 10;
    printf("%f\n", double(scrollTop));
}
