// A window's shape mask as the rectangles the X shape extension takes.
#pragma once

#include <vector>

#include "../DisplayBackend.h"

struct ShapeRectangle {
    int32 x;
    int32 y;
    int32 width;
    int32 height;
    bool operator==(const ShapeRectangle&) const = default;
};

// The runs of set pixels of every row, with rows whose runs are the same merged into one band
// of taller rectangles. The result is sorted by band, then by x, and no two rectangles of a
// band touch, which is the "YX-banded" order the server can take without sorting.
std::vector<ShapeRectangle> ShapeRectangles(const ShapeMask& mask);
