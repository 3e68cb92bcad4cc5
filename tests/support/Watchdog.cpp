// A watchdog for the test program: a test that runs longer than a limit (a deadlock, a wait
// that never ends) aborts the whole process with a message naming the test, instead of
// hanging until an outer timeout kills it without saying where it stood.
//
// The limit is 60 seconds, generous enough for sanitizer builds; the environment variable
// VELMORA_TEST_WATCHDOG_SECONDS sets another one, and 0 turns the watchdog off.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "Watchdog.h"

namespace {

class Watchdog {
public:
    Watchdog() : fLimit(LimitFromEnvironment()) {}

    ~Watchdog() { Stop(); }

    void TestStarted(const std::string& name) {
        if (fLimit.count() <= 0)
            return;
        {
            std::lock_guard<std::mutex> guard(fLock);
            // Started with the first test rather than at load time, so that listing the
            // tests (as test discovery does) never starts a thread.
            if (!fThread.joinable() && !fStopping)
                fThread = std::thread([this] { Watch(); });
            fTest = name;
            fRunning = true;
            fDeadline = std::chrono::steady_clock::now() + fLimit;
        }
        fChanged.notify_one();
    }

    // A test that runs long on purpose (a soak) says it is still moving; the limit then
    // counts from here, so only a step that hangs trips it.
    void Progress() {
        {
            std::lock_guard<std::mutex> guard(fLock);
            if (!fRunning)
                return;
            fDeadline = std::chrono::steady_clock::now() + fLimit;
        }
        fChanged.notify_one();
    }

    void TestEnded() {
        {
            std::lock_guard<std::mutex> guard(fLock);
            fRunning = false;
        }
        fChanged.notify_one();
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> guard(fLock);
            fStopping = true;
        }
        fChanged.notify_one();
        if (fThread.joinable())
            fThread.join();
    }

private:
    static std::chrono::milliseconds LimitFromEnvironment() {
        double seconds = 60;
        if (const char* text = std::getenv("VELMORA_TEST_WATCHDOG_SECONDS")) {
            char* end = nullptr;
            double value = std::strtod(text, &end);
            if (end != text && *end == '\0' && value >= 0)
                seconds = value;
            else
                std::fprintf(stderr, "watchdog: ignoring VELMORA_TEST_WATCHDOG_SECONDS=\"%s\"\n",
                             text);
        }
        return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    }

    void Watch() {
        std::unique_lock<std::mutex> guard(fLock);
        while (!fStopping) {
            if (!fRunning) {
                fChanged.wait(guard);
                continue;
            }
            if (std::chrono::steady_clock::now() < fDeadline) {
                // Woken early when the test ends or the next one starts; the loop then
                // looks again at whichever deadline is current.
                fChanged.wait_until(guard, fDeadline);
                continue;
            }
            std::fprintf(stderr,
                         "\nwatchdog: test %s has run for more than %g s; aborting. "
                         "(Set VELMORA_TEST_WATCHDOG_SECONDS to change the limit.)\n",
                         fTest.c_str(), static_cast<double>(fLimit.count()) / 1000);
            std::fflush(stderr);
            std::abort();
        }
    }

    const std::chrono::milliseconds fLimit;
    std::mutex fLock;
    std::condition_variable fChanged;
    std::thread fThread;
    std::string fTest;
    std::chrono::steady_clock::time_point fDeadline;
    bool fRunning = false;
    bool fStopping = false;
};

// GoogleTest owns and deletes its listeners at exit, in an order of its own, so the
// listener only forwards to the watchdog, which lives as long as the program does.
class WatchdogListener : public ::testing::EmptyTestEventListener {
public:
    explicit WatchdogListener(Watchdog& watchdog) : fWatchdog(watchdog) {}

    void OnTestStart(const ::testing::TestInfo& info) override {
        fWatchdog.TestStarted(std::string(info.test_suite_name()) + "." + info.name());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { fWatchdog.TestEnded(); }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { fWatchdog.Stop(); }

private:
    Watchdog& fWatchdog;
};

// Made at load time, before gtest_main's main runs, so every test of the program is
// watched without any test having to ask for it.
struct WatchdogInstaller {
    WatchdogInstaller() {
        ::testing::UnitTest::GetInstance()->listeners().Append(new WatchdogListener(watchdog));
    }
    Watchdog watchdog;
};

WatchdogInstaller gWatchdogInstaller;

} // namespace

void WatchdogProgress() {
    gWatchdogInstaller.watchdog.Progress();
}
