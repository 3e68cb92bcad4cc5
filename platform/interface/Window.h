// A window: a looper with a tree of views, a frame on the screen, a look, a feel and flags.
// Calls from other threads (MoveTo, ResizeTo, SetFeel...) take the window's lock for the
// call. Each window owns a backing image that its views draw into; what changed is handed
// to the display after every message and at the last unlock.
#pragma once

#include <cairo.h>

#include <atomic>
#include <memory>
#include <vector>

#include "../app/Looper.h"
#include "InterfaceDefs.h"
#include "View.h"

class BPicture;
class DrawingTarget;
// The display's record of a window's shape; only the kit's sources need to know it.
struct ShapeMask;

class BWindow : public BLooper {
public:
    BWindow(BRect frame, const char* title, window_type type, uint32 flags,
            uint32 workspaces = B_CURRENT_WORKSPACE);
    BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
            uint32 workspaces = B_CURRENT_WORKSPACE);
    ~BWindow() override;

    // Hooks.
    void DispatchMessage(BMessage* message, BHandler* handler) override;
    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override { return true; }
    virtual void FrameMoved(BPoint newPosition);
    virtual void FrameResized(float newWidth, float newHeight);
    virtual void WorkspaceActivated(int32 workspace, bool active);
    virtual void WorkspacesChanged(uint32 oldWorkspaces, uint32 newWorkspaces);
    virtual void ScreenChanged(BRect screenFrame, color_space mode);
    virtual void WindowActivated(bool active);
    virtual void Minimize(bool minimize);

    void Quit() override;
    virtual void Show();
    virtual void Hide();
    bool IsHidden() const { return fShowLevel > 0; }
    bool IsMinimized() const { return fMinimized; }
    void Activate(bool active = true);
    bool IsActive() const { return fActive; }

    void AddChild(BView* child, BView* before = nullptr);
    bool RemoveChild(BView* child);
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;
    BView* FindView(const char* name) const;
    BView* FindView(BPoint point) const;
    BView* CurrentFocus() const { return fFocus; }
    void _SetFocus(BView* view) { fFocus = view; }
    // A view leaving the window takes with it the focus and the pointer's last view, so that
    // no later event reaches a view that may be gone.
    void _ForgetView(BView* view) {
        if (fFocus == view)
            fFocus = nullptr;
        if (fViewUnderPointer == view)
            fViewUnderPointer = nullptr;
    }

    // Geometry, in screen coordinates; Bounds starts at (0, 0).
    BRect Frame() const;
    BRect Bounds() const;
    void MoveTo(BPoint where);
    void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
    void MoveBy(float dx, float dy);
    void ResizeTo(float width, float height);
    void ResizeBy(float dw, float dh);
    BPoint ConvertToScreen(BPoint p) const;
    BPoint ConvertFromScreen(BPoint p) const;
    BRect ConvertToScreen(BRect r) const;
    BRect ConvertFromScreen(BRect r) const;

    const char* Title() const { return fTitle.String(); }
    void SetTitle(const char* title);
    window_look Look() const { return fLook; }
    window_feel Feel() const { return fFeel; }
    window_type Type() const { return fType; }
    uint32 Flags() const { return fFlags; }
    uint32 Workspaces() const { return fWorkspaces; }
    status_t SetLook(window_look look);
    status_t SetFeel(window_feel feel);
    status_t SetFlags(uint32 flags);
    status_t SetType(window_type type);
    void SetWorkspaces(uint32 workspaces);

    // The colour behind every view; its alpha makes the window translucent where the
    // display can show it.
    void SetWindowColor(rgb_color color);
    rgb_color WindowColor() const;

    void SetPulseRate(bigtime_t rate);
    bigtime_t PulseRate() const { return fPulseRate; }
    // What the window's pulse reads besides the window itself, of the kinds of change from
    // outside the program (ChangeClock.h), for a pulse that reads nothing else of the program:
    // changes of only other kinds and of the program's other windows then bring no pulse.
    // Until it is called the pulse reads everything.
    void SetPulseReads(uint32 kinds);

    // Limits what the window shows and where it takes the pointer to what the picture
    // paints, played back at the offset over the window's current bounds.
    void ClipWindowToPicture(BPicture* picture, BPoint offset, uint32 flags);
    // Hands what was drawn to the display now.
    void UpdateIfNeeded();
    void Flush();
    void Sync();
    void DisableUpdates() { fUpdatesDisabled++; }
    void EnableUpdates();

    // Kit internals.
    int32 _ServerWindow() const { return fServerWindow; }
    cairo_surface_t* _Backing() const { return fBacking; }
    DrawingTarget* _DrawingTarget() const { return fTarget.get(); }
    void _Touched(BRect windowRect);
    // For GetMouse with the queue checked, on the window's own thread while it handles a
    // press: the pointer as the press left it the first time, then as a release already
    // waiting in the queue leaves it. False when the live pointer answers.
    bool _PointerFromQueue(BPoint* screenWhere, uint32* buttons);
    void _InvalidateRect(BRect windowRect);
    // The area waiting to be redrawn, and how many times it and the backing image have
    // changed: a view attached and removed again before anything else happened to the window
    // hands back what was waiting when it came (BView::RemoveChild).
    struct UpdateMarks {
        BRect invalid;
        uint64 invalidations = 0;
        uint64 paints = 0;
    };
    UpdateMarks _Marks() const { return {fInvalid, fInvalidations, fPaints}; }
    void _RestoreInvalid(BRect invalid) { fInvalid = invalid; }
    BView* _TopView() const { return fTopView; }
    // How often the window was asked to move or resize, whether or not its frame changed;
    // tests use them to see that a still pointer moves nothing.
    uint32 _MoveCalls() const { return fMoveCount; }
    uint32 _ResizeCalls() const { return fResizeCount; }
    // The window's own changes, for the change clock.
    ChangeClock::Owner* _Changes() { return &fChanges; }

protected:
    bigtime_t _NextWakeTime() override;
    bool _WakesOnChange(uint32* seen, const ChangeClock::Reads** reads) override;
    ChangeClock::Owner* _ChangeOwner() override { return &fChanges; }
    void _WakeTimeReached() override;
    void _AfterDispatch() override;
    void _BeforeLastUnlock() override;
    BHandler* _DropTarget(BMessage* message) override;

private:
    void Init(BRect frame, const char* title, window_look look, window_feel feel, window_type type,
              uint32 flags, uint32 workspaces);
    void AllocateBacking();
    // Asks the display for the window's scale; a new one means a new backing image, all
    // of it redrawn.
    void UpdateScale();
    // Redraws the invalid areas first unless told not to, then presents what changed.
    void PresentDirty(bool update = true);
    void RouteMouse(BMessage* message);
    // Views that asked for every pointer event get the ones not under them.
    void DeliverToPointerViews(BMessage* message, BView* under, BPoint where);
    void RouteKey(BMessage* message);
    void DoPulse();
    // Whether the pulse is due: its time has come and something changed since it last ran.
    bool PulseDue() const;
    const ChangeClock::Reads* PulseReads() const;
    static window_look LookFor(window_type type);
    static window_feel FeelFor(window_type type);

    BString fTitle;
    BPoint fOrigin;
    float fWidth = 0;
    float fHeight = 0;
    window_look fLook;
    window_feel fFeel;
    window_type fType = B_UNTYPED_WINDOW;
    uint32 fFlags;
    uint32 fWorkspaces;
    int32 fServerWindow = -1;
    BView* fTopView = nullptr;
    BView* fFocus = nullptr;
    BView* fViewUnderPointer = nullptr;
    int32 fShowLevel = 1;
    bool fRunning = false;
    bool fMinimized = false;
    bool fActive = false;
    std::atomic<bigtime_t> fPulseRate{0};
    std::atomic<bigtime_t> fNextPulse{B_INFINITE_TIMEOUT};
    // The change clock when the last pulse began (0: no pulse yet), of what the pulse reads:
    // everything, or what fPulseReads names.
    uint32 fPulseSeen = 0;
    ChangeClock::Owner fChanges;
    ChangeClock::Reads fPulseReads;
    std::atomic<bool> fPulseScoped{false};
    // The press being handled has been reported to GetMouse once.
    bool fPressReported = false;
    cairo_surface_t* fBacking = nullptr;
    // The backing image's pixels, kept across resizes within their width and height (in
    // pixels) so a window resized every frame neither allocates nor copies each time.
    std::vector<uint32> fBackingPixels;
    int32 fBackingColumns = 0;
    int32 fBackingRows = 0;
    // The display's pixels per logical pixel where the window is (DisplayBackend::
    // WindowScale): the backing image is that much bigger, drawn through a cairo device
    // scale, so everything lands at the screen's own resolution.
    float fScale = 1;
    float fBackingScale = 1;
    BRect fDirty;
    BRect fInvalid;
    uint64 fInvalidations = 0;
    uint64 fPaints = 0;
    int32 fUpdatesDisabled = 0;
    std::unique_ptr<ShapeMask> fShape;
    std::unique_ptr<DrawingTarget> fTarget;
    // Counted under the window's lock, read by tests from anywhere.
    std::atomic<uint32> fMoveCount{0};
    std::atomic<uint32> fResizeCount{0};
};
