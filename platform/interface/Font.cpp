/*
 * Measures text with cairo and shortens it to a given width. Each measurement takes gMeasureLock,
 * selects the font into the one shared context and reads the extents, so the result doesn't depend
 * on which font was measured before. The length overload and TruncateString go through the plain
 * StringWidth and must not hold the lock themselves, because the mutex is not recursive.
 */
#include "Font.h"

#include <cairo.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "FontFaces.h"

namespace {

// One scratch context for measuring, shared by every thread under a mutex: cairo contexts
// are not thread safe, and measuring needs no surface of its own.
std::mutex gMeasureLock;

// Made on the first call and kept for the whole run; callers hold gMeasureLock while they use it.
cairo_t* MeasureContext() {
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    static cairo_t* cr = cairo_create(surface);
    return cr;
}

void Select(cairo_t* cr, const BFont& font) {
    FontFaces::Select(cr, font.Family(), (font.Face() & B_BOLD_FACE) != 0, font.Size());
}

const BFont gPlain;
BFont MakeBold() {
    BFont font;
    font.SetFace(B_BOLD_FACE);
    return font;
}
const BFont gBold = MakeBold();
BFont MakeFixed() {
    BFont font;
    font.SetFamilyAndStyle("DejaVu Sans Mono", "Book");
    return font;
}
const BFont gFixed = MakeFixed();

} // namespace

const BFont* be_plain_font = &gPlain;
const BFont* be_bold_font = &gBold;
const BFont* be_fixed_font = &gFixed;

// A null or empty family and a null style leave the current ones alone. A style counts as bold if
// it contains "Bold" anywhere; any other replaces the face with the regular one.
status_t BFont::SetFamilyAndStyle(const char* family, const char* style) {
    if (family && *family)
        fFamily = family;
    if (style && strstr(style, "Bold"))
        fFace = B_BOLD_FACE;
    else if (style)
        fFace = B_REGULAR_FACE;
    return B_OK;
}

float BFont::StringWidth(const char* text) const {
    if (!text || !*text)
        return 0;
    std::lock_guard<std::mutex> guard(gMeasureLock);
    cairo_t* cr = MeasureContext();
    Select(cr, *this);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text, &extents);
    // The advance, unlike the inked width, counts trailing spaces.
    return float(extents.x_advance);
}

float BFont::StringWidth(const char* text, int32 length) const {
    if (!text || length <= 0)
        return 0;
    // The copy supplies the terminator that cairo needs, and strnlen stops early if the text ends
    // before the given length.
    return StringWidth(std::string(text, strnlen(text, size_t(length))).c_str());
}

void BFont::GetHeight(font_height* height) const {
    if (!height)
        return;
    std::lock_guard<std::mutex> guard(gMeasureLock);
    cairo_t* cr = MeasureContext();
    Select(cr, *this);
    cairo_font_extents_t extents;
    cairo_font_extents(cr, &extents);
    height->ascent = float(extents.ascent);
    height->descent = float(extents.descent);
    height->leading = std::max(0.0f, float(extents.height - extents.ascent - extents.descent));
}

void BFont::TruncateString(BString* text, uint32 mode, float width) const {
    if (!text || StringWidth(text->String()) <= width)
        return;
    const std::string original = text->Std();
    const std::string ellipsis = "\xe2\x80\xa6";
    // Cut whole UTF-8 characters only, so the result stays valid text.
    std::vector<size_t> starts;
    // Bytes of the form 10xxxxxx continue a character and are skipped: "aé" (61 c3 a9) gives
    // starts 0 and 1, then the end offset 3, so count is 2.
    for (size_t i = 0; i < original.size(); i++)
        if ((static_cast<unsigned char>(original[i]) & 0xc0) != 0x80)
            starts.push_back(i);
    starts.push_back(original.size());
    size_t count = starts.size() - 1;
    // Tries one character fewer each time, down to the bare ellipsis, and takes the first
    // candidate that fits.
    for (size_t keep = count; keep-- > 0;) {
        std::string candidate;
        if (mode == B_TRUNCATE_BEGINNING) {
            candidate = ellipsis + original.substr(starts[count - keep]);
        } else if (mode == B_TRUNCATE_MIDDLE || mode == B_TRUNCATE_SMART) {
            // An odd character goes to the head: keep = 5 leaves 3 in front and 2 behind.
            size_t head = (keep + 1) / 2, tail = keep / 2;
            candidate =
                original.substr(0, starts[head]) + ellipsis + original.substr(starts[count - tail]);
        } else {
            candidate = original.substr(0, starts[keep]) + ellipsis;
        }
        if (StringWidth(candidate.c_str()) <= width) {
            text->SetTo(candidate.c_str());
            return;
        }
    }
    // Not even the ellipsis fits.
    text->SetTo("");
}
