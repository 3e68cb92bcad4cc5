#include "SimSession.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "Activity.h"
#include "AppDefs.h"
#include "Application.h"
#include "BootMapping.h"
#include "ChangeClock.h"
#include "OS.h"
#include "ScriptedAnswers.h"
#include "TrackerService.h"

SimSession::SimSession(BRect screen, const std::string& bootRoot)
    : fDisplay(std::make_unique<SimDisplay>(screen)), fBootRoot(bootRoot) {
    if (fBootRoot.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmora-sim-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data())) {
            fBootRoot = made;
            fOwnsBootRoot = true;
        }
    }
    std::error_code ignored;
    std::filesystem::path root(fBootRoot);
    std::filesystem::create_directories(root / "home", ignored);
    // The Tracker's executable is there, as on a real system, so opening goes through it.
    std::filesystem::create_directories(root / "beos" / "system", ignored);
    if (!std::filesystem::exists(root / "beos" / "system" / "Tracker"))
        fclose(fopen((root / "beos" / "system" / "Tracker").c_str(), "w"));
    SetBootRoot(fBootRoot.c_str());
    DisplayBackend::Install(fDisplay.get());
    RecordingOpener::Reset();
    ScriptedAnswers::Clear();
    AlertLog::Clear();
    TrackerService::Start(std::make_unique<RecordingOpener>());
}

SimSession::~SimSession() {
    StopApp();
    TrackerService::Stop();
    DisplayBackend::Install(nullptr);
    SetBootRoot(nullptr);
    if (fOwnsBootRoot) {
        std::error_code ignored;
        std::filesystem::remove_all(fBootRoot, ignored);
    }
}

status_t SimSession::StartApp(std::function<BApplication*()> factory, bigtime_t timeout) {
    if (fAppThread.joinable())
        return B_ALREADY_RUNNING;
    {
        std::lock_guard<std::mutex> guard(fLock);
        fConstructed = fFinished = false;
    }
    fAppThread = std::thread([this, factory] {
        BApplication* app = factory();
        {
            std::lock_guard<std::mutex> guard(fLock);
            fConstructed = true;
        }
        fChanged.notify_all();
        app->Run();
        delete app;
        {
            std::lock_guard<std::mutex> guard(fLock);
            fFinished = true;
        }
        fChanged.notify_all();
    });
    std::unique_lock<std::mutex> guard(fLock);
    bool made = fChanged.wait_for(guard, std::chrono::microseconds(timeout),
                                  [this] { return fConstructed; });
    return made ? B_OK : B_TIMED_OUT;
}

status_t SimSession::StopApp(bigtime_t timeout) {
    if (!fAppThread.joinable())
        return B_OK;
    {
        std::unique_lock<std::mutex> guard(fLock);
        fChanged.wait_for(guard, std::chrono::microseconds(timeout),
                          [this] { return fConstructed; });
    }
    bool finished;
    {
        std::lock_guard<std::mutex> guard(fLock);
        finished = fFinished;
    }
    if (!finished)
        be_app_messenger.SendMessage(B_QUIT_REQUESTED);
    std::unique_lock<std::mutex> guard(fLock);
    if (!fChanged.wait_for(guard, std::chrono::microseconds(timeout),
                           [this] { return fFinished; })) {
        // A program that does not end is left behind rather than waited for forever; the
        // caller learns of it.
        guard.unlock();
        fAppThread.detach();
        return B_TIMED_OUT;
    }
    guard.unlock();
    fAppThread.join();
    return B_OK;
}

bool SimSession::AppRunning() const {
    std::lock_guard<std::mutex> guard(fLock);
    return fConstructed && !fFinished;
}

bool SimSession::WaitFor(const std::function<bool()>& predicate, bigtime_t timeout) {
    bigtime_t deadline = system_time() + timeout;
    while (!predicate()) {
        if (system_time() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// At rest means that nothing of the program runs or is due to run (Activity.h): no looper
// has a message queued or in hand, no kit thread runs or waits out a time (a snooze, a loop's
// period after a change, a pulse that is due), and no sleeper has been woken by a change it
// has not yet seen. Nothing then starts again unless the test does something. The screen's
// count and the change clock are read on both sides of the last look, so a change made
// meanwhile by a thread the kit does not know (a test's own) is waited out as well.
bool SimSession::Settle(bigtime_t timeout) {
    bigtime_t deadline = system_time() + timeout;
    for (;;) {
        uint64 generation = fDisplay->Generation();
        uint32 clock = ChangeClock::Now();
        bool idle = Activity::WaitUntilIdle(deadline);
        if (idle && fDisplay->Generation() == generation && ChangeClock::Now() == clock)
            return true;
        if (!idle)
            return false;
    }
}
