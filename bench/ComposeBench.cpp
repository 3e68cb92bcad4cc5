// Times what the X11 display does with its surface at every frame of a sweep: the row of ten
// icon windows (discs and rounded squares of 50 to 75 pixels, shaped, opaque inside their
// shapes) composed over the surface's cleared area, and the union of their shapes that the
// surface is cut to.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Composer.h"

namespace {

struct Row {
    std::vector<ShapeMask> shapes;
    std::vector<std::vector<uint32>> pixels;
    Composer composer;
    PixelRect area;
};

// Ten icons side by side along the bottom of a 700 by 110 area, magnified around the fourth:
// every other one a disc, the others squares with rounded corners.
Row MakeRow() {
    Row row;
    const int32 sizes[] = {50, 52, 60, 72, 75, 68, 58, 52, 50, 50};
    row.shapes.resize(10);
    row.pixels.resize(10);
    int32 x = 20;
    for (int i = 0; i < 10; i++) {
        int32 side = sizes[i];
        ShapeMask& mask = row.shapes[size_t(i)];
        mask.width = mask.height = side;
        mask.bits.assign(size_t(side) * size_t(side), 0);
        std::vector<uint32>& pixels = row.pixels[size_t(i)];
        pixels.assign(size_t(side) * size_t(side), 0);
        double r = side / 2.0, corner = side / 5.0;
        for (int32 py = 0; py < side; py++)
            for (int32 px = 0; px < side; px++) {
                double dx = px + 0.5 - r, dy = py + 0.5 - r;
                bool inside;
                if (i % 2 == 0) {
                    inside = dx * dx + dy * dy <= r * r;
                } else {
                    double cx = std::max(std::abs(dx) - (r - corner), 0.0);
                    double cy = std::max(std::abs(dy) - (r - corner), 0.0);
                    inside = cx * cx + cy * cy <= corner * corner;
                }
                if (inside) {
                    mask.bits[size_t(py * side + px)] = 1;
                    pixels[size_t(py * side + px)] = 0xff000000u | uint32(i * 20) << 16 | 0x8040;
                }
            }
        ComposedWindow w;
        w.id = i;
        w.frame = PixelRect{x, 110 - side, side, side};
        w.shape = &mask;
        w.pixels = pixels.data();
        w.pixelsWidth = w.pixelsHeight = w.stride = side;
        row.composer.Add(w);
        x += side + 4;
    }
    row.area = PixelRect{0, 0, 700, 110};
    return row;
}

// The row with the runs the X11 display keeps of each shape (the display's way; argument 1) or
// without them (0).
Composer WithRuns(const Row& row, bool runs, std::vector<ShapeRuns>* kept) {
    Composer composer;
    kept->reserve(row.shapes.size());
    for (ComposedWindow w : row.composer.Stack()) {
        if (runs) {
            kept->push_back(ShapeRuns::Of(*w.shape));
            w.runs = &kept->back();
        }
        composer.Add(w);
    }
    return composer;
}

// Argument 1: laid from the runs kept of each shape; 0: with the runs made from the masks at
// each call.
void ComposeRow(benchmark::State& state) {
    Row row = MakeRow();
    std::vector<ShapeRuns> runs;
    Composer composer = WithRuns(row, state.range(0) != 0, &runs);
    std::vector<uint32> out(size_t(row.area.width) * size_t(row.area.height));
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0u);
        composer.Compose(row.area, out.data(), row.area.width);
        benchmark::DoNotOptimize(out.data());
    }
}

// Argument 1: from the runs the X11 display keeps of each shape; 0: with the runs made from the
// masks at every call.
void UnionOfRowShapes(benchmark::State& state) {
    Row row = MakeRow();
    std::vector<ShapeRuns> runs;
    Composer composer = WithRuns(row, state.range(0) != 0, &runs);
    for (auto _ : state) {
        std::vector<PixelRect> rectangles = composer.UnionOfShapes(row.area);
        benchmark::DoNotOptimize(rectangles.data());
    }
}

} // namespace

BENCHMARK(ComposeRow)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(UnionOfRowShapes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
