// The preferences window: a floating panel whose controls change how the dock behaves. Every
// control sends its command to the dock bar, which applies it at once.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "Window.h"

class DockSlider;

// The dock bar's "preferences window is open" flag, shared with the window so that closing
// the window can clear it even while the bar is being destroyed: the bar lets go of the flag
// under the mutex before it goes, and the window writes it only under the same mutex.
struct PreferencesLink {
    std::mutex lock;
    std::atomic<bool>* prefsOpen = nullptr;
};

// Held by the bar beside its flag: made with the flag, and letting go of it when the bar goes.
class PreferencesLinkOwner {
public:
    explicit PreferencesLinkOwner(std::atomic<bool>* prefsOpen)
        : link(std::make_shared<PreferencesLink>()) {
        link->prefsOpen = prefsOpen;
    }
    ~PreferencesLinkOwner() {
        std::lock_guard<std::mutex> guard(link->lock);
        link->prefsOpen = nullptr;
    }
    PreferencesLinkOwner(const PreferencesLinkOwner&) = delete;
    PreferencesLinkOwner& operator=(const PreferencesLinkOwner&) = delete;

    const std::shared_ptr<PreferencesLink> link;
};

class DockPreferencesWindow : public BWindow {
public:
    // Builds the window with the current settings; it is not shown.
    DockPreferencesWindow(BRect frame);
    ~DockPreferencesWindow() override;

    bool QuitRequested() override;

    DockSlider* distanceSlider = nullptr;
    DockSlider* powerSlider = nullptr;
    DockSlider* iconSizeSlider = nullptr;
    DockSlider* textSizeSlider = nullptr;

private:
    std::shared_ptr<PreferencesLink> fLink;
};
