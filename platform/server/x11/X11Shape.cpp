/*
 * Covers a mask's set pixels with rectangles in one pass from top to bottom. Each row is reduced
 * to its runs and compared with those of the open band; a difference closes the band and opens a
 * new one.
 */
#include "X11Shape.h"

#include <algorithm>

namespace {

struct Run {
    int32 start;
    int32 end; // one past the last pixel
    bool operator==(const Run&) const = default;
};

// A row is one byte per pixel, with any nonzero byte set: 0 1 1 0 1 gives the runs 1 to 3 and 4 to
// 5.
void RowRuns(const ShapeMask& mask, int32 y, std::vector<Run>& runs) {
    runs.clear();
    const uint8* row = mask.bits.data() + size_t(y) * size_t(mask.width);
    for (int32 x = 0; x < mask.width;) {
        while (x < mask.width && !row[x])
            x++;
        if (x == mask.width)
            break;
        int32 start = x;
        while (x < mask.width && row[x])
            x++;
        runs.push_back({start, x});
    }
}

} // namespace

std::vector<ShapeRectangle> ShapeRectangles(const ShapeMask& mask) {
    std::vector<ShapeRectangle> rectangles;
    if (mask.width <= 0 || mask.height <= 0 ||
        mask.bits.size() < size_t(mask.width) * size_t(mask.height))
        return rectangles;
    std::vector<Run> band, row;
    int32 bandTop = 0;
    // bottom is exclusive. A band of blank rows has no runs and adds nothing.
    auto close = [&](int32 bottom) {
        for (const Run& run : band)
            rectangles.push_back({run.start, bandTop, run.end - run.start, bottom - bandTop});
    };
    for (int32 y = 0; y < mask.height; y++) {
        RowRuns(mask, y, row);
        if (y > 0 && row == band)
            continue;
        close(y);
        std::swap(band, row);
        bandTop = y;
    }
    // The last band has no differing row after it to close it.
    close(mask.height);
    return rectangles;
}
