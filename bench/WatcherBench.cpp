// Times one pulse of the window watcher with 50 tiles on the simulated display: every tile's
// Pulse posting its "upDw" question, and the watcher's thread answering all of them. The
// time is the wall time in the watcher's own thread, from the start of the pulse to the
// moment it has handled the last question the pulse posted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Application.h"
#include "SimSession.h"
#include "app/Commands.h"
#include "watcher/AppWatcherWindow.h"

namespace {

constexpr int32 kApplications = 10;
constexpr int32 kWindowsEach = 5;
constexpr uint32 kPulseNow = FourCC("bPls");
constexpr uint32 kPulseDone = FourCC("bPdn");

// An application with the watcher alone, made the way the dock makes it: in the
// application's constructor, then shown.
class WatcherApp : public BApplication {
public:
    WatcherApp() : BApplication("application/x-vnd.velmora-bench") {
        watcher = new WatcherWindow();
        watcher->Show();
    }
    WatcherWindow* watcher = nullptr;
};

// Lives in the watcher's looper, so its messages are handled in the watcher's thread. The
// pulse is the window's own (every view that asked for pulses, in tree order); the
// questions it posts are queued before the message that ends the count.
class PulseProbe : public BHandler {
public:
    void MessageReceived(BMessage* message) override {
        BWindow* window = static_cast<BWindow*>(Looper());
        if (message->what == kPulseNow) {
            started = std::chrono::steady_clock::now();
            window->_TopView()->_PulseTree();
            posted = window->CountQueuedMessages();
            BMessage end(kPulseDone);
            window->PostMessage(&end, this);
        } else if (message->what == kPulseDone) {
            std::lock_guard<std::mutex> guard(lock);
            elapsed = std::chrono::steady_clock::now() - started;
            done = true;
            changed.notify_one();
        } else {
            BHandler::MessageReceived(message);
        }
    }

    // Starts a pulse in the watcher's thread and waits until it is handled.
    double TimeOnePulse() {
        {
            std::lock_guard<std::mutex> guard(lock);
            done = false;
        }
        BMessage start(kPulseNow);
        Looper()->PostMessage(&start, this);
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [this] { return done; });
        return std::chrono::duration<double>(elapsed).count();
    }

    // The questions waiting after the last pulse: one from each tile.
    int32 posted = 0;

private:
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::duration elapsed{};
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
};

void WatcherPulse(benchmark::State& state) {
    SimSession session;
    for (int32 a = 0; a < kApplications; a++) {
        BString signature("application/x-vnd.bench-app");
        signature << a;
        team_id team = session.Display().AddClientApp(signature.String());
        for (int32 w = 0; w < kWindowsEach; w++) {
            BString title("Document ");
            title << a * kWindowsEach + w;
            float x = float(20 * (a * kWindowsEach + w));
            session.Display().AddClientWindow(team, title.String(),
                                              BRect(x, x / 2, x + 400, x / 2 + 300));
        }
    }
    // The watcher puts every window in front for its picture, a tenth of a second each.
    if (session.StartApp([] { return new WatcherApp(); }, 60000000) != B_OK) {
        state.SkipWithError("the watcher did not start");
        return;
    }
    WatcherWindow* watcher = static_cast<WatcherApp*>(be_app)->watcher;
    PulseProbe* probe = new PulseProbe;
    int32 tiles = 0;
    if (watcher->Lock()) {
        tiles = watcher->previewList.CountItems();
        // The window's own 1 ms timer is parked, so only the pulses counted here run and
        // none of its own lands between two of them.
        watcher->SetPulseRate(3600 * 1000000LL);
        watcher->AddHandler(probe);
        watcher->Unlock();
    }
    session.Settle();

    double total = 0;
    for (auto _ : state) {
        double seconds = probe->TimeOnePulse();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["tiles"] = tiles;
    state.counters["posted"] = probe->posted;
    // What the watcher's thread would need of a core for a pulse every millisecond.
    if (state.iterations() > 0)
        state.counters["core_at_1ms"] = total / double(state.iterations()) / 0.001;

    if (watcher->Lock()) {
        watcher->RemoveHandler(probe);
        watcher->Unlock();
    }
    delete probe;
    session.StopApp();
}

} // namespace

// The set-up takes seconds, so the benchmark runs once for a fixed number of pulses.
BENCHMARK(WatcherPulse)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);
