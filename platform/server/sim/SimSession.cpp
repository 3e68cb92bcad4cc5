#include "SimSession.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "AppDefs.h"
#include "Application.h"
#include "BootMapping.h"
#include "LooperState.h"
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

// A looper that pulses every millisecond (the window watcher) is busy for a moment at every
// pulse; it counts as idle when a few probes over a millisecond find it waiting once. One
// that works through a queue or waits inside a handler is busy at every probe.
static bool LooksIdle(const LooperState& state) {
    for (int probe = 0; probe < 5; probe++) {
        if (state.IsIdle())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    return false;
}

bool SimSession::Settle(bigtime_t timeout) {
    // Quiet means no looper has work and the screen stayed the same for longer than the
    // longest period anything polls at (icon pulses every 80 ms, the tracker every 10 ms), so
    // every poll that would change something has had its chance.
    constexpr bigtime_t kQuietFor = 100000;
    bigtime_t deadline = system_time() + timeout;
    uint64 generation = fDisplay->Generation();
    bigtime_t quietSince = system_time();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        bigtime_t now = system_time();
        bool idle = true;
        for (const auto& state : LooperRegistry::All())
            idle = idle && LooksIdle(*state);
        uint64 current = fDisplay->Generation();
        if (!idle || current != generation) {
            generation = current;
            quietSince = now;
        } else if (now - quietSince >= kQuietFor) {
            return true;
        }
        if (now >= deadline)
            return false;
    }
}
