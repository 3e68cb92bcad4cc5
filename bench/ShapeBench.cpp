// Times the shape an icon window builds when it is resized, at every size a magnification
// pass gives a 50-pixel icon (50 to 75): the stored 96-pixel-wide picture read again, its
// translucent pixels blended away, recorded as a picture and played into the window's mask,
// which goes to the simulated display. Every other time, the picture's scaled drawing is the
// one the time before kept (as a resize takes it from the icon's own drawing).
#include <benchmark/benchmark.h>

#include "BenchPicture.h"
#include "Picture.h"
#include "SimSession.h"
#include "app/VelmoraApp.h"
#include "dock/BackWindow.h"
#include "dock/SettingsFile.h"
#include "icons/VelmoraWindow.h"

namespace {

void IconShape(benchmark::State& state) {
    float size = float(state.range(0));
    SimSession session;
    session.StartApp([] { return new VelmoraApplication(); });
    // The pointer stays far from the row, so the tracker never resizes the icon meanwhile.
    session.Display().MovePointer(BPoint(512, 100));
    BackWindow* bar = velmora_app()->backWindow;
    BString stored = IconStore::NewName();
    if (IconStore::Store(WriteBenchPicture(session.BootRoot()).c_str(), stored.String()) != B_OK) {
        state.SkipWithError("the picture could not be stored");
        session.StopApp();
        return;
    }
    bar->Lock();
    bar->loadingSettings = true;
    bar->AddIcon(stored.String(), "/boot/home");
    bar->loadingSettings = false;
    bar->Unlock();
    session.Settle();

    VelmoraWindow* icon = bar->IconAt(0);
    BPicture nothing;
    icon->Lock();
    icon->ResizeTo(size, size);
    for (auto _ : state) {
        // In a pass the icon had another size before, so its new shape always differs from
        // the one the display has; an empty shape stands for that one here.
        state.PauseTiming();
        icon->ClipWindowToPicture(&nothing, BPoint(0, 0), 0);
        state.ResumeTiming();
        icon->FrameResized(size, size);
    }
    icon->Unlock();
    session.StopApp();
}

} // namespace

BENCHMARK(IconShape)->DenseRange(50, 75)->Unit(benchmark::kMicrosecond);
