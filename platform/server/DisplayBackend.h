// The one contract between the kits and a display. A backend is chosen once at start-up
// (the simulator for tests and the scenario runner, X11 on a desktop) and installed with
// Install; every window talks to the screen only through it. Input flows the other way:
// the backend posts the platform's messages (mouse, keys, drops, frame changes, workspace
// and screen changes) to a window's looper by its token, and calls nothing else in a window.
#pragma once

#include <memory>
#include <vector>

#include "../interface/InterfaceDefs.h"
#include "../support/Rect.h"
#include "../support/String.h"

#include "../app/Message.h"
#include "../app/Messenger.h"

class BBitmap;

enum : uint32 {
    B_DISPLAY_SHAPES = 0x1,
    B_DISPLAY_TRANSLUCENCY = 0x2,
    B_DISPLAY_WORKSPACES = 0x4,
};

// A window's shape: one byte per pixel of its bounds, non-zero where the window is.
struct ShapeMask {
    int32 width = 0;
    int32 height = 0;
    std::vector<uint8> bits;

    bool Contains(int32 x, int32 y) const {
        return x >= 0 && y >= 0 && x < width && y < height && bits[size_t(y * width + x)];
    }
    bool operator==(const ShapeMask& o) const {
        return width == o.width && height == o.height && bits == o.bits;
    }
};

struct WindowSpec {
    BString title;
    BRect frame;
    window_look look = B_TITLED_WINDOW_LOOK;
    window_feel feel = B_NORMAL_WINDOW_FEEL;
    uint32 flags = 0;
    uint32 workspaces = B_CURRENT_WORKSPACE;
    // The looper that receives the window's input.
    int32 looperToken = -1;
};

// Pixels handed to the display: premultiplied 0xAARRGGBB words.
struct PixelBuffer {
    const uint32* pixels = nullptr;
    int32 width = 0;
    int32 height = 0;
    // In pixels, not bytes.
    int32 stride = 0;
};

// A drag in progress: the message offered, the image that follows the pointer (held at
// offset), and where the drop's reply goes.
struct DragInfo {
    BMessage message;
    std::shared_ptr<BBitmap> image;
    BRect outline;
    BPoint offset;
    BMessenger replyTo;
    int32 sourceWindow = -1;
};

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;

    static DisplayBackend* Current();
    // Installs the process's display; the caller keeps ownership.
    static void Install(DisplayBackend* backend);

    virtual uint32 Capabilities() const = 0;
    virtual BRect ScreenFrame() const = 0;
    virtual int32 CurrentWorkspace() const = 0;

    // Windows are named by the id CreateWindow returns.
    virtual int32 CreateWindow(const WindowSpec& request) = 0;
    virtual void DestroyWindow(int32 window) = 0;
    virtual void ShowWindow(int32 window) = 0;
    virtual void HideWindow(int32 window) = 0;
    virtual void MoveWindow(int32 window, BPoint leftTop) = 0;
    virtual void ResizeWindow(int32 window, float width, float height) = 0;
    virtual void SetLook(int32 window, window_look look) = 0;
    virtual void SetFeel(int32 window, window_feel feel) = 0;
    virtual void SetFlags(int32 window, uint32 flags) = 0;
    virtual void SetTitle(int32 window, const char* title) = 0;
    virtual void SetWorkspaces(int32 window, uint32 workspaces) = 0;
    virtual void Activate(int32 window) = 0;
    // Null: the window is its whole rectangle again.
    virtual void SetShape(int32 window, const ShapeMask* shape) = 0;
    // The window's whole image, of which the dirty rectangle (window coordinates) changed.
    virtual void Present(int32 window, const PixelBuffer& image, BRect dirty) = 0;

    // The pointer in screen coordinates and the buttons held, without waiting on anything.
    virtual void GetPointer(BPoint* where, uint32* buttons) const = 0;

    // A pop-up (a menu) takes every press while it is open: a press outside it reaches it
    // too, so it can close.
    virtual void SetPopup(int32 window, bool popup) {
        (void)window;
        (void)popup;
    }

    // Starts a drag from a press that is still held; the display delivers the message where
    // the buttons are released. A display that cannot drag drops it.
    virtual void BeginDrag(DragInfo drag) { (void)drag; }
};
