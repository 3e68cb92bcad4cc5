// Times one magnification pass over rows of 10, 50 and 200 icons on the simulated display.
// Each pass sees a pointer that moved, so it sizes and places every icon.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "Bitmap.h"
#include "BitmapStream.h"
#include "File.h"
#include "SimSession.h"
#include "TranslatorFormats.h"
#include "TranslatorRoster.h"
#include "app/VelmoraApp.h"
#include "dock/BackWindow.h"

namespace {

std::string WritePicture(const std::string& folder) {
    BBitmap* bitmap = new BBitmap(BRect(0, 0, 95, 95), B_RGBA32);
    for (int32 y = 0; y < 96; y++)
        for (int32 x = 0; x < 96; x++)
            bitmap->SetPixelAt(
                x, y, (x - 48) * (x - 48) + (y - 48) * (y - 48) < 46 * 46 ? 0xff3080e0 : 0);
    std::string path = folder + "/icon.png";
    BBitmapStream stream(bitmap);
    BFile file(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
    BTranslatorRoster::Default()->Translate(&stream, nullptr, nullptr, &file, B_PNG_FORMAT);
    return path;
}

void MagnificationPass(benchmark::State& state) {
    int32 icons = int32(state.range(0));
    // A screen wide enough that every icon of the row is on it.
    SimSession session(BRect(0, 0, float(std::max(1023, icons * 50 + 200)), 767));
    session.StartApp([] { return new VelmoraApplication(); });
    BackWindow* bar = velmora_app()->backWindow;
    std::string picture = WritePicture(session.BootRoot());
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
BENCHMARK_MAIN();
