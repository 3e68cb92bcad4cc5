#include "Application.h"

#include <algorithm>
#include <cstdio>

#include "AppDefs.h"
#include "AppRegistry.h"
#include "LooperState.h"

BApplication* be_app = nullptr;
BMessenger be_app_messenger;

// Quitting a window is done by the interface kit, which knows what a window is.
void QuitWindowForApplication(BWindow* window);
bool AskWindowToQuit(BWindow* window);

BApplication::BApplication(const char* signature)
    : BLooper(signature), fSignature(signature), fTeam(BMessenger::LocalTeam()) {
    fDeleteOnQuit = false;
    be_app = this;
    be_app_messenger = BMessenger(nullptr, this);
    RunningApp app;
    app.team = fTeam;
    app.signature = fSignature;
    app.looperToken = _LooperToken();
    AppRegistry::Register(app);
}

BApplication::~BApplication() {
    _QuitAllWindows();
    AppRegistry::Unregister(fTeam);
    if (be_app == this) {
        be_app = nullptr;
        be_app_messenger = BMessenger();
    }
}

thread_id BApplication::Run() {
    fRunning = true;
    PostMessage(B_READY_TO_RUN);
    // The constructor's lock is the maker's; the loop takes and releases its own.
    _State()->ReleaseAll();
    _Loop();
    fRunning = false;
    // The loop leaves the application unlocked; take it back as the maker held it, so
    // the destructor runs with the lock like every other looper's.
    Lock();
    return find_thread(nullptr);
}

void BApplication::Quit() {
    // The loop runs in the thread that called Run; ending it never waits here, so a
    // window's thread can ask the application to quit without waiting for itself.
    BLooper::Quit();
}

bool BApplication::QuitRequested() {
    std::vector<BWindow*> windows;
    {
        std::lock_guard<std::mutex> guard(fWindowsLock);
        windows = fWindows;
    }
    for (BWindow* window : windows)
        if (!AskWindowToQuit(window))
            return false;
    return true;
}

void BApplication::DispatchMessage(BMessage* message, BHandler* handler) {
    if (handler != this) {
        BLooper::DispatchMessage(message, handler);
        return;
    }
    switch (message->what) {
    case B_READY_TO_RUN:
        ReadyToRun();
        break;
    case B_REFS_RECEIVED:
        RefsReceived(message);
        break;
    case B_QUIT_REQUESTED:
        if (QuitRequested())
            Quit();
        break;
    default:
        MessageReceived(message);
        break;
    }
}

int32 BApplication::CountWindows() const {
    std::lock_guard<std::mutex> guard(fWindowsLock);
    return int32(fWindows.size());
}

BWindow* BApplication::WindowAt(int32 index) const {
    std::lock_guard<std::mutex> guard(fWindowsLock);
    if (index < 0 || size_t(index) >= fWindows.size())
        return nullptr;
    return fWindows[size_t(index)];
}

void BApplication::_AddWindow(BWindow* window) {
    std::lock_guard<std::mutex> guard(fWindowsLock);
    fWindows.push_back(window);
}

void BApplication::_RemoveWindow(BWindow* window) {
    std::lock_guard<std::mutex> guard(fWindowsLock);
    std::erase(fWindows, window);
}

void BApplication::_QuitAllWindows() {
    for (;;) {
        BWindow* window;
        {
            std::lock_guard<std::mutex> guard(fWindowsLock);
            if (fWindows.empty())
                return;
            window = fWindows.back();
        }
        QuitWindowForApplication(window);
        // A window that could not be quit is forgotten rather than tried forever.
        _RemoveWindow(window);
    }
}
