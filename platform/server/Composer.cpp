#include "Composer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

PixelRect PixelRect::Intersect(const PixelRect& o) const {
    int32 left = std::max(x, o.x), top = std::max(y, o.y);
    int32 right = std::min(Right(), o.Right()), bottom = std::min(Bottom(), o.Bottom());
    if (right <= left || bottom <= top)
        return PixelRect{left, top, 0, 0};
    return PixelRect{left, top, right - left, bottom - top};
}

PixelRect PixelRect::Union(const PixelRect& o) const {
    if (o.Empty())
        return *this;
    if (Empty())
        return o;
    int32 left = std::min(x, o.x), top = std::min(y, o.y);
    int32 right = std::max(Right(), o.Right()), bottom = std::max(Bottom(), o.Bottom());
    return PixelRect{left, top, right - left, bottom - top};
}

uint32 Composer::Over(uint32 dst, uint32 src) {
    uint32 a = src >> 24;
    if (a == 255)
        return src;
    if (a == 0)
        return dst;
    auto channel = [&](int shift) {
        uint32 s = (src >> shift) & 0xff, d = (dst >> shift) & 0xff;
        return std::min<uint32>(255, s + d * (255 - a) / 255);
    };
    return channel(24) << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
}

int32 Composer::WindowAt(int32 x, int32 y) const {
    for (auto it = fStack.rbegin(); it != fStack.rend(); ++it)
        if (it->visible && it->Holds(x, y))
            return it->id;
    return -1;
}

PixelRect Composer::Scaled(const PixelRect& logical, float scale) {
    if (scale == 1)
        return logical;
    auto at = [scale](int32 v) { return int32(std::lround(double(v) * scale)); };
    int32 left = at(logical.x), top = at(logical.y);
    return PixelRect{left, top, at(logical.Right()) - left, at(logical.Bottom()) - top};
}

PixelRect Composer::Covering(const PixelRect& logical, float scale) {
    if (scale == 1)
        return logical;
    int32 left = int32(std::floor(double(logical.x) * scale));
    int32 top = int32(std::floor(double(logical.y) * scale));
    int32 right = int32(std::ceil(double(logical.Right()) * scale));
    int32 bottom = int32(std::ceil(double(logical.Bottom()) * scale));
    return PixelRect{left, top, right - left, bottom - top};
}

namespace {

// The first x from x on, before end, where the mask is not set (bit 1) or not clear (bit 0),
// or end: eight pixels at a time through the long runs inside and outside a shape (whose
// set pixels are 1; any other non-zero one is set too, a pixel at a time).
int32 SkipWhile(const uint8* bits, int32 x, int32 end, uint8 bit) {
    const uint64 all = bit ? 0x0101010101010101ull : 0;
    while (x + 8 <= end) {
        uint64 word;
        memcpy(&word, bits + x, sizeof word);
        if (word != all)
            break;
        x += 8;
    }
    while (x < end && (bits[x] != 0) == (bit != 0))
        x++;
    return x;
}

// Lays the pixels from..end of a row of a window over the same pixels of the screen's row:
// where the screen is clear, a copy; elsewhere the blend.
void LayRun(uint32* row, const uint32* src, int32 from, int32 end) {
    for (int32 i = from; i < end;) {
        // Four at a time through the clear pixels, the most of a row of icons.
        int32 j = i;
        while (j + 4 <= end && (row[j] | row[j + 1] | row[j + 2] | row[j + 3]) == 0)
            j += 4;
        while (j < end && row[j] == 0)
            j++;
        if (j > i) {
            memcpy(row + i, src + i, size_t(j - i) * sizeof(uint32));
            i = j;
            continue;
        }
        for (; j < end && row[j] != 0; j++)
            row[j] = Composer::Over(row[j], src[j]);
        i = j;
    }
}

// One window laid over a screen of a scale other than its pixels' own or other than 1:
// each screen pixel takes the window's pixel at its centre (nearest, so pixels drawn at the
// screen's scale are copied one for one) and the shape's bit of the logical pixel it is in.
void ComposeScaled(const ComposedWindow& w, const PixelRect& area, uint32* out, int32 stride,
                   float scale) {
    PixelRect placed = Composer::Scaled(w.frame, scale);
    // No further than the window's pixels reach.
    float own = w.scale > 0 ? w.scale : 1;
    double toScreen = double(scale) / double(own);
    placed.width = std::min(placed.width, int32(std::lround(w.pixelsWidth * toScreen)));
    placed.height = std::min(placed.height, int32(std::lround(w.pixelsHeight * toScreen)));
    PixelRect r = area.Intersect(placed);
    if (r.Empty())
        return;
    bool shapeUsable =
        w.shape && w.shape->bits.size() >= size_t(w.shape->width) * size_t(w.shape->height);
    if (w.shape && !shapeUsable)
        return;
    // Pixels drawn at the screen's scale are copied one for one, from this column on.
    bool oneForOne = own == scale;
    int32 firstColumn = r.x - placed.x;
    // Per column: the window's pixel (unless one for one) and the shape's logical column
    // (-1: outside it).
    std::vector<int32> sourceX(oneForOne ? 0 : size_t(r.width));
    std::vector<int32> maskX(w.shape ? size_t(r.width) : 0);
    for (int32 i = 0; i < r.width; i++) {
        int32 x = r.x + i;
        if (!oneForOne)
            sourceX[size_t(i)] = std::clamp(int32(std::floor((x - placed.x + 0.5) / toScreen)), 0,
                                            w.pixelsWidth - 1);
        if (w.shape) {
            int32 lx = int32(std::floor((x + 0.5) / scale)) - w.frame.x;
            maskX[size_t(i)] = lx < 0 || lx >= w.shape->width ? -1 : lx;
        }
    }
    for (int32 y = r.y; y < r.Bottom(); y++) {
        int32 sy = oneForOne ? y - placed.y
                             : std::clamp(int32(std::floor((y - placed.y + 0.5) / toScreen)), 0,
                                          w.pixelsHeight - 1);
        const uint32* src = w.pixels + ptrdiff_t(sy) * w.stride;
        const uint8* mask = nullptr;
        if (w.shape) {
            int32 my = int32(std::floor((y + 0.5) / scale)) - w.frame.y;
            if (my < 0 || my >= w.shape->height)
                continue;
            mask = w.shape->bits.data() + size_t(my) * size_t(w.shape->width);
        }
        uint32* row = out + ptrdiff_t(y - area.y) * stride + (r.x - area.x);
        if (oneForOne) {
            const uint32* from = src + firstColumn;
            for (int32 i = 0; i < r.width; i++)
                if (!mask || (maskX[size_t(i)] >= 0 && mask[maskX[size_t(i)]]))
                    row[i] = Composer::Over(row[i], from[i]);
            continue;
        }
        for (int32 i = 0; i < r.width; i++) {
            if (mask && (maskX[size_t(i)] < 0 || !mask[maskX[size_t(i)]]))
                continue;
            row[i] = Composer::Over(row[i], src[sourceX[size_t(i)]]);
        }
    }
}

} // namespace

void Composer::Compose(const PixelRect& area, uint32* out, int32 stride, float scale) const {
    for (const ComposedWindow& w : fStack) {
        if (!w.visible || !w.pixels)
            continue;
        if (scale != 1 || w.scale != 1) {
            ComposeScaled(w, area, out, stride, scale);
            continue;
        }
        PixelRect seen{w.frame.x, w.frame.y, std::min(w.pixelsWidth, w.frame.width),
                       std::min(w.pixelsHeight, w.frame.height)};
        PixelRect r = area.Intersect(seen);
        if (r.Empty())
            continue;
        // A shape is laid run by run: the display's runs, or made here from its mask (a mask
        // too short for its size has none, and shows nothing).
        ShapeRuns made;
        const ShapeRuns* runs = w.runs;
        if (w.shape && !runs) {
            made = ShapeRuns::Of(*w.shape);
            runs = &made;
        }
        int32 from = r.x - w.frame.x;
        for (int32 y = r.y; y < r.Bottom(); y++) {
            // Everything from the first column of the rectangle on.
            uint32* row = out + ptrdiff_t(y - area.y) * stride + (r.x - area.x);
            const uint32* src = w.pixels + ptrdiff_t(y - w.frame.y) * w.stride + from;
            // Most of a surface is one window over nothing: laid over a clear pixel, a pixel
            // is itself, without the blend's arithmetic.
            if (!runs) {
                LayRun(row, src, 0, r.width);
                continue;
            }
            size_t my = size_t(y - w.frame.y);
            if (my + 1 >= runs->rowStart.size())
                continue;
            for (uint32 k = runs->rowStart[my]; k < runs->rowStart[my + 1]; k++) {
                int32 start = std::max(runs->runs[k].start - from, 0);
                int32 end = std::min(runs->runs[k].end - from, r.width);
                if (start < end)
                    LayRun(row, src, start, end);
            }
        }
    }
}

PixelRect Composer::Bounds() const {
    PixelRect bounds;
    for (const ComposedWindow& w : fStack)
        if (w.visible)
            bounds = bounds.Union(w.frame);
    return bounds;
}

ShapeRuns ShapeRuns::Of(const ShapeMask& mask) {
    ShapeRuns made;
    if (mask.width <= 0 || mask.height <= 0 ||
        mask.bits.size() < size_t(mask.width) * size_t(mask.height))
        return made;
    made.rowStart.reserve(size_t(mask.height) + 1);
    // Most rows of an icon's outline are one run or two: room for those at once, instead of
    // growing there a step at a time (every shape of a resized icon is made anew).
    made.runs.reserve(size_t(mask.height) * 2);
    for (int32 y = 0; y < mask.height; y++) {
        made.rowStart.push_back(uint32(made.runs.size()));
        const uint8* bits = mask.bits.data() + size_t(y) * size_t(mask.width);
        for (int32 x = 0; x < mask.width;) {
            x = SkipWhile(bits, x, mask.width, 0);
            if (x == mask.width)
                break;
            int32 start = x;
            x = SkipWhile(bits, x, mask.width, 1);
            made.runs.push_back({start, x});
        }
    }
    made.rowStart.push_back(uint32(made.runs.size()));
    return made;
}

std::vector<PixelRect> Composer::UnionOfShapes(const PixelRect& area) const {
    std::vector<PixelRect> rectangles;
    if (area.Empty())
        return rectangles;
    std::vector<const ComposedWindow*> seen;
    for (const ComposedWindow& w : fStack)
        if (w.visible && !area.Intersect(w.frame).Empty())
            seen.push_back(&w);
    // Each shaped window's runs: the display's, or made here from its mask.
    std::vector<const ShapeRuns*> runsOf;
    std::vector<ShapeRuns> made;
    made.reserve(seen.size());
    for (const ComposedWindow* w : seen) {
        if (w->shape && !w->runs)
            made.push_back(ShapeRuns::Of(*w->shape));
        runsOf.push_back(!w->shape ? nullptr : w->runs ? w->runs : &made.back());
    }
    using Run = ShapeRuns::Run;
    std::vector<Run> band, row;
    band.reserve(seen.size() * 2);
    row.reserve(seen.size() * 2);
    // A row of icons' outlines is a band a row of pixels, with a rectangle for each icon's run
    // in it: room for a few to start with (the union is kept a frame, so not a rectangle for
    // every window in every row of a tall surface).
    rectangles.reserve(size_t(area.height) * 4);
    int32 bandTop = area.y;
    auto close = [&](int32 bottom) {
        for (const Run& run : band)
            rectangles.push_back({run.start, bandTop, run.end - run.start, bottom - bandTop});
    };
    for (int32 y = area.y; y < area.Bottom(); y++) {
        row.clear();
        for (size_t k = 0; k < seen.size(); k++) {
            const ComposedWindow* w = seen[k];
            if (y < w->frame.y || y >= w->frame.Bottom())
                continue;
            int32 left = std::max(w->frame.x, area.x);
            int32 right = std::min(w->frame.Right(), area.Right());
            if (!runsOf[k]) {
                row.push_back({left, right});
                continue;
            }
            // The runs lie within the mask; a row past its end (or a mask too short for its
            // size, which has none) adds nothing.
            const ShapeRuns& r = *runsOf[k];
            size_t my = size_t(y - w->frame.y);
            if (my + 1 >= r.rowStart.size())
                continue;
            for (uint32 i = r.rowStart[my]; i < r.rowStart[my + 1]; i++) {
                int32 start = std::max(r.runs[i].start + w->frame.x, left);
                int32 end = std::min(r.runs[i].end + w->frame.x, right);
                if (start < end)
                    row.push_back({start, end});
            }
        }
        // Runs of several windows overlap or touch: merge them into the row's own runs.
        std::sort(row.begin(), row.end(),
                  [](const Run& a, const Run& b) { return a.start < b.start; });
        size_t kept = 0;
        for (const Run& run : row) {
            if (kept > 0 && run.start <= row[kept - 1].end)
                row[kept - 1].end = std::max(row[kept - 1].end, run.end);
            else
                row[kept++] = run;
        }
        row.resize(kept);
        if (y > area.y && row == band)
            continue;
        close(y);
        std::swap(band, row);
        bandTop = y;
    }
    close(area.Bottom());
    return rectangles;
}
