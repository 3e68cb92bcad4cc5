// The simulated display: a screen of real pixels, windows stacked by feel, shapes that decide
// what is seen and hit, and a pointer whose moves and presses reach the windows as the same
// messages a real display sends. Tests and the scenario runner drive it like a person would.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "../DisplayBackend.h"

class SimDisplay : public DisplayBackend {
public:
    explicit SimDisplay(BRect screenFrame = BRect(0, 0, 1023, 767));
    ~SimDisplay() override;

    // DisplayBackend.
    uint32 Capabilities() const override;
    BRect ScreenFrame() const override;
    int32 CurrentWorkspace() const override;
    int32 CreateWindow(const WindowSpec& request) override;
    void DestroyWindow(int32 window) override;
    void ShowWindow(int32 window) override;
    void HideWindow(int32 window) override;
    void MoveWindow(int32 window, BPoint leftTop) override;
    void ResizeWindow(int32 window, float width, float height) override;
    void SetLook(int32 window, window_look look) override;
    void SetFeel(int32 window, window_feel feel) override;
    void SetFlags(int32 window, uint32 flags) override;
    void SetTitle(int32 window, const char* title) override;
    void SetWorkspaces(int32 window, uint32 workspaces) override;
    void Activate(int32 window) override;
    void SetShape(int32 window, const ShapeMask* shape) override;
    void Present(int32 window, const PixelBuffer& image, BRect dirty) override;
    void GetPointer(BPoint* where, uint32* buttons) const override;
    void BeginDrag(DragInfo drag) override;
    void SetPopup(int32 window, bool popup) override;
    // Delivers a message as dropped at a screen point, as another program's drag would.
    void DropMessage(const BMessage& message, BPoint where);

    // Driving, as a person would.
    void MovePointer(BPoint where);
    void SetButtons(uint32 buttons);
    void SetScreenFrame(BRect frame);
    void SwitchWorkspace(int32 workspace);
    // Presses the primary button at the point and releases it once the window under the
    // pointer has taken the press (at most two seconds later); false when no window was there.
    bool Click(BPoint where);
    // Posts a key-down message ("bytes", "key", "modifiers") to the focused window: the one
    // that was last shown, activated or pressed and is still visible, leaving out windows
    // that avoid the focus. False when no window has the focus.
    bool PressKey(const char* bytes, int32 key, uint32 modifiers = 0);
    int32 FocusWindow() const;

    // The Tracker's Trash on the simulated desktop: a drag released over it is answered with
    // B_TRASH_TARGET. By default a square at the screen's top-right corner.
    void SetTrashArea(BRect area);
    BRect TrashArea() const;
    bool IsDragging() const;
    // The window that took the held press, and whether its looper is busy with a message
    // (the press is being handled) and has nothing else queued.
    int32 CaptureWindow() const;
    bool IsHandlingPress() const;
    // The window that took the held press has taken every message up to it off its queue:
    // it is handling the press or is done with it.
    bool PressTaken() const;

    // Looking.
    struct WindowInfo {
        int32 id;
        BString title;
        BRect frame;
        bool shown;
        bool visible;
        window_look look;
        window_feel feel;
        uint32 flags;
        bool shaped;
        // Pixels of the shape (or of the whole window when it has none).
        int64 shapeArea;
        int32 looperToken;
        uint32 moves;
        uint32 resizes;
    };
    // Every window, from the bottom of the stack to the top.
    std::vector<WindowInfo> Windows() const;
    bool FindWindow(int32 id, WindowInfo* info) const;
    // The topmost visible window whose shape holds the screen point, or -1.
    int32 WindowAt(BPoint where) const;
    // The screen as it is seen: 0xAARRGGBB, width × height, row after row.
    std::vector<uint32> Render(int32* width, int32* height) const;
    status_t WriteScreenshot(const char* hostPath) const;
    // Changes a test can wait on: it grows with every change to any window.
    uint64 Generation() const;

private:
    struct Window {
        WindowSpec request;
        BRect frame;
        bool shown = false;
        uint32 workspaces = 1;
        bool hasShape = false;
        ShapeMask shape;
        int32 width = 0;
        int32 height = 0;
        std::vector<uint32> pixels;
        uint64 raised = 0;
        uint32 moves = 0;
        uint32 resizes = 0;
    };

    static int32 Tier(window_feel feel);
    bool IsVisible(const Window& w) const;
    std::vector<const Window*> Stack() const;
    int32 WindowAtLocked(BPoint where) const;
    void Post(int32 looperToken, BMessage& message) const;
    void PostToAll(BMessage& message) const;
    void PostMouse(uint32 what, int32 window, BPoint where, uint32 buttons) const;
    void Drop(DragInfo drag, BPoint where);
    void TakeFocus(int32 window);
    int32 FocusWindowLocked() const;

    mutable std::mutex fLock;
    BRect fScreen;
    int32 fWorkspace = 0;
    std::map<int32, Window> fWindows;
    int32 fNextId = 1;
    uint64 fRaiseCounter = 0;
    uint64 fGeneration = 0;
    BPoint fPointer;
    uint32 fButtons = 0;
    // Where the pointer is: a window takes the moves until the pointer leaves it, and a
    // window that took a press keeps the pointer until all buttons are up.
    int32 fPointerWindow = -1;
    int32 fCaptureWindow = -1;
    int32 fPopup = -1;
    // Windows that had the focus, the latest last; keys go to the latest still visible.
    std::vector<int32> fFocusHistory;
    bool fDragging = false;
    DragInfo fDrag;
    BRect fTrash;
};
