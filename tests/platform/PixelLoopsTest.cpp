// The pixel loops every icon redraw runs (converting a bitmap for cairo, blending away
// translucent pixels) give exactly what the plain per-pixel formulas give, for every mode and
// for pixels of every alpha, the transparent colour included.
#include <gtest/gtest.h>

#include <cairo.h>

#include <functional>
#include <random>
#include <vector>

#include "Bitmap.h"
#include "BitmapTools.h"
#include "Painter.h"
#include "Picture.h"
#include "View.h"

namespace {

// The bitmap's pixels: random, with many fully transparent, fully opaque and magic ones.
void FillRandom(BBitmap& bitmap, uint32 seed) {
    // The fixed seed makes mt19937 give the same pixels on every run, so a failing coordinate can
    // be reproduced. Two seeds give two different pictures, which the recording test relies on.
    std::mt19937 random(seed);
    uint8* bits = static_cast<uint8*>(bitmap.Bits());
    for (int32 y = 0; y < bitmap.PixelHeight(); y++) {
        uint32* row = reinterpret_cast<uint32*>(bits + size_t(y) * size_t(bitmap.BytesPerRow()));
        for (int32 x = 0; x < bitmap.PixelWidth(); x++) {
            uint32 pixel = random();
            // A second draw picks the kind of pixel, so the colour stays random whatever the kind.
            // Remainders 3 and 4 fall to the default and keep their random alpha.
            switch (random() % 5) {
            case 0:
                pixel |= 0xff000000;
                break;
            case 1:
                // Only the alpha goes; the colour under it stays. B_OP_OVER ignores alpha and must
                // still show that colour, so zeroing the whole pixel would hide a mistake there.
                pixel &= 0x00ffffff;
                break;
            case 2:
                pixel = B_TRANSPARENT_MAGIC_RGBA32;
                break;
            default:
                break;
            }
            row[x] = pixel;
        }
    }
}

// What SurfaceForBitmap made of one pixel before its loops were specialised.
uint32 ReferencePixel(uint32 argb, color_space space, const DrawState& state) {
    // In B_OP_OVER the pixel's alpha counts for nothing: whatever is not the transparent colour
    // comes out opaque.
    bool useAlpha = state.mode == B_OP_ALPHA || state.mode == B_OP_COPY;
    // Outside constant alpha the factor is 255, which leaves the pixel's alpha as it is: (p * 255
    // + 127) / 255 is p.
    uint32 constant =
        state.mode == B_OP_ALPHA && state.sourceAlpha == B_CONSTANT_ALPHA ? state.high.alpha : 255;
    // The top byte of a B_RGB32 pixel carries no alpha, so the transparent colour is recognised by
    // its lower 24 bits, and everything else is made opaque.
    if (space == B_RGB32)
        argb = (argb & 0x00ffffff) == (B_TRANSPARENT_MAGIC_RGBA32 & 0x00ffffff)
                   ? B_TRANSPARENT_MAGIC_RGBA32
                   : argb | 0xff000000;
    // This comes before any alpha arithmetic because the transparent colour vanishes in every
    // mode, B_OP_OVER included.
    if (argb == B_TRANSPARENT_MAGIC_RGBA32)
        return 0;
    uint32 pixelAlpha = space == B_RGBA32 ? (argb >> 24) : 255;
    // Alpha is rounded to nearest: pixel alpha 129 at constant 128 is 16512, plus 127 is 16639,
    // and divided by 255 gives 65, where plain truncation would give 64.
    uint32 a = useAlpha ? (pixelAlpha * constant + 127) / 255 : 255;
    // The colours are multiplied by the rounded alpha and then truncated: red 200 at alpha 65 is
    // 13000 / 255, which gives 50 and not 51. The tests compare exactly, so a loop that rounds
    // here fails.
    uint32 r = ((argb >> 16) & 0xff) * a / 255;
    uint32 g = ((argb >> 8) & 0xff) * a / 255;
    uint32 b = (argb & 0xff) * a / 255;
    // Premultiplied alpha in the top byte, then red, green and blue, is the layout of cairo's
    // ARGB32, so results compare as whole 32-bit words.
    return a << 24 | r << 16 | g << 8 | b;
}

// Every combination of colour space, mode, alpha source and high colour alpha gets its own
// conversion, and each of its pixels is compared with ReferencePixel. The comparison is exact,
// with no tolerance for rounding.
TEST(PixelLoops, BitmapSurfacesMatchThePerPixelFormulaInEveryMode) {
    for (color_space space : {B_RGBA32, B_RGB32}) {
        // A BRect includes its last row and column, so this bitmap is 41 by 31 pixels.
        BBitmap bitmap(BRect(0, 0, 40, 30), space);
        FillRandom(bitmap, 7);
        for (drawing_mode mode : {B_OP_COPY, B_OP_OVER, B_OP_ALPHA}) {
            for (source_alpha sourceAlpha : {B_PIXEL_ALPHA, B_CONSTANT_ALPHA}) {
                // The high colour's alpha matters only for B_OP_ALPHA with B_CONSTANT_ALPHA. The
                // other combinations run with 128 and 0 too, to show that it is ignored there;
                // where it does count, 0 must clear every pixel.
                for (uint8 highAlpha : {uint8(255), uint8(128), uint8(0)}) {
                    DrawState state;
                    state.mode = mode;
                    state.sourceAlpha = sourceAlpha;
                    state.high.alpha = highAlpha;
                    cairo_surface_t* surface = Painter::SurfaceForBitmap(bitmap, state);
                    const uint8* data = cairo_image_surface_get_data(surface);
                    // The surface has its own stride, which need not equal the bitmap's
                    // BytesPerRow, so each side steps through its rows by its own.
                    int stride = cairo_image_surface_get_stride(surface);
                    const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
                    for (int32 y = 0; y < bitmap.PixelHeight(); y++)
                        for (int32 x = 0; x < bitmap.PixelWidth(); x++) {
                            uint32 source = reinterpret_cast<const uint32*>(
                                bits + size_t(y) * size_t(bitmap.BytesPerRow()))[x];
                            uint32 got = reinterpret_cast<const uint32*>(data + y * stride)[x];
                            ASSERT_EQ(got, ReferencePixel(source, space, state))
                                << "mode " << mode << " at " << x << "," << y;
                        }
                    // Each call to SurfaceForBitmap hands over a reference, which is released here
                    // before the next combination.
                    cairo_surface_destroy(surface);
                }
            }
        }
    }
}

// The expected value is rebuilt pixel by pixel with blend_color from a copy taken beforehand,
// since the blending overwrites the bitmap in place.
TEST(PixelLoops, BlendingAwayTranslucentPixelsMatchesBlendColor) {
    // Both ends of the range, the smallest step above zero and the middle are where a shortcut or
    // a rounding difference would show.
    for (uint8 amount : {uint8(0), uint8(1), uint8(128), uint8(255)}) {
        for (rgb_color color : {B_TRANSPARENT_COLOR, rgb_color{10, 200, 30, 255}}) {
            BBitmap bitmap(BRect(0, 0, 40, 30), B_RGBA32);
            FillRandom(bitmap, 11);
            // The whole buffer is copied, any row padding included, so one byte offset finds the
            // same pixel in the copy and in the bitmap.
            std::vector<uint8> before(static_cast<uint8*>(bitmap.Bits()),
                                      static_cast<uint8*>(bitmap.Bits()) + bitmap.BitsLength());
            BExperimental::blend_bitmap_color(&bitmap, color, amount);
            for (int32 y = 0; y < bitmap.PixelHeight(); y++)
                for (int32 x = 0; x < bitmap.PixelWidth(); x++) {
                    size_t at = size_t(y) * size_t(bitmap.BytesPerRow()) + size_t(x) * 4;
                    uint32 argb = *reinterpret_cast<const uint32*>(before.data() + at);
                    uint32 expected = argb;
                    // Opaque pixels must come through untouched at every amount; any alpha below
                    // 255 is blended, zero included.
                    if ((argb >> 24) != 255) {
                        // The uint8 casts keep the low byte after each shift: 0x80112233 becomes
                        // red 0x11, green 0x22, blue 0x33 and alpha 0x80.
                        rgb_color pixel = {uint8(argb >> 16), uint8(argb >> 8), uint8(argb),
                                           uint8(argb >> 24)};
                        rgb_color mixed = blend_color(pixel, color, amount);
                        expected = uint32(mixed.alpha) << 24 | uint32(mixed.red) << 16 |
                                   uint32(mixed.green) << 8 | mixed.blue;
                    }
                    uint32 got = *reinterpret_cast<const uint32*>(
                        static_cast<const uint8*>(bitmap.Bits()) + at);
                    // Printed as an int because a uint8 would go to the stream as a character.
                    ASSERT_EQ(got, expected) << "amount " << int(amount) << " at " << x << "," << y;
                }
        }
    }
}

} // namespace

TEST(PixelLoops, ABitmapDrawnAgainDrawsItsPixelsAsTheyNowAreInTheModeNowSet) {
    // Pictures drawn before are kept converted: a changed pixel anywhere, a copy, another
    // mode or another constant alpha must each still draw exactly what the formulas give,
    // also where one conversion serves several modes.
    BBitmap bitmap(BRect(0, 0, 40, 30), B_RGBA32);
    FillRandom(bitmap, 5);
    auto* bits = static_cast<uint8*>(bitmap.Bits());
    // Returns a reference into the bitmap's own storage. The steps change pixels through it and
    // the check reads through it, so the expected values follow each change.
    auto pixel = [&](int32 x, int32 y) -> uint32& {
        return reinterpret_cast<uint32*>(bits + size_t(y) * size_t(bitmap.BytesPerRow()))[x];
    };
    // One drawing: change edits the shared bitmap first, or does nothing, then mode and highAlpha
    // set the state. The alpha source is constant throughout, so highAlpha takes effect only in
    // B_OP_ALPHA.
    struct Step {
        const char* what;
        std::function<void()> change;
        drawing_mode mode;
        uint8 highAlpha;
    };
    // The order matters: each step starts from the pixels the steps before it left, and those
    // called the same depend on their predecessor. The last two show why a translucent pixel needs
    // a conversion per mode: 0x80112233 drawn over gives 0xff112233, but copied gives 0x80081119.
    const std::vector<Step> steps = {
        {"first drawing", [] {}, B_OP_COPY, 255},
        {"the same again", [] {}, B_OP_COPY, 255},
        {"one pixel changed", [&] { pixel(17, 13) ^= 0x00102030; }, B_OP_COPY, 255},
        {"the last pixel changed", [&] { pixel(40, 30) = 0x80ff0000; }, B_OP_COPY, 255},
        {"drawn over", [] {}, B_OP_OVER, 255},
        {"constant alpha", [] {}, B_OP_ALPHA, 128},
        {"another constant alpha", [] {}, B_OP_ALPHA, 64},
        // Opaque pixels and the transparent colour convert alike in every mode at full
        // strength, and one kept conversion serves them; one translucent pixel does not.
        {"opaque or the transparent colour",
         [&] {
             // Every third diagonal becomes the transparent colour and the rest keep their colour
             // at full alpha. Pixel (3, 4), which a later step makes translucent, is one of the
             // opaque ones, as 7 % 3 is 1.
             for (int32 y = 0; y <= 30; y++)
                 for (int32 x = 0; x <= 40; x++)
                     pixel(x, y) =
                         (x + y) % 3 ? pixel(x, y) | 0xff000000 : B_TRANSPARENT_MAGIC_RGBA32;
         },
         B_OP_COPY, 255},
        {"the same drawn over", [] {}, B_OP_OVER, 255},
        {"the same in the alpha mode at full strength", [] {}, B_OP_ALPHA, 255},
        {"the same at half strength", [] {}, B_OP_ALPHA, 128},
        {"one translucent pixel, drawn over", [&] { pixel(3, 4) = 0x80112233; }, B_OP_OVER, 255},
        {"the same copied", [] {}, B_OP_COPY, 255},
    };
    for (const Step& step : steps) {
        step.change();
        // The bitmap itself is drawn first, then a fresh copy with equal pixels. A kept conversion
        // may serve both, but must not go stale for either.
        for (bool copy : {false, true}) {
            BBitmap drawn(bitmap);
            const BBitmap& source = copy ? drawn : bitmap;
            DrawState state;
            state.mode = step.mode;
            state.sourceAlpha = B_CONSTANT_ALPHA;
            state.high.alpha = step.highAlpha;
            cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 41, 31);
            cairo_t* cr = cairo_create(target);
            PaintContext ctx{cr, state};
            // Copied into an empty image, so the image holds the converted pixels themselves.
            ctx.state.mode = B_OP_COPY;
            // Drawing over a clear pixel adds nothing to the source, so here too the image holds
            // the converted pixels. The context is left on the CLEAR operator, so DrawBitmap has
            // to set its own.
            if (step.mode != B_OP_COPY) {
                ctx.state.mode = step.mode;
                cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
                cairo_paint(cr);
            }
            // Equal source and destination rectangles mean no scaling, so each bitmap pixel lands
            // on the target pixel with the same coordinates.
            Painter::DrawBitmap(ctx, source, source.Bounds(), source.Bounds());
            cairo_destroy(cr);
            // Cairo requires a flush before an image's pixels are read directly.
            cairo_surface_flush(target);
            const uint8* data = cairo_image_surface_get_data(target);
            int stride = cairo_image_surface_get_stride(target);
            for (int32 y = 0; y <= 30; y++)
                for (int32 x = 0; x <= 40; x++) {
                    uint32 got = reinterpret_cast<const uint32*>(data + y * stride)[x];
                    ASSERT_EQ(got, ReferencePixel(pixel(x, y), B_RGBA32, state))
                        << step.what << (copy ? ", a copy" : "") << ", at " << x << "," << y;
                }
            cairo_surface_destroy(target);
        }
    }
}

TEST(PixelLoops, ARecordedBitmapPlaysAsItWasInTheStateTheRecordingSet) {
    // A picture keeps a bitmap converted for the state it will be played in: the state set
    // while recording, never the view's state from before it, and the bitmap's pixels as
    // they were, whatever they become after.
    struct Case {
        const char* what;
        std::function<void(BView&)> before, during;
        drawing_mode mode;
        uint8 highAlpha;
    };
    // Builds a setup function for a given strength. alpha is captured by value because the
    // returned function outlives this call.
    auto constant = [](uint8 alpha) {
        return [alpha](BView& v) {
            v.SetDrawingMode(B_OP_ALPHA);
            v.SetBlendingMode(B_CONSTANT_ALPHA, B_ALPHA_OVERLAY);
            v.SetHighColor(0, 0, 0, alpha);
        };
    };
    // Two cases set constant alpha 64 on the view beforehand and expect no trace of it: one must
    // play as a plain copy, the other as drawn over at full strength.
    const Case cases[] = {
        {"nothing set", [](BView&) {}, [](BView&) {}, B_OP_COPY, 255},
        {"constant alpha set before recording only", constant(64), [](BView&) {}, B_OP_COPY, 255},
        {"constant alpha set while recording", [](BView&) {}, constant(128), B_OP_ALPHA, 128},
        {"drawn over", constant(64), [](BView& v) { v.SetDrawingMode(B_OP_OVER); }, B_OP_OVER, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BBitmap bitmap(BRect(0, 0, 40, 30), B_RGBA32);
        FillRandom(bitmap, 11);
        // A copy taken before the recording keeps the original pixels for the comparison, since
        // the bitmap itself is overwritten later.
        BBitmap recorded(bitmap);
        BView view(BRect(0, 0, 40, 30), "recording", B_FOLLOW_NONE, 0);
        c.before(view);
        BPicture picture;
        view.BeginPicture(&picture);
        c.during(view);
        view.DrawBitmap(&bitmap, bitmap.Bounds(), bitmap.Bounds());
        view.EndPicture();
        // Another seed replaces the pixels between recording and playing. A picture that merely
        // referred to the bitmap would now play these and fail.
        FillRandom(bitmap, 12);
        // Played over clear pixels, where every mode leaves the converted pixels themselves.
        cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 41, 31);
        cairo_t* cr = cairo_create(target);
        // Play gets only the cairo context, so the mode and alpha have to come from the recording
        // itself.
        picture.Play(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target);
        DrawState state;
        state.mode = c.mode;
        state.sourceAlpha = B_CONSTANT_ALPHA;
        state.high.alpha = c.highAlpha;
        const uint8* data = cairo_image_surface_get_data(target);
        int stride = cairo_image_surface_get_stride(target);
        const auto* was = static_cast<const uint8*>(recorded.Bits());
        for (int32 y = 0; y <= 30; y++)
            for (int32 x = 0; x <= 40; x++) {
                uint32 pixel = reinterpret_cast<const uint32*>(
                    was + size_t(y) * size_t(recorded.BytesPerRow()))[x];
                ASSERT_EQ(reinterpret_cast<const uint32*>(data + y * stride)[x],
                          ReferencePixel(pixel, B_RGBA32, state))
                    << "at " << x << "," << y;
            }
        cairo_surface_destroy(target);
    }
}

namespace {

// Each case is drawn twice over the same background: image 0 by Painter::DrawBitmap, image 1 by a
// single cairo paint through the same clip. The two must agree bit for bit, the partly covered
// edge pixels included.
TEST(PixelLoops, AScaledBitmapClippedBetweenPixelsDrawsAsOneClippedPaintWould) {
    // A clip with edges between pixels is drawn in pieces (the whole pixels, then the strips
    // along its edges); every pixel must come out as one paint through the whole clip gives.
    BBitmap bitmap(BRect(0, 0, 63, 63), B_RGBA32);
    FillRandom(bitmap, 11);
    // Both rectangles are in view coordinates, which origin then moves on the target. Their sizes
    // are Width() + 1 and Height() + 1, so a right edge of 58.583 covers 59.583 pixels.
    struct Case {
        const char* what;
        BPoint origin;
        BRect clip; // the view's clip, in its own coordinates, as View::Paint sets it
        BRect dst;
        drawing_mode mode;
    };
    // In the moved case the clip runs from 3.75 to 64.9 across the target, so both sides cut
    // through a pixel. The last drawing runs from 10.5 to 12.9: one whole column with a partial
    // one on either side.
    const Case cases[] = {
        {"right and bottom edges between pixels",
         {0, 0},
         {0, 0, 58.583f, 58.583f},
         {0, 0, 58.583f, 58.583f},
         B_OP_OVER},
        {"enlarged, copied", {0, 0}, {0, 0, 74.75f, 71.25f}, {0, 0, 74.75f, 71.25f}, B_OP_COPY},
        {"every edge between pixels, moved",
         {3.5f, 2.25f},
         {0.25f, 0.5f, 60.4f, 50.7f},
         {1.75f, 0.3f, 55.1f, 49.9f},
         B_OP_OVER},
        {"clip on whole pixels, drawing between",
         {0, 0},
         {0, 0, 69, 69},
         {0.5f, 0.5f, 40.2f, 66.6f},
         B_OP_ALPHA},
        {"thinner than two pixels", {0, 0}, {0, 0, 70, 70}, {10.5f, 3, 11.9f, 60.5f}, B_OP_OVER},
    };
    // The bitmap as cairo draws it: converted by an unscaled copy.
    cairo_surface_t* converted = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawState state;
        state.mode = c.mode;
        {
            cairo_t* cr = cairo_create(converted);
            DrawState copy = state;
            PaintContext ctx{cr, copy};
            // One surface serves all cases, so the previous conversion has to go first; otherwise
            // it would show through wherever the new one is not opaque.
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            cairo_paint(cr);
            Painter::DrawBitmap(ctx, bitmap, bitmap.Bounds(), bitmap.Bounds());
            cairo_destroy(cr);
        }
        cairo_surface_t* images[2];
        for (int which = 0; which < 2; which++) {
            cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 80);
            cairo_t* cr = cairo_create(target);
            // An opaque gradient under it, so drawing over shows.
            cairo_pattern_t* under = cairo_pattern_create_linear(0, 0, 80, 80);
            cairo_pattern_add_color_stop_rgb(under, 0, 0.1, 0.7, 0.3);
            cairo_pattern_add_color_stop_rgb(under, 1, 0.9, 0.2, 0.6);
            cairo_set_source(cr, under);
            cairo_paint(cr);
            cairo_pattern_destroy(under);
            // Moved before the clip is set, because the clip and the destination are both given in
            // view coordinates.
            cairo_translate(cr, c.origin.x, c.origin.y);
            double w = c.clip.Width() + 1, h = c.clip.Height() + 1;
            cairo_rectangle(cr, c.clip.left, c.clip.top, w, h);
            cairo_clip(cr);
            double dw = c.dst.Width() + 1, dh = c.dst.Height() + 1;
            if (which == 0) {
                // The clip is given twice, to cairo and as a box in the context, and both must
                // describe the same rectangle. DrawBitmap can then tell the whole pixels from the
                // strips.
                PaintContext ctx{cr, state,
                                 Painter::RectangleBox(cr, c.clip.left, c.clip.top, w, h)};
                Painter::DrawBitmap(ctx, bitmap, bitmap.Bounds(), c.dst);
            } else {
                // The destination narrows the existing clip and has to be set before the scaling,
                // while coordinates are still the view's. The 64 source pixels are then stretched
                // over dw and dh: 59.583 / 64 is a scale of about 0.931.
                cairo_rectangle(cr, c.dst.left, c.dst.top, dw, dh);
                cairo_clip(cr);
                cairo_translate(cr, c.dst.left, c.dst.top);
                cairo_scale(cr, dw / 64, dh / 64);
                cairo_set_source_surface(cr, converted, 0, 0);
                // Bilinear samples at the border reach outside the image. PAD repeats the edge
                // pixels there, where the default would blend in transparency and fade the rim.
                cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
                cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
                // B_OP_ALPHA also uses OVER, since its alpha is already multiplied into the
                // converted pixels.
                cairo_set_operator(cr, c.mode == B_OP_COPY ? CAIRO_OPERATOR_SOURCE
                                                           : CAIRO_OPERATOR_OVER);
                cairo_paint(cr);
            }
            cairo_destroy(cr);
            cairo_surface_flush(target);
            images[which] = target;
        }
        const uint8* got = cairo_image_surface_get_data(images[0]);
        const uint8* want = cairo_image_surface_get_data(images[1]);
        // One stride serves both images, as they have the same format and width.
        int stride = cairo_image_surface_get_stride(images[0]);
        for (int y = 0; y < 80; y++)
            for (int x = 0; x < 80; x++)
                ASSERT_EQ(reinterpret_cast<const uint32*>(got + y * stride)[x],
                          reinterpret_cast<const uint32*>(want + y * stride)[x])
                    << "at " << x << "," << y;
        cairo_surface_destroy(images[0]);
        cairo_surface_destroy(images[1]);
    }
    cairo_surface_destroy(converted);
}

} // namespace

TEST(PixelLoops, AScaledBitmapDrawnAgainIntoClearPixelsIsTheSameDrawing) {
    // An icon's picture is drawn scaled into its window over cleared pixels, then the same
    // into its shape's clear mask, drawn over: the second is the first's pixels. Copied or
    // drawn over, into clear pixels a picture gives the same pixels wherever it is drawn
    // fresh (a whole pixel further on, which is another drawing), and a picture whose pixels
    // changed is drawn anew.
    BBitmap bitmap(BRect(0, 0, 63, 63), B_RGBA32);
    FillRandom(bitmap, 23);
    // Opaque pixels and the transparent colour only, as an icon's blended picture is.
    uint32* pixels = static_cast<uint32*>(bitmap.Bits());
    // Runs through the buffer as one array, which holds because 64 pixels of 4 bytes fill a row
    // without padding. With only these two kinds of pixel, copying and drawing over convert alike,
    // so one scaled drawing can serve both modes.
    for (int32 i = 0; i < 64 * 64; i++)
        pixels[i] = (pixels[i] >> 24) < 128 ? B_TRANSPARENT_MAGIC_RGBA32 : (pixels[i] | 0xff000000);
    struct Case {
        const char* what;
        BPoint origin;
        BRect dst;
        // The target's side (a window's pixels may stop a part of a pixel short of the
        // drawing) and whether the copy is clipped to the drawing, as a view is, instead of
        // to the whole target.
        int side;
        bool copyClippedToDst;
    };
    // The fourth drawing is 63.3 pixels wide on a target of 63, so 0.3 of a pixel falls outside.
    // The last is 63.7 by 62.6 pixels and fits its 64.
    const Case cases[] = {
        {"right and bottom edges between pixels", {0, 0}, {0, 0, 58.583f, 61.27f}, 84, false},
        {"enlarged", {0, 0}, {0, 0, 74.75f, 71.25f}, 84, false},
        {"every edge between pixels, moved", {3.5f, 2.25f}, {1.75f, 0.3f, 55.1f, 49.9f}, 84, false},
        {"a part of a pixel past the target", {0, 0}, {0, 0, 62.3f, 62.3f}, 63, true},
        {"copied into a clip along its own edges", {0, 0}, {0, 0, 62.7f, 61.6f}, 64, true},
    };
    // Draws the bitmap scaled into a new clear target, which the caller must destroy. shift moves
    // the drawing and enlarges the target by the same whole pixels, so the drawing meets the right
    // and bottom edges as before: a side of 63 becomes 64 and an end at 63.3 becomes 64.3.
    auto drawn = [&](const Case& c, drawing_mode mode, int shift) {
        int side = c.side + shift;
        cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
        cairo_t* cr = cairo_create(target);
        cairo_translate(cr, c.origin.x + shift, c.origin.y + shift);
        DrawState state;
        state.mode = mode;
        // The clip box is the whole target in the moved coordinates: with origin 3.5 and shift 1
        // its left is -4.5, which is the target's pixel 0.
        PaintContext ctx{
            cr, state,
            Painter::RectangleBox(cr, -c.origin.x - shift, -c.origin.y - shift, side, side)};
        // Cairo's clip and the context's box are narrowed together, so that they keep describing
        // the same area.
        if (mode == B_OP_COPY && c.copyClippedToDst) {
            double w = c.dst.Width() + 1, h = c.dst.Height() + 1;
            cairo_rectangle(cr, c.dst.left, c.dst.top, w, h);
            cairo_clip(cr);
            ctx.clip = Painter::RectangleBox(cr, c.dst.left, c.dst.top, w, h);
        }
        Painter::DrawBitmap(ctx, bitmap, bitmap.Bounds(), c.dst);
        cairo_destroy(cr);
        cairo_surface_flush(target);
        return target;
    };
    // Whether got, shifted back by shift pixels, is want.
    auto same = [](cairo_surface_t* got, cairo_surface_t* want, int shift) {
        const uint8* g = cairo_image_surface_get_data(got);
        const uint8* w = cairo_image_surface_get_data(want);
        int gotStride = cairo_image_surface_get_stride(got);
        int wantStride = cairo_image_surface_get_stride(want);
        int side = cairo_image_surface_get_width(want);
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++)
                if (reinterpret_cast<const uint32*>(g + (y + shift) * gotStride)[x + shift] !=
                    reinterpret_cast<const uint32*>(w + y * wantStride)[x])
                    return false;
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter runs on across cases and tests, so only its increase from here means
        // anything.
        int64 reused = Painter::ScaledDrawingsReused();
        // The order decides what is reused: the copy is drawn fresh and the drawing over takes it
        // up, then one pixel further on the drawing over is fresh and the copy takes it up. That
        // makes two reuses in four drawings.
        cairo_surface_t* copied = drawn(c, B_OP_COPY, 0);
        cairo_surface_t* over = drawn(c, B_OP_OVER, 0);
        cairo_surface_t* overFurther = drawn(c, B_OP_OVER, 1);
        cairo_surface_t* copiedFurther = drawn(c, B_OP_COPY, 1);
        EXPECT_EQ(Painter::ScaledDrawingsReused(), reused + 2) << "each second one is the first";
        EXPECT_TRUE(same(over, copied, 0));
        EXPECT_TRUE(same(copiedFurther, overFurther, 0));
        // Neither of these two was expected to be a reuse, so this checks the modes against each
        // other without the kept drawing in between.
        EXPECT_TRUE(same(overFurther, copied, 1)) << "drawn over fresh as copied fresh";
        for (cairo_surface_t* s : {copied, over, overFurther, copiedFurther})
            cairo_surface_destroy(s);
    }
    cairo_surface_t* before = drawn(cases[0], B_OP_OVER, 0);
    // Each third pixel switches between the transparent colour and an opaque one, so every pixel
    // touched really changes while the picture keeps to the two kinds.
    for (int32 i = 0; i < 64 * 64; i += 3)
        pixels[i] =
            pixels[i] == B_TRANSPARENT_MAGIC_RGBA32 ? 0xff2060a0 : B_TRANSPARENT_MAGIC_RGBA32;
    // Same place, size and mode as before, with only the pixels different, so a drawing kept by
    // its geometry alone would be wrongly taken up again. The shifted one provides a fresh drawing
    // to compare with.
    cairo_surface_t* after = drawn(cases[0], B_OP_OVER, 0);
    cairo_surface_t* afterFurther = drawn(cases[0], B_OP_OVER, 1);
    EXPECT_FALSE(same(after, before, 0)) << "new pixels, a new drawing";
    EXPECT_TRUE(same(afterFurther, after, 1));
    for (cairo_surface_t* s : {before, after, afterFurther})
        cairo_surface_destroy(s);
}
