// The composition and hit test every display shares: what a stack of windows shows, the
// union of their shapes, and which window is under a point.
#include <gtest/gtest.h>

#include "Composer.h"
#include "ShapeMasks.h"

namespace {

ComposedWindow WindowOf(int32 id, PixelRect frame, const ShapeMask* shape = nullptr,
                        const std::vector<uint32>* pixels = nullptr) {
    ComposedWindow w;
    w.id = id;
    w.frame = frame;
    w.shape = shape;
    if (pixels) {
        w.pixels = pixels->data();
        w.pixelsWidth = frame.width;
        w.pixelsHeight = frame.height;
        w.stride = frame.width;
    }
    return w;
}

TEST(Composer, HitTestTakesTheTopmostVisibleWindowWhoseShapeHoldsThePoint) {
    // A ring over a square: the ring's hole shows the square below it.
    ShapeMask ring = MaskOf({"###", "#.#", "###"});
    Composer composer;
    composer.Add(WindowOf(1, {10, 10, 3, 3}));
    composer.Add(WindowOf(2, {10, 10, 3, 3}, &ring));
    ComposedWindow hidden = WindowOf(3, {0, 0, 100, 100});
    hidden.visible = false;
    composer.Add(hidden);
    struct Case {
        int32 x, y, expected;
    } cases[] = {{10, 10, 2}, {11, 11, 1}, {12, 12, 2}, {13, 12, -1}, {9, 10, -1}, {50, 50, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(composer.WindowAt(c.x, c.y), c.expected) << c.x << "," << c.y;
    // A mask smaller than its frame holds nothing beyond it.
    ShapeMask small = MaskOf({"##"});
    Composer clipped;
    clipped.Add(WindowOf(4, {0, 0, 4, 4}, &small));
    EXPECT_EQ(clipped.WindowAt(1, 0), 4);
    EXPECT_EQ(clipped.WindowAt(2, 0), -1);
    EXPECT_EQ(clipped.WindowAt(0, 1), -1);
}

TEST(Composer, UnionOfShapesMergesWindowsIntoBandedRectangles) {
    ShapeMask ring = MaskOf({"###", "#.#", "###"});
    // Wider than the eight pixels a mask is scanned by at a time, and set with any non-zero
    // value, as a mask from elsewhere might be.
    ShapeMask wide = MaskOf({"##########.....######"});
    for (uint8& bit : wide.bits)
        bit = bit ? 0xff : 0;
    struct Case {
        const char* name;
        std::vector<ComposedWindow> stack;
        PixelRect area;
        std::vector<PixelRect> expected;
    } cases[] = {
        {"two touching squares are one band",
         {WindowOf(1, {0, 0, 2, 2}), WindowOf(2, {2, 0, 2, 2})},
         {0, 0, 10, 10},
         {{0, 0, 4, 2}}},
        {"apart they stay two of one band",
         {WindowOf(1, {0, 0, 2, 2}), WindowOf(2, {5, 0, 2, 2})},
         {0, 0, 10, 10},
         {{0, 0, 2, 2}, {5, 0, 2, 2}}},
        {"a ring's hole is a band of two",
         {WindowOf(1, {4, 4, 3, 3}, &ring)},
         {0, 0, 10, 10},
         {{4, 4, 3, 1}, {4, 5, 1, 1}, {6, 5, 1, 1}, {4, 6, 3, 1}}},
        {"a square fills the ring's hole",
         {WindowOf(1, {4, 4, 3, 3}, &ring), WindowOf(2, {5, 5, 1, 1})},
         {0, 0, 10, 10},
         {{4, 4, 3, 3}}},
        {"long runs, cut at the area's left edge",
         {WindowOf(1, {3, 0, 21, 1}, &wide)},
         {5, 0, 30, 5},
         {{5, 0, 8, 1}, {18, 0, 6, 1}}},
        {"only what is inside the area",
         {WindowOf(1, {0, 0, 6, 6})},
         {2, 3, 10, 10},
         {{2, 3, 4, 3}}},
    };
    for (const Case& c : cases) {
        Composer composer;
        for (const ComposedWindow& w : c.stack)
            composer.Add(w);
        EXPECT_EQ(composer.UnionOfShapes(c.area), c.expected) << c.name;
        // The same from the runs a display keeps of each shape.
        std::vector<ShapeRuns> runs;
        runs.reserve(c.stack.size());
        Composer fromRuns;
        for (ComposedWindow w : c.stack) {
            if (w.shape) {
                runs.push_back(ShapeRuns::Of(*w.shape));
                w.runs = &runs.back();
            }
            fromRuns.Add(w);
        }
        EXPECT_EQ(fromRuns.UnionOfShapes(c.area), c.expected) << c.name << ", from runs";
    }
    Composer none;
    EXPECT_TRUE(none.UnionOfShapes().empty());
    EXPECT_TRUE(none.Bounds().Empty());
}

TEST(Composer, ComposeLaysPixelsBottomFirstInsideShapesAndFrames) {
    // A half-transparent window over an opaque one, a shaped one beside, over a grey ground.
    std::vector<uint32> red(4, 0xffff0000), halfBlue(4, 0x80000080), green(4, 0xff00ff00);
    ShapeMask diagonal = MaskOf({"#.", ".#"});
    Composer composer;
    composer.Add(WindowOf(1, {0, 0, 2, 2}, nullptr, &red));
    composer.Add(WindowOf(2, {1, 0, 2, 2}, nullptr, &halfBlue));
    composer.Add(WindowOf(3, {4, 0, 2, 2}, &diagonal, &green));
    ComposedWindow unpainted = WindowOf(4, {0, 0, 6, 2});
    composer.Add(unpainted);
    PixelRect area{0, 0, 6, 2};
    std::vector<uint32> out(12, 0xff808080);
    composer.Compose(area, out.data(), 6);
    uint32 blended = Composer::Over(0xffff0000, 0x80000080);
    EXPECT_EQ(blended, 0xff7f0080u);
    std::vector<uint32> expected = {0xffff0000, blended,    Composer::Over(0xff808080, 0x80000080),
                                    0xff808080, 0xff00ff00, 0xff808080,
                                    0xffff0000, blended,    Composer::Over(0xff808080, 0x80000080),
                                    0xff808080, 0xff808080, 0xff00ff00};
    EXPECT_EQ(out, expected);
    // A part of the screen alone gets the same pixels as the whole.
    std::vector<uint32> part(2, 0xff808080);
    composer.Compose({4, 1, 2, 1}, part.data(), 2);
    EXPECT_EQ(part, (std::vector<uint32>{0xff808080, 0xff00ff00}));
    EXPECT_EQ(composer.Bounds(), (PixelRect{0, 0, 6, 2}));
    // The same from the runs a display keeps of the shape, the whole and parts cut at the
    // shaped window's left edge and inside it.
    ShapeRuns diagonalRuns = ShapeRuns::Of(diagonal);
    Composer fromRuns;
    fromRuns.Add(WindowOf(1, {0, 0, 2, 2}, nullptr, &red));
    fromRuns.Add(WindowOf(2, {1, 0, 2, 2}, nullptr, &halfBlue));
    ComposedWindow shaped = WindowOf(3, {4, 0, 2, 2}, &diagonal, &green);
    shaped.runs = &diagonalRuns;
    fromRuns.Add(shaped);
    std::vector<uint32> again(12, 0xff808080);
    fromRuns.Compose(area, again.data(), 6);
    EXPECT_EQ(again, expected);
    for (PixelRect cut : {PixelRect{4, 1, 2, 1}, PixelRect{5, 0, 1, 2}}) {
        std::vector<uint32> fromMask(size_t(cut.width * cut.height), 0xff808080);
        std::vector<uint32> fromRunsPart = fromMask;
        composer.Compose(cut, fromMask.data(), cut.width);
        fromRuns.Compose(cut, fromRunsPart.data(), cut.width);
        EXPECT_EQ(fromRunsPart, fromMask) << cut.x << "," << cut.y;
    }

    // Over a screen clear in places, a clear pixel takes the window's as it is and the others
    // the blend, in whatever order they come.
    std::vector<uint32> half(5, 0x80000080);
    Composer over;
    over.Add(WindowOf(5, {0, 0, 5, 1}, nullptr, &half));
    std::vector<uint32> mixed = {0, 0xff808080, 0, 0, 0xff808080};
    over.Compose({0, 0, 5, 1}, mixed.data(), 5);
    uint32 onGrey = Composer::Over(0xff808080, 0x80000080);
    EXPECT_EQ(mixed, (std::vector<uint32>{0x80000080, onGrey, 0x80000080, 0x80000080, onGrey}));
    // Longer clear stretches, before, between and after the pixels already there.
    std::vector<uint32> longHalf(13, 0x80000080);
    Composer longer;
    longer.Add(WindowOf(6, {0, 0, 13, 1}, nullptr, &longHalf));
    std::vector<uint32> sparse(13, 0);
    sparse[5] = sparse[6] = 0xff808080;
    longer.Compose({0, 0, 13, 1}, sparse.data(), 13);
    std::vector<uint32> sparseExpected(13, 0x80000080);
    sparseExpected[5] = sparseExpected[6] = onGrey;
    EXPECT_EQ(sparse, sparseExpected);
}

TEST(Composer, OnAScaledScreenFramesAndShapesStayLogicalAndPixelsKeepTheirOwnScale) {
    // Two windows of 2 x 2 logical pixels on a screen of scale 2: one drawn at 2 (4 x 4
    // pixels, each its own) and cut to a diagonal, one drawn at 1 beside it.
    std::vector<uint32> sharp(16), plain = {0xff000001, 0xff000002, 0xff000003, 0xff000004};
    for (uint32 i = 0; i < 16; i++)
        sharp[i] = 0xff100000 | i;
    ShapeMask diagonal = MaskOf({"#.", ".#"});
    Composer composer;
    ComposedWindow drawnAtTwo = WindowOf(1, {0, 0, 2, 2}, &diagonal, &sharp);
    drawnAtTwo.pixelsWidth = drawnAtTwo.pixelsHeight = drawnAtTwo.stride = 4;
    drawnAtTwo.scale = 2;
    composer.Add(drawnAtTwo);
    composer.Add(WindowOf(2, {2, 0, 2, 2}, nullptr, &plain));
    std::vector<uint32> out(8 * 4, 0);
    composer.Compose({0, 0, 8, 4}, out.data(), 8, 2);
    auto at = [&](int x, int y) { return out[size_t(y * 8 + x)]; };
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            // One for one where the shape's logical pixel holds it, nothing elsewhere.
            bool held = (x / 2) == (y / 2);
            EXPECT_EQ(at(x, y), held ? sharp[size_t(y * 4 + x)] : 0u) << x << "," << y;
            // Each of the 1x window's pixels is two by two.
            EXPECT_EQ(at(x + 4, y), plain[size_t((y / 2) * 2 + x / 2)]) << x + 4 << "," << y;
        }
    // A part of the screen alone gets the same pixels as the whole.
    std::vector<uint32> part(3 * 2, 0);
    composer.Compose({3, 1, 3, 2}, part.data(), 3, 2);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(part[size_t(y * 3 + x)], at(x + 3, y + 1)) << x + 3 << "," << y + 1;
    // What a logical rectangle covers on screens of whole and fractional scales.
    EXPECT_EQ(Composer::Scaled({3, 1, 2, 2}, 2), (PixelRect{6, 2, 4, 4}));
    EXPECT_EQ(Composer::Covering({3, 1, 2, 2}, 1.5f), (PixelRect{4, 1, 4, 4}));
}

} // namespace
