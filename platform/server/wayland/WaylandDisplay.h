// The Wayland display: the kits' windows on a compositor that offers the wlroots layer shell
// (sway, Hyprland, KWin...). Borderless windows (the dock's icons, label, bar, strip, menus,
// the watcher's column) are composed by stacking order into one layer surface over the
// output; titled windows are xdg toplevels the compositor decorates. One thread of the backend
// reads the compositor's events and posts them to the windows as the platform's messages. See
// "Wayland display" in docs/architecture.md.
#pragma once

#include <memory>
#include <string>

#include "../DisplayBackend.h"

class WaylandDisplay : public DisplayBackend {
public:
    // Why Open failed, so that a caller can decide what to try next.
    enum OpenFailure {
        kNoFailure,
        // No compositor answered at the socket (or none is named).
        kNoCompositor,
        // The compositor answered but offers no layer shell (GNOME): a dock cannot place
        // itself there.
        kNoLayerShell,
        // It offers the layer shell but something else the display needs is missing.
        kMissingGlobals,
    };

    // Connects to the named compositor (null: $WAYLAND_DISPLAY) and starts the event thread.
    // Null, with a sentence saying why (and which kind of failure), when there is no usable
    // compositor.
    static std::unique_ptr<WaylandDisplay> Open(const char* name, std::string* error,
                                                OpenFailure* failure = nullptr);
    ~WaylandDisplay() override;
    // Whether the connection to the compositor was lost; the application was then asked to
    // quit.
    bool Lost() const;

    WaylandDisplay(const WaylandDisplay&) = delete;
    WaylandDisplay& operator=(const WaylandDisplay&) = delete;

    // DisplayBackend.
    uint32 Capabilities() const override;
    BRect ScreenFrame() const override;
    int32 CurrentWorkspace() const override;
    int32 CreateWindow(const WindowDescription& request) override;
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
    void SetPopup(int32 window, bool popup) override;
    void SetShape(int32 window, const ShapeMask* shape) override;
    void Present(int32 window, const PixelBuffer& image, BRect dirty) override;
    // The scale of the output the window is on: the layer's for our borderless windows (and
    // a titled one not shown yet), its own surface's for a toplevel.
    float WindowScale(int32 window) const override;
    void GetPointer(BPoint* where, uint32* buttons) const override;
    void BeginDrag(DragInfo drag) override;
    std::vector<int32> ClientWindowTokens(team_id team) const override;
    bool GetClientWindow(int32 token, ClientWindowRecord* record) const override;
    void ClientWindowAction(int32 token, int32 action, BRect zoomRect, bool zoom) override;
    void CloseClientWindow(int32 token) override;
    void ActivateClientTeam(team_id team) override;
    bool FocusedWindow(int32* looperToken, int32* clientToken) const override;
    bool CaptureClientWindow(int32 token, BRect area, std::vector<uint32>* pixels, int32* width,
                             int32* height) const override;

    // Takes a claim by that name for this process on this compositor (a lock file in
    // $XDG_RUNTIME_DIR named after the socket); false when another process holds it. Held
    // until the display is closed.
    bool Claim(const char* name);
    // The compositor's socket name ("wayland-1"...).
    std::string Name() const;
    // An activation token for a program started from the last press on our windows: the
    // compositor gives it to the program's first window so that it may take the focus.
    // Empty when the compositor offers no activation or does not answer within 200 ms.
    std::string ActivationToken(const char* appId) override;
    // Whether the compositor tells other programs' windows (foreign toplevel management).
    bool ListsClientWindows() const;
    // Waits until the compositor has handled everything we asked and every message for what
    // it sent us before is posted to the windows (for tests that drive the compositor and
    // then look at what the windows heard). False after the timeout.
    bool Sync(bigtime_t timeout);
    // Whether the composed layer surface has shown a frame since the last change of our
    // windows (for tests that wait until the compositor has our pixels).
    bool FrameOwed() const;

    struct Impl;

private:
    explicit WaylandDisplay(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> fImpl;
};
