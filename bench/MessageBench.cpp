// Times flattening a message and reading it back: the settings message the dock writes for a
// row of 10 icons, and the small message a watcher tile posts on every pulse.
#include <benchmark/benchmark.h>

#include <vector>

#include "Message.h"
#include "app/Commands.h"

namespace {

// Appends the index in decimal, so "shortcut_" and 3 give "shortcut_3"; the sample uses it for
// values as well as for field names.
BString Indexed(const char* prefix, int32 index) {
    BString key(prefix);
    key << index;
    return key;
}

// What the bar saves for ten icons, field for field.
BMessage SettingsMessage() {
    BMessage settings;
    settings.AddInt32("icon_size", 50);
    settings.AddInt32("icon_expanded_size", 75);
    settings.AddInt32("distance", 150);
    settings.AddFloat("ratio", 0.5f);
    settings.AddFloat("text_size", 20.0f);
    settings.AddBool("front_window", true);
    settings.AddInt32("text_feel", 1);
    settings.AddString("derniers_raccourcis", "/boot/home/Desktop");
    settings.AddString("derniers_icones", "/boot/home/pictures");
    // Kept equal to the loop's bound below, so the count agrees with the numbered fields that
    // follow.
    settings.AddInt32("icon_number", 10);
    for (int32 i = 0; i < 10; i++) {
        settings.AddString(Indexed("shortcut_", i).String(), Indexed("/boot/home/target-", i));
        settings.AddString(Indexed("icon_", i).String(),
                           Indexed("/boot/home/config/settings/VELMora/", 1000 + i));
        // The name carries no index, so the ten passes add ten values to one field, while the
        // other four get a name of their own per icon: 10 + 40 + 1 = 51 names holding 60 values.
        settings.AddBool("transparency", true);
        settings.AddBool(Indexed("pref_", i).String(), false);
        settings.AddBool(Indexed("trash_", i).String(), false);
    }
    return settings;
}

// A tile's question to the watcher.
BMessage TileMessage() {
    BMessage message(kUpdateWindow);
    message.AddString("nom", "application/x-vnd.bench-editor");
    message.AddInt32(kFieldWindowId, 42);
    return message;
}

// 0 picks the settings message and any other value the tile's; the labels below make the same
// choice.
BMessage Sample(int64 which) {
    return which == 0 ? SettingsMessage() : TileMessage();
}

void MessageFlatten(benchmark::State& state) {
    BMessage message = Sample(state.range(0));
    // Allocated once, outside the timed loop; the message never changes, so the size measured on
    // each pass still fits.
    std::vector<char> buffer(size_t(message.FlattenedSize()));
    for (auto _ : state) {
        ssize_t size = message.FlattenedSize();
        benchmark::DoNotOptimize(message.Flatten(buffer.data(), size));
        // Makes the compiler treat the buffer's bytes as read, so the writes cannot be optimised
        // away.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64(buffer.size()));
    state.SetLabel(state.range(0) == 0 ? "settings" : "tile");
}

void MessageUnflatten(benchmark::State& state) {
    std::string flat = Sample(state.range(0)).Flatten();
    for (auto _ : state) {
        // A new message on each pass keeps fields from piling up; its construction and destruction
        // are timed too.
        BMessage message;
        benchmark::DoNotOptimize(message.Unflatten(flat.data(), flat.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64(flat.size()));
    state.SetLabel(state.range(0) == 0 ? "settings" : "tile");
}

} // namespace

BENCHMARK(MessageFlatten)->Arg(0)->Arg(1);
BENCHMARK(MessageUnflatten)->Arg(0)->Arg(1);
