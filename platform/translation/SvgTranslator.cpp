#include "SvgTranslator.h"

#include "../app/Message.h"

#include <cairo.h>
#include <dlfcn.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "BitsFormat.h"

namespace {

// How much of the start of a document may go before its root element: the XML declaration,
// comments and a document type with its internal subset.
constexpr size_t kSvgSniffSize = 64 * 1024;
// An SVG document larger than this is not an icon we would show.
constexpr size_t kMaxSvgFileSize = 64 << 20;
constexpr double kSvgDpi = 96;
constexpr double kMinSvgSide = 16;
constexpr double kMaxSvgSide = 512;
constexpr double kViewBoxSvgSide = 256;

const translation_format kSvgInputFormats[] = {
    {B_SVG_FORMAT, B_TRANSLATOR_BITMAP, 0.7f, 0.6f, "image/svg+xml", "SVG image"},
};

const translation_format kSvgOutputFormats[] = {
    {B_TRANSLATOR_BITMAP, B_TRANSLATOR_BITMAP, 0.4f, 0.6f, B_BITS_MIME_TYPE, "Be Bitmap Format"},
};

bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where the text after the first `end` at or after `from` starts, or npos.
size_t After(std::string_view text, size_t from, std::string_view end) {
    size_t at = text.find(end, from);
    return at == std::string_view::npos ? at : at + end.size();
}

// Past a document type declaration starting at `from`, whose internal subset in brackets
// and quoted strings may hold '>' of their own.
size_t AfterDoctype(std::string_view text, size_t from) {
    int depth = 0;
    for (size_t i = from; i < text.size(); i++) {
        char c = text[i];
        if (c == '"' || c == '\'') {
            i = text.find(c, i + 1);
            if (i == std::string_view::npos)
                return i;
        } else if (c == '[') {
            depth++;
        } else if (c == ']') {
            depth--;
        } else if (c == '>' && depth <= 0) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// Whether the text, after a byte order mark and white space, starts with markup; true too
// when it is all white space, since more may follow.
bool StartsLikeXml(std::string_view text) {
    size_t i = text.starts_with("\xef\xbb\xbf") ? 3 : 0;
    while (i < text.size() && IsXmlSpace(text[i]))
        i++;
    return i >= text.size() || text[i] == '<';
}

// Whether the text starts as an XML document whose root element is <svg> (with any
// namespace prefix). Markup before the root (declaration, processing instructions,
// comments, a document type) is skipped; anything else before it is not SVG.
bool LooksLikeSvgDocument(std::string_view text) {
    size_t i = text.starts_with("\xef\xbb\xbf") ? 3 : 0;
    for (;;) {
        while (i < text.size() && IsXmlSpace(text[i]))
            i++;
        if (i >= text.size() || text[i] != '<')
            return false;
        std::string_view rest = text.substr(i);
        if (rest.starts_with("<?"))
            i = After(text, i + 2, "?>");
        else if (rest.starts_with("<!--"))
            i = After(text, i + 4, "-->");
        else if (rest.starts_with("<!DOCTYPE"))
            i = AfterDoctype(text, i + 9);
        else
            break;
        if (i == std::string_view::npos)
            return false;
    }
    size_t nameStart = i + 1;
    size_t nameEnd = nameStart;
    while (nameEnd < text.size() && !IsXmlSpace(text[nameEnd]) && text[nameEnd] != '>' &&
           text[nameEnd] != '/')
        nameEnd++;
    if (nameEnd >= text.size())
        return false;
    std::string_view name = text.substr(nameStart, nameEnd - nameStart);
    size_t colon = name.rfind(':');
    if (colon != std::string_view::npos)
        name = name.substr(colon + 1);
    return name == "svg";
}

// Appends what the source holds from its position on to data, stopping once data holds
// `limit` bytes.
status_t ReadSource(BPositionIO* source, size_t limit, std::vector<char>* data) {
    char buffer[16 * 1024];
    for (;;) {
        ssize_t got = source->Read(buffer, sizeof buffer);
        if (got < 0)
            return status_t(got);
        if (got == 0)
            return B_OK;
        size_t take = std::min(size_t(got), limit - std::min(limit, data->size()));
        try {
            data->insert(data->end(), buffer, buffer + take);
        } catch (const std::bad_alloc&) {
            return B_NO_MEMORY;
        }
        if (data->size() >= limit)
            return B_OK;
    }
}

// librsvg, with GLib under it, is about 5 MB of mapped and relocated library a process
// carries from its start; most programs of ours never meet an SVG document. So it is loaded
// the first time one is rendered, and the few functions used are found then. Its headers
// still give the types, so a mismatch is caught when this file is compiled.
struct Rsvg {
    decltype(&g_memory_input_stream_new_from_data) newMemoryStream = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
    decltype(&rsvg_handle_new_from_stream_sync) newHandle = nullptr;
    decltype(&rsvg_handle_set_dpi) setDpi = nullptr;
    decltype(&rsvg_handle_get_intrinsic_dimensions) intrinsicDimensions = nullptr;
    decltype(&rsvg_handle_render_document) renderDocument = nullptr;
};

template <typename Function> bool Resolve(void* library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
    return *function != nullptr;
}

// The library's functions, or null when it cannot be loaded. Loaded once and never let go:
// GLib's types cannot be unregistered.
const Rsvg* LoadRsvg() {
    static const Rsvg* loaded = []() -> const Rsvg* {
        void* library = dlopen("librsvg-2.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        static Rsvg rsvg;
        // The GLib functions come from the libraries librsvg itself depends on.
        bool found =
            Resolve(library, "g_memory_input_stream_new_from_data", &rsvg.newMemoryStream) &&
            Resolve(library, "g_object_unref", &rsvg.objectUnref) &&
            Resolve(library, "g_error_free", &rsvg.errorFree) &&
            Resolve(library, "rsvg_handle_new_from_stream_sync", &rsvg.newHandle) &&
            Resolve(library, "rsvg_handle_set_dpi", &rsvg.setDpi) &&
            Resolve(library, "rsvg_handle_get_intrinsic_dimensions", &rsvg.intrinsicDimensions) &&
            Resolve(library, "rsvg_handle_render_document", &rsvg.renderDocument);
        return found ? &rsvg : nullptr;
    }();
    return loaded;
}

// A length in pixels when its unit is an absolute one; 0 when it is relative (to the font
// or to a viewport we do not have) or unusable.
double AbsolutePixels(const RsvgLength& length) {
    double scale;
    switch (length.unit) {
    case RSVG_UNIT_PX:
        scale = 1;
        break;
    case RSVG_UNIT_IN:
        scale = kSvgDpi;
        break;
    case RSVG_UNIT_CM:
        scale = kSvgDpi / 2.54;
        break;
    case RSVG_UNIT_MM:
        scale = kSvgDpi / 25.4;
        break;
    case RSVG_UNIT_PT:
        scale = kSvgDpi / 72;
        break;
    case RSVG_UNIT_PC:
        scale = kSvgDpi / 6;
        break;
    default:
        return 0;
    }
    double pixels = length.length * scale;
    return std::isfinite(pixels) && pixels > 0 ? pixels : 0;
}

struct SvgSize {
    int width;
    int height;
};

// Both sides scaled alike so that the longer one is `longer` pixels; neither below one.
SvgSize Fit(double width, double height, double longer) {
    double scale = longer / std::max(width, height);
    return {int(std::clamp(std::round(width * scale), 1.0, longer)),
            int(std::clamp(std::round(height * scale), 1.0, longer))};
}

SvgSize ChooseSize(const Rsvg& rsvg, RsvgHandle* handle) {
    gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
    RsvgLength widthLength = {}, heightLength = {};
    RsvgRectangle viewBox = {};
    rsvg.intrinsicDimensions(handle, &hasWidth, &widthLength, &hasHeight, &heightLength,
                             &hasViewBox, &viewBox);
    double width = hasWidth ? AbsolutePixels(widthLength) : 0;
    double height = hasHeight ? AbsolutePixels(heightLength) : 0;
    bool usableViewBox = hasViewBox && std::isfinite(viewBox.width) &&
                         std::isfinite(viewBox.height) && viewBox.width > 0 && viewBox.height > 0;
    if (usableViewBox && width > 0 && height == 0)
        height = width * viewBox.height / viewBox.width;
    else if (usableViewBox && height > 0 && width == 0)
        width = height * viewBox.width / viewBox.height;
    if (std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0) {
        double longer = std::max(width, height);
        return Fit(width, height, std::clamp(longer, kMinSvgSide, kMaxSvgSide));
    }
    if (usableViewBox)
        return Fit(viewBox.width, viewBox.height, kViewBoxSvgSide);
    return {int(kViewBoxSvgSide), int(kViewBoxSvgSide)};
}

struct GObjectUnref {
    const Rsvg* rsvg;
    void operator()(gpointer object) const { rsvg->objectUnref(object); }
};

struct GErrorFree {
    const Rsvg* rsvg;
    void operator()(GError* error) const { rsvg->errorFree(error); }
};

struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};

struct CairoDestroy {
    void operator()(cairo_t* cairo) const { cairo_destroy(cairo); }
};

} // namespace

const translation_format* SvgTranslator::InputFormats(int32* count) const {
    return format_list(kSvgInputFormats, count);
}

const translation_format* SvgTranslator::OutputFormats(int32* count) const {
    return format_list(kSvgOutputFormats, count);
}

status_t SvgTranslator::Identify(BPositionIO* source, const translation_format*, BMessage*,
                                 translator_info* outInfo, uint32 outType) {
    if (!source)
        return B_BAD_VALUE;
    if (outType != 0 && outType != B_TRANSLATOR_BITMAP)
        return B_NO_TRANSLATOR;
    // Most of what the roster asks about is binary; its first bytes tell it is not XML
    // without reading a large sample.
    char first[64];
    ssize_t got = source->Read(first, sizeof first);
    if (got <= 0 || !StartsLikeXml(std::string_view(first, size_t(got))))
        return B_NO_TRANSLATOR;
    std::vector<char> start(first, first + got);
    if (ReadSource(source, kSvgSniffSize, &start) != B_OK ||
        !LooksLikeSvgDocument(std::string_view(start.data(), start.size())))
        return B_NO_TRANSLATOR;
    fill_translator_info(outInfo, kSvgInputFormats[0]);
    return B_OK;
}

status_t SvgTranslator::Translate(BPositionIO* source, const translator_info*,
                                  BMessage* ioExtension, uint32 outType, BPositionIO* destination) {
    if (!source || !destination)
        return B_BAD_VALUE;
    if (outType != 0 && outType != B_TRANSLATOR_BITMAP)
        return B_NO_TRANSLATOR;
    std::vector<char> data;
    status_t status = ReadSource(source, kMaxSvgFileSize + 1, &data);
    if (status != B_OK)
        return status;
    if (data.size() > kMaxSvgFileSize)
        return B_ILLEGAL_DATA;
    if (!LooksLikeSvgDocument(std::string_view(data.data(), data.size())))
        return B_NO_TRANSLATOR;
    const Rsvg* rsvg = LoadRsvg();
    if (!rsvg)
        return B_NO_TRANSLATOR;

    // No base file and no flags: librsvg then resolves no reference to another file or to
    // the network (only data: URLs inside the document), and keeps libxml2's limits on
    // documents made to exhaust memory.
    std::unique_ptr<GInputStream, GObjectUnref> stream(
        rsvg->newMemoryStream(data.data(), gssize(data.size()), nullptr), GObjectUnref{rsvg});
    GError* rawError = nullptr;
    std::unique_ptr<RsvgHandle, GObjectUnref> handle(
        rsvg->newHandle(stream.get(), nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &rawError),
        GObjectUnref{rsvg});
    std::unique_ptr<GError, GErrorFree> error(rawError, GErrorFree{rsvg});
    if (!handle)
        return B_ILLEGAL_DATA;
    rsvg->setDpi(handle.get(), kSvgDpi);

    SvgSize size = ChooseSize(*rsvg, handle.get());
    int32 wanted = 0;
    if (ioExtension && ioExtension->FindInt32(kSvgSizeField, &wanted) == B_OK && wanted >= 1 &&
        wanted <= int32(kMaxSvgSide))
        size = Fit(size.width, size.height, wanted);
    std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return B_NO_MEMORY;
    std::unique_ptr<cairo_t, CairoDestroy> cairo(cairo_create(surface.get()));
    if (cairo_status(cairo.get()) != CAIRO_STATUS_SUCCESS)
        return B_NO_MEMORY;
    RsvgRectangle viewport = {0, 0, double(size.width), double(size.height)};
    rawError = nullptr;
    gboolean rendered = rsvg->renderDocument(handle.get(), cairo.get(), &viewport, &rawError);
    error.reset(rawError);
    if (!rendered || cairo_status(cairo.get()) != CAIRO_STATUS_SUCCESS)
        return B_ILLEGAL_DATA;
    cairo.reset();
    cairo_surface_flush(surface.get());

    // Cairo's pixels are native 32-bit 0xAARRGGBB words with the colour premultiplied by
    // alpha; the bitmap stream wants the colour on its own, as bytes B, G, R, A.
    const uint8* in = cairo_image_surface_get_data(surface.get());
    size_t stride = size_t(cairo_image_surface_get_stride(surface.get()));
    size_t rowBytes = size_t(size.width) * 4;
    std::vector<uint8> pixels;
    try {
        pixels.resize(rowBytes * size_t(size.height));
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
    for (int y = 0; y < size.height; y++) {
        const uint8* row = in + size_t(y) * stride;
        uint8* out = pixels.data() + size_t(y) * rowBytes;
        for (int x = 0; x < size.width; x++, out += 4) {
            uint32 premultiplied;
            memcpy(&premultiplied, row + size_t(x) * 4, 4);
            uint32 alpha = premultiplied >> 24;
            if (alpha == 0)
                continue;
            auto unmultiply = [alpha](uint32 channel) {
                return uint8(std::min<uint32>(255, (channel * 255 + alpha / 2) / alpha));
            };
            out[0] = unmultiply(premultiplied & 0xff);
            out[1] = unmultiply((premultiplied >> 8) & 0xff);
            out[2] = unmultiply((premultiplied >> 16) & 0xff);
            out[3] = uint8(alpha);
        }
    }

    TranslatorBitmap header;
    header.magic = B_TRANSLATOR_BITMAP;
    header.bounds = BRect(0, 0, float(size.width - 1), float(size.height - 1));
    header.rowBytes = uint32(rowBytes);
    header.colors = B_RGBA32;
    header.dataSize = uint32(pixels.size());
    return WriteBitsStream(destination, header, pixels.data());
}
