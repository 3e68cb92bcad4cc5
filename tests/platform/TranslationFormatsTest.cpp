// JPEG, GIF and SVG through the translation kit. Test pictures are made with the libraries'
// own encoders (libjpeg, giflib) or written out as text, so decoding is checked against
// something other than our own writers.
#include <gtest/gtest.h>

#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "BitmapStream.h"
#include "BootRootFixture.h"
#include "TranslationUtils.h"
#include "TranslatorFormats.h"
#include "TranslatorRoster.h"
#include "XpmTranslator.h"

namespace {

using Bytes = std::string;

// Only the bytes are handed over, without a file name, so the format has to be recognised from the
// content. The caller owns the result, and a null pointer means that no picture came out.
BBitmap* Decode(const Bytes& data) {
    BMemoryIO stream(data.data(), data.size());
    return BTranslationUtils::GetBitmap(&stream);
}

// BBitmapStream takes ownership of the bitmap it is given, so it gets a heap copy and the caller's
// bitmap stays usable. Failures are reported with EXPECT because gtest's ASSERT macros cannot be
// used in a function that returns a value. After a failure the caller still gets whatever was
// written.
Bytes Encode(const BBitmap& bitmap, uint32 wantedType) {
    BBitmapStream stream(new BBitmap(bitmap));
    BMallocIO out;
    // The null hints leave it to the roster to work out what the source is and which translator
    // can write the wanted type.
    EXPECT_EQ(BTranslatorRoster::Default()->Translate(&stream, nullptr, nullptr, &out, wantedType),
              B_OK);
    return Bytes(static_cast<const char*>(out.Buffer()), out.BufferLength());
}

// What the default roster takes the data for; 0 when nothing reads it.
uint32 IdentifiedType(const Bytes& data) {
    BMemoryIO stream(data.data(), data.size());
    translator_info info;
    if (BTranslatorRoster::Default()->Identify(&stream, nullptr, &info) != B_OK)
        return 0;
    return info.type;
}

// The shift picks the byte: 24 is alpha, 16 red, 8 green and 0 blue. For 0xff283cd2 a shift of 8
// gives 0x3c, which is 60. The result is a signed int so that two channels can be subtracted
// without wrapping round.
int Channel(uint32 argb, int shift) {
    return int((argb >> shift) & 0xff);
}

// Whether every channel of two 0xAARRGGBB pixels is within the tolerance.
bool Near(uint32 a, uint32 b, int tolerance) {
    // Alpha is compared like the colours, so a picture that comes back with the wrong opacity
    // fails too.
    for (int shift : {0, 8, 16, 24})
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance)
            return false;
    return true;
}

// Decoding damaged data must fail cleanly or give some picture of sane size; which one is
// up to the decoder, since not every format can tell a flipped pixel byte from a real one.
// Each byte is flipped in turn.
void ExpectFlippedBytesAreSurvived(const Bytes& data, size_t from) {
    // The caller chooses where to start so that a signature can be left whole: JPEG passes 2, GIF
    // 6, the text formats 0. There is one full decode for each byte, so the cost grows with the
    // square of the data's size; keep the samples small.
    for (size_t at = from; at < data.size(); at++) {
        Bytes damaged = data;
        // The xor inverts all eight bits, so the byte is certain to change whatever it was.
        damaged[at] = char(damaged[at] ^ 0xff);
        std::unique_ptr<BBitmap> bitmap(Decode(damaged));
        if (bitmap) {
            // A failed ASSERT in here ends only this helper and marks the test as failed; the
            // calling test goes on after the call.
            ASSERT_EQ(bitmap->InitCheck(), B_OK) << "byte " << at;
            ASSERT_LE(bitmap->PixelWidth(), 32768) << "byte " << at;
        }
    }
}

// ---- JPEG -------------------------------------------------------------------------------

struct JpegErrors {
    // This has to stay the first member: libjpeg only keeps a pointer to the jpeg_error_mgr, and
    // OnTestJpegError casts that pointer back to the whole struct to reach the jump buffer.
    jpeg_error_mgr base;
    jmp_buf jump;
};

// libjpeg does not expect error_exit to return, and its default one ends the process. Jumping back
// into EncodeWithLibjpeg turns an encoder error into a false result and a failed check instead.
[[noreturn]] void OnTestJpegError(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

// The two colour spaces are separate because libjpeg converts from one to the other while writing.
// MakeJpeg also derives the number of samples per pixel from the input space, and the tests use it
// to choose the expected colours.
struct JpegKind {
    const char* name;
    J_COLOR_SPACE input;  // what the rows hold
    J_COLOR_SPACE stored; // what the file holds
    bool progressive;
};

// Null and zero at the start make jpeg_mem_dest allocate the buffer itself. The buffer comes from
// malloc, so whoever holds this struct has to release it with free, not delete.
struct JpegOutput {
    unsigned char* data = nullptr;
    unsigned long size = 0;
};

// libjpeg written straight. Plain C inside: nothing with a destructor lives across the
// setjmp. A non-empty scan script replaces the default one.
bool EncodeWithLibjpeg(JpegOutput* out, const JpegKind* kind, JDIMENSION width, JDIMENSION height,
                       int components, JSAMPLE* pixels, const jpeg_scan_info* scans,
                       int scanCount) {
    jpeg_compress_struct cinfo;
    JpegErrors errors;
    // The error manager must be in place before jpeg_create_compress, which can already report
    // errors. jpeg_std_error fills in all the default handlers, so error_exit can only be replaced
    // after it.
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnTestJpegError;
    // The first pass through setjmp gives 0 and goes on. An error raised in one of the libjpeg
    // calls below comes back here with 1, and the compressor is released before the failure is
    // reported.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out->data, &out->size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = kind->input;
    // The defaults depend on the input colour space, so the input fields come first. They would
    // also store RGB input as YCbCr, which is why the stored space is set explicitly afterwards;
    // without that the plain RGB case would not be what it claims.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, kind->stored);
    // A high quality keeps the coding loss small enough for the tight colour tolerances in the
    // tests. TRUE holds the quantisation tables to values that a baseline file can carry.
    jpeg_set_quality(&cinfo, 95, TRUE);
    if (kind->progressive)
        jpeg_simple_progression(&cinfo);
    // libjpeg works out from the script itself whether the file is progressive, so a kind with
    // progressive set to false can still be given progressive scans. The script is used by pointer
    // and has to outlive jpeg_finish_compress; here the caller's vector sees to that.
    if (scanCount > 0) {
        cinfo.scan_info = scans;
        cinfo.num_scans = scanCount;
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are packed without padding, so row n starts at n * width * components.
        // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
        JSAMPROW row = pixels + size_t(cinfo.next_scanline) * width * components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // This writes the end marker and stores the final buffer address and length in out; neither is
    // settled before it.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// A JPEG whose pixel (x, y) has the samples sample(x, y, channel).
Bytes MakeJpeg(const JpegKind& kind, JDIMENSION width, JDIMENSION height,
               const std::function<JSAMPLE(JDIMENSION, JDIMENSION, int)>& sample,
               const std::vector<jpeg_scan_info>& scans = {}) {
    // This count has to agree with the input colour space, or libjpeg refuses the picture: one
    // sample for grey, four for CMYK and three for RGB.
    int components = kind.input == JCS_GRAYSCALE ? 1 : kind.input == JCS_CMYK ? 4 : 3;
    std::vector<JSAMPLE> pixels(size_t(width) * height * components);
    for (JDIMENSION y = 0; y < height; y++)
        for (JDIMENSION x = 0; x < width; x++)
            for (int c = 0; c < components; c++)
                pixels[(size_t(y) * width + x) * components + c] = sample(x, y, c);
    JpegOutput out;
    EXPECT_TRUE(EncodeWithLibjpeg(&out, &kind, width, height, components, pixels.data(),
                                  scans.data(), int(scans.size())));
    // The bytes are copied before the buffer goes back to free, which matches libjpeg's malloc.
    Bytes bytes(reinterpret_cast<const char*>(out.data), out.size);
    free(out.data);
    return bytes;
}

// The number of components the frame header of a JPEG declares; 0 when there is none.
int JpegComponents(const Bytes& jpeg) {
    // The search starts after the two-byte start marker. The mask accepts 0xc0 to 0xc3, baseline
    // and progressive frames among them, and keeps out 0xc4, the Huffman tables. After the marker
    // come length (2 bytes), precision (1), height (2) and width (2), which puts the component
    // count at offset 9.
    for (size_t at = 2; at + 9 < jpeg.size(); at++)
        if (uint8(jpeg[at]) == 0xff && (uint8(jpeg[at + 1]) & 0xfc) == 0xc0)
            return uint8(jpeg[at + 9]);
    return 0;
}

// Red grows from left to right and green from top to bottom, so a mirrored, transposed or shifted
// result shows up as wrong colours. Both sides must be at least 2, because the divisors are width
// - 1 and height - 1. At a width of 37, column 18 has a red of 18 * 255 / 36 = 127.
BBitmap MakeGradient(int32 width, int32 height) {
    BBitmap bitmap(BRect(0, 0, float(width - 1), float(height - 1)), B_RGBA32);
    for (int32 y = 0; y < height; y++)
        for (int32 x = 0; x < width; x++)
            bitmap.SetPixelAt(x, y,
                              0xff000000 | uint32(x * 255 / (width - 1)) << 16 |
                                  uint32(y * 255 / (height - 1)) << 8 | 0x60);
    return bitmap;
}

// ---- GIF --------------------------------------------------------------------------------

const GifColorType kScreenColours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
// The two tables have no colour in common, so a decoder that takes the wrong one gets no pixel
// right. Both hold four entries because giflib wants a power of two, and GifIndex yields only 0 to
// 3.
const GifColorType kFrameColours[4] = {{255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {90, 90, 90}};

// The alpha is full; a transparent index is left to the caller, which has to skip this function
// for it.
uint32 Argb(const GifColorType& colour) {
    return 0xff000000 | uint32(colour.Red) << 16 | uint32(colour.Green) << 8 | colour.Blue;
}

// One description serves both sides of the check: MakeGif writes the frame from it, and the test
// computes the expected pixels from it. The left and top values count from the corner of the
// screen, and the colours come from kFrameColours when localColours is set, otherwise from
// kScreenColours.
struct GifFrame {
    int left, top, width, height;
    bool interlaced;
    bool localColours;
    int transparentIndex; // NO_TRANSPARENT_COLOR for none
    int shift;            // added to every colour index of the frame
};

// Every row of eight in a row differs from the others, so rows put in the wrong place show.
int GifIndex(const GifFrame& frame, int x, int y) {
    // x and y count from the frame's corner, not the screen's. The step along a row cycles with y
    // + 1 and the starting value rises every four rows: row 0 runs 0 1 2 3, row 3 stays 0 0 0 0,
    // row 4 runs 1 2 3 0 and row 7 stays 1 1 1 1. The pattern repeats only after 16 rows.
    return (x * (y + 1) + y / 4 + frame.shift) % 4;
}

// UserData is the pointer that was passed to EGifOpen. giflib compares the returned count with the
// one it asked for and treats a smaller one as a write error, so the full length has to be
// returned.
int AppendToBytes(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<Bytes*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(length));
    return length;
}

// A GIF written by giflib: the screen, then each frame with a graphic control block. Rows of
// interlaced frames are given in the order the format stores them.
Bytes MakeGif(int screenWidth, int screenHeight, bool screenColours,
              const std::vector<GifFrame>& frames) {
    Bytes out;
    int error = 0;
    // giflib keeps the address of out and appends through it until EGifCloseFile, so the string
    // must neither move nor go out of scope before then.
    GifFileType* gif = EGifOpen(&out, AppendToBytes, &error);
    EXPECT_TRUE(gif);
    if (!gif)
        return out;
    // Both maps are made whether or not they are used, so they can be freed without conditions at
    // the end. giflib makes its own copies of the maps it is handed.
    ColorMapObject* screenMap = GifMakeMapObject(4, kScreenColours);
    ColorMapObject* frameMap = GifMakeMapObject(4, kFrameColours);
    // Graphic control blocks belong to GIF89a. The version is written together with the screen
    // descriptor, so it has to be chosen before that call.
    EGifSetGifVersion(gif, true);
    EXPECT_EQ(EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0,
                                screenColours ? screenMap : nullptr),
              GIF_OK);
    for (const GifFrame& frame : frames) {
        // NO_TRANSPARENT_COLOR leaves the transparency flag clear. The block applies to the image
        // that follows it, hence its place before the image descriptor.
        GraphicsControlBlock control = {DISPOSAL_UNSPECIFIED, false, 10, frame.transparentIndex};
        GifByteType extension[4];
        size_t length = EGifGCBToExtension(&control, extension);
        EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension), GIF_OK);
        EXPECT_EQ(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height,
                                   frame.interlaced, frame.localColours ? frameMap : nullptr),
                  GIF_OK);
        std::vector<int> order;
        // The interlace argument only sets a flag in the file. giflib writes lines in the order it
        // gets them, so the storage order has to be produced here.
        if (frame.interlaced) {
            // Each pair is a first row and a step. A frame 19 rows high is stored as 0 8 16, then
            // 4 12, then 2 6 10 14 18, then the odd rows 1 to 17.
            const int passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
            for (const auto& pass : passes)
                for (int y = pass[0]; y < frame.height; y += pass[1])
                    order.push_back(y);
        } else {
            for (int y = 0; y < frame.height; y++)
                order.push_back(y);
        }
        std::vector<GifPixelType> line(size_t(frame.width));
        for (int y : order) {
            for (int x = 0; x < frame.width; x++)
                line[size_t(x)] = GifPixelType(GifIndex(frame, x, y));
            EXPECT_EQ(EGifPutLine(gif, line.data(), frame.width), GIF_OK);
        }
    }
    // Closing writes the trailer byte and frees gif, so out is complete only after this call.
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    GifFreeMapObject(screenMap);
    GifFreeMapObject(frameMap);
    return out;
}

// ---- SVG --------------------------------------------------------------------------------

Bytes Svg(const std::string& attributes, const std::string& content) {
    // Both strings go in as they are, without escaping. The default namespace is already declared,
    // so the attributes must not declare it again; other prefixes such as xlink are up to the
    // caller.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + attributes + ">" + content + "</svg>";
}

const char* const kRedRectSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" "
                                "height=\"20\"><rect width=\"40\" height=\"20\" "
                                "fill=\"#ff0000\"/></svg>";

// Three bytes make a 24-bit group and four digits of six bits. Bytes missing at the end count as
// zero and their digits become '='. The single byte 0xff gives the group 0xff0000, so the digits
// are 63 and 48 and the text is "/w==".
Bytes Base64(const Bytes& data) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes out;
    for (size_t i = 0; i < data.size(); i += 3) {
        // The cast to uint8 comes first because char may be signed; a byte such as 0x89 would
        // otherwise spread ones into the upper bits and index outside the digit table.
        uint32 group = uint32(uint8(data[i])) << 16;
        if (i + 1 < data.size())
            group |= uint32(uint8(data[i + 1])) << 8;
        if (i + 2 < data.size())
            group |= uint8(data[i + 2]);
        out += kDigits[group >> 18];
        out += kDigits[(group >> 12) & 63];
        out += i + 1 < data.size() ? kDigits[(group >> 6) & 63] : '=';
        out += i + 2 < data.size() ? kDigits[group & 63] : '=';
    }
    return out;
}

// The fixture supplies MakeHostFile and Host. What a test writes as home/x is opened through the
// translation kit as /boot/home/x.
class TranslationFormats : public BootRootFixture {};

} // namespace

TEST_F(TranslationFormats, RosterHoldsTheImageTranslatorsInOrderWithTheirMimeTypes) {
    BTranslatorRoster* roster = BTranslatorRoster::Default();
    translator_id* ids = nullptr;
    int32 count = 0;
    ASSERT_EQ(roster->GetAllTranslators(&ids, &count), B_OK);
    // The caller owns the id array. It is taken over at once because a failing ASSERT below leaves
    // the test early.
    std::unique_ptr<translator_id[]> owned(ids);
    std::vector<std::string> names;
    for (int32 i = 0; i < count; i++) {
        const char* name = nullptr;
        ASSERT_EQ(roster->GetTranslatorInfo(ids[i], &name, nullptr, nullptr), B_OK);
        names.push_back(name);
    }
    // The order matters beyond this check: the index values in the table below refer to these
    // positions, so a translator added in the middle means changing both.
    EXPECT_EQ(names, (std::vector<std::string>{"Be Bitmap Format", "PNG Images", "JPEG Images",
                                               "GIF Images", "SVG Images", "XPM Images"}));

    // Each reads its own type, named by type code and MIME type; only JPEG writes one back.
    struct Expected {
        int32 index;
        uint32 type;
        const char* mime;
        bool writes;
    };
    for (Expected e : {Expected{2, B_JPEG_FORMAT, "image/jpeg", true},
                       Expected{3, B_GIF_FORMAT, "image/gif", false},
                       Expected{4, B_SVG_FORMAT, "image/svg+xml", false},
                       Expected{5, B_XPM_FORMAT, "image/x-xpixmap", false}}) {
        SCOPED_TRACE(e.mime);
        const translation_format* formats = nullptr;
        int32 formatCount = 0;
        ASSERT_EQ(roster->GetInputFormats(ids[e.index], &formats, &formatCount), B_OK);
        bool reads = false;
        for (int32 i = 0; i < formatCount; i++)
            reads |= formats[i].type == e.type && strcmp(formats[i].MIME, e.mime) == 0;
        // A type code and a MIME type only count when they stand in the same entry; a match spread
        // over two entries would not set the flag.
        EXPECT_TRUE(reads);
        ASSERT_EQ(roster->GetOutputFormats(ids[e.index], &formats, &formatCount), B_OK);
        bool writesBits = false, writesOwn = false;
        for (int32 i = 0; i < formatCount; i++) {
            EXPECT_EQ(formats[i].group, B_TRANSLATOR_BITMAP);
            writesBits |= formats[i].type == B_TRANSLATOR_BITMAP &&
                          strcmp(formats[i].MIME, B_BITS_MIME_TYPE) == 0;
            writesOwn |= formats[i].type == e.type && strcmp(formats[i].MIME, e.mime) == 0;
        }
        EXPECT_TRUE(writesBits);
        // Comparing for equality makes the test fail in both directions: when JPEG loses its
        // writer, and when one of the three readers starts to offer its own format as output.
        EXPECT_EQ(writesOwn, e.writes);
    }
}

TEST_F(TranslationFormats, JpegRoundTripKeepsSizeAndColoursClosely) {
    // Neither 37 nor 23 is a multiple of 8, so the file holds partly filled blocks at the right
    // and bottom edges, and the padding there must not show in the result.
    BBitmap original = MakeGradient(37, 23);
    Bytes jpeg = Encode(original, B_JPEG_FORMAT);
    ASSERT_GE(jpeg.size(), 3u);
    // These are the start marker and the first byte of the marker after it.
    EXPECT_EQ(jpeg.compare(0, 3, "\xff\xd8\xff"), 0);
    EXPECT_EQ(JpegComponents(jpeg), 3);
    EXPECT_EQ(IdentifiedType(jpeg), B_JPEG_FORMAT);

    // This picture goes through a file and a path, while the later ones are decoded from memory,
    // so both ways in are covered.
    MakeHostFile("home/photo.jpg", jpeg);
    std::unique_ptr<BBitmap> back(BTranslationUtils::GetBitmap("/boot/home/photo.jpg"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Bounds(), original.Bounds());
    EXPECT_EQ(back->ColorSpace(), B_RGBA32);
    // JPEG is lossy, and the smooth gradient keeps that loss low. A tolerance of 12 in 255 allows
    // for it and still catches swapped channels or shifted rows.
    for (int32 y = 0; y < 23; y++)
        for (int32 x = 0; x < 37; x++)
            ASSERT_TRUE(Near(back->PixelAt(x, y), original.PixelAt(x, y), 12))
                << x << "," << y << ": " << std::hex << back->PixelAt(x, y) << " for "
                << original.PixelAt(x, y);

    // Grey stays grey, in a one-component file.
    BBitmap gray(BRect(0, 0, 15, 15), B_GRAY8);
    // The multiplication copies one level into red, green and blue. Column 8 has level 128, which
    // is the 0xff808080 expected at (8, 3) below.
    for (int32 y = 0; y < 16; y++)
        for (int32 x = 0; x < 16; x++)
            gray.SetPixelAt(x, y, 0xff000000 | uint32(x * 16) * 0x010101);
    Bytes grayJpeg = Encode(gray, B_JPEG_FORMAT);
    EXPECT_EQ(JpegComponents(grayJpeg), 1);
    std::unique_ptr<BBitmap> grayBack(Decode(grayJpeg));
    ASSERT_TRUE(grayBack);
    EXPECT_TRUE(Near(grayBack->PixelAt(8, 3), 0xff808080, 6))
        << std::hex << grayBack->PixelAt(8, 3);

    // JPEG has no alpha: what was transparent is laid on white, not on its hidden colour.
    BBitmap clear(BRect(0, 0, 15, 15), B_RGBA32);
    // The left half is fully transparent black and the right half black at alpha 128. On white the
    // left becomes 255 and the right 255 - 128 = 127, or 0x7f. The halves meet at column 8, the
    // edge of a JPEG block, so the loss in one does not reach into the other.
    for (int32 y = 0; y < 16; y++)
        for (int32 x = 0; x < 16; x++)
            clear.SetPixelAt(x, y, x < 8 ? 0x00000000 : 0x80000000);
    std::unique_ptr<BBitmap> clearBack(Decode(Encode(clear, B_JPEG_FORMAT)));
    ASSERT_TRUE(clearBack);
    EXPECT_TRUE(Near(clearBack->PixelAt(2, 8), 0xffffffff, 6))
        << std::hex << clearBack->PixelAt(2, 8);
    EXPECT_TRUE(Near(clearBack->PixelAt(13, 8), 0xff7f7f7f, 6))
        << std::hex << clearBack->PixelAt(13, 8);

    // Asked for JPEG, a JPEG is passed on as it is.
    BMemoryIO source(jpeg.data(), jpeg.size());
    BMallocIO copy;
    ASSERT_EQ(
        BTranslatorRoster::Default()->Translate(&source, nullptr, nullptr, &copy, B_JPEG_FORMAT),
        B_OK);
    // Comparing bytes rather than pixels shows that nothing was decoded and encoded again, which
    // would cost quality each time.
    EXPECT_EQ(Bytes(static_cast<const char*>(copy.Buffer()), copy.BufferLength()), jpeg);
}

TEST_F(TranslationFormats, JpegOfEveryColourSpaceDecodesToOpaqueRgba) {
    // Four 16 x 16 quadrants, each of one colour, so that subsampled chroma does not bleed
    // between them where they are sampled.
    const uint32 rgb[4] = {0xffdc1e1e, 0xff1ec83c, 0xff283cd2, 0xfff0f0f0};
    // These levels lie far apart compared with the tolerance of 6, so a quadrant in the wrong
    // place cannot pass for another.
    const uint8 gray[4] = {30, 100, 170, 240};
    // Ink amounts: red, half black, blue, none, which are these colours on screen.
    const uint8 ink[4][4] = {{0, 255, 255, 0}, {0, 0, 0, 128}, {255, 255, 0, 0}, {0, 0, 0, 0}};
    // Half black is 128 of 255, which leaves 255 - 128 = 127 in each channel, hence 0x7f.
    const uint32 inkColours[4] = {0xffff0000, 0xff7f7f7f, 0xff0000ff, 0xffffffff};

    const JpegKind kinds[] = {
        {"grey", JCS_GRAYSCALE, JCS_GRAYSCALE, false},
        {"YCbCr", JCS_RGB, JCS_YCbCr, false},
        {"RGB", JCS_RGB, JCS_RGB, false},
        {"progressive YCbCr", JCS_RGB, JCS_YCbCr, true},
        {"progressive grey", JCS_GRAYSCALE, JCS_GRAYSCALE, true},
        // libjpeg marks CMYK files as Adobe's, whose samples are stored inverted.
        {"Adobe CMYK", JCS_CMYK, JCS_CMYK, false},
        {"Adobe YCCK", JCS_CMYK, JCS_YCCK, false},
    };
    for (const JpegKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        Bytes jpeg = MakeJpeg(kind, 32, 32, [&](JDIMENSION x, JDIMENSION y, int c) -> JSAMPLE {
            // Quadrants are numbered 0 and 1 along the top and 2 and 3 along the bottom: (20, 5)
            // gives 1 and (5, 20) gives 2. The sampling position further down uses the same
            // numbering.
            int q = int(x / 16 + 2 * (y / 16));
            if (kind.input == JCS_GRAYSCALE)
                return gray[q];
            // libjpeg stores CMYK samples as it gets them but marks the file as Adobe's, which
            // readers take to mean that 255 is no ink. The amounts are therefore inverted before
            // writing.
            if (kind.input == JCS_CMYK)
                return JSAMPLE(255 - ink[q][c]);
            // Channel 0 shifts by 16 for red, 1 by 8 for green and 2 by 0 for blue; the cast keeps
            // the low byte.
            return JSAMPLE(rgb[q] >> (16 - 8 * c));
        });
        std::unique_ptr<BBitmap> bitmap(Decode(jpeg));
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->Bounds(), BRect(0, 0, 31, 31));
        EXPECT_EQ(bitmap->ColorSpace(), B_RGBA32);
        for (int q = 0; q < 4; q++) {
            uint32 expected = kind.input == JCS_GRAYSCALE ? 0xff000000 | gray[q] * 0x010101u
                              : kind.input == JCS_CMYK    ? inkColours[q]
                                                          : rgb[q];
            // This is the middle of the quadrant, for example (24, 24) for q = 3, eight pixels
            // away from the borders where colours may mix.
            uint32 got = bitmap->PixelAt(8 + 16 * (q % 2), 8 + 16 * (q / 2));
            EXPECT_TRUE(Near(got, expected, 6))
                << "quadrant " << q << ": " << std::hex << got << " for " << expected;
        }
    }
}

TEST_F(TranslationFormats, DamagedJpegGivesNoBitmap) {
    Bytes jpeg = MakeJpeg({"YCbCr", JCS_RGB, JCS_YCbCr, false}, 24, 24,
                          [](JDIMENSION x, JDIMENSION y, int c) { return JSAMPLE(x * 9 + y * c); });
    Bytes progressive =
        MakeJpeg({"progressive", JCS_RGB, JCS_YCbCr, true}, 24, 24,
                 [](JDIMENSION x, JDIMENSION y, int c) { return JSAMPLE(x * y + c); });
    for (const Bytes* whole : {&jpeg, &progressive}) {
        // The whole file has to decode first; otherwise the refusals below would prove nothing
        // about the damage.
        std::unique_ptr<BBitmap> check(Decode(*whole));
        ASSERT_TRUE(check);
        // Cut anywhere, even just before the end marker, the picture is refused rather than
        // shown grey below the cut.
        for (size_t length = 0; length < whole->size(); length++) {
            std::unique_ptr<BBitmap> cut(Decode(whole->substr(0, length)));
            ASSERT_FALSE(cut) << "truncated to " << length << " of " << whole->size();
        }
        // Starting at 2 leaves the start marker whole, without which the data would no longer look
        // like a JPEG and the decoder would hardly be exercised.
        ExpectFlippedBytesAreSurvived(*whole, 2);
    }
    // Entropy-coded data ending in a marker is damaged, as is a frame of no width.
    size_t frame = jpeg.find("\xff\xc0");
    ASSERT_NE(frame, Bytes::npos);
    Bytes noWidth = jpeg;
    // The width's two bytes follow the marker (2 bytes), length (2), precision (1) and height (2),
    // so they lie at 7 and 8.
    noWidth[frame + 7] = noWidth[frame + 8] = 0;
    std::unique_ptr<BBitmap> bitmap(Decode(noWidth));
    EXPECT_FALSE(bitmap);
    size_t scan = jpeg.find("\xff\xda");
    ASSERT_NE(scan, Bytes::npos);
    // With three components the scan header takes 14 bytes, so this keeps 26 bytes of coded data
    // and then ends the file in good form. libjpeg alone only warns here and fills in the rest, so
    // the refusal has to come from the translator treating that warning as damage.
    Bytes early = jpeg.substr(0, scan + 40) + "\xff\xd9";
    bitmap.reset(Decode(early));
    EXPECT_FALSE(bitmap);
}

TEST_F(TranslationFormats, JpegBeyondTheDecodersLimitsIsRefused) {
    // Wider than any bitmap, though libjpeg would decode it.
    Bytes wide = MakeJpeg({"grey", JCS_GRAYSCALE, JCS_GRAYSCALE, false}, 40000, 8,
                          [](JDIMENSION, JDIMENSION, int) { return JSAMPLE(128); });
    // A width of 40000 is still below libjpeg's own limit of 65500, so it is the translator that
    // has to turn it down.
    std::unique_ptr<BBitmap> bitmap(Decode(wide));
    EXPECT_FALSE(bitmap);

    // A progressive picture may be refined in hundreds of scans, each a pass over the whole
    // picture: one coefficient and one bit at a time gives 704 for a grey picture.
    std::vector<jpeg_scan_info> scans;
    for (int coefficient = 0; coefficient < 64; coefficient++) {
        // The fields are the component count, the component's index, first and last coefficient,
        // and the previous and new bit position. The first scan sends a coefficient without its
        // ten lowest bits and ten more add one bit each, so 64 coefficients take 64 * 11 = 704
        // scans.
        scans.push_back({1, {0}, coefficient, coefficient, 0, 10});
        for (int bit = 10; bit > 0; bit--)
            scans.push_back({1, {0}, coefficient, coefficient, bit, bit - 1});
    }
    // The picture is a single 8 x 8 block, so its size cannot be the reason for a refusal; only
    // the number of scans is unusual.
    Bytes endless = MakeJpeg(
        {"grey", JCS_GRAYSCALE, JCS_GRAYSCALE, false}, 8, 8,
        [](JDIMENSION x, JDIMENSION y, int) { return JSAMPLE(x * y * 4); }, scans);
    ASSERT_FALSE(endless.empty());
    bitmap.reset(Decode(endless));
    EXPECT_FALSE(bitmap);
    // The same picture with a usual number of scans decodes.
    scans = {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 0}};
    Bytes usual = MakeJpeg(
        {"grey", JCS_GRAYSCALE, JCS_GRAYSCALE, false}, 8, 8,
        [](JDIMENSION x, JDIMENSION y, int) { return JSAMPLE(x * y * 4); }, scans);
    bitmap.reset(Decode(usual));
    EXPECT_TRUE(bitmap);
}

TEST_F(TranslationFormats, GifFirstFrameLandsOnATransparentCanvas) {
    struct Case {
        const char* what;
        int screenWidth, screenHeight;
        bool screenColours;
        std::vector<GifFrame> frames;
    };
    const int none = NO_TRANSPARENT_COLOR;
    const Case cases[] = {
        {"screen colours", 12, 9, true, {{0, 0, 12, 9, false, false, none, 0}}},
        {"own colours", 12, 9, true, {{0, 0, 12, 9, false, true, none, 0}}},
        {"own colours only", 12, 9, false, {{0, 0, 12, 9, false, true, none, 1}}},
        {"interlaced", 7, 19, true, {{0, 0, 7, 19, true, false, none, 0}}},
        {"transparent colour", 12, 9, true, {{0, 0, 12, 9, false, false, 2, 0}}},
        {"frame at an offset", 20, 16, true, {{5, 3, 9, 11, true, true, 1, 0}}},
        {"frame wider than the screen", 10, 10, true, {{4, 2, 10, 5, false, false, none, 0}}},
        {"only the first of two frames",
         12,
         9,
         true,
         {{0, 0, 12, 9, false, false, 3, 0}, {2, 2, 4, 4, false, false, none, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes gif = MakeGif(c.screenWidth, c.screenHeight, c.screenColours, c.frames);
        EXPECT_EQ(IdentifiedType(gif), B_GIF_FORMAT);
        std::unique_ptr<BBitmap> bitmap(Decode(gif));
        ASSERT_TRUE(bitmap);
        // Only the first frame enters the expected picture, so in the case with two frames any
        // trace of the second one fails the comparison.
        const GifFrame& frame = c.frames[0];
        // The canvas grows when the frame reaches past the screen: a frame 10 wide at left 4 on a
        // screen of 10 gives a width of 14.
        int width = std::max(c.screenWidth, frame.left + frame.width);
        int height = std::max(c.screenHeight, frame.top + frame.height);
        ASSERT_EQ(bitmap->Bounds(), BRect(0, 0, float(width - 1), float(height - 1)));
        EXPECT_EQ(bitmap->ColorSpace(), B_RGBA32);
        const GifColorType* colours = frame.localColours ? kFrameColours : kScreenColours;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                // Zero is expected both outside the frame and under the transparent index, so a
                // transparent pixel must not carry its table colour along with an alpha of 0.
                uint32 expected = 0;
                // Canvas positions are turned into frame positions, which GifIndex works in;
                // negative values lie to the left of the frame or above it.
                int fx = x - frame.left, fy = y - frame.top;
                if (fx >= 0 && fy >= 0 && fx < frame.width && fy < frame.height) {
                    int index = GifIndex(frame, fx, fy);
                    if (index != frame.transparentIndex)
                        expected = Argb(colours[index]);
                }
                // GIF stores its colours exactly, so no tolerance is needed, unlike with JPEG.
                ASSERT_EQ(bitmap->PixelAt(x, y), expected) << x << "," << y;
            }
        }
    }
}

TEST_F(TranslationFormats, DamagedOrOversizedGifGivesNoBitmap) {
    const int none = NO_TRANSPARENT_COLOR;
    Bytes gif = MakeGif(16, 16, true, {{0, 0, 16, 16, true, false, 1, 0}});
    std::unique_ptr<BBitmap> check(Decode(gif));
    ASSERT_TRUE(check);
    // Only the first frame is read, so only the trailer after it may be missing.
    ASSERT_EQ(gif.back(), ';');
    // The loop stops before the length that lacks only the trailer, because that one is expected
    // to decode and is checked on its own below.
    for (size_t length = 0; length + 1 < gif.size(); length++) {
        std::unique_ptr<BBitmap> cut(Decode(gif.substr(0, length)));
        ASSERT_FALSE(cut) << "truncated to " << length << " of " << gif.size();
    }
    std::unique_ptr<BBitmap> noTrailer(Decode(gif.substr(0, gif.size() - 1)));
    EXPECT_TRUE(noTrailer);
    // The first six bytes are the signature and version, which are left whole.
    ExpectFlippedBytesAreSurvived(gif, 6);

    // giflib writes neither of the next two, so they are made by hand from a small GIF: its
    // screen's colour table is 12 bytes at 13, its image descriptor at 33 after a graphic
    // control block.
    Bytes small = MakeGif(8, 8, true, {{0, 0, 8, 8, false, false, none, 0}});
    // The offset comes from 6 bytes of signature, 7 of screen descriptor, 12 of colours and 8 of
    // graphic control block, 33 in all. The check fails here if giflib lays the file out
    // differently, before the edits below hit the wrong bytes.
    ASSERT_EQ(small[33], ',');
    Bytes colourless = small;
    // The top bit of byte 10 says that a screen colour table follows. It is cleared together with
    // removing the table, so the file stays well formed and lacks nothing but its colours.
    colourless[10] = char(colourless[10] & 0x7f);
    colourless.erase(13, 12);
    Bytes farOut = small;
    // The position is stored low byte first, so 0xff and then 0x7f make 32767. With the frame's
    // width of 8 it ends at 32775.
    farOut[34] = char(0xff); // left: 32767, so the frame ends past 32768
    farOut[35] = char(0x7f);

    struct Bad {
        const char* what;
        Bytes data;
    };
    // In the last case both sides are allowed on their own and only the product is too large:
    // 16384 * 16385 is 268451840 pixels, one row more than 2 to the power of 28. The pixel data is
    // a 1 x 1 frame, so these files stay tiny whatever size they claim.
    const Bad bad[] = {
        {"no colour map anywhere", colourless},
        {"a frame reaching past the widest bitmap", farOut},
        {"no image", MakeGif(8, 8, true, {})},
        {"a screen wider than any bitmap",
         MakeGif(40000, 1, true, {{0, 0, 1, 1, false, false, none, 0}})},
        {"a screen of more than 256 MiB of pixels",
         MakeGif(16384, 16385, true, {{0, 0, 1, 1, false, false, none, 0}})},
    };
    for (const Bad& b : bad) {
        std::unique_ptr<BBitmap> bitmap(Decode(b.data));
        EXPECT_FALSE(bitmap) << b.what;
    }
}

// A pixmap as the programs in /usr/share/pixmaps ship them: C text, two characters a pixel,
// colours of every form the format allows.
const char* const kPixmap = "/* XPM */\n"
                            "static char * sample_xpm[] = {\n"
                            "\"4 3 6 2\",\n"
                            "\"  \tc None\",\n"
                            "\".. c #f00\",\n"
                            "\"+. c #00FF00\",\n"
                            "\"@. c #00000000ffff\",\n"
                            "\"#. c Navy Blue\",\n"
                            "\"$. s mask g gray50\",\n"
                            "\"  ..+.@.\",\n"
                            "\"#.$.    \",\n"
                            "\"..........\"};\n";

TEST_F(TranslationFormats, XpmColoursAndTransparencyComeThrough) {
    Bytes pixmap = kPixmap;
    // The last row is longer than the width says; libXpm reads the width's worth of it.
    MakeHostFile("home/sample.xpm", pixmap);
    EXPECT_EQ(IdentifiedType(pixmap), uint32(B_XPM_FORMAT));
    std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetBitmap("/boot/home/sample.xpm"));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->Bounds(), BRect(0, 0, 3, 2));
    EXPECT_EQ(bitmap->ColorSpace(), B_RGBA32);
    // The header "4 3 6 2" means 4 by 3 pixels, 6 colours and 2 characters a pixel. The first row
    // splits into a pair of spaces, "..", "+." and "@.": none, red, green and blue. Blue is
    // written with 16 bits a channel, and "$." has only a symbolic name and a grey value, so it
    // has to fall back on gray50, which is 0x7f.
    const uint32 expected[3][4] = {
        {0x00000000, 0xffff0000, 0xff00ff00, 0xff0000ff},
        {0xff000080, 0xff7f7f7f, 0x00000000, 0x00000000},
        {0xffff0000, 0xffff0000, 0xffff0000, 0xffff0000},
    };
    for (int32 y = 0; y < 3; y++)
        for (int32 x = 0; x < 4; x++)
            EXPECT_EQ(bitmap->PixelAt(x, y), expected[y][x]) << x << "," << y;

    struct Colour {
        const char* value;
        bool known;
        uint32 argb;
    };
    // One hex digit a channel is doubled, so #fff is full white. With four digits the upper two
    // count: 1234, 5678 and 9abc become 12, 56 and 9a. Five digits cannot be split among three
    // channels, so that value is refused.
    for (Colour c : {Colour{"none", true, 0}, Colour{"#fff", true, 0xffffffff},
                     Colour{"#123456789abc", true, 0xff12569a}, Colour{"grey100", true, 0xffffffff},
                     Colour{"#12345", false, 0}, Colour{"#ggg", false, 0},
                     Colour{"no such colour", false, 0}}) {
        // No expected colour has this value, so a parser that reports success without storing a
        // result is noticed.
        uint32 argb = 0x12345678;
        EXPECT_EQ(xpm_parse_colour(c.value, &argb), c.known) << c.value;
        if (c.known) {
            EXPECT_EQ(argb, c.argb) << c.value;
        }
    }
}

TEST_F(TranslationFormats, DamagedXpmGivesNoBitmap) {
    Bytes pixmap = kPixmap;
    // This points at the opening quote of the first pixel row. The cases below add 1 to get past
    // the quote and 5 to cut within the row.
    const size_t pixels = pixmap.find("\"  ..+.@.");
    ASSERT_NE(pixels, Bytes::npos);
    struct Bad {
        const char* what;
        Bytes data;
    };
    // Bytes(pixmap) makes a fresh copy for each replacement, so the cases do not build on one
    // another. Claiming 9 colours where 6 are listed makes the three pixel rows count as colour
    // lines, and dropping 10 characters removes exactly the first line with the XPM comment.
    const Bad bad[] = {
        {"cut in the pixels", pixmap.substr(0, pixels + 5)},
        {"cut in the colours", pixmap.substr(0, pixmap.find("#00FF00"))},
        {"a pixel of no colour", Bytes(pixmap).replace(pixels + 1, 2, "zz")},
        {"more colours than the table holds",
         Bytes(pixmap).replace(pixmap.find("4 3 6"), 5, "4 3 9")},
        {"a picture wider than any bitmap",
         Bytes(pixmap).replace(pixmap.find("4 3"), 3, "40000 3")},
        {"no signature", pixmap.substr(10)},
        // libXpm would allocate for these before reading a pixel.
        {"gigabytes asked for by a few bytes", "! XPM2\n666000010000000607 2 2 1\na c red\naa\n"},
        {"more colours than the text could hold",
         Bytes(pixmap).replace(pixmap.find("4 3 6"), 5, "4 3 99999999")},
        // Both colours on one line, the last at the text's end: libXpm's reader of text in
        // memory went on reading past it (tests/fuzz/corpus/FuzzXpm holds the same).
        {"a colour table running to the end of the text", Bytes("! XPM2\n3 1 2 1\na c j") +
                                                              Bytes(42, '\xaa') + "\x8a c j" +
                                                              Bytes(27, '\xaa') + "a\n"},
    };
    for (const Bad& b : bad) {
        std::unique_ptr<BBitmap> bitmap(Decode(b.data));
        EXPECT_FALSE(bitmap) << b.what;
    }
    ExpectFlippedBytesAreSurvived(pixmap, 0);
}

TEST_F(TranslationFormats, SvgIsDrawnAtItsOwnSizeWithinBounds) {
    MakeHostFile("home/flag.svg", kRedRectSvg);
    std::unique_ptr<BBitmap> flag(BTranslationUtils::GetBitmap("/boot/home/flag.svg"));
    ASSERT_TRUE(flag);
    EXPECT_EQ(flag->Bounds(), BRect(0, 0, 39, 19));
    EXPECT_EQ(flag->ColorSpace(), B_RGBA32);
    // One solid fill covers the whole document, so the pixels must match exactly, right out to the
    // edges, with no blended border.
    for (int32 y = 0; y < 20; y++)
        for (int32 x = 0; x < 40; x++)
            ASSERT_EQ(flag->PixelAt(x, y), 0xffff0000u) << x << "," << y;

    // Every size fills the picture: a rectangle covering the viewBox, or the document's own
    // area when it has none, leaves no pixel uncovered.
    struct Case {
        const char* attributes;
        int32 width, height;
    };
    // An inch is 96 pixels, so 72pt and 6pc are both 96. Stated sizes are scaled to a longer side
    // between 16 and 512: 2000 x 1000 becomes 512 x 256 and 4 x 2 becomes 16 x 8. Without a usable
    // size, as with percentages or em, the viewBox's shape is fitted to 256. With one side given
    // the other follows the viewBox: 1cm is 37.8 high, so 113.4 wide, rounded to 113 x 38.
    const Case cases[] = {
        {"width=\"2in\" height=\"1in\"", 192, 96},
        {"width=\"72pt\" height=\"6pc\"", 96, 96},
        {"width=\"2000\" height=\"1000\"", 512, 256},
        {"width=\"4px\" height=\"2px\"", 16, 8},
        {"viewBox=\"0 0 100 50\"", 256, 128},
        {"viewBox=\"0 0 10 40\"", 64, 256},
        {"width=\"100%\" height=\"100%\" viewBox=\"0 0 30 10\"", 256, 85},
        {"width=\"10em\" height=\"5em\" viewBox=\"0 0 4 2\"", 256, 128},
        {"width=\"60\" viewBox=\"0 0 30 10\"", 60, 20},
        {"height=\"1cm\" viewBox=\"0 0 30 10\"", 113, 38},
        {"", 256, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        // The rectangle starts outside the picture and reaches well past it, so smoothing along
        // its own edges cannot tint the corner pixels checked below.
        Bytes svg = Svg(c.attributes, "<rect x=\"-1\" y=\"-1\" width=\"4000\" height=\"4000\" "
                                      "fill=\"#0000ff\"/>");
        std::unique_ptr<BBitmap> bitmap(Decode(svg));
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->Bounds(), BRect(0, 0, float(c.width - 1), float(c.height - 1)));
        EXPECT_EQ(bitmap->PixelAt(0, 0), 0xff0000ffu);
        EXPECT_EQ(bitmap->PixelAt(c.width - 1, c.height - 1), 0xff0000ffu);
    }

    // A document larger than the largest picture is scaled down whole, not cut off.
    std::unique_ptr<BBitmap> wide(
        Decode(Svg("width=\"2000\" height=\"1000\"", "<rect width=\"1000\" height=\"1000\" "
                                                     "fill=\"#0000ff\"/>")));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->Bounds(), BRect(0, 0, 511, 255));
    // The rectangle covers the left 1000 of 2000 units. Scaled by 512 / 2000 its edge falls at
    // 256, so 250 is blue and 262 is clear. A picture cut off instead of scaled would be blue at
    // both.
    EXPECT_EQ(wide->PixelAt(250, 128), 0xff0000ffu);
    EXPECT_EQ(wide->PixelAt(262, 128), 0u);

    // Cairo's premultiplied pixels come out with their colour whole.
    std::unique_ptr<BBitmap> faint(
        Decode(Svg("width=\"16\" height=\"16\"", "<rect width=\"16\" height=\"8\" fill=\"#ff8000\" "
                                                 "fill-opacity=\"0.25\"/>")));
    ASSERT_TRUE(faint);
    // A quarter of 255 is about 64, or 0x40. Premultiplied, the red would be 0x40 as well, so
    // finding 0xff shows that the alpha was divided out again; the tolerance covers the rounding
    // this brings.
    EXPECT_TRUE(Near(faint->PixelAt(5, 2), 0x40ff8000, 2)) << std::hex << faint->PixelAt(5, 2);
    EXPECT_EQ(faint->PixelAt(5, 12), 0u);
}

TEST_F(TranslationFormats, SvgLoadsNothingFromOutside) {
    BBitmap red(BRect(0, 0, 7, 7), B_RGBA32);
    for (int32 y = 0; y < 8; y++)
        for (int32 x = 0; x < 8; x++)
            red.SetPixelAt(x, y, 0xffff0000);
    Bytes png = Encode(red, B_PNG_FORMAT);
    MakeHostFile("home/red.png", png);
    MakeHostFile("home/other.svg", Svg("width=\"8\" height=\"8\"",
                                       "<rect id=\"r\" width=\"8\" height=\"8\" fill=\"red\"/>"));
    // A file URL is resolved by the host's file system, which knows nothing of /boot, so the
    // reference needs the real path to point at a file that exists.
    const std::string hostPng = Host("home/red.png");

    // An image the document carries itself is drawn, so the references below are refused
    // for where they point, not because images are never drawn.
    auto withImage = [](const std::string& href) {
        // The address is given both as href and as xlink:href, so the result does not depend on
        // which of the two the renderer honours.
        return Svg("xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"8\" height=\"8\"",
                   "<image width=\"8\" height=\"8\" href=\"" + href + "\" xlink:href=\"" + href +
                       "\"/>");
    };
    std::unique_ptr<BBitmap> inside(Decode(withImage("data:image/png;base64," + Base64(png))));
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->PixelAt(4, 4), 0xffff0000u);

    // These documents lie in the same directory as the files they point at and are opened by path,
    // which gives the relative references their best chance to resolve. Blank results are then
    // down to refusal and not to a missing target.
    MakeHostFile("home/outside.svg", withImage("file://" + hostPng));
    MakeHostFile("home/beside.svg", withImage("red.png"));
    MakeHostFile("home/used.svg", Svg("xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"8\" "
                                      "height=\"8\"",
                                      "<use href=\"other.svg#r\" xlink:href=\"other.svg#r\"/>"));
    for (const char* path :
         {"/boot/home/outside.svg", "/boot/home/beside.svg", "/boot/home/used.svg"}) {
        SCOPED_TRACE(path);
        std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetBitmap(path));
        // An outside reference does not make the document itself invalid: a picture of the right
        // size still comes out, with nothing drawn where the reference stood.
        ASSERT_TRUE(bitmap);
        for (int32 y = 0; y < 8; y++)
            for (int32 x = 0; x < 8; x++)
                ASSERT_EQ(bitmap->PixelAt(x, y), 0u) << x << "," << y;
    }
}

TEST_F(TranslationFormats, DamagedSvgGivesNoBitmap) {
    const Bytes svg = kRedRectSvg;
    // Even the longest cut lacks the final '>', so the root element is not closed in any of them.
    for (size_t length = 0; length < svg.size(); length++) {
        std::unique_ptr<BBitmap> cut(Decode(svg.substr(0, length)));
        ASSERT_FALSE(cut) << "truncated to " << length << ": " << svg.substr(0, length);
    }
    ExpectFlippedBytesAreSurvived(svg, 0);
    // XML that only names the parts of an SVG is still refused.
    for (const char* bad : {"<svg xmlns=\"http://www.w3.org/2000/svg\"><rect></svg>",
                            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"&undefined;\"/>",
                            "<svg><svg></svg>"}) {
        // The three fail as XML: a rect that is not closed before its parent, an entity that was
        // not declared, and an outer svg without its end tag.
        std::unique_ptr<BBitmap> bitmap(Decode(bad));
        EXPECT_FALSE(bitmap) << bad;
    }
}

TEST_F(TranslationFormats, OnlyPicturesAreIdentifiedAsPictures) {
    struct Case {
        const char* what;
        Bytes data;
        // Zero stands for data that no translator recognises, as IdentifiedType returns it.
        uint32 type;
    };
    // The text cases hold a signature or tag in the wrong place, where a plain search would find
    // it. The prologue case hides "<svg>" inside an entity declaration, so the reader has to skip
    // the byte order mark, comment and document type properly to reach the real root. In the
    // prefix case the root's tag does not even begin with "<svg".
    const Case cases[] = {
        {"plain text", "Shopping: bread, GIF89a stickers, an svg poster.\n", 0},
        {"text of angle brackets", "<note>draw an <svg> here</note>", 0},
        {"HTML holding an SVG", "<!DOCTYPE html><html><body><svg></svg></body></html>", 0},
        {"an element that only starts like svg", "<svgx xmlns=\"http://www.w3.org/2000/svg\"/>", 0},
        {"GIF signature alone", "GIF89a", 0},
        {"JPEG start alone", "\xff\xd8", 0},
        {"SVG after a prologue",
         "\xef\xbb\xbf<?xml version=\"1.0\"?>\n<!-- drawn by hand -->\n"
         "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\" [ <!ENTITY e \"<svg>\"> ]>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>",
         B_SVG_FORMAT},
        {"SVG with a namespace prefix",
         "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>", B_SVG_FORMAT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IdentifiedType(c.data), c.type) << c.what;
        // Data that is not recognised must not turn into a bitmap either; for the two real SVGs
        // only the identification is checked.
        if (c.type == 0) {
            std::unique_ptr<BBitmap> bitmap(Decode(c.data));
            EXPECT_FALSE(bitmap) << c.what;
        }
    }
    // The same through a file: the words PNG, JPEG, GIF and SVG in ordinary text must not be
    // enough to get a picture.
    MakeHostFile("home/readme.txt", "This dock shows pictures: PNG, JPEG, GIF and SVG.\n");
    std::unique_ptr<BBitmap> text(BTranslationUtils::GetBitmap("/boot/home/readme.txt"));
    EXPECT_FALSE(text);
}
