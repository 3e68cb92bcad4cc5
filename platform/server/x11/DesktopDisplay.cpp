// The desktop's display is the X11 display named by DISPLAY.
#include "DesktopDisplay.h"

#include "IconTheme.h"
#include "X11Display.h"

struct DesktopDisplay::Server {
    std::unique_ptr<X11Display> display;
};

std::unique_ptr<DesktopDisplay> DesktopDisplay::Open(std::string* error) {
    std::unique_ptr<X11Display> display = X11Display::Open(nullptr, error);
    if (!display)
        return nullptr;
    return std::unique_ptr<DesktopDisplay>(
        new DesktopDisplay(std::make_unique<Server>(Server{std::move(display)})));
}

DesktopDisplay::DesktopDisplay(std::unique_ptr<Server> server) : fServer(std::move(server)) {}

DesktopDisplay::~DesktopDisplay() {
    // Runs before fServer is destroyed, so the backend never keeps a pointer to a display that is
    // gone.
    Uninstall();
}

bool DesktopDisplay::Claim(const char* name) {
    return fServer->display->ClaimSelection(name);
}

std::string DesktopDisplay::Name() const {
    return fServer->display->Name();
}

void DesktopDisplay::Install() {
    // Only a raw pointer is handed over. The display stays owned by fServer, so Uninstall must
    // come before fServer goes.
    DisplayBackend::Install(fServer->display.get());
    // The icon theme the session's settings daemon names is the one its programs show.
    IconTheme::SetDesktopThemeName(fServer->display->DesktopSetting("Net/IconThemeName"));
    fInstalled = true;
}

void DesktopDisplay::Uninstall() {
    // An object that was never installed must not clear the backend when it is destroyed, since
    // another display may be installed by then.
    if (!fInstalled)
        return;
    DisplayBackend::Install(nullptr);
    fInstalled = false;
}

bool DesktopDisplay::Lost() const {
    return fServer->display->Lost();
}
