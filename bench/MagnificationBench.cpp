// Times one magnification pass over rows of 10, 50 and 200 icons on the simulated display.
// Each pass sees a pointer that moved, so it sizes and places every icon.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "BenchPicture.h"
#include "SimSession.h"
#include "app/VelmoraApp.h"
#include "dock/BackWindow.h"

namespace {

void MagnificationPass(benchmark::State& state) {
    int32 icons = int32(state.range(0));
    // A screen wide enough that every icon of the row is on it.
    SimSession session(BRect(0, 0, float(std::max(1023, icons * 50 + 200)), 767));
    session.StartApp([] { return new VelmoraApplication(); });
    BackWindow* bar = velmora_app()->backWindow;
    std::string picture = WriteBenchPicture(session.BootRoot());
    bar->Lock();
    bar->loadingSettings = true;
    for (int32 i = 0; i < icons; i++)
        bar->AddIcon(picture.c_str(), "/boot/home");
    bar->loadingSettings = false;
    bar->Unlock();
    session.Settle();

    float centre = session.Display().ScreenFrame().Width() / 2;
    float step = 0;
    for (auto _ : state) {
        bar->Lock();
        session.Display().MovePointer(BPoint(centre + (step = step == 0 ? 7 : 0), 740));
        bar->Resize();
        bar->Unlock();
    }
    state.SetItemsProcessed(state.iterations() * icons);
    session.StopApp();
}

} // namespace

BENCHMARK(MagnificationPass)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
