#include "JpegTranslator.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "../interface/Bitmap.h"
#include "BitsFormat.h"
#include "OnDemandLibrary.h"

// libjpeg reports errors through error_exit, which must not return; ours longjmps back to
// the setjmp in the function that called into libjpeg. Each function below that calls setjmp
// is plain C in spirit: nothing in its frame has a destructor, so the jump skips no cleanup.
// The C++ callers own every buffer and destroy the libjpeg structures themselves.

namespace {

// libjpeg, loaded the first time a JPEG is read or written (OnDemandLibrary.h).
struct Jpeg {
    decltype(&jpeg_std_error) stdError = nullptr;
    decltype(&jpeg_CreateDecompress) createDecompress = nullptr;
    decltype(&jpeg_CreateCompress) createCompress = nullptr;
    decltype(&jpeg_destroy_decompress) destroyDecompress = nullptr;
    decltype(&jpeg_destroy_compress) destroyCompress = nullptr;
    decltype(&jpeg_read_header) readHeader = nullptr;
    decltype(&jpeg_calc_output_dimensions) calcOutputDimensions = nullptr;
    decltype(&jpeg_start_decompress) startDecompress = nullptr;
    decltype(&jpeg_read_scanlines) readScanlines = nullptr;
    decltype(&jpeg_finish_decompress) finishDecompress = nullptr;
    decltype(&jpeg_set_defaults) setDefaults = nullptr;
    decltype(&jpeg_set_quality) setQuality = nullptr;
    decltype(&jpeg_start_compress) startCompress = nullptr;
    decltype(&jpeg_write_scanlines) writeScanlines = nullptr;
    decltype(&jpeg_finish_compress) finishCompress = nullptr;
    decltype(&jpeg_resync_to_restart) resyncToRestart = nullptr;
};

// The library's functions, or null when it cannot be loaded; loaded once, kept.
const Jpeg* LoadJpeg() {
    static const Jpeg* loaded = []() -> const Jpeg* {
        void* library = OpenOnDemandLibrary("libjpeg.so.62");
        if (!library)
            return nullptr;
        static Jpeg jpeg;
        bool found =
            ResolveFunction(library, "jpeg_std_error", &jpeg.stdError) &&
            ResolveFunction(library, "jpeg_CreateDecompress", &jpeg.createDecompress) &&
            ResolveFunction(library, "jpeg_CreateCompress", &jpeg.createCompress) &&
            ResolveFunction(library, "jpeg_destroy_decompress", &jpeg.destroyDecompress) &&
            ResolveFunction(library, "jpeg_destroy_compress", &jpeg.destroyCompress) &&
            ResolveFunction(library, "jpeg_read_header", &jpeg.readHeader) &&
            ResolveFunction(library, "jpeg_calc_output_dimensions", &jpeg.calcOutputDimensions) &&
            ResolveFunction(library, "jpeg_start_decompress", &jpeg.startDecompress) &&
            ResolveFunction(library, "jpeg_read_scanlines", &jpeg.readScanlines) &&
            ResolveFunction(library, "jpeg_finish_decompress", &jpeg.finishDecompress) &&
            ResolveFunction(library, "jpeg_set_defaults", &jpeg.setDefaults) &&
            ResolveFunction(library, "jpeg_set_quality", &jpeg.setQuality) &&
            ResolveFunction(library, "jpeg_start_compress", &jpeg.startCompress) &&
            ResolveFunction(library, "jpeg_write_scanlines", &jpeg.writeScanlines) &&
            ResolveFunction(library, "jpeg_finish_compress", &jpeg.finishCompress) &&
            ResolveFunction(library, "jpeg_resync_to_restart", &jpeg.resyncToRestart);
        return found ? &jpeg : nullptr;
    }();
    return loaded;
}

// The library, once DecodeJpeg or EncodeJpeg found it loaded.
const Jpeg& Library() {
    return *LoadJpeg();
}

const uint8 kJpegStart[3] = {0xff, 0xd8, 0xff};
// A JPEG file larger than this is not an icon or a wallpaper we would show.
constexpr off_t kMaxJpegFileSize = 256 << 20;
// What libjpeg may allocate for one image beyond our output buffer. A progressive image keeps
// every coefficient of the picture in memory, a little over 6 bytes a pixel at worst for the
// largest picture the bitmap stream can carry.
constexpr long kMaxJpegWorkingMemory = 512L << 20;
// A progressive image may declare any number of scans, each a pass over the whole picture,
// so a small file could keep the decoder busy for a very long time. Real encoders write
// about ten.
constexpr int kMaxJpegScans = 500;
constexpr size_t kJpegBufferSize = 64 * 1024;
constexpr int kJpegQuality = 90;

const translation_format kJpegInputFormats[] = {
    {B_JPEG_FORMAT, B_TRANSLATOR_BITMAP, 0.6f, 0.8f, "image/jpeg", "JPEG image"},
    {B_TRANSLATOR_BITMAP, B_TRANSLATOR_BITMAP, 0.4f, 0.6f, B_BITS_MIME_TYPE, "Be Bitmap Format"},
};

const translation_format kJpegOutputFormats[] = {
    {B_TRANSLATOR_BITMAP, B_TRANSLATOR_BITMAP, 0.4f, 0.6f, B_BITS_MIME_TYPE, "Be Bitmap Format"},
    {B_JPEG_FORMAT, B_TRANSLATOR_BITMAP, 0.6f, 0.8f, "image/jpeg", "JPEG image"},
};

struct ErrorManager {
    jpeg_error_mgr base; // first, so that cinfo->err leads back to the whole struct
    jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// libjpeg goes on past damaged entropy data with only a warning, filling the rest of the
// picture with grey. Those warnings are errors to us; the harmless ones (odd markers, stray
// bytes between segments) pass silently.
void OnJpegMessage(j_common_ptr cinfo, int level) {
    if (level >= 0)
        return;
    switch (cinfo->err->msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_JPEG_EOF:
        cinfo->err->error_exit(cinfo);
        break;
    default:
        break;
    }
}

void OnJpegProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor)
        return;
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans)
        ERREXIT(cinfo, JERR_BAD_PROGRESSION);
}

struct SourceManager {
    jpeg_source_mgr base;
    BPositionIO* stream;
    JOCTET* buffer;
};

void InitSource(j_decompress_ptr) {}

void TermSource(j_decompress_ptr) {}

// A stream that ends before the image does is an error; libjpeg's own readers would make up
// an end marker and return a picture grey below the cut.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
    SourceManager* source = reinterpret_cast<SourceManager*>(cinfo->src);
    ssize_t got = source->stream->Read(source->buffer, kJpegBufferSize);
    if (got <= 0)
        ERREXIT(cinfo, JERR_INPUT_EOF);
    source->base.next_input_byte = source->buffer;
    source->base.bytes_in_buffer = size_t(got);
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0)
        return;
    jpeg_source_mgr* source = cinfo->src;
    while (size_t(count) > source->bytes_in_buffer) {
        count -= long(source->bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= size_t(count);
}

struct DestinationManager {
    jpeg_destination_mgr base;
    BPositionIO* stream;
    JOCTET* buffer;
};

bool WriteAll(BPositionIO* stream, const JOCTET* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t written = stream->Write(data + done, length - done);
        if (written <= 0)
            return false;
        done += size_t(written);
    }
    return true;
}

void InitDestination(j_compress_ptr cinfo) {
    DestinationManager* destination = reinterpret_cast<DestinationManager*>(cinfo->dest);
    destination->base.next_output_byte = destination->buffer;
    destination->base.free_in_buffer = kJpegBufferSize;
}

// libjpeg asks for this only when the whole buffer is full, whatever free_in_buffer says.
boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    DestinationManager* destination = reinterpret_cast<DestinationManager*>(cinfo->dest);
    if (!WriteAll(destination->stream, destination->buffer, kJpegBufferSize))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    InitDestination(cinfo);
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    DestinationManager* destination = reinterpret_cast<DestinationManager*>(cinfo->dest);
    size_t used = kJpegBufferSize - destination->base.free_in_buffer;
    if (!WriteAll(destination->stream, destination->buffer, used))
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

// Everything libjpeg needs for one image, owned by the C++ caller. Zeroed, the structs are
// safe to destroy whether or not libjpeg ever got as far as creating them.
struct Decompressor {
    jpeg_decompress_struct info = {};
    ErrorManager error = {};
    SourceManager source = {};
    jpeg_progress_mgr progress = {};
    ~Decompressor() { Library().destroyDecompress(&info); }
};

struct Compressor {
    jpeg_compress_struct info = {};
    ErrorManager error = {};
    DestinationManager destination = {};
    ~Compressor() { Library().destroyCompress(&info); }
};

void SetUpErrors(ErrorManager* error) {
    Library().stdError(&error->base);
    error->base.error_exit = OnJpegError;
    error->base.emit_message = OnJpegMessage;
}

struct DecodeGeometry {
    JDIMENSION width;
    JDIMENSION height;
    int components;
    // Adobe's programs store CMYK inverted and mark their files so.
    bool invertedCmyk;
};

// Reads the header and chooses what libjpeg converts the picture to: grey stays grey,
// CMYK and YCCK come out as CMYK, every other colour space as RGB.
bool ReadJpegHeader(Decompressor* d, DecodeGeometry* geometry) {
    if (setjmp(d->error.jump))
        return false;
    Library().createDecompress(&d->info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    d->info.mem->max_memory_to_use = kMaxJpegWorkingMemory;
    d->info.src = &d->source.base;
    d->info.progress = &d->progress;
    Library().readHeader(&d->info, TRUE);
    if (d->info.image_width == 0 || d->info.image_height == 0 ||
        d->info.image_width > JDIMENSION(kMaxBitsDimension) ||
        d->info.image_height > JDIMENSION(kMaxBitsDimension) ||
        uint64(d->info.image_width) * uint64(d->info.image_height) * 4 > kMaxBitsDataSize)
        return false;
    switch (d->info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        d->info.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        d->info.out_color_space = JCS_CMYK;
        break;
    default:
        d->info.out_color_space = JCS_RGB;
        break;
    }
    Library().calcOutputDimensions(&d->info);
    if (d->info.output_width != d->info.image_width ||
        d->info.output_height != d->info.image_height)
        return false;
    geometry->width = d->info.output_width;
    geometry->height = d->info.output_height;
    geometry->components = d->info.output_components;
    geometry->invertedCmyk = d->info.saw_Adobe_marker;
    return true;
}

uint8 Multiply(uint32 a, uint32 b) {
    return uint8((a * b + 127) / 255);
}

void ConvertRow(const JSAMPLE* in, uint8* out, const DecodeGeometry& geometry) {
    for (JDIMENSION x = 0; x < geometry.width; x++, out += 4) {
        uint8 r, g, b;
        switch (geometry.components) {
        case 1:
            r = g = b = in[x];
            break;
        case 3:
            r = in[x * 3];
            g = in[x * 3 + 1];
            b = in[x * 3 + 2];
            break;
        default: {
            const JSAMPLE* cmyk = in + size_t(x) * 4;
            if (geometry.invertedCmyk) {
                r = Multiply(cmyk[0], cmyk[3]);
                g = Multiply(cmyk[1], cmyk[3]);
                b = Multiply(cmyk[2], cmyk[3]);
            } else {
                r = Multiply(255 - cmyk[0], 255 - cmyk[3]);
                g = Multiply(255 - cmyk[1], 255 - cmyk[3]);
                b = Multiply(255 - cmyk[2], 255 - cmyk[3]);
            }
            break;
        }
        }
        out[0] = b;
        out[1] = g;
        out[2] = r;
        out[3] = 0xff;
    }
}

// Decodes every row into B,G,R,A pixels, and reads on to the end marker so that a cut or
// damaged end is noticed.
bool ReadJpegPixels(Decompressor* d, const DecodeGeometry* geometry, JSAMPLE* row, uint8* pixels) {
    if (setjmp(d->error.jump))
        return false;
    Library().startDecompress(&d->info);
    if (d->info.output_width != geometry->width || d->info.output_height != geometry->height ||
        d->info.output_components != geometry->components)
        return false;
    size_t rowBytes = size_t(geometry->width) * 4;
    while (d->info.output_scanline < d->info.output_height) {
        JDIMENSION y = d->info.output_scanline;
        JSAMPROW rows[1] = {row};
        if (Library().readScanlines(&d->info, rows, 1) != 1)
            return false;
        ConvertRow(row, pixels + size_t(y) * rowBytes, *geometry);
    }
    Library().finishDecompress(&d->info);
    return true;
}

bool WriteJpegImage(Compressor* c, JDIMENSION width, JDIMENSION height, bool gray,
                    JSAMPLE* pixels) {
    if (setjmp(c->error.jump))
        return false;
    Library().createCompress(&c->info, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
    c->info.dest = &c->destination.base;
    c->info.image_width = width;
    c->info.image_height = height;
    c->info.input_components = gray ? 1 : 3;
    c->info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    Library().setDefaults(&c->info);
    Library().setQuality(&c->info, kJpegQuality, TRUE);
    Library().startCompress(&c->info, TRUE);
    size_t rowBytes = size_t(width) * size_t(c->info.input_components);
    while (c->info.next_scanline < c->info.image_height) {
        JSAMPROW rows[1] = {pixels + size_t(c->info.next_scanline) * rowBytes};
        Library().writeScanlines(&c->info, rows, 1);
    }
    Library().finishCompress(&c->info);
    return true;
}

bool HasJpegStart(BPositionIO* source) {
    uint8 start[3];
    return source->Read(start, sizeof start) == ssize_t(sizeof start) &&
           memcmp(start, kJpegStart, sizeof start) == 0;
}

} // namespace

const translation_format* JpegTranslator::InputFormats(int32* count) const {
    return format_list(kJpegInputFormats, count);
}

const translation_format* JpegTranslator::OutputFormats(int32* count) const {
    return format_list(kJpegOutputFormats, count);
}

status_t JpegTranslator::Identify(BPositionIO* source, const translation_format*, BMessage*,
                                  translator_info* outInfo, uint32 outType) {
    if (!source)
        return B_BAD_VALUE;
    off_t start = source->Position();
    if (HasJpegStart(source)) {
        if (outType != 0 && outType != B_TRANSLATOR_BITMAP && outType != B_JPEG_FORMAT)
            return B_NO_TRANSLATOR;
        fill_translator_info(outInfo, kJpegInputFormats[0]);
        return B_OK;
    }
    return identify_bits_stream_for(source, start, outType, B_JPEG_FORMAT, kJpegInputFormats[1],
                                    outInfo);
}

status_t JpegTranslator::Translate(BPositionIO* source, const translator_info*, BMessage*,
                                   uint32 outType, BPositionIO* destination) {
    if (!source || !destination)
        return B_BAD_VALUE;
    off_t start = source->Position();
    if (start < 0)
        return status_t(start);
    bool isJpeg = HasJpegStart(source);
    if (source->Seek(start, SEEK_SET) != start)
        return B_IO_ERROR;
    if (isJpeg) {
        if (outType == 0 || outType == B_TRANSLATOR_BITMAP)
            return DecodeJpeg(source, destination);
        if (outType == B_JPEG_FORMAT)
            return CopyJpeg(source, destination);
        return B_NO_TRANSLATOR;
    }
    if (outType != B_JPEG_FORMAT)
        return B_NO_TRANSLATOR;
    return EncodeJpeg(source, destination);
}

status_t JpegTranslator::DecodeJpeg(BPositionIO* source, BPositionIO* destination) {
    if (!LoadJpeg())
        return B_NO_TRANSLATOR;
    std::unique_ptr<Decompressor> d;
    std::unique_ptr<JOCTET[]> buffer;
    try {
        d = std::make_unique<Decompressor>();
        buffer.reset(new JOCTET[kJpegBufferSize]);
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
    SetUpErrors(&d->error);
    d->info.err = &d->error.base;
    d->source.base.init_source = InitSource;
    d->source.base.fill_input_buffer = FillInputBuffer;
    d->source.base.skip_input_data = SkipInputData;
    d->source.base.resync_to_restart = Library().resyncToRestart;
    d->source.base.term_source = TermSource;
    d->source.stream = source;
    d->source.buffer = buffer.get();
    d->progress.progress_monitor = OnJpegProgress;

    DecodeGeometry geometry;
    if (!ReadJpegHeader(d.get(), &geometry))
        return B_ILLEGAL_DATA;

    size_t rowBytes = size_t(geometry.width) * 4;
    std::vector<uint8> pixels;
    std::vector<JSAMPLE> row;
    try {
        pixels.resize(rowBytes * geometry.height);
        row.resize(size_t(geometry.width) * size_t(geometry.components));
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
    if (!ReadJpegPixels(d.get(), &geometry, row.data(), pixels.data()))
        return B_ILLEGAL_DATA;

    TranslatorBitmap header;
    header.magic = B_TRANSLATOR_BITMAP;
    header.bounds = BRect(0, 0, float(geometry.width - 1), float(geometry.height - 1));
    header.rowBytes = uint32(rowBytes);
    header.colors = B_RGBA32;
    header.dataSize = uint32(pixels.size());
    return WriteBitsStream(destination, header, pixels.data());
}

status_t JpegTranslator::EncodeJpeg(BPositionIO* source, BPositionIO* destination) {
    if (!LoadJpeg())
        return B_NO_TRANSLATOR;
    TranslatorBitmap header;
    std::vector<uint8> data;
    status_t status = ReadBitsStream(source, &header, &data);
    if (status != B_OK)
        return status;
    std::unique_ptr<BBitmap> bitmap(BitmapFromBits(header, data.data()));
    if (!bitmap)
        return B_NO_MEMORY;
    data = std::vector<uint8>();

    // Grey pictures stay grey. JPEG has no alpha, so pixels that are not opaque are laid on
    // white, as they would look on a page, rather than showing whatever colour a transparent
    // pixel happens to carry.
    JDIMENSION width = JDIMENSION(bitmap->PixelWidth());
    JDIMENSION height = JDIMENSION(bitmap->PixelHeight());
    bool gray = header.colors == B_GRAY8 || header.colors == B_GRAY1;
    size_t channels = gray ? 1 : 3;
    std::vector<JSAMPLE> pixels;
    std::unique_ptr<Compressor> c;
    std::unique_ptr<JOCTET[]> buffer;
    try {
        pixels.resize(size_t(width) * channels * height);
        c = std::make_unique<Compressor>();
        buffer.reset(new JOCTET[kJpegBufferSize]);
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
    JSAMPLE* out = pixels.data();
    for (JDIMENSION y = 0; y < height; y++) {
        for (JDIMENSION x = 0; x < width; x++) {
            uint32 argb = bitmap->PixelAt(int32(x), int32(y));
            uint32 alpha = argb >> 24;
            uint32 white = (255 - alpha) * 255;
            uint8 r = uint8((((argb >> 16) & 0xff) * alpha + white + 127) / 255);
            uint8 g = uint8((((argb >> 8) & 0xff) * alpha + white + 127) / 255);
            uint8 b = uint8(((argb & 0xff) * alpha + white + 127) / 255);
            if (gray) {
                *out++ = b; // grey pixels read back with equal channels
                continue;
            }
            *out++ = r;
            *out++ = g;
            *out++ = b;
        }
    }
    bitmap.reset();

    SetUpErrors(&c->error);
    c->info.err = &c->error.base;
    c->destination.base.init_destination = InitDestination;
    c->destination.base.empty_output_buffer = EmptyOutputBuffer;
    c->destination.base.term_destination = TermDestination;
    c->destination.stream = destination;
    c->destination.buffer = buffer.get();
    if (!WriteJpegImage(c.get(), width, height, gray, pixels.data()))
        return B_IO_ERROR;
    return B_OK;
}

status_t JpegTranslator::CopyJpeg(BPositionIO* source, BPositionIO* destination) {
    std::vector<uint8> buffer(kJpegBufferSize);
    off_t total = 0;
    for (;;) {
        ssize_t got = source->Read(buffer.data(), buffer.size());
        if (got < 0)
            return status_t(got);
        if (got == 0)
            return B_OK;
        total += got;
        if (total > kMaxJpegFileSize)
            return B_ILLEGAL_DATA;
        if (!WriteAll(destination, buffer.data(), size_t(got)))
            return B_IO_ERROR;
    }
}
