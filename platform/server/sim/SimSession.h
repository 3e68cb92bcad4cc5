// One run of a program on the simulated display: the screen, the /boot folder, the Tracker,
// and the application in a thread of its own, as a test or the scenario runner drives it.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "SimDisplay.h"

class BApplication;

class SimSession {
public:
    // An empty boot folder means a fresh temporary one, removed when the session ends.
    explicit SimSession(BRect screen = BRect(0, 0, 1023, 767), const std::string& bootRoot = "");
    ~SimSession();

    SimDisplay& Display() { return *fDisplay; }
    // Hands the boot folder over to the caller: the session will not remove it.
    std::string ReleaseBootRoot() {
        fOwnsBootRoot = false;
        return fBootRoot;
    }
    const std::string& BootRoot() const { return fBootRoot; }

    // Makes the application in a thread of its own and runs its loop there; returns once
    // the application's constructor is done (or failed to be within the timeout).
    status_t StartApp(std::function<BApplication*()> factory, bigtime_t timeout = 10000000);
    // Asks the application to quit and waits for its loop to end and the object to go.
    status_t StopApp(bigtime_t timeout = 10000000);
    bool AppRunning() const;

    // Waits until the program is at rest: no looper has work, no thread runs or is due to
    // run, no pulse is due, and the screen stays as it is. False when that did not happen
    // before the timeout (a held button, for one, keeps every loop at its period).
    bool Settle(bigtime_t timeout = 5000000);
    // Waits until the predicate holds, checking it every few milliseconds.
    static bool WaitFor(const std::function<bool()>& predicate, bigtime_t timeout = 5000000);

private:
    std::unique_ptr<SimDisplay> fDisplay;
    std::string fBootRoot;
    bool fOwnsBootRoot = false;
    std::thread fAppThread;
    mutable std::mutex fLock;
    std::condition_variable fChanged;
    bool fConstructed = false;
    bool fFinished = false;
};
