// The application: the looper of the program's main thread, known to the roster by its
// signature, and the keeper of the program's windows.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Looper.h"
#include "Messenger.h"

class BusyMark;
class BWindow;

class BApplication : public BLooper {
public:
    explicit BApplication(const char* signature);
    ~BApplication() override;

    // Runs the message loop in the calling thread until Quit.
    thread_id Run() override;
    void Quit() override;
    // Asks every window to quit; quits those that agree. True when all agreed.
    bool QuitRequested() override;
    virtual void ReadyToRun() {}
    virtual void RefsReceived(BMessage*) {}
    void DispatchMessage(BMessage* message, BHandler* handler) override;

    const char* Signature() const { return fSignature.String(); }
    team_id Team() const { return fTeam; }
    int32 CountWindows() const;
    BWindow* WindowAt(int32 index) const;
    bool IsLaunching() const { return !fRunning; }

    // The window and the same object as a looper (the application kit knows no windows).
    void _AddWindow(BWindow* window, BLooper* looper);
    void _RemoveWindow(BWindow* window);
    // Quits every window still open; the program's last act before the loop returns.
    void _QuitAllWindows();

private:
    BString fSignature;
    team_id fTeam;
    bool fRunning = false;
    // The loop runs on the thread that made the application, which need not be the kit's:
    // then this mark says whether that thread is busy, from the making until the loop ends.
    std::unique_ptr<BusyMark> fLoopMark;
    mutable std::mutex fWindowsLock;
    std::vector<BWindow*> fWindows;
    std::vector<std::pair<BWindow*, BMessenger>> fWindowMessengers;
};

extern BApplication* be_app;
extern BMessenger be_app_messenger;
