// What the program keeps: the faces text is drawn with are cairo's own choice, chosen once,
// with no font configuration held; what the program freed while at work goes back to the
// system when it comes to rest.
#include <gtest/gtest.h>

#include <cairo.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Activity.h"
#include "FontFaces.h"
#include "OS.h"
#include "support/Wait.h"

namespace {

// The resident memory of this process, in KiB.
long ResidentKiB() {
    long pages = 0, resident = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (!statm)
        return -1;
    if (fscanf(statm, "%ld %ld", &pages, &resident) != 2)
        resident = -1;
    fclose(statm);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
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
        EXPECT_EQ(FontFaces::ConfigurationLoads(), loads + 1);
        EXPECT_EQ(chosen, Drawn(c, false));
        // The same face again is the one kept.
        EXPECT_EQ(Drawn(c, true), chosen);
        EXPECT_EQ(FontFaces::ConfigurationLoads(), loads + 1);
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
TEST(Memory, ComingToRestGivesFreedMemoryBack) {
    GTEST_SKIP() << "the sanitizers' allocators are not glibc's";
}
#else
TEST(Memory, ComingToRestGivesFreedMemoryBack) {
    ASSERT_EQ(Activity::BusyCount(), 0);
    // Blocks under glibc's mapping threshold, each with a small block kept after it, so that
    // once freed they are free memory in the middle of the heap, which glibc keeps resident.
    constexpr size_t kBlocks = 128, kBlock = 64 << 10;
    std::vector<void*> kept, freed;
    for (size_t i = 0; i < kBlocks; i++) {
        freed.push_back(malloc(kBlock));
        memset(freed.back(), 1, kBlock);
        kept.push_back(malloc(64));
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
