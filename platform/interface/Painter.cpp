#include "Painter.h"
#include <array>
#include <atomic>

#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "Bitmap.h"
#include "FontFaces.h"

namespace {

bool IsTransparentMagic(rgb_color c) {
    return c.red == B_TRANSPARENT_COLOR.red && c.green == B_TRANSPARENT_COLOR.green &&
           c.blue == B_TRANSPARENT_COLOR.blue && c.alpha == B_TRANSPARENT_COLOR.alpha;
}

rgb_color PatternColor(const DrawState& state, const pattern& p) {
    bool allHigh = true, allLow = true;
    for (uint8 byte : p.data) {
        allHigh = allHigh && byte == 0xff;
        allLow = allLow && byte == 0;
    }
    if (allLow)
        return state.low;
    if (allHigh)
        return state.high;
    return blend_color(state.high, state.low, 128);
}

// Sets the source and operator for painting a colour in the current mode. Returns false
// when nothing is to be painted.
bool SetColorSource(PaintContext& ctx, rgb_color color) {
    cairo_t* cr = ctx.cr;
    double r = color.red / 255.0, g = color.green / 255.0, b = color.blue / 255.0;
    switch (ctx.state.mode) {
    case B_OP_COPY:
        // Copy writes the colour as it is, alpha included, so a fill can clear to
        // transparent (a drag image starts that way).
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, r, g, b, color.alpha / 255.0);
        return true;
    case B_OP_ERASE: {
        rgb_color low = ctx.state.low;
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, low.red / 255.0, low.green / 255.0, low.blue / 255.0,
                              low.alpha / 255.0);
        return true;
    }
    case B_OP_ALPHA:
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_rgba(cr, r, g, b, color.alpha / 255.0);
        return true;
    case B_OP_INVERT:
        cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
        cairo_set_source_rgb(cr, 1, 1, 1);
        return true;
    case B_OP_ADD:
        cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
        break;
    case B_OP_MIN:
        cairo_set_operator(cr, CAIRO_OPERATOR_DARKEN);
        break;
    case B_OP_MAX:
        cairo_set_operator(cr, CAIRO_OPERATOR_LIGHTEN);
        break;
    case B_OP_BLEND:
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_rgba(cr, r, g, b, 0.5);
        return !IsTransparentMagic(color);
    default:
        // Over and the rest: the transparent colour paints nothing, any other is opaque.
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        break;
    }
    if (IsTransparentMagic(color))
        return false;
    cairo_set_source_rgb(cr, r, g, b);
    return true;
}

// Inclusive kit rectangles cover the pixels from the rounded left edge to the rounded
// right edge, both included.
void PixelRect(cairo_t* cr, BRect rect) {
    double l = std::round(rect.left), t = std::round(rect.top);
    double r = std::round(rect.right) + 1, b = std::round(rect.bottom) + 1;
    cairo_rectangle(cr, l, t, r - l, b - t);
}

void EllipsePath(cairo_t* cr, BRect rect, double inset) {
    double cx = (rect.left + rect.right + 1) / 2, cy = (rect.top + rect.bottom + 1) / 2;
    double rx = (rect.Width() + 1) / 2 - inset, ry = (rect.Height() + 1) / 2 - inset;
    if (rx <= 0 || ry <= 0)
        return;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}

void RoundRectPath(cairo_t* cr, BRect rect, double rx, double ry, double inset) {
    double l = rect.left + inset, t = rect.top + inset;
    double r = rect.right + 1 - inset, b = rect.bottom + 1 - inset;
    rx = std::min(rx, (r - l) / 2);
    ry = std::min(ry, (b - t) / 2);
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, l, t, r - l, b - t);
        return;
    }
    cairo_new_sub_path(cr);
    auto corner = [&](double cx, double cy, double from) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, from, from + M_PI / 2);
        cairo_restore(cr);
    };
    corner(r - rx, t + ry, -M_PI / 2);
    corner(r - rx, b - ry, 0);
    corner(l + rx, b - ry, M_PI / 2);
    corner(l + rx, t + ry, M_PI);
    cairo_close_path(cr);
}

void StrokeWithPen(PaintContext& ctx) {
    cairo_set_line_width(ctx.cr, std::max(1.0f, ctx.state.penSize));
    cairo_stroke(ctx.cr);
}

} // namespace

namespace Painter {

void FillRect(PaintContext& ctx, BRect rect, const pattern& p) {
    if (!rect.IsValid() || !SetColorSource(ctx, PatternColor(ctx.state, p)))
        return;
    PixelRect(ctx.cr, rect);
    cairo_fill(ctx.cr);
}

void StrokeRect(PaintContext& ctx, BRect rect, const pattern& p) {
    if (!rect.IsValid() || !SetColorSource(ctx, PatternColor(ctx.state, p)))
        return;
    double l = std::round(rect.left) + 0.5, t = std::round(rect.top) + 0.5;
    double r = std::round(rect.right) + 0.5, b = std::round(rect.bottom) + 0.5;
    cairo_rectangle(ctx.cr, l, t, r - l, b - t);
    cairo_set_line_width(ctx.cr, 1);
    cairo_stroke(ctx.cr);
}

void FillRoundRect(PaintContext& ctx, BRect rect, float rx, float ry, const pattern& p) {
    if (!rect.IsValid() || !SetColorSource(ctx, PatternColor(ctx.state, p)))
        return;
    RoundRectPath(ctx.cr, rect, rx, ry, 0);
    cairo_fill(ctx.cr);
}

void StrokeRoundRect(PaintContext& ctx, BRect rect, float rx, float ry, const pattern& p) {
    if (!rect.IsValid() || !SetColorSource(ctx, PatternColor(ctx.state, p)))
        return;
    RoundRectPath(ctx.cr, rect, rx, ry, 0.5);
    StrokeWithPen(ctx);
}

void FillEllipse(PaintContext& ctx, BRect rect, const pattern& p) {
    if (!rect.IsValid() || !SetColorSource(ctx, PatternColor(ctx.state, p)))
        return;
    EllipsePath(ctx.cr, rect, 0);
    cairo_fill(ctx.cr);
}

void StrokeEllipse(PaintContext& ctx, BRect rect, const pattern& p) {
    if (!rect.IsValid() || !SetColorSource(ctx, PatternColor(ctx.state, p)))
        return;
    EllipsePath(ctx.cr, rect, 0.5);
    StrokeWithPen(ctx);
}

void StrokeLine(PaintContext& ctx, BPoint from, BPoint to, const pattern& p) {
    if (!SetColorSource(ctx, PatternColor(ctx.state, p)))
        return;
    cairo_move_to(ctx.cr, from.x + 0.5, from.y + 0.5);
    cairo_line_to(ctx.cr, to.x + 0.5, to.y + 0.5);
    StrokeWithPen(ctx);
    ctx.state.pen = to;
}

cairo_surface_t* SurfaceForBitmap(const BBitmap& bitmap, const DrawState& state) {
    int32 w = bitmap.PixelWidth(), h = bitmap.PixelHeight();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        return surface;
    cairo_surface_flush(surface);
    uint8* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // Copy keeps each pixel's own alpha (a bitmap drawn into a bitmap stays as it was), alpha
    // blends by it; every other mode paints a pixel opaque unless it is the transparent colour.
    bool useAlpha = state.mode == B_OP_ALPHA || state.mode == B_OP_COPY;
    uint32 constant =
        state.mode == B_OP_ALPHA && state.sourceAlpha == B_CONSTANT_ALPHA ? state.high.alpha : 255;
    color_space space = bitmap.ColorSpace();
    bool direct = space == B_RGBA32 || space == B_RGB32;
    bool rgba = space == B_RGBA32;
    // The alpha each source alpha becomes, worked out once for the whole bitmap.
    uint8 alphaFor[256];
    for (uint32 a = 0; a < 256; a++)
        alphaFor[a] = uint8(useAlpha ? (a * constant + 127) / 255 : 255);
    // x * a / 255, truncated, for x and a up to 255 (exact over that whole range).
    auto scale = [](uint32 x, uint32 a) {
        uint32 v = x * a;
        return (v + 1 + (v >> 8)) >> 8;
    };
    const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
    if (rgba && (!useAlpha || constant == 255)) {
        // The common cases, without a branch per pixel: a 32-bit picture drawn by its own
        // alpha (copy, or alpha mode at full strength), or drawn opaque. The arithmetic is
        // the general loop's below, exact for every pixel: x * 255 / 255 is x, x * 0 is 0.
        for (int32 y = 0; y < h; y++) {
            uint32* row = reinterpret_cast<uint32*>(data + y * stride);
            const uint32* source =
                reinterpret_cast<const uint32*>(bits + size_t(y) * size_t(bitmap.BytesPerRow()));
            if (!useAlpha) {
                for (int32 x = 0; x < w; x++) {
                    uint32 argb = source[x];
                    row[x] = argb == B_TRANSPARENT_MAGIC_RGBA32 ? 0 : (0xff000000 | argb);
                }
                continue;
            }
            for (int32 x = 0; x < w; x++) {
                uint32 argb = source[x];
                uint32 a = argb >> 24;
                uint32 premultiplied = a << 24 | scale((argb >> 16) & 0xff, a) << 16 |
                                       scale((argb >> 8) & 0xff, a) << 8 | scale(argb & 0xff, a);
                row[x] = argb == B_TRANSPARENT_MAGIC_RGBA32 ? 0 : premultiplied;
            }
        }
        cairo_surface_mark_dirty(surface);
        return surface;
    }
    for (int32 y = 0; y < h; y++) {
        uint32* row = reinterpret_cast<uint32*>(data + y * stride);
        const uint32* source =
            reinterpret_cast<const uint32*>(bits + size_t(y) * size_t(bitmap.BytesPerRow()));
        for (int32 x = 0; x < w; x++) {
            // 32-bit pixels are read in place; the rest through the bitmap's conversion.
            uint32 argb = direct ? source[x] : bitmap.PixelAt(x, y);
            if (direct && !rgba)
                argb = (argb & 0x00ffffff) == (B_TRANSPARENT_MAGIC_RGBA32 & 0x00ffffff)
                           ? B_TRANSPARENT_MAGIC_RGBA32
                           : argb | 0xff000000;
            if (argb == B_TRANSPARENT_MAGIC_RGBA32) {
                row[x] = 0;
                continue;
            }
            // Outside the alpha mode a pixel is either the transparent colour or opaque.
            uint32 a = alphaFor[rgba ? (argb >> 24) : 255];
            if (a == 255) {
                row[x] = 0xff000000 | (argb & 0x00ffffff);
                continue;
            }
            if (a == 0) {
                row[x] = 0;
                continue;
            }
            row[x] = a << 24 | scale((argb >> 16) & 0xff, a) << 16 |
                     scale((argb >> 8) & 0xff, a) << 8 | scale(argb & 0xff, a);
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

// A bitmap converted for cairo, with the pixels it was converted from.
struct Converted {
    int32 width = 0, height = 0, bytesPerRow = 0;
    color_space space = B_NO_COLOR_SPACE;
    bool useAlpha = false;
    uint32 constant = 255;
    // Every pixel opaque or the transparent colour: drawn by its own alpha or opaque, the
    // picture converts to the same pixels, so one entry serves both (an icon's picture is
    // drawn in copy mode and its shape's, the same blended picture, drawn over).
    bool eitherAlpha = false;
    // What the picture's bytes were: its length and a 128-bit digest of them.
    size_t length = 0;
    uint64 digest[2] = {0, 0};
    std::vector<uint8> pixels;
    int stride = 0;
};

namespace {

// Whether a 32-bit picture with alpha has only opaque pixels and the transparent colour.
bool OpaqueOrTransparentColour(const BBitmap& bitmap) {
    if (bitmap.ColorSpace() != B_RGBA32)
        return false;
    const auto* bits = static_cast<const uint8*>(bitmap.Bits());
    for (int32 y = 0; y < bitmap.PixelHeight(); y++) {
        const auto* row =
            reinterpret_cast<const uint32*>(bits + size_t(y) * size_t(bitmap.BytesPerRow()));
        for (int32 x = 0; x < bitmap.PixelWidth(); x++)
            if ((row[x] >> 24) != 255 && row[x] != B_TRANSPARENT_MAGIC_RGBA32)
                return false;
    }
    return true;
}

// A 128-bit digest of a picture's bytes, which stands for them in the store below. Eight
// chains run side by side, each taking two words of every 128 bytes in turn: the first
// through a xor, a multiplication by an odd constant and a rotation, the second added after
// (each step a bijection in the chain and in either word, so no single change of a word is
// lost, and the rotation carries the high bits down into the next multiplication). One
// multiplication for sixteen bytes keeps it at about the speed of reading the picture; the
// chains' ends are folded into two words of which each bit depends on every byte. Keeping the
// digest instead of a copy of each picture saves the copy (a 96-pixel icon's 36 KiB, for
// every picture kept); two different pictures of the same size and format that give the same
// 128 bits are not a thing that happens by chance.
void DigestBits(const uint8* bits, size_t length, uint64 digest[2]) {
    constexpr uint64 kPrime = 0x9e3779b185ebca87ull;
    auto rotate = [](uint64 v, int by) { return (v << by) | (v >> (64 - by)); };
    auto word = [](const uint8* at) {
        uint64 w;
        memcpy(&w, at, 8);
        return w;
    };
    auto step = [&](uint64 chain, uint64 first, uint64 second) {
        return rotate((chain ^ first) * kPrime, 29) + second;
    };
    uint64 c0 = 1, c1 = 2, c2 = 3, c3 = 4, c4 = 5, c5 = 6, c6 = 7, c7 = 8;
    size_t i = 0;
    for (; i + 128 <= length; i += 128) {
        const uint8* at = bits + i;
        c0 = step(c0, word(at), word(at + 8));
        c1 = step(c1, word(at + 16), word(at + 24));
        c2 = step(c2, word(at + 32), word(at + 40));
        c3 = step(c3, word(at + 48), word(at + 56));
        c4 = step(c4, word(at + 64), word(at + 72));
        c5 = step(c5, word(at + 80), word(at + 88));
        c6 = step(c6, word(at + 96), word(at + 104));
        c7 = step(c7, word(at + 112), word(at + 120));
    }
    // The last bytes, eight at a time into the chains in turn, the very last padded with
    // zeros; the length below tells those zeros from the picture's own.
    uint64* chains[8] = {&c0, &c1, &c2, &c3, &c4, &c5, &c6, &c7};
    for (int k = 0; i < length; k = (k + 1) % 8, i += 8) {
        uint8 tail[8] = {};
        memcpy(tail, bits + i, std::min<size_t>(8, length - i));
        *chains[k] = step(*chains[k], word(tail), 0);
    }
    auto finish = [](uint64 v) {
        v ^= v >> 33;
        v *= 0xff51afd7ed558ccdull;
        v ^= v >> 33;
        v *= 0xc4ceb9fe1a85ec53ull;
        v ^= v >> 33;
        return v;
    };
    uint64 a = finish(c0 ^ rotate(c1, 13)) + finish(c2 ^ rotate(c3, 29)) + uint64(length);
    uint64 b = finish(c4 ^ rotate(c5, 13)) + finish(c6 ^ rotate(c7, 29));
    digest[0] = finish(a ^ rotate(b, 31));
    digest[1] = finish(b + a * kPrime + uint64(length));
}

// The bitmaps lately converted for drawing. A magnified row draws the same few pictures (each
// icon's, and the shape's blended copy of it) at a new size every pass; converting them is
// most of what drawing them costs, and a digest of a picture is far cheaper to take.
// Small and bounded; the least recently drawn go first.
class ConvertedPictures {
public:
    static constexpr size_t kByteLimit = 3u << 19;
    static constexpr size_t kLargestKept = 128u << 10;

    std::shared_ptr<const Converted> Find(const BBitmap& bitmap, bool useAlpha, uint32 constant,
                                          const uint64 digest[2]) {
        std::lock_guard<std::mutex> guard(fLock);
        for (auto it = fEntries.begin(); it != fEntries.end(); ++it) {
            const Converted& c = **it;
            bool sameAlpha = (c.useAlpha == useAlpha && c.constant == constant) ||
                             (c.eitherAlpha && constant == 255);
            if (c.digest[0] == digest[0] && c.digest[1] == digest[1] &&
                c.length == size_t(bitmap.BitsLength()) && c.width == bitmap.PixelWidth() &&
                c.height == bitmap.PixelHeight() && c.bytesPerRow == bitmap.BytesPerRow() &&
                c.space == bitmap.ColorSpace() && sameAlpha) {
                fEntries.splice(fEntries.begin(), fEntries, it);
                return fEntries.front();
            }
        }
        return nullptr;
    }

    void Add(std::shared_ptr<const Converted> converted) {
        size_t bytes = converted->pixels.size();
        if (bytes > kLargestKept)
            return;
        std::lock_guard<std::mutex> guard(fLock);
        fEntries.push_front(std::move(converted));
        fBytes += bytes;
        while (fBytes > kByteLimit) {
            fBytes -= fEntries.back()->pixels.size();
            fEntries.pop_back();
        }
    }

private:
    std::mutex fLock;
    std::list<std::shared_ptr<const Converted>> fEntries;
    size_t fBytes = 0;
};

ConvertedPictures& Pictures() {
    // Never destroyed: windows may still draw while the program's statics go.
    static ConvertedPictures* pictures = new ConvertedPictures;
    return *pictures;
}

// The bitmap converted as the mode wants it, from the pictures kept when it is one of them;
// null when it cannot be converted.
std::shared_ptr<const Converted> ConvertedFor(const BBitmap& bitmap, const DrawState& state) {
    bool useAlpha = state.mode == B_OP_ALPHA || state.mode == B_OP_COPY;
    uint32 constant =
        state.mode == B_OP_ALPHA && state.sourceAlpha == B_CONSTANT_ALPHA ? state.high.alpha : 255;
    uint64 digest[2];
    DigestBits(static_cast<const uint8*>(bitmap.Bits()), size_t(bitmap.BitsLength()), digest);
    if (std::shared_ptr<const Converted> kept = Pictures().Find(bitmap, useAlpha, constant, digest))
        return kept;
    cairo_surface_t* surface = SurfaceForBitmap(bitmap, state);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    auto made = std::make_shared<Converted>();
    made->width = bitmap.PixelWidth();
    made->height = bitmap.PixelHeight();
    made->bytesPerRow = bitmap.BytesPerRow();
    made->space = bitmap.ColorSpace();
    made->useAlpha = useAlpha;
    made->constant = constant;
    made->eitherAlpha = constant == 255 && OpaqueOrTransparentColour(bitmap);
    made->length = size_t(bitmap.BitsLength());
    made->digest[0] = digest[0];
    made->digest[1] = digest[1];
    made->stride = cairo_image_surface_get_stride(surface);
    cairo_surface_flush(surface);
    const uint8* data = cairo_image_surface_get_data(surface);
    made->pixels.assign(data, data + size_t(made->stride) * size_t(made->height));
    cairo_surface_destroy(surface);
    Pictures().Add(made);
    return made;
}

// A surface of its own over converted pixels, so threads drawing the same picture at once
// share nothing but pixels they only read. The surface is the caller's to destroy; it keeps
// what it shows alive.
cairo_surface_t* SurfaceOver(const std::shared_ptr<const Converted>& picture) {
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        const_cast<uint8*>(picture->pixels.data()), CAIRO_FORMAT_ARGB32, picture->width,
        picture->height, picture->stride);
    static cairo_user_data_key_t keepAlive;
    cairo_surface_set_user_data(
        surface, &keepAlive, new std::shared_ptr<const Converted>(picture),
        [](void* held) { delete static_cast<std::shared_ptr<const Converted>*>(held); });
    return surface;
}

// A clip with edges between pixels makes cairo scale a picture through a coverage mask, the
// slowest of its ways, over every pixel. The same clip is the pixels wholly inside it, which
// take the direct way, and the strips along its edges that are partly inside, each of which
// covers its pixels exactly as the whole clip does (the same edges, in cairo's own fixed
// point). Writes the pieces in device space (left, top, right, bottom each) and answers how
// many, or 0 when the clip is not known to be one rectangle, is on whole pixels already or is
// too thin to split.
int AlignedPieces(ClipBox outer, ClipBox own, std::array<double, 20>& pieces) {
    if (!outer.known || !own.known)
        return 0;
    int64 l = std::max(outer.left, own.left), t = std::max(outer.top, own.top);
    int64 r = std::min(outer.right, own.right), b = std::min(outer.bottom, own.bottom);
    auto down = [](int64 v) { return v >= 0 ? v / 256 * 256 : -((-v + 255) / 256 * 256); };
    int64 il = -down(-l), it = -down(-t), ir = down(r), ib = down(b);
    if (il == l && it == t && ir == r && ib == b)
        return 0;
    if (ir - il < 512 || ib - it < 512)
        return 0;
    int count = 0;
    auto add = [&](int64 pl, int64 pt, int64 pr, int64 pb) {
        if (pl >= pr || pt >= pb)
            return;
        double* piece = &pieces[size_t(count++) * 4];
        piece[0] = double(pl) / 256;
        piece[1] = double(pt) / 256;
        piece[2] = double(pr) / 256;
        piece[3] = double(pb) / 256;
    };
    add(il, it, ir, ib);
    add(l, t, r, it);
    add(l, ib, r, b);
    add(l, it, il, ib);
    add(ir, it, r, ib);
    return count;
}

// What drawing a converted picture scaled into clear pixels gave, kept for its next drawing
// into clear pixels at the same size and the same place between pixels. An icon's resize draws
// its picture twice so: into its window, over the pixels its view colour has just cleared, and
// into the clear mask its shape is played into. Scaling is most of either; the second drawing
// copies the first's pixels instead. Over clear pixels the copy mode and drawing over give the
// same pixels, so either drawing serves the other. Small and bounded, the oldest going first,
// and a drawing is taken out by the one that uses it: what is kept is the drawings of one pass
// of the tracker whose shapes are still to come.
struct ScaledDrawing {
    std::shared_ptr<const Converted> picture;
    // The source and destination rectangles and where the destination's origin is on the
    // target: the same drawing exactly, not one that should come out the same.
    BRect src, dst;
    double originX, originY;
    int32 width, height; // the box of whole pixels the pixels fill
    std::vector<uint32> pixels;
};

class ScaledDrawings {
public:
    static constexpr size_t kByteLimit = 96u << 10;
    static constexpr size_t kLargestKept = 64u << 10;

    // Takes the drawing out: the second of a resize's two drawings is the last of it.
    std::shared_ptr<const ScaledDrawing> Take(const ScaledDrawing& key) {
        std::lock_guard<std::mutex> guard(fLock);
        for (auto it = fEntries.begin(); it != fEntries.end(); ++it) {
            const ScaledDrawing& d = **it;
            if (d.picture == key.picture && d.src == key.src && d.dst == key.dst &&
                d.originX == key.originX && d.originY == key.originY && d.width == key.width &&
                d.height == key.height) {
                std::shared_ptr<const ScaledDrawing> found = std::move(*it);
                fBytes -= found->pixels.size() * sizeof(uint32);
                fEntries.erase(it);
                return found;
            }
        }
        return nullptr;
    }

    void Add(std::shared_ptr<const ScaledDrawing> drawing) {
        size_t bytes = drawing->pixels.size() * sizeof(uint32);
        if (bytes > kLargestKept)
            return;
        std::lock_guard<std::mutex> guard(fLock);
        fEntries.push_front(std::move(drawing));
        fBytes += bytes;
        while (fBytes > kByteLimit) {
            fBytes -= fEntries.back()->pixels.size() * sizeof(uint32);
            fEntries.pop_back();
        }
    }

private:
    std::mutex fLock;
    std::list<std::shared_ptr<const ScaledDrawing>> fEntries;
    size_t fBytes = 0;
};

std::atomic<int64> gScaledReused{0};

ScaledDrawings& Scaled() {
    // Never destroyed, as the converted pictures.
    static ScaledDrawings* drawings = new ScaledDrawings;
    return *drawings;
}

// The whole pixels of an image surface a drawing into own (device space) touches, when it may
// be taken from a kept drawing or kept: the target a plain 32-bit image at scale 1, the box
// (cut to the target, which a window's pixels may be a part of a pixel short of) inside the
// clip, and every pixel of it clear.
struct ClearBox {
    cairo_surface_t* target = nullptr;
    int32 x = 0, y = 0, width = 0, height = 0;
    uint8* data = nullptr;
    int stride = 0;
};

// Whether every pixel of a row is zero. Sixteen at a time, a count the compiler turns into
// vector code: a pixel at a time, the test read an icon's box at a quarter of the speed of
// the scaling it saves.
bool RowIsClear(const uint32* row, int64 width) {
    uint32 any = 0;
    int64 x = 0;
    for (; x + 16 <= width; x += 16) {
        uint32 chunk = 0;
        for (int i = 0; i < 16; i++)
            chunk |= row[x + i];
        any |= chunk;
    }
    for (; x + 4 <= width; x += 4)
        any |= row[x] | row[x + 1] | row[x + 2] | row[x + 3];
    for (; x < width; x++)
        any |= row[x];
    return any == 0;
}

bool FindClearBox(cairo_t* cr, ClipBox outer, ClipBox own, ClearBox* box) {
    if (!outer.known || !own.known)
        return false;
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
        return false;
    double sx, sy, ox, oy;
    cairo_surface_get_device_scale(target, &sx, &sy);
    cairo_surface_get_device_offset(target, &ox, &oy);
    if (sx != 1 || sy != 1 || ox != 0 || oy != 0)
        return false;
    // What is drawn on the target, in 256ths; the clip must not cut it (where it cuts along
    // the drawing's own edges, as a view's does, it changes nothing).
    int32 w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
    int64 dl = std::max<int64>(own.left, 0), dt = std::max<int64>(own.top, 0);
    int64 dr = std::min<int64>(own.right, int64(w) * 256);
    int64 db = std::min<int64>(own.bottom, int64(h) * 256);
    if (dl >= dr || dt >= db || outer.left > dl || outer.top > dt || outer.right < dr ||
        outer.bottom < db)
        return false;
    int64 l = dl / 256, t = dt / 256, r = (dr + 255) / 256, b = (db + 255) / 256;
    cairo_surface_flush(target);
    uint8* data = cairo_image_surface_get_data(target);
    int stride = cairo_image_surface_get_stride(target);
    if (!data)
        return false;
    for (int64 y = t; y < b; y++)
        if (!RowIsClear(reinterpret_cast<const uint32*>(data + y * stride) + l, r - l))
            return false;
    *box = ClearBox{target, int32(l), int32(t), int32(r - l), int32(b - t), data, stride};
    return true;
}

// The context's clip as one box, from its maker or from cairo when cairo can list it.
ClipBox OuterBox(const PaintContext& ctx) {
    if (ctx.clip.known)
        return ctx.clip;
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(ctx.cr);
    ClipBox box;
    if (list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles == 1) {
        const cairo_rectangle_t& r = list->rectangles[0];
        box = Painter::RectangleBox(ctx.cr, r.x, r.y, r.width, r.height);
    }
    cairo_rectangle_list_destroy(list);
    return box;
}

} // namespace

ClipBox RectangleBox(cairo_t* cr, double x, double y, double width, double height) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0)
        return {};
    // As cairo makes the path: the corner moved to, then each side a relative line, every
    // value rounded to the nearest 256th on its own.
    auto fixed = [](double v) { return int64(std::nearbyint(v * 256)); };
    ClipBox box;
    box.known = true;
    box.left = fixed(x + m.x0);
    box.top = fixed(y + m.y0);
    box.right = box.left + fixed(width);
    box.bottom = box.top + fixed(height);
    if (box.right < box.left)
        std::swap(box.left, box.right);
    if (box.bottom < box.top)
        std::swap(box.top, box.bottom);
    return box;
}

namespace {

// Draws src of the converted picture scaled into dst (both inclusive).
void DrawConverted(PaintContext& ctx, const std::shared_ptr<const Converted>& picture, BRect src,
                   BRect dst) {
    cairo_surface_t* surface = SurfaceOver(picture);
    cairo_t* cr = ctx.cr;
    double sw = src.Width() + 1, sh = src.Height() + 1;
    double dw = dst.Width() + 1, dh = dst.Height() + 1;
    ClipBox outer = OuterBox(ctx), own = RectangleBox(cr, dst.left, dst.top, dw, dh);
    // A scaled picture into clear pixels: from the same drawing made before, or kept for the
    // next one.
    ClearBox box;
    std::shared_ptr<ScaledDrawing> keep;
    if ((dw != sw || dh != sh) && FindClearBox(cr, outer, own, &box)) {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        ScaledDrawing key{picture, src, dst, m.x0, m.y0, box.width, box.height, {}};
        if (std::shared_ptr<const ScaledDrawing> made = Scaled().Take(key)) {
            for (int32 y = 0; y < box.height; y++)
                memcpy(box.data + ptrdiff_t(box.y + y) * box.stride + ptrdiff_t(box.x) * 4,
                       made->pixels.data() + size_t(y) * size_t(box.width), size_t(box.width) * 4);
            cairo_surface_mark_dirty_rectangle(box.target, box.x, box.y, box.width, box.height);
            cairo_surface_destroy(surface);
            gScaledReused++;
            return;
        }
        keep = std::make_shared<ScaledDrawing>(std::move(key));
    }
    std::array<double, 20> pieces;
    int count = AlignedPieces(outer, own, pieces);
    cairo_save(cr);
    cairo_rectangle(cr, dst.left, dst.top, dw, dh);
    cairo_clip(cr);
    cairo_translate(cr, dst.left, dst.top);
    cairo_scale(cr, dw / sw, dh / sh);
    cairo_set_source_surface(cr, surface, -src.left, -src.top);
    cairo_pattern_t* source = cairo_get_source(cr);
    cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
    // Bilinear: icons are scaled by modest factors many times a second, where the finer
    // filters cost several times as much for a difference no one sees.
    cairo_pattern_set_filter(source,
                             dw == sw && dh == sh ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_set_operator(cr,
                       ctx.state.mode == B_OP_COPY ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
    if (count == 0) {
        cairo_paint(cr);
    } else {
        // The source stays where it was set; each piece is clipped in device space.
        cairo_identity_matrix(cr);
        for (int i = 0; i < count; i++) {
            const double* piece = &pieces[size_t(i) * 4];
            cairo_save(cr);
            cairo_reset_clip(cr);
            cairo_rectangle(cr, piece[0], piece[1], piece[2] - piece[0], piece[3] - piece[1]);
            cairo_clip(cr);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    }
    cairo_restore(cr);
    cairo_surface_destroy(surface);
    if (keep) {
        cairo_surface_flush(box.target);
        // Row by row onto the end: a vector sized first would be filled with zeros only to
        // have every one of them written over.
        keep->pixels.reserve(size_t(box.width) * size_t(box.height));
        for (int32 y = 0; y < box.height; y++) {
            const auto* row = reinterpret_cast<const uint32*>(
                box.data + ptrdiff_t(box.y + y) * box.stride + ptrdiff_t(box.x) * 4);
            keep->pixels.insert(keep->pixels.end(), row, row + box.width);
        }
        Scaled().Add(std::move(keep));
    }
}

} // namespace

void DrawBitmap(PaintContext& ctx, const BBitmap& bitmap, BRect src, BRect dst) {
    if (!bitmap.IsValid() || !src.IsValid() || !dst.IsValid())
        return;
    if (std::shared_ptr<const Converted> picture = ConvertedFor(bitmap, ctx.state))
        DrawConverted(ctx, picture, src, dst);
}

BitmapSnapshot SnapshotOf(const BBitmap& bitmap, const DrawState& state) {
    BitmapSnapshot snapshot;
    if (bitmap.IsValid())
        snapshot.picture = ConvertedFor(bitmap, state);
    return snapshot;
}

void DrawBitmap(PaintContext& ctx, const BitmapSnapshot& snapshot, BRect src, BRect dst) {
    if (snapshot.picture && src.IsValid() && dst.IsValid())
        DrawConverted(ctx, snapshot.picture, src, dst);
}

int64 ScaledDrawingsReused() {
    return gScaledReused.load();
}

float DrawString(PaintContext& ctx, const char* text, BPoint baseline) {
    if (!text || !*text)
        return 0;
    cairo_t* cr = ctx.cr;
    FontFaces::Select(cr, ctx.state.fontFamily.String(), ctx.state.fontBold, ctx.state.fontSize);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text, &extents);
    if (SetColorSource(ctx, ctx.state.high)) {
        // Text is blended at its edges whatever the mode, as glyphs always are.
        if (cairo_get_operator(cr) == CAIRO_OPERATOR_SOURCE)
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_move_to(cr, baseline.x, baseline.y);
        cairo_show_text(cr, text);
    }
    ctx.state.pen = BPoint(baseline.x + float(extents.x_advance), baseline.y);
    return float(extents.x_advance);
}

} // namespace Painter
