// What a stack of windows shows and which of them is under a point, written once for every
// display: the simulator composes its whole screen with it, and a display that draws the
// program's windows onto a surface of its own (X11) composes and hit-tests that surface with
// the same rules, so both show and route the same.
//
// A window is a frame of whole screen pixels, an optional shape mask (window coordinates,
// nothing outside it is seen or hit), premultiplied pixels and whether it is visible. Windows
// are given bottom of the stack first; the composer only reads them, and the caller keeps
// what they point to alive while it uses them.
#pragma once

#include <vector>

#include "DisplayBackend.h"

// A rectangle of whole pixels: its top-left and its size.
struct PixelRect {
    int32 x = 0;
    int32 y = 0;
    int32 width = 0;
    int32 height = 0;

    bool Empty() const { return width <= 0 || height <= 0; }
    int32 Right() const { return x + width; } // one past the last column
    int32 Bottom() const { return y + height; }
    bool Contains(int32 px, int32 py) const {
        return px >= x && py >= y && px < Right() && py < Bottom();
    }
    PixelRect Intersect(const PixelRect& o) const;
    // The smallest rectangle holding both; an empty one adds nothing.
    PixelRect Union(const PixelRect& o) const;
    bool operator==(const PixelRect&) const = default;
};

// A shape's set pixels as runs, row by row: row y's runs are runs[rowStart[y]] up to
// runs[rowStart[y + 1]], left to right. A display makes them once when it is given a shape,
// so the union of a surface's shapes, taken at every frame, reads each row's few runs
// instead of all its bytes.
struct ShapeRuns {
    struct Run {
        int32 start;
        int32 end; // one past the last pixel
        bool operator==(const Run&) const = default;
    };
    std::vector<uint32> rowStart;
    std::vector<Run> runs;

    static ShapeRuns Of(const ShapeMask& mask);
};

struct ComposedWindow {
    int32 id = -1;
    // Where the window is on the screen and its size, in whole pixels.
    PixelRect frame;
    // Null: the whole frame.
    const ShapeMask* shape = nullptr;
    // The same shape's runs, when the display keeps them (null: made from the mask).
    const ShapeRuns* runs = nullptr;
    // Premultiplied 0xAARRGGBB, window coordinates; only the part inside the frame is seen.
    // Null: nothing drawn yet (the window is still hit).
    const uint32* pixels = nullptr;
    int32 pixelsWidth = 0;
    int32 pixelsHeight = 0;
    int32 stride = 0; // in pixels
    // How many of its pixels make one logical pixel each way (the window's scale when it
    // drew them); frame and shape stay logical.
    float scale = 1;
    bool visible = true;

    // Whether the window is seen and hit at a screen pixel.
    bool Holds(int32 x, int32 y) const {
        return frame.Contains(x, y) && (!shape || shape->Contains(x - frame.x, y - frame.y));
    }
};

class Composer {
public:
    void Clear() { fStack.clear(); }
    // Windows go on top of those added before.
    void Add(const ComposedWindow& window) { fStack.push_back(window); }
    const std::vector<ComposedWindow>& Stack() const { return fStack; }

    // The topmost visible window whose shape holds the screen pixel, or -1.
    int32 WindowAt(int32 x, int32 y) const;
    // Lays the visible windows' pixels, bottom first, over what out holds: out is the area
    // of the screen, row after row, stride words apart. On a screen of a scale other than 1
    // the area is in the screen's own pixels (logical times scale); each window covers its
    // logical frame times the scale, its pixels taken at their own scale, and its shape cuts
    // every screen pixel by the logical pixel it falls in.
    void Compose(const PixelRect& area, uint32* out, int32 stride, float scale = 1) const;
    // Where a logical rectangle's pixels are on a screen of that scale: its edges rounded,
    // so that rectangles touching in logical pixels touch on the screen too.
    static PixelRect Scaled(const PixelRect& logical, float scale);
    // The screen pixels a logical rectangle touches at all (edges outwards).
    static PixelRect Covering(const PixelRect& logical, float scale);
    // The visible windows' shapes together, in screen pixels: each row's runs, rows with the
    // same runs merged into bands, sorted by band and then by x, no two of a band touching
    // (the "YX-banded" order a server takes without sorting). Only what is inside area.
    std::vector<PixelRect> UnionOfShapes(const PixelRect& area) const;
    std::vector<PixelRect> UnionOfShapes() const { return UnionOfShapes(Bounds()); }
    // The smallest rectangle holding every visible window's frame.
    PixelRect Bounds() const;

    // A premultiplied pixel laid over another.
    static uint32 Over(uint32 dst, uint32 src);
    // Lays a picture whose top-left is at (left, top) over the area held in out;
    // pixel(x, y, &p) gives the picture's premultiplied pixel at its own (x, y), or false
    // where it has none.
    template <typename PixelOf>
    static void Lay(const PixelRect& area, uint32* out, int32 stride, const PixelRect& picture,
                    PixelOf&& pixel) {
        PixelRect r = area.Intersect(picture);
        for (int32 y = r.y; y < r.Bottom(); y++) {
            uint32* row = out + ptrdiff_t(y - area.y) * stride;
            for (int32 x = r.x; x < r.Right(); x++) {
                uint32 p;
                if (pixel(x - picture.x, y - picture.y, &p))
                    row[x - area.x] = Over(row[x - area.x], p);
            }
        }
    }

private:
    std::vector<ComposedWindow> fStack;
};
