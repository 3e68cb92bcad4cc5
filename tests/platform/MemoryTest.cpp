// What the program keeps: the faces text is drawn with are cairo's own choice, chosen once,
// with no font configuration held; what the program freed while at work goes back to the
// system when it comes to rest; a thread that drew gives its stack back when it sleeps.
#include <gtest/gtest.h>

#include <cairo.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Activity.h"
#include "FontFaces.h"
#include "OS.h"
#include "StackRelease.h"
#include "support/Wait.h"

namespace {

// The resident memory of this process, in KiB.
[[maybe_unused]] long ResidentKiB() {
    long pages = 0, resident = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (!statm)
        return -1;
    if (fscanf(statm, "%ld %ld", &pages, &resident) != 2)
        resident = -1;
    fclose(statm);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The resident KiB of the mapping that holds the address, from /proc/self/smaps; -1 when none.
[[maybe_unused]] long MappingResidentKiB(uintptr_t address) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long low, high;
        if (sscanf(line.c_str(), "%lx-%lx ", &low, &high) == 2 && line.find(':') > 8) {
            inside = low <= address && address < high;
            continue;
        }
        long kib;
        if (inside && sscanf(line.c_str(), "Rss: %ld kB", &kib) == 1)
            return kib;
    }
    return -1;
}

struct FaceCase {
    const char* family;
    bool bold;
    double size;
    // The context's scale: fontconfig is asked for the size on the surface.
    double scale;
};

// The text drawn on a surface of its own, either with the face chosen once or with cairo's
// own selection.
std::vector<uint8> Drawn(const FaceCase& c, bool chosen) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 240, 60);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, c.scale, c.scale);
    if (chosen) {
        FontFaces::Select(cr, c.family, c.bold, c.size);
    } else {
        cairo_select_font_face(cr, c.family, CAIRO_FONT_SLANT_NORMAL,
                               c.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, c.size);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 4, 20);
    cairo_show_text(cr, "Trash Wgjy 0123");
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const uint8* data = cairo_image_surface_get_data(surface);
    std::vector<uint8> pixels(data, data + size_t(cairo_image_surface_get_stride(surface)) * 60);
    cairo_surface_destroy(surface);
    return pixels;
}

} // namespace

TEST(Memory, TextIsDrawnWithCairosOwnChoiceOfFaceChosenOnce) {
    const FaceCase cases[] = {
        {"Liberation Sans", false, 10, 1},
        {"Liberation Sans", true, 10, 1},
        {"Liberation Sans", false, 12, 1.5},
        {"DejaVu Sans Mono", false, 9, 1},
        // A family the machine lacks gets the configuration's stand-in, as with cairo.
        {"No Such Family At All", false, 11, 1},
    };
    for (const FaceCase& c : cases) {
        SCOPED_TRACE(std::string(c.family) + (c.bold ? " bold " : " ") + std::to_string(c.size) +
                     " x" + std::to_string(c.scale));
        int loads = FontFaces::ConfigurationLoads();
        std::vector<uint8> chosen = Drawn(c, true);
        // One configuration for the choice (none when this process chose it before).
        int chosenLoads = FontFaces::ConfigurationLoads();
        EXPECT_LE(chosenLoads - loads, 1);
        EXPECT_EQ(chosen, Drawn(c, false));
        // The same face again is the one kept.
        EXPECT_EQ(Drawn(c, true), chosen);
        EXPECT_EQ(FontFaces::ConfigurationLoads(), chosenLoads);
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
TEST(Memory, ComingToRestGivesFreedMemoryBack) {
    GTEST_SKIP() << "the sanitizers' allocators are not glibc's";
}
#else
namespace {

struct DeepThread {
    std::atomic<uintptr_t> frame{0};
    std::atomic<bool> deep{false};
};

// Writes 128 KiB of the stack below the caller, as drawing a scaled picture writes 40.
__attribute__((noinline)) void GoDeep() {
    volatile char buffer[128 << 10];
    memset(const_cast<char*>(buffer), 1, sizeof buffer);
}

int32 GoDeepThenWait(void* data) {
    auto* thread = static_cast<DeepThread*>(data);
    char here;
    thread->frame = reinterpret_cast<uintptr_t>(&here);
    GoDeep();
    StackRelease::NoteDeepUse();
    thread->deep = true;
    // The first turn sleeps its period; the next, with nothing changed, until a change.
    uint32 seen = 0;
    for (;;)
        snooze_until_change(1000, &seen);
    return 0;
}

} // namespace

TEST(Memory, AThreadThatDrewGivesItsStackBackWhenItSleepsWithoutATime) {
    DeepThread deep;
    thread_id thread = spawn_thread(GoDeepThenWait, "deep stack", B_NORMAL_PRIORITY, &deep);
    ASSERT_GE(thread, 0);
    ASSERT_EQ(resume_thread(thread), B_OK);
    ASSERT_TRUE(WaitUntil([&] { return deep.deep.load(); }));
    // Asleep, it keeps the pages above its sleep and a few under it, not the 128 KiB.
    EXPECT_TRUE(WaitUntil([&] {
        long kib = MappingResidentKiB(deep.frame);
        return kib >= 0 && kib < 64;
    })) << MappingResidentKiB(deep.frame)
        << " KiB resident";
    kill_thread(thread);
}

TEST(Memory, ComingToRestGivesFreedMemoryBack) {
    ASSERT_EQ(Activity::BusyCount(), 0);
    // Blocks under glibc's mapping threshold, every other one kept, so that those freed are
    // free memory between blocks in use, which glibc keeps resident.
    constexpr size_t kBlocks = 128, kBlock = 64 << 10;
    std::vector<void*> kept, freed;
    for (size_t i = 0; i < 2 * kBlocks; i++) {
        void* block = malloc(kBlock);
        memset(block, 1, kBlock);
        (i % 2 ? kept : freed).push_back(block);
    }
    for (void* block : freed)
        free(block);
    long freedKiB = long(kBlocks * kBlock / 1024);
    long before = ResidentKiB();
    ASSERT_GT(before, freedKiB);

    // Work that ends: the program is at rest again.
    BusyMark work(true);
    work.SetIdle();
    EXPECT_TRUE(WaitUntil([&] {
        // A trim is never repeated at once; a later rest gives back what is still due.
        work.SetBusy();
        work.SetIdle();
        return ResidentKiB() < before - freedKiB / 2;
    }));
    for (void* block : kept)
        free(block);
}
#endif
