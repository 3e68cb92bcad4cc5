// The window watcher: a narrow translucent column at the right edge of the screen with one
// preview tile for every listed window of the other running applications, grouped by
// application. Clicks and menu commands on the tiles restore, minimize, raise and close
// those windows; the roster's notifications bring tiles for new windows.
#pragma once

#include "List.h"
#include "Rect.h"
#include "View.h"
#include "Window.h"
#include "WindowServer.h"

class BBitmap;
class MinimizedView;
class WatcherView;
struct app_info;

class WatcherWindow : public BWindow {
public:
    WatcherWindow();
    ~WatcherWindow() override;

    void MessageReceived(BMessage* message) override;
    void DispatchMessage(BMessage* message, BHandler* handler) override;
    bool QuitRequested() override;
    void FrameMoved(BPoint to) override;
    void ScreenChanged(BRect frame, color_space mode) override;

    // The window list.
    void AddAllWindows();
    void AddNewWindow(int32 team);
    void ReadyForScreenshot(window_info* info, app_info appInfo);
    void DelIfNeeded(int32 windowID);
    void CloseIDWindow(int32 windowID);
    MinimizedView* FindPreviewWindowByID(int32 windowID);
    void Classement();
    void ReOrganiseLesFenetres();
    void Rangement();
    void HidePreview();
    void StartWatching();
    void StopWatching();

    // Screenshots.
    // The screen over frame; with a window's token, that window's own picture over frame
    // where the display keeps one (a compositor), read once it has drawn.
    void FullScreenShot(BRect frame, int32 windowID = -1);
    BBitmap* TakeScreenshotFor(int32 team, int32 windowID, const char* title, BRect frame,
                               bool create);
    void UpdateScreenshot(window_info* info, int32 windowID);
    static int32 Thread_Screenshot(void* data);

    // Actions.
    void SwapFront(int32 windowID);
    void BringToFront(int32 windowID);
    void Minimize(int32 windowID);
    void HideAll();
    void HideAllExcept(int32 windowID);
    void CloseTeam(int32 windowID);
    void MovePreviewWindows(float delta);
    // The pointer over the column activates it, except after a click on a tile: the window
    // brought to front keeps the keyboard until the pointer has left the column.
    void ActivateOnHover();

    BList previewList;
    bool focusGiven = false;
    thread_id screenshotThread = -1;
    WatcherView* watcherView = nullptr;
    BBitmap* lastCapture = nullptr;
    BList teamList;
    bool busy = false;

private:
    void CloseWindowSequence(int32 windowID);
    // Puts the window in front long enough for a fresh picture of it.
    void FrontForPicture(int32 windowID, window_info* info);
    // Runs the action on the window's record unless a sequence is running already.
    template <typename Action> void WhileBusy(int32 windowID, Action action);
    // Runs the action on every window of every running team, with its record.
    template <typename Action> void ForEachWindow(Action action);
    void TakeTeams();
    // The bounding frame of a record, clamped to the main screen.
    static BRect ClampedFrame(const window_info* info);
};

// What a screenshot worker is started with.
struct tracking_data {
    WatcherWindow* window;
    int32 team;
};

// The thin strip along the watcher's right edge: holding the button on it scrolls the
// column, faster the farther from its middle; each pulse pulls a column scrolled past its
// top back home.
class WatcherView : public BView {
public:
    explicit WatcherView(BRect frame);
    ~WatcherView() override;

    void AttachedToWindow() override;
    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void Pulse() override;
    void FrameResized(float width, float height) override;

    float scrollTop = 0;
    bool mouseHeld = false;
};

// The tiles' order: case-insensitive, by the window's shown name, then by signature.
int TriAlphabetiqueParNomDeFenetre(const void* a, const void* b);
int TriAlphabetiqueParSignature(const void* a, const void* b);
