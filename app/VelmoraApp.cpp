#include "VelmoraApp.h"

#include <cstdio>

#include "AppDefs.h"
#include "Commands.h"
#include "Screen.h"
#include "buttons/ButtonWindow.h"
#include "dock/BackWindow.h"
#include "watcher/AppWatcherWindow.h"

VelmoraApplication* velmora_app() {
    return static_cast<VelmoraApplication*>(be_app);
}

VelmoraApplication::VelmoraApplication() : BApplication(kVelmoraSignature) {
    // The watcher comes first: it lists and captures the other applications' windows
    // before any window of the dock covers part of the screen.
    watcherWindow = new WatcherWindow();
    watcherWindow->Show();

    BScreen screen(B_MAIN_SCREEN_ID);
    zoomRatio = 0.5f;
    iconSize = 50;
    // Computed, not a constant: the settings and the preferences change both inputs.
    expandedSize = int32(float(iconSize) + float(iconSize) * zoomRatio);

    BRect s = screen.Frame();
    backWindow = new BackWindow(BRect(0, s.bottom - float(expandedSize) - 20, 70, s.bottom));
    fBarMessenger = BMessenger(nullptr, backWindow);
    backWindow->Show();

    // After the bar: the strip's buttons are aimed at it.
    buttonWindow = new ButtonWindow(BRect(0, s.bottom - 92, 70, s.bottom));
    buttonWindow->Show();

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
    if (!buttonWindow)
        return;
    // A suspended slide thread stops between two steps, never holding the strip's lock, and a
    // resumed one goes on from where the strip is, so a switch mid-slide simply turns back.
    thread_id stop = show ? buttonWindow->hideThread : buttonWindow->showThread;
    thread_id start = show ? buttonWindow->showThread : buttonWindow->hideThread;
    if (stop != 0)
        suspend_thread(stop);
    resume_thread(start);
}
