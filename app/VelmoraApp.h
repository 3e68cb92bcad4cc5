// The application object: it makes the program's windows in their fixed order and holds the
// geometry every part of the dock reads.
#pragma once

#include "Application.h"
#include "Messenger.h"
#include "SharedValue.h"

class BackWindow;
class WatcherWindow;
class ButtonWindow;

class VelmoraApplication : public BApplication {
public:
    VelmoraApplication();
    ~VelmoraApplication() override;

    void MessageReceived(BMessage* message) override;
    void DispatchMessage(BMessage* message, BHandler* handler) override;
    // Slides the button strip into view (true) or out of it (false).
    void ShowPrefButtons(bool show);

    BackWindow* backWindow = nullptr;
    WatcherWindow* watcherWindow = nullptr;
    ButtonWindow* buttonWindow = nullptr;

    // Read by every thread without a lock; each is one 32-bit value, so atomics make that
    // well defined without costing anything, and a change wakes the pointer tracker.
    SharedValue<int32> iconSize{50};
    SharedValue<int32> expandedSize{75};
    SharedValue<float> zoomRatio{0.5f};

private:
    // The bar outlives its pointer's usefulness only through this: it may quit first.
    BMessenger fBarMessenger;
};

// The running application, as the dock's own class.
VelmoraApplication* velmora_app();
