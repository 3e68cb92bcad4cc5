#include "VelmoraApp.h"

#include <cstdio>

#include "AppDefs.h"
#include "Commands.h"
#include "Screen.h"
#include "dock/BackWindow.h"

VelmoraApplication* velmora_app() { return static_cast<VelmoraApplication*>(be_app); }

VelmoraApplication::VelmoraApplication() : BApplication(kVelmoraSignature) {
    // The window watcher comes first in the sequence; it joins when it is built.

    BScreen screen(B_MAIN_SCREEN_ID);
    zoomRatio = 0.5f;
    iconSize = 50;
    // Computed, not a constant: the settings and the preferences change both inputs.
    expandedSize = int32(float(iconSize) + float(iconSize) * zoomRatio);

    BRect s = screen.Frame();
    backWindow = new BackWindow(BRect(0, s.bottom - float(expandedSize) - 20, 70, s.bottom));
    fBarMessenger = BMessenger(nullptr, backWindow);
    backWindow->Show();

    // The button strip follows the bar once it is built; until then no strip slides.

    backWindow->CheckIfPrefIconExist();
}

VelmoraApplication::~VelmoraApplication() {
    // The bar goes first: its tracker moves the icon windows, so they must outlive it.
    if (fBarMessenger.LockTarget())
        backWindow->Quit();
    backWindow = nullptr;
}

void VelmoraApplication::MessageReceived(BMessage*) {}

void VelmoraApplication::DispatchMessage(BMessage* message, BHandler* handler) {
    if (message->WasDropped() && message->what == B_SIMPLE_DATA) {
        BMessage* dropped = DetachCurrentMessage();
        dropped->what = B_REFS_RECEIVED;
        printf("message recu\n");
        fflush(stdout);
        PostMessage(dropped);
        delete dropped;
        return;
    }
    BApplication::DispatchMessage(message, handler);
}

void VelmoraApplication::ShowPrefButtons(bool show) {
    // Without the strip there is nothing to slide.
    (void)show;
}
