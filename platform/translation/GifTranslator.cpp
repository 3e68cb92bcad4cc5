/*
 * Decodes the first image of a GIF with giflib and writes it as a B_RGBA32 bitmap stream. Identify
 * compares only the signature and does not need the library. Translate loads giflib, skips to the
 * first image, paints its rows onto a transparent canvas in memory and writes the result in one
 * go, so a GIF that breaks off midway produces no output. Both read from the current position, so
 * the source must be back at the start of the GIF before Translate follows Identify.
 */
#include "GifTranslator.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "BitsFormat.h"
#include "OnDemandLibrary.h"

namespace {

// The signature and the logical screen descriptor that follows it.
constexpr size_t kGifHeaderSize = 13;

const translation_format kGifInputFormats[] = {
    {B_GIF_FORMAT, B_TRANSLATOR_BITMAP, 0.8f, 0.6f, "image/gif", "GIF image"},
};

const translation_format kGifOutputFormats[] = {
    {B_TRANSLATOR_BITMAP, B_TRANSLATOR_BITMAP, 0.4f, 0.6f, B_BITS_MIME_TYPE, "Be Bitmap Format"},
};

// The read callback for giflib; UserData is the source that Translate gave to open. Short reads
// are repeated until the request is filled. The end of the data and a read error both show as a
// count below length, so the stream's own error code does not get through to Translate.
int ReadFromStream(GifFileType* gif, GifByteType* data, int length) {
    BPositionIO* stream = static_cast<BPositionIO*>(gif->UserData);
    int done = 0;
    while (done < length) {
        ssize_t got = stream->Read(data + done, size_t(length - done));
        if (got <= 0)
            break;
        done += int(got);
    }
    return done;
}

// giflib, loaded the first time a GIF is read (OnDemandLibrary.h).
struct Gif {
    // Taking the types from the declarations in gif_lib.h keeps each pointer in step with its
    // function's signature, and decltype alone creates no need to link against the library.
    decltype(&DGifOpen) open = nullptr;
    decltype(&DGifCloseFile) close = nullptr;
    decltype(&DGifGetRecordType) recordType = nullptr;
    decltype(&DGifGetExtension) extension = nullptr;
    decltype(&DGifGetExtensionNext) extensionNext = nullptr;
    decltype(&DGifExtensionToGCB) extensionToGcb = nullptr;
    decltype(&DGifGetImageDesc) imageDesc = nullptr;
    decltype(&DGifGetLine) line = nullptr;
};

// The library's functions, or null when it cannot be loaded; loaded once, kept.
const Gif* LoadGif() {
    // The initialiser of a local static runs once even when several threads arrive together. A
    // failure is kept too: after one null result the library is not tried again.
    static const Gif* loaded = []() -> const Gif* {
        void* library = OpenOnDemandLibrary("libgif.so.7");
        if (!library)
            return nullptr;
        // Static, because the returned pointer has to outlive the lambda.
        static Gif gif;
        // One missing function makes the whole library count as unavailable, so callers need not
        // test single pointers.
        bool found = ResolveFunction(library, "DGifOpen", &gif.open) &&
                     ResolveFunction(library, "DGifCloseFile", &gif.close) &&
                     ResolveFunction(library, "DGifGetRecordType", &gif.recordType) &&
                     ResolveFunction(library, "DGifGetExtension", &gif.extension) &&
                     ResolveFunction(library, "DGifGetExtensionNext", &gif.extensionNext) &&
                     ResolveFunction(library, "DGifExtensionToGCB", &gif.extensionToGcb) &&
                     ResolveFunction(library, "DGifGetImageDesc", &gif.imageDesc) &&
                     ResolveFunction(library, "DGifGetLine", &gif.line);
        return found ? &gif : nullptr;
    }();
    return loaded;
}

// Lets unique_ptr close the file on every way out of Translate. The closer carries the library
// pointer because the close function is known only at run time; unique_ptr does not call it for a
// null file.
struct GifCloser {
    const Gif* library;
    void operator()(GifFileType* gif) const {
        int ignored;
        library->close(gif, &ignored);
    }
};

using GifFile = std::unique_ptr<GifFileType, GifCloser>;

// Reads the records before the first image, keeping the transparent colour its graphic
// control block names. Returns false when the data ends or breaks before any image.
bool SkipToFirstImage(const Gif& library, GifFileType* gif, int* transparentIndex) {
    *transparentIndex = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type;
        if (library.recordType(gif, &type) == GIF_ERROR)
            return false;
        if (type == IMAGE_DESC_RECORD_TYPE)
            return true;
        // Anything else, such as the record that ends the file, means that no image follows.
        if (type != EXTENSION_RECORD_TYPE)
            return false;
        int code = 0;
        GifByteType* block = nullptr;
        if (library.extension(gif, &code, &block) == GIF_ERROR)
            return false;
        // Each control block belongs to the image after it, so a later one wins.
        if (code == GRAPHICS_EXT_FUNC_CODE && block) {
            GraphicsControlBlock control;
            // The first byte of an extension block is its length and the contents start after it.
            // A control block without a transparent colour sets the index back to
            // NO_TRANSPARENT_COLOR.
            if (library.extensionToGcb(block[0], block + 1, &control) == GIF_OK)
                *transparentIndex = control.TransparentColor;
        }
        // The remaining sub-blocks must be read until giflib returns null; otherwise the next
        // record type would be read from the middle of this extension.
        while (block)
            if (library.extensionNext(gif, &block) == GIF_ERROR)
                return false;
    }
}

} // namespace

const translation_format* GifTranslator::InputFormats(int32* count) const {
    return format_list(kGifInputFormats, count);
}

const translation_format* GifTranslator::OutputFormats(int32* count) const {
    return format_list(kGifOutputFormats, count);
}

status_t GifTranslator::Identify(BPositionIO* source, const translation_format*, BMessage*,
                                 translator_info* outInfo, uint32 outType) {
    if (!source)
        return B_BAD_VALUE;
    if (outType != 0 && outType != B_TRANSLATOR_BITMAP)
        return B_NO_TRANSLATOR;
    uint8 header[kGifHeaderSize];
    // All 13 bytes must be there, though only the 6 of the signature are compared.
    if (source->Read(header, sizeof header) != ssize_t(sizeof header) ||
        (memcmp(header, "GIF87a", 6) != 0 && memcmp(header, "GIF89a", 6) != 0))
        return B_NO_TRANSLATOR;
    fill_translator_info(outInfo, kGifInputFormats[0]);
    return B_OK;
}

status_t GifTranslator::Translate(BPositionIO* source, const translator_info*, BMessage*,
                                  uint32 outType, BPositionIO* destination) {
    if (!source || !destination)
        return B_BAD_VALUE;
    if (outType != 0 && outType != B_TRANSLATOR_BITMAP)
        return B_NO_TRANSLATOR;

    const Gif* library = LoadGif();
    if (!library)
        return B_NO_TRANSLATOR;
    int error = D_GIF_SUCCEEDED;
    GifFile gif(library->open(source, ReadFromStream, &error), GifCloser{library});
    if (!gif)
        return error == D_GIF_ERR_NOT_ENOUGH_MEM ? B_NO_MEMORY : B_ILLEGAL_DATA;
    int transparentIndex;
    if (!SkipToFirstImage(*library, gif.get(), &transparentIndex) ||
        library->imageDesc(gif.get()) == GIF_ERROR)
        return B_ILLEGAL_DATA;

    const GifImageDesc frame = gif->Image;
    // A frame's own colour map takes precedence over the one for the whole GIF; with neither, the
    // indices have no colours and the picture is refused.
    const ColorMapObject* colors = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colors || !colors->Colors || frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 ||
        frame.Top < 0)
        return B_ILLEGAL_DATA;
    // A frame reaching past the screen it belongs to widens the canvas, as browsers do,
    // rather than losing part of the picture.
    int64 width = std::max<int64>(gif->SWidth, int64(frame.Left) + frame.Width);
    // The sums are made in 64 bits so that offset plus size cannot overflow. On a screen 100 high,
    // a frame at top 90 with 20 rows gives a canvas of 110.
    int64 height = std::max<int64>(gif->SHeight, int64(frame.Top) + frame.Height);
    // Checked before anything is allocated. A canvas of 8192 x 4096 takes exactly kMaxBitsDataSize
    // bytes and passes; one more row is refused.
    if (width > kMaxBitsDimension || height > kMaxBitsDimension ||
        uint64(width) * uint64(height) * 4 > kMaxBitsDataSize)
        return B_ILLEGAL_DATA;

    size_t rowBytes = size_t(width) * 4;
    std::vector<uint8> pixels;
    std::vector<GifPixelType> line;
    try {
        // New elements are zero, so the canvas starts fully transparent, and pixels outside the
        // frame or skipped below keep alpha 0.
        pixels.resize(rowBytes * size_t(height));
        line.resize(size_t(frame.Width));
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }

    // Interlaced frames store every eighth row from 0, then every eighth from 4, every
    // fourth from 2 and every second from 1.
    struct Pass {
        int first;
        int step;
    };
    const Pass straight[] = {{0, 1}};
    // For a frame of 10 rows the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9. A pass that
    // starts beyond the last row of a small frame reads nothing.
    const Pass interlaced[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    const Pass* passes = frame.Interlace ? interlaced : straight;
    size_t passCount = frame.Interlace ? std::size(interlaced) : std::size(straight);
    for (size_t p = 0; p < passCount; p++) {
        for (int y = passes[p].first; y < frame.Height; y += passes[p].step) {
            // Lines come in the order they are stored, so this call must run once per row in pass
            // order; y only decides where the line lands.
            if (library->line(gif.get(), line.data(), frame.Width) == GIF_ERROR)
                return B_ILLEGAL_DATA;
            // On a canvas 10 pixels wide (40 bytes per row), row 2 of a frame at left 3, top 5
            // starts at 7 * 40 + 3 * 4 = 292.
            uint8* out = pixels.data() + size_t(frame.Top + y) * rowBytes + size_t(frame.Left) * 4;
            for (int x = 0; x < frame.Width; x++, out += 4) {
                int index = line[size_t(x)];
                // Indices past the end of the colour map have no colour; they are left
                // transparent like the transparent colour.
                if (index == transparentIndex || index >= colors->ColorCount)
                    continue;
                const GifColorType& colour = colors->Colors[index];
                // The bytes of a B_RGBA32 pixel lie in memory as blue, green, red, alpha.
                out[0] = colour.Blue;
                out[1] = colour.Green;
                out[2] = colour.Red;
                out[3] = 0xff;
            }
        }
    }

    // The bounds include the last pixel, hence the - 1. The size limit checked earlier guarantees
    // that the row length and data size fit in 32 bits.
    TranslatorBitmap header;
    header.magic = B_TRANSLATOR_BITMAP;
    header.bounds = BRect(0, 0, float(width - 1), float(height - 1));
    header.rowBytes = uint32(rowBytes);
    header.colors = B_RGBA32;
    header.dataSize = uint32(pixels.size());
    return WriteBitsStream(destination, header, pixels.data());
}
