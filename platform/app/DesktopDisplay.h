// The display of the desktop a program runs on. A program that shows its windows on the
// user's desktop opens it here, installs it for every window of the process and lets it go at
// the end, without knowing which server it talks to (a Wayland compositor named by
// WAYLAND_DISPLAY that offers the layer shell, else X11 named by DISPLAY); the tests and the
// scenario runner pick the simulated display instead. The display itself is built in the
// desktop's display libraries (velmora_desktop over velmora_x11 and velmora_wayland), which
// such a program links.
#pragma once

#include <memory>
#include <string>

class DesktopDisplay {
public:
    // Connects to the desktop's display. Null, with a sentence saying why, when there is no
    // usable one.
    static std::unique_ptr<DesktopDisplay> Open(std::string* error);
    // The same with the kind of display asked for: "wayland", "x11", or null (or "auto") for
    // the session's own: Wayland when WAYLAND_DISPLAY names a compositor with the layer
    // shell, X11 otherwise. A Wayland session whose compositor has no layer shell (GNOME) is
    // an error unless X11 is asked for. What will not work on the display chosen (X11 under
    // a Wayland compositor is blind to its native windows) is said in *warning.
    static std::unique_ptr<DesktopDisplay> Open(const char* kind, std::string* error,
                                                std::string* warning);
    // Uninstalls the display if it is still installed, then closes it.
    ~DesktopDisplay();

    DesktopDisplay(const DesktopDisplay&) = delete;
    DesktopDisplay& operator=(const DesktopDisplay&) = delete;

    // Takes a claim by that name on the display for this process, held until the display is
    // closed; false when another program holds it already. A program that must run once per
    // desktop claims its name before it makes any window.
    bool Claim(const char* name);
    // The display's name as the server knows it (":0", "host:1.0", "wayland-1"...).
    std::string Name() const;
    // "x11" or "wayland".
    const char* Kind() const;
    // Makes it the display of every window of the process, until Uninstall, and takes the
    // icon theme the desktop session names (IconTheme.h).
    void Install();
    void Uninstall();
    // Whether the connection to the server was lost; the application was then asked to quit,
    // and nothing more reaches the server.
    bool Lost() const;

    // The server's display, as the desktop's display library defines it.
    struct Server;

private:
    explicit DesktopDisplay(std::unique_ptr<Server> server);

    std::unique_ptr<Server> fServer;
    bool fInstalled = false;
};
