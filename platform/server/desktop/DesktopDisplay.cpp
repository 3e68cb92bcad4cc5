// The desktop's display: the Wayland compositor named by WAYLAND_DISPLAY when it offers the
// layer shell, else the X11 display named by DISPLAY.
#include "DesktopDisplay.h"

#include <cstdlib>
#include <cstring>

#include "IconTheme.h"
#include "X11Display.h"
#ifdef VELMORA_HAVE_WAYLAND
#include "WaylandDisplay.h"
#endif

struct DesktopDisplay::Server {
    std::unique_ptr<X11Display> x11;
#ifdef VELMORA_HAVE_WAYLAND
    std::unique_ptr<WaylandDisplay> wayland;
#endif

    DisplayBackend* Backend() const {
#ifdef VELMORA_HAVE_WAYLAND
        if (wayland)
            return wayland.get();
#endif
        return x11.get();
    }
};

namespace {

// What X11 cannot do when the session is a Wayland compositor's and X11 is Xwayland.
constexpr const char* kXwaylandLimits =
    "running on X11 (Xwayland) under a Wayland compositor: the pointer is seen only over "
    "X11 windows, so the row may not rise at the screen's edge, and other programs' native "
    "Wayland windows are not listed, shown in previews or activated";

bool Set(const char* name) {
    const char* value = getenv(name);
    return value && *value;
}

} // namespace

std::unique_ptr<DesktopDisplay> DesktopDisplay::Open(std::string* error) {
    std::string warning;
    return Open(nullptr, error, &warning);
}

std::unique_ptr<DesktopDisplay> DesktopDisplay::Open(const char* kind, std::string* error,
                                                     std::string* warning) {
    auto server = std::make_unique<Server>();
    bool automatic = !kind || strcmp(kind, "auto") == 0;
    bool wantWayland = kind && strcmp(kind, "wayland") == 0;
    bool wantX11 = kind && strcmp(kind, "x11") == 0;
    if (!automatic && !wantWayland && !wantX11) {
        if (error)
            *error =
                std::string("unknown display kind \"") + kind + "\" (it is \"wayland\" or \"x11\")";
        return nullptr;
    }
    std::string waylandError;
    if ((automatic && Set("WAYLAND_DISPLAY")) || wantWayland) {
#ifdef VELMORA_HAVE_WAYLAND
        WaylandDisplay::OpenFailure failure = WaylandDisplay::kNoFailure;
        server->wayland = WaylandDisplay::Open(nullptr, &waylandError, &failure);
        if (server->wayland)
            return std::unique_ptr<DesktopDisplay>(new DesktopDisplay(std::move(server)));
        // A Wayland session whose compositor cannot hold a dock is said so; Xwayland would
        // run it half blind, which only an explicit choice gets.
        if (wantWayland || failure == WaylandDisplay::kNoLayerShell) {
            if (error)
                *error = waylandError + (failure == WaylandDisplay::kNoLayerShell && !wantWayland
                                             ? " (run \"velmora --display x11\" to use Xwayland "
                                               "with its limits)"
                                             : "");
            return nullptr;
        }
#else
        waylandError = "this build has no Wayland display";
        if (wantWayland) {
            if (error)
                *error = waylandError;
            return nullptr;
        }
#endif
    }
    server->x11 = X11Display::Open(nullptr, error);
    if (!server->x11) {
        if (error && !waylandError.empty())
            *error = waylandError + "; " + *error;
        return nullptr;
    }
    if (warning && Set("WAYLAND_DISPLAY"))
        *warning = kXwaylandLimits;
    return std::unique_ptr<DesktopDisplay>(new DesktopDisplay(std::move(server)));
}

DesktopDisplay::DesktopDisplay(std::unique_ptr<Server> server) : fServer(std::move(server)) {}

DesktopDisplay::~DesktopDisplay() {
    Uninstall();
}

bool DesktopDisplay::Claim(const char* name) {
#ifdef VELMORA_HAVE_WAYLAND
    if (fServer->wayland)
        return fServer->wayland->Claim(name);
#endif
    return fServer->x11->ClaimSelection(name);
}

std::string DesktopDisplay::Name() const {
#ifdef VELMORA_HAVE_WAYLAND
    if (fServer->wayland)
        return fServer->wayland->Name();
#endif
    return fServer->x11->Name();
}

const char* DesktopDisplay::Kind() const {
#ifdef VELMORA_HAVE_WAYLAND
    if (fServer->wayland)
        return "wayland";
#endif
    return "x11";
}

void DesktopDisplay::Install() {
    DisplayBackend::Install(fServer->Backend());
    // The icon theme the session's settings daemon names is the one its programs show. A
    // Wayland session has no XSETTINGS; GTK's settings file names it there.
    if (fServer->x11)
        IconTheme::SetDesktopThemeName(fServer->x11->DesktopSetting("Net/IconThemeName"));
    fInstalled = true;
}

void DesktopDisplay::Uninstall() {
    if (!fInstalled)
        return;
    DisplayBackend::Install(nullptr);
    fInstalled = false;
}

bool DesktopDisplay::Lost() const {
#ifdef VELMORA_HAVE_WAYLAND
    if (fServer->wayland)
        return fServer->wayland->Lost();
#endif
    return fServer->x11->Lost();
}
