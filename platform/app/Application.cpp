#include "Application.h"

#include <algorithm>
#include <cstdio>

#include "Activity.h"
#include "AppDefs.h"
#include "AppRegistry.h"
#include "LooperState.h"

BApplication* be_app = nullptr;
BMessenger be_app_messenger;

// Quitting a window is done by the interface kit, which knows what a window is. Both are
// called with the window locked, which keeps it from going away meanwhile.
void QuitWindowForApplication(BWindow* window);
bool AskWindowToQuit(BWindow* window);

namespace {

// A window in the list may quit at any moment, so it is only ever reached by locking it
// through its token; once that lock is held, the pointer recorded beside the token is the
// live window.
BWindow* LockedWindow(const std::pair<BWindow*, BMessenger>& entry) {
    return entry.second.LockTarget() ? entry.first : nullptr;
}

} // namespace

BApplication::BApplication(const char* signature)
    : BLooper(signature), fSignature(signature), fTeam(BMessenger::LocalTeam()) {
    fDeleteOnQuit = false;
    // Made, an application is about to run its loop: busy until the loop first waits.
    if (!ThreadControl::CurrentMark())
        fLoopMark = std::make_unique<BusyMark>(true);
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
    if (fLoopMark)
        ThreadControl::SetForeignMark(fLoopMark.get());
    _Loop();
    if (fLoopMark) {
        ThreadControl::SetForeignMark(nullptr);
        fLoopMark->SetIdle();
    }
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
    std::vector<std::pair<BWindow*, BMessenger>> windows;
    {
        std::lock_guard<std::mutex> guard(fWindowsLock);
        windows = fWindowMessengers;
    }
    // The application's lock is let go while windows are asked: a window that locks the
    // application while it decides (the dock bar does) must not wait for this thread.
    int32 held = _State()->ReleaseAll();
    bool agreed = true;
    for (const auto& entry : windows) {
        BWindow* window = LockedWindow(entry);
        if (window && !AskWindowToQuit(window)) {
            agreed = false;
            break;
        }
    }
    for (int32 i = 0; i < held; i++)
        Lock();
    return agreed;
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

void BApplication::_AddWindow(BWindow* window, BLooper* looper) {
    std::lock_guard<std::mutex> guard(fWindowsLock);
    fWindows.push_back(window);
    fWindowMessengers.emplace_back(window, BMessenger(nullptr, looper));
}

void BApplication::_RemoveWindow(BWindow* window) {
    std::lock_guard<std::mutex> guard(fWindowsLock);
    for (size_t i = 0; i < fWindows.size(); i++) {
        if (fWindows[i] == window) {
            fWindows.erase(fWindows.begin() + long(i));
            fWindowMessengers.erase(fWindowMessengers.begin() + long(i));
            break;
        }
    }
}

void BApplication::_QuitAllWindows() {
    std::vector<std::pair<BWindow*, BMessenger>> windows;
    {
        std::lock_guard<std::mutex> guard(fWindowsLock);
        windows = fWindowMessengers;
    }
    // The last made goes first; a window that is gone already is simply passed over.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (BWindow* window = LockedWindow(*it))
            QuitWindowForApplication(window);
    std::lock_guard<std::mutex> guard(fWindowsLock);
    fWindows.clear();
    fWindowMessengers.clear();
}
