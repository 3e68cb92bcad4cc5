// The X11 display: the kits' windows on a real desktop. Titled windows are X windows of their
// own, managed by the window manager; borderless ones are composed onto one surface per
// stacking group, and input on a surface goes to the window under the point. One connection
// serves every thread (each Xlib call sequence runs under the backend's lock), and one thread
// of the backend reads the server's events and posts them to the windows as the platform's
// messages. See "X11 display" in docs/architecture.md.
#pragma once

#include <memory>
#include <string>

#include "../DisplayBackend.h"

class X11Display : public DisplayBackend {
public:
    // Connects to the named display (null: $DISPLAY) and starts the event thread. Null, with
    // a sentence saying why, when there is no usable display.
    static std::unique_ptr<X11Display> Open(const char* name, std::string* error);
    ~X11Display() override;
    // Whether the connection to the server was lost; the application was then asked to quit.
    bool Lost() const;

    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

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
    void GetPointer(BPoint* where, uint32* buttons) const override;
    bool PressIsOurs() const override;
    void BeginDrag(DragInfo drag) override;
    // A startup id in DESKTOP_STARTUP_ID, broadcast as the freedesktop startup notification's
    // "new:" message; its "remove:" follows a failure or kStartupTimeout.
    StartupToken BeginStartup(const StartupRequest& request) override;
    void StartupFailed(const StartupToken& token) override;
    std::vector<int32> ClientWindowTokens(team_id team) const override;
    bool GetClientWindow(int32 token, ClientWindowRecord* record) const override;
    void ClientWindowAction(int32 token, int32 action, BRect zoomRect, bool zoom) override;
    void CloseClientWindow(int32 token) override;
    void ActivateClientTeam(team_id team) override;
    bool FocusedWindow(int32* looperToken, int32* clientToken) const override;
    bool CaptureScreen(BRect area, std::vector<uint32>* pixels, int32* width,
                       int32* height) const override;
    bool CaptureClientWindow(int32 token, BRect area, std::vector<uint32>* pixels, int32* width,
                             int32* height) const override;

    // Takes the named selection for this process on this display, as a sign that it runs;
    // false when another client holds it already. The selection is held until the display
    // is closed.
    bool ClaimSelection(const char* name);
    // A string setting of the desktop session (XSETTINGS, "Net/IconThemeName"); empty when no
    // settings daemon runs or it has no such setting.
    std::string DesktopSetting(const char* name) const;
    // The display's name as Xlib resolved it (":0", "host:1.0"...).
    std::string Name() const;
    // The X window of a kit window, or 0 (for tests and tools that look at the server). A
    // borderless window's own X window is never mapped: it names the window and takes what is
    // sent to it, and the window is seen on its group's surface.
    unsigned long XWindowOf(int32 window) const;
    // The X window that shows a kit window on the screen: its own for a titled one, its
    // surface for a composed one once a frame put it there; 0 while it is not on the screen.
    unsigned long ShowingWindowOf(int32 window) const;
    // Whether changes of our windows wait for the next frame (for tests that wait until the
    // server has them); false once they are sent.
    bool FrameOwed() const;
    // The frames sent so far, and the time between two refreshes of the primary monitor that
    // frames keep to, in microseconds.
    uint64 FramesSent() const;
    bigtime_t RefreshPeriod() const;

    struct Impl;

private:
    explicit X11Display(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> fImpl;
};
