#include "FontFaces.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <list>
#include <mutex>
#include <string>

namespace FontFaces {

namespace {

struct Face {
    std::string family;
    bool bold;
    double pixelSize;
    cairo_font_options_t* options;
    // Null when no face could be chosen.
    cairo_font_face_t* face;
};

// The faces chosen so far, most recently used first. A face is small (the font file is
// opened once by cairo for all its sizes), but the sizes text is drawn at are the program's
// to choose, so the list is bounded.
constexpr size_t kFacesKept = 32;
std::mutex gLock;
std::list<Face> gFaces;
int gLoads = 0;

// The pixel size cairo gives fontconfig for a font matrix and transformation: the scale
// normal to the transformed x axis, never below one.
double PixelSize(cairo_t* cr) {
    cairo_matrix_t font, ctm, m;
    cairo_get_font_matrix(cr, &font);
    cairo_get_matrix(cr, &ctm);
    cairo_matrix_multiply(&m, &font, &ctm);
    double det = std::fabs(m.xx * m.yy - m.yx * m.xy);
    double major = std::hypot(m.xx, m.yx);
    double y = major != 0 ? det / major : 0;
    return y < 1 ? 1 : y;
}

// What cairo's selection does on a context's first text: the family and weight asked for,
// the configuration's substitutions for the pattern, the surface's font options, the
// defaults, then the best match, whose file, index and rendering options make the face.
cairo_font_face_t* Choose(const char* family, bool bold, double pixelSize,
                          const cairo_font_options_t* options) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return nullptr;
    gLoads++;
    cairo_font_face_t* face = nullptr;
    FcPattern* pattern = FcPatternCreate();
    if (pattern && FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)family) &&
        FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN) &&
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_MEDIUM) &&
        FcPatternAddDouble(pattern, FC_PIXEL_SIZE, pixelSize) &&
        FcConfigSubstitute(config, pattern, FcMatchPattern)) {
        cairo_ft_font_options_substitute(options, pattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            face = cairo_ft_font_face_create_for_pattern(match);
            FcPatternDestroy(match);
            if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
                cairo_font_face_destroy(face);
                face = nullptr;
            }
        }
    }
    if (pattern)
        FcPatternDestroy(pattern);
    // The configuration and the font caches it mapped go; the face holds only its file's name.
    FcConfigDestroy(config);
    return face;
}

} // namespace

void Select(cairo_t* cr, const char* family, bool bold, double size) {
    cairo_set_font_size(cr, size);
    double pixelSize = PixelSize(cr);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_surface_get_font_options(cairo_get_target(cr), options);
    cairo_font_options_t* own = cairo_font_options_create();
    cairo_get_font_options(cr, own);
    cairo_font_options_merge(options, own);
    cairo_font_options_destroy(own);

    cairo_font_face_t* face = nullptr;
    {
        std::lock_guard<std::mutex> guard(gLock);
        auto it = gFaces.begin();
        while (it != gFaces.end() &&
               !(it->bold == bold && it->pixelSize == pixelSize && it->family == family &&
                 cairo_font_options_equal(it->options, options)))
            ++it;
        if (it != gFaces.end()) {
            gFaces.splice(gFaces.begin(), gFaces, it);
        } else {
            // A choice that failed is kept too, so it is not tried again on every string.
            gFaces.push_front(Face{family, bold, pixelSize, cairo_font_options_copy(options),
                                   Choose(family, bold, pixelSize, options)});
            if (gFaces.size() > kFacesKept) {
                cairo_font_options_destroy(gFaces.back().options);
                if (gFaces.back().face)
                    cairo_font_face_destroy(gFaces.back().face);
                gFaces.pop_back();
            }
        }
        if (gFaces.front().face)
            face = cairo_font_face_reference(gFaces.front().face);
    }
    cairo_font_options_destroy(options);
    if (face) {
        cairo_set_font_face(cr, face);
        cairo_font_face_destroy(face);
        return;
    }
    // No configuration or no font at all: cairo's own selection does what it can.
    cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
}

int ConfigurationLoads() {
    std::lock_guard<std::mutex> guard(gLock);
    return gLoads;
}

} // namespace FontFaces
