/*
 * Converts PNG images to 32-bit bitmap streams and bitmap streams to PNG, and passes a PNG through
 * unchanged when PNG is asked for. Identify and Translate both test the signature first; a source
 * without it is handled as a bitmap stream. Decoding reads the header, allocates, reads the rows
 * and only then writes, so a damaged picture leaves the destination untouched. Encoding builds the
 * complete rows in memory before libpng starts. A stream failure inside libpng's callbacks jumps
 * back to the setjmp step then running, which returns false for its caller to turn into a status
 * code.
 */
#include "PngTranslator.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "../interface/Bitmap.h"
#include "BitsFormat.h"

// libpng reports errors by longjmp. Each function below that calls setjmp is plain C in
// spirit: nothing in its frame has a destructor, so jumping back into it skips no cleanup.
// The C++ callers own every buffer and release the libpng structures themselves.

namespace {

const uint8 kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// A PNG file larger than this is not an icon or a wallpaper we would show.
constexpr off_t kMaxPngFileSize = 256 << 20;

// Identify picks its answer by index: entry 0 must stay the PNG format and entry 1 the bitmap
// stream.
const translation_format kPngInputFormats[] = {
    {B_PNG_FORMAT, B_TRANSLATOR_BITMAP, 0.8f, 0.8f, "image/png", "PNG image"},
    {B_TRANSLATOR_BITMAP, B_TRANSLATOR_BITMAP, 0.4f, 0.6f, B_BITS_MIME_TYPE, "Be Bitmap Format"},
};

const translation_format kPngOutputFormats[] = {
    {B_TRANSLATOR_BITMAP, B_TRANSLATOR_BITMAP, 0.4f, 0.6f, B_BITS_MIME_TYPE, "Be Bitmap Format"},
    {B_PNG_FORMAT, B_TRANSLATOR_BITMAP, 0.8f, 0.8f, "image/png", "PNG image"},
};

// Reaches the callbacks through libpng's untyped I/O pointer. It lives in the frame of DecodePng
// or EncodePng, so it is valid only for libpng calls made before they return.
struct StreamContext {
    BPositionIO* stream;
};

// libpng expects exactly length bytes, while a stream may deliver fewer. If 100 are wanted and 60
// arrive, the loop asks for the other 40 at data + 60. End of stream and read errors both go to
// png_error, which does not return, so a negative count never reaches the cast.
void ReadFromStream(png_structp png, png_bytep data, png_size_t length) {
    StreamContext* context = static_cast<StreamContext*>(png_get_io_ptr(png));
    size_t done = 0;
    while (done < length) {
        ssize_t got = context->stream->Read(data + done, length - done);
        if (got <= 0)
            png_error(png, "PNG data ends early");
        done += size_t(got);
    }
}

// Repeats short writes until all bytes are taken. A write of 0 counts as failure, since retrying
// it could loop forever.
void WriteToStream(png_structp png, png_bytep data, png_size_t length) {
    StreamContext* context = static_cast<StreamContext*>(png_get_io_ptr(png));
    size_t done = 0;
    while (done < length) {
        ssize_t written = context->stream->Write(data + done, length - done);
        if (written <= 0)
            png_error(png, "cannot write PNG data");
        done += size_t(written);
    }
}

// Does nothing, but has to be passed: given a null flush function, libpng installs its own, which
// treats the I/O pointer as a FILE.
void FlushStream(png_structp) {}

// The message is dropped; callers see only the false returned after the jump. The jump target must
// belong to a function still running, so calls that read or write the image go inside a function
// that has done its own setjmp.
[[noreturn]] void OnPngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// Damaged ancillary chunks only produce warnings; the image is still good.
void OnPngWarning(png_structp, png_const_charp) {}

struct DecodeGeometry {
    png_uint_32 width;
    png_uint_32 height;
};

// Reads the header and sets up the conversion to 8-bit B,G,R,A rows.
bool ReadPngHeader(png_structp png, png_infop info, DecodeGeometry* geometry) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    // The product is taken in 64 bits because 65536 * 65536 * 4 would wrap to 0 in 32 bits and
    // pass the test.
    if (width == 0 || height == 0 || width > png_uint_32(kMaxBitsDimension) ||
        height > png_uint_32(kMaxBitsDimension) ||
        uint64(width) * uint64(height) * 4 > kMaxBitsDataSize)
        return false;
    // Both values describe the file as stored and are read before the transformations are
    // requested. A palette image has no alpha bit in its type, so its transparency shows only
    // through tRNS.
    int colorType = png_get_color_type(png, info);
    bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // Palettes become RGB, grey below 8 bits becomes 8 bits, tRNS becomes alpha.
    png_set_expand(png);
    if (png_get_bit_depth(png, info) == 16)
        png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Adds an opaque fourth byte only where neither the file's type nor an expanded tRNS supplies
    // alpha, so that every picture ends up with four channels.
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !hasTransparency)
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    // Applies the requests above to info; before this call, png_get_rowbytes would still give the
    // stored row size.
    png_read_update_info(png, info);
    // The caller allocates width * 4 bytes a row, 40 for a width of 10. Any other size would make
    // libpng write past the rows or leave gaps in them.
    if (png_get_rowbytes(png, info) != png_size_t(width) * 4)
        return false;
    geometry->width = width;
    geometry->height = height;
    return true;
}

// Reads every row, and the rest of the file so that a truncated or damaged end is noticed.
bool ReadPngRows(png_structp png, png_bytepp rows) {
    // The jump target set in ReadPngHeader ended with that function, so this step needs its own.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

// The rows must already hold 8-bit samples in the channel order of colorType. Output goes to the
// stream as libpng produces it, so a failure midway leaves the earlier part in the destination.
bool WritePngImage(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height,
                   int colorType, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

// Moves the source forward by up to 8 bytes; a source shorter than that is simply not a PNG.
bool HasPngSignature(BPositionIO* source) {
    uint8 start[8];
    return source->Read(start, sizeof start) == ssize_t(sizeof start) &&
           memcmp(start, kPngSignature, sizeof start) == 0;
}

struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Also runs on early returns: libpng ignores a null png, and info is passed only if it was
    // created.
    ~ReadStructs() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct WriteStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteStructs() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

} // namespace

const translation_format* PngTranslator::InputFormats(int32* count) const {
    return format_list(kPngInputFormats, count);
}

const translation_format* PngTranslator::OutputFormats(int32* count) const {
    return format_list(kPngOutputFormats, count);
}

status_t PngTranslator::Identify(BPositionIO* source, const translation_format*, BMessage*,
                                 translator_info* outInfo, uint32 outType) {
    if (!source)
        return B_BAD_VALUE;
    off_t start = source->Position();
    if (HasPngSignature(source)) {
        if (outType != 0 && outType != B_TRANSLATOR_BITMAP && outType != B_PNG_FORMAT)
            return B_NO_TRANSLATOR;
        // The first chunk must be the header; that is enough to tell a PNG from noise.
        uint8 chunk[8];
        // Continues right after the signature: four bytes of chunk length, then four of chunk
        // type, hence chunk + 4.
        if (source->Read(chunk, sizeof chunk) != ssize_t(sizeof chunk) ||
            memcmp(chunk + 4, "IHDR", 4) != 0)
            return B_NO_TRANSLATOR;
        fill_translator_info(outInfo, kPngInputFormats[0]);
        return B_OK;
    }
    return identify_bits_stream_for(source, start, outType, B_PNG_FORMAT, kPngInputFormats[1],
                                    outInfo);
}

status_t PngTranslator::Translate(BPositionIO* source, const translator_info*, BMessage*,
                                  uint32 outType, BPositionIO* destination) {
    if (!source || !destination)
        return B_BAD_VALUE;
    off_t start = source->Position();
    if (start < 0)
        return status_t(start);
    bool isPng = HasPngSignature(source);
    // Back to the signature, which libpng expects to read itself and CopyPng has to copy.
    if (source->Seek(start, SEEK_SET) != start)
        return B_IO_ERROR;
    if (isPng) {
        if (outType == 0 || outType == B_TRANSLATOR_BITMAP)
            return DecodePng(source, destination);
        if (outType == B_PNG_FORMAT)
            return CopyPng(source, destination);
        return B_NO_TRANSLATOR;
    }
    // Type 0 means a bitmap for a PNG source, but a bitmap source is encoded only when PNG is
    // named.
    if (outType != B_PNG_FORMAT)
        return B_NO_TRANSLATOR;
    return EncodePng(source, destination);
}

status_t PngTranslator::DecodePng(BPositionIO* source, BPositionIO* destination) {
    ReadStructs structs;
    StreamContext context = {source};
    structs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (!structs.png)
        return B_NO_MEMORY;
    structs.info = png_create_info_struct(structs.png);
    if (!structs.info)
        return B_NO_MEMORY;
    png_set_read_fn(structs.png, &context, ReadFromStream);
    png_set_user_limits(structs.png, png_uint_32(kMaxBitsDimension),
                        png_uint_32(kMaxBitsDimension));
    // The pixels need only IHDR, PLTE, tRNS, IDAT and IEND. libpng would take every other
    // chunk (text, profiles, ...) into a buffer of the length the file claims, up to 2 GB
    // for a few bytes of file, and only warns about lengths beyond its limit; skipped chunks
    // are read through in small pieces instead.
    png_set_keep_unknown_chunks(structs.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);

    DecodeGeometry geometry;
    if (!ReadPngHeader(structs.png, structs.info, &geometry))
        return B_ILLEGAL_DATA;

    size_t rowBytes = size_t(geometry.width) * 4;
    // Allocated between the two libpng steps: the size is known only after the header, and vectors
    // have destructors, so they stay out of the functions that call setjmp.
    std::vector<uint8> pixels;
    std::vector<png_bytep> rows;
    try {
        pixels.resize(rowBytes * geometry.height);
        rows.resize(geometry.height);
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
    for (png_uint_32 y = 0; y < geometry.height; y++)
        rows[y] = pixels.data() + size_t(y) * rowBytes;
    if (!ReadPngRows(structs.png, rows.data()))
        return B_ILLEGAL_DATA;

    TranslatorBitmap header;
    header.magic = B_TRANSLATOR_BITMAP;
    // Bounds are inclusive: a picture 16 pixels wide has its right edge at 15.
    header.bounds = BRect(0, 0, float(geometry.width - 1), float(geometry.height - 1));
    header.rowBytes = uint32(rowBytes);
    header.colors = B_RGBA32;
    header.dataSize = uint32(pixels.size());
    return WriteBitsStream(destination, header, pixels.data());
}

status_t PngTranslator::EncodePng(BPositionIO* source, BPositionIO* destination) {
    TranslatorBitmap header;
    std::vector<uint8> data;
    status_t status = ReadBitsStream(source, &header, &data);
    if (status != B_OK)
        return status;
    std::unique_ptr<BBitmap> bitmap(BitmapFromBits(header, data.data()));
    if (!bitmap)
        return B_NO_MEMORY;
    // Frees the stream's data before the pixel buffer is allocated; clear() would keep the memory.
    data = std::vector<uint8>();

    // Every colour space reads back as 0xAARRGGBB pixels; grey stays grey, the rest is
    // written as RGB, with alpha only when some pixel is not opaque.
    png_uint_32 width = png_uint_32(bitmap->PixelWidth());
    png_uint_32 height = png_uint_32(bitmap->PixelHeight());
    bool gray = header.colors == B_GRAY8;
    bool alpha = false;
    if (!gray) {
        // Both loops stop at the first pixel that is not opaque, such as 0x80112233, whose top
        // byte is 0x80.
        for (png_uint_32 y = 0; y < height && !alpha; y++)
            for (png_uint_32 x = 0; x < width && !alpha; x++)
                alpha = (bitmap->PixelAt(int32(x), int32(y)) >> 24) != 0xff;
    }
    size_t channels = gray ? 1 : alpha ? 4 : 3;
    int colorType = gray ? PNG_COLOR_TYPE_GRAY : alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
    size_t rowBytes = size_t(width) * channels;
    std::vector<uint8> pixels;
    std::vector<png_bytep> rows;
    try {
        pixels.resize(rowBytes * height);
        rows.resize(height);
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
    for (png_uint_32 y = 0; y < height; y++) {
        uint8* row = pixels.data() + size_t(y) * rowBytes;
        rows[y] = row;
        for (png_uint_32 x = 0; x < width; x++) {
            uint32 argb = bitmap->PixelAt(int32(x), int32(y));
            uint8* pixel = row + size_t(x) * channels;
            if (gray) {
                pixel[0] = uint8(argb);
                continue;
            }
            // Each cast keeps the low 8 bits: 0x80112233 becomes 11 22 33, followed by 80 when
            // alpha is kept. This is R,G,B order, unlike the B,G,R rows of decoding.
            pixel[0] = uint8(argb >> 16);
            pixel[1] = uint8(argb >> 8);
            pixel[2] = uint8(argb);
            if (alpha)
                pixel[3] = uint8(argb >> 24);
        }
    }
    bitmap.reset();

    WriteStructs structs;
    StreamContext context = {destination};
    structs.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (!structs.png)
        return B_NO_MEMORY;
    structs.info = png_create_info_struct(structs.png);
    if (!structs.info)
        return B_NO_MEMORY;
    png_set_write_fn(structs.png, &context, WriteToStream, FlushStream);
    if (!WritePngImage(structs.png, structs.info, width, height, colorType, rows.data()))
        return B_IO_ERROR;
    return B_OK;
}

// Copies without checking anything beyond the signature Translate has seen.
status_t PngTranslator::CopyPng(BPositionIO* source, BPositionIO* destination) {
    uint8 buffer[65536];
    off_t total = 0;
    for (;;) {
        ssize_t got = source->Read(buffer, sizeof buffer);
        if (got < 0)
            return status_t(got);
        if (got == 0)
            return B_OK;
        total += got;
        // Exactly 256 MB still passes. The limit is tested block by block, so a larger source
        // fails after its earlier blocks were written.
        if (total > kMaxPngFileSize)
            return B_ILLEGAL_DATA;
        ssize_t written = destination->Write(buffer, size_t(got));
        if (written != got)
            return written < 0 ? status_t(written) : B_IO_ERROR;
    }
}
