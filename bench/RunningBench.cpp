// Times one question "does this icon's application run?" (BRoster::IsRunning of a desktop
// entry) on the simulated display with 20 other applications of 5 windows each: what every
// icon of the row asks again each time a program starts, ends, or opens or closes a window.
#include <benchmark/benchmark.h>

#include <fstream>

#include "BootMapping.h"
#include "Roster.h"
#include "SimSession.h"

namespace {

constexpr int32 kApplications = 20;
constexpr int32 kWindowsEach = 5;

void RunningLookup(benchmark::State& state) {
    SimSession session;
    for (int32 a = 0; a < kApplications; a++) {
        BString signature("application/x-vnd.bench-app");
        signature << a;
        team_id team = session.Display().AddClientApp(signature.String());
        BString windowClass("Bench-App");
        windowClass << a;
        for (int32 w = 0; w < kWindowsEach; w++)
            session.Display().AddClientWindow(team, "Document", BRect(0, 0, 399, 299),
                                              SimDisplay::ClientState::Shown, windowClass.String(),
                                              "bench-app");
    }
    // The last application's, so every team is looked at before the answer is known.
    std::string entry = "/boot/home/bench.desktop";
    std::ofstream(ToHostPath(entry.c_str()))
        << "[Desktop Entry]\nType=Application\nName=Bench\nExec=bench-app %U\n"
        << "StartupWMClass=Bench-App" << (kApplications - 1) << "\n";
    entry_ref ref(entry.c_str());
    bool running = false;
    for (auto _ : state) {
        running = be_roster->IsRunning(&ref);
        benchmark::DoNotOptimize(running);
    }
    if (!running)
        state.SkipWithError("the entry's application was not found");
    state.counters["windows"] = kApplications * kWindowsEach;
}

} // namespace

BENCHMARK(RunningLookup)->Unit(benchmark::kMicrosecond);
