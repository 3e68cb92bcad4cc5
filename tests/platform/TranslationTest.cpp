/*
 * Checks translation between bitmaps, PNG data and the raw "bits" stream, including damaged input,
 * chained translators and files that change on disk. MakeTestPng fills sample rows and has
 * EncodeWithLibpng turn them into PNG bytes; Decode makes a bitmap of such bytes, while Encode and
 * StreamBytes go the other way from a bitmap. The damage tests build a good stream first, then
 * patch header fields with PutBig32 and, for PNG, put the checksum right again with Crc32, so that
 * the refusal comes from the field and not from the checksum. Tests that open paths first put the
 * file under the fixture's host directory, whose home/ is seen as /boot/home.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "BitmapStream.h"
#include "BootRootFixture.h"
#include "File.h"
#include "Pictures.h"
#include "PngTranslator.h"
#include "TranslationUtils.h"
#include "TranslatorFormats.h"
#include "TranslatorRoster.h"

namespace {

using Bytes = std::string;

struct PngLayout {
    int colorType;
    int bitDepth;
    bool interlaced;
    // Read for palette images alone; for the other colour types the flag changes nothing.
    bool withTransparency;
};

// libpng hands over its output in pieces, so each call appends to the string that was given to
// png_set_write_fn as the io pointer.
void AppendToBytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<Bytes*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

// libpng written straight, so that decoding is checked against an encoder other than ours.
// Plain C inside: no object with a destructor lives across the setjmp.
bool EncodeWithLibpng(Bytes* out, png_uint_32 size, const PngLayout& layout, png_bytepp rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error in a libpng call below jumps back to here with a nonzero result, so this branch is
    // the one place that frees both structs on failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, AppendToBytes, nullptr);
    png_set_IHDR(png, info, size, size, layout.bitDepth, layout.colorType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Entry i is the colour of sample value i, and paletteAlpha[i] its alpha: index 1 is red at
    // half alpha, index 3 blue and fully clear. PngOfEveryLayoutDecodesToRgba repeats the same
    // table as ARGB words, so change both together.
    png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    png_byte paletteAlpha[4] = {255, 128, 255, 0};
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette, 4);
        if (layout.withTransparency)
            png_set_tRNS(png, info, paletteAlpha, 4, nullptr);
    }
    png_write_info(png, info);
    // Takes whole rows for interlaced images too: png_write_image makes the Adam7 passes itself.
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// A size x size test image in the layout. Pixel (x, y) holds sample value v = (x + y) % 4
// on every channel (scaled to the bit depth); alpha, where there is one, is 255 except where
// v == 3, where it is 0.
Bytes MakeTestPng(png_uint_32 size, const PngLayout& layout) {
    int channels = 0;
    switch (layout.colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
        channels = 1;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        channels = 2;
        break;
    case PNG_COLOR_TYPE_RGB:
        channels = 3;
        break;
    default:
        channels = 4;
    }
    // The mask bit is set for grey with alpha and RGB with alpha, but not for palette images,
    // whose alpha comes from the tRNS chunk instead.
    bool hasAlpha = layout.colorType & PNG_COLOR_MASK_ALPHA;
    int maxSample = (1 << layout.bitDepth) - 1;
    // Rounded up to whole bytes, as samples under 8 bits share them: 64 pixels of one 2-bit
    // channel take (128 + 7) / 8 = 16 bytes.
    size_t rowBytes = (size_t(size) * channels * layout.bitDepth + 7) / 8;
    std::vector<std::vector<png_byte>> rows(size, std::vector<png_byte>(rowBytes, 0));
    std::vector<png_bytep> pointers;
    for (png_uint_32 y = 0; y < size; y++) {
        for (png_uint_32 x = 0; x < size; x++) {
            int v = int((x + y) % 4);
            for (int c = 0; c < channels; c++) {
                // A palette sample is the index itself. Other samples spread v over the whole
                // range with integer division: at 8 bits v gives 0, 85, 170, 255, but at 1 bit 0,
                // 0, 0, 1. The expected values in the layout test must round the same way.
                int sample = layout.colorType == PNG_COLOR_TYPE_PALETTE ? v
                             : hasAlpha && c == channels - 1            ? (v == 3 ? 0 : maxSample)
                                                                        : v * maxSample / 3;
                size_t bit = (size_t(x) * channels + c) * layout.bitDepth;
                // PNG stores 16-bit samples with the high byte first.
                if (layout.bitDepth == 16) {
                    rows[y][bit / 8] = png_byte(sample >> 8);
                    rows[y][bit / 8 + 1] = png_byte(sample);
                } else {
                    // The leftmost pixel sits in the highest bits. At depth 2, pixel 1 starts at
                    // bit 2 and is shifted by 8 - 2 - 2 = 4; at depth 8 the shift is 0. Or-ing the
                    // sample in relies on the rows starting out as zeros.
                    rows[y][bit / 8] |= png_byte(sample << (8 - layout.bitDepth - bit % 8));
                }
            }
        }
        // The outer vector has its full size from the start, so the row buffers stay where they
        // are and these pointers hold until the encoder has run.
        pointers.push_back(rows[y].data());
    }
    Bytes out;
    EXPECT_TRUE(EncodeWithLibpng(&out, size, layout, pointers.data()));
    return out;
}

// The caller owns the bitmap; null means that nothing could be decoded from the data.
BBitmap* Decode(const Bytes& data) {
    BMemoryIO stream(data.data(), data.size());
    return BTranslationUtils::GetBitmap(&stream);
}

// Runs a bitmap through the roster into wantedType.
Bytes Encode(const BBitmap& bitmap, uint32 wantedType, BTranslatorRoster* roster = nullptr) {
    // The stream gets a heap copy, as the bitmap passed in is const and stays the caller's.
    BBitmapStream stream(new BBitmap(bitmap));
    BMallocIO out;
    if (!roster)
        roster = BTranslatorRoster::Default();
    // With no translator_info given, the roster has to find out by itself what the source is. A
    // failure is reported but does not stop the test, so whatever was written is still returned.
    EXPECT_EQ(roster->Translate(&stream, nullptr, nullptr, &out, wantedType), B_OK);
    return Bytes(static_cast<const char*>(out.Buffer()), out.BufferLength());
}

// The whole stream a bitmap makes, read through BBitmapStream.
Bytes StreamBytes(const BBitmap& bitmap) {
    BBitmapStream stream(new BBitmap(bitmap));
    off_t size = 0;
    EXPECT_EQ(stream.GetSize(&size), B_OK);
    Bytes bytes(size_t(size), '\0');
    // Asks for the whole length in one read and expects to get it; a short read would leave zeros
    // at the end of the string.
    EXPECT_EQ(stream.Read(bytes.data(), bytes.size()), ssize_t(size));
    return bytes;
}

// Each char goes through uint8 first: where char is signed, a byte of 0xff would otherwise widen
// to 0xffffffff and spoil the higher bytes. The string must hold at least four bytes from this
// offset.
uint32 Big32(const Bytes& bytes, size_t at) {
    return uint32(uint8(bytes[at])) << 24 | uint32(uint8(bytes[at + 1])) << 16 |
           uint32(uint8(bytes[at + 2])) << 8 | uint32(uint8(bytes[at + 3]));
}

// Overwrites four bytes in place, highest first, and never lengthens the string, so the room must
// be there already.
void PutBig32(Bytes& bytes, size_t at, uint32 value) {
    for (int i = 0; i < 4; i++)
        bytes[at + i] = char(value >> (24 - 8 * i));
}

// The checksum PNG chunks carry (ISO 3309), for forging a header.
uint32 Crc32(const Bytes& bytes) {
    uint32 crc = 0xffffffff;
    for (char c : bytes) {
        crc ^= uint8(c);
        // The bits go through lowest first. 0u - (crc & 1) is all ones when the low bit is set and
        // zero otherwise, so the polynomial is mixed in just for set bits, without a branch.
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A PNG chunk: its length, type, data and checksum.
Bytes PngChunk(const Bytes& type, const Bytes& data) {
    Bytes chunk(4, '\0');
    // The length counts the data alone, while the checksum at the end covers type and data but not
    // the length. 19 bytes of data make a chunk of 4 + 4 + 19 + 4 = 31 bytes.
    PutBig32(chunk, 0, uint32(data.size()));
    chunk += type + data + Bytes(4, '\0');
    PutBig32(chunk, chunk.size() - 4, Crc32(type + data));
    return chunk;
}

// The most address space the process ever held, in kB: memory taken for a length a file
// claims shows there even when only a few bytes of it were ever written.
long PeakAddressSpaceKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmPeak:", 0) == 0)
            return std::stol(line.substr(7));
    // Reached when the file cannot be read or has no such line; the caller checks for a positive
    // value before it relies on the figure.
    return -1;
}

// Copies the bits rather than converting the number: 2.0f gives 0x40000000, not 2. That is the
// form in which the bitmap header holds its bounds.
uint32 FloatBits(float value) {
    uint32 bits;
    memcpy(&bits, &value, 4);
    return bits;
}

// Compares colours through PixelAt, not raw memory, so row padding and differing colour spaces do
// not matter. A failed ASSERT leaves this helper only; the calling test goes on.
void ExpectSamePixels(const BBitmap& a, const BBitmap& b) {
    ASSERT_EQ(a.Bounds(), b.Bounds());
    for (int32 y = 0; y < a.PixelHeight(); y++)
        for (int32 x = 0; x < a.PixelWidth(); x++)
            ASSERT_EQ(a.PixelAt(x, y), b.PixelAt(x, y)) << x << "," << y;
}

class Translation : public BootRootFixture {};

// A converter from the bitmap stream to a made-up format, to see the roster chain two
// translators.
class SizeTextTranslator : public BTranslator {
public:
    static constexpr uint32 kType = FourCC("SIZE");

    const char* Name() const override { return "Size text"; }
    const translation_format* InputFormats(int32* count) const override {
        *count = 1;
        return &fFormats[0];
    }
    const translation_format* OutputFormats(int32* count) const override {
        *count = 1;
        return &fFormats[1];
    }
    // Accepts just the one output type, and input that starts with the four magic bytes. A PNG
    // source is therefore turned down here, which is what forces the roster to find a first step
    // that makes a bitmap stream.
    status_t Identify(BPositionIO* source, const translation_format*, BMessage*,
                      translator_info* info, uint32 outType) override {
        char magic[4];
        if (outType != kType || source->Read(magic, 4) != 4 || memcmp(magic, "bits", 4) != 0)
            return B_NO_TRANSLATOR;
        fill_translator_info(info, fFormats[0]);
        return B_OK;
    }
    status_t Translate(BPositionIO* source, const translator_info*, BMessage*, uint32 outType,
                       BPositionIO* destination) override {
        if (outType != kType)
            return B_NO_TRANSLATOR;
        // Decodes the whole picture merely to learn its size. The bitmap belongs to this method,
        // which deletes it once the text is made.
        BBitmap* bitmap = BTranslationUtils::GetBitmap(source);
        if (!bitmap)
            return B_ILLEGAL_DATA;
        std::string text =
            std::to_string(bitmap->PixelWidth()) + "x" + std::to_string(bitmap->PixelHeight());
        delete bitmap;
        destination->Write(text.data(), text.size());
        return B_OK;
    }

private:
    // The order matters: InputFormats hands out entry 0 and OutputFormats entry 1. Both return
    // pointers into this array, so they are good for as long as the translator lives.
    translation_format fFormats[2] = {
        {B_TRANSLATOR_BITMAP, B_TRANSLATOR_BITMAP, 0.5f, 0.5f, "image/x-be-bitmap", "bits"},
        {kType, kType, 0.5f, 0.5f, "text/x-size", "size"},
    };
};

// Bounds are inclusive, hence the - 1. Each channel follows its own formula, so swapped channels
// or rows show up: pixel (2, 3) is 0x4d264501. Alpha runs low in places while colour does not, as
// at (0, 1) with alpha 1 and green 23, so a path that multiplied colour by alpha would lose bits.
BBitmap MakeRgbaBitmap(int32 width, int32 height) {
    BBitmap bitmap(BRect(0, 0, float(width - 1), float(height - 1)), B_RGBA32);
    for (int32 y = 0; y < height; y++)
        for (int32 x = 0; x < width; x++)
            bitmap.SetPixelAt(x, y,
                              uint32((x * 37 + y) & 0xff) << 24 | uint32(x * 19 & 0xff) << 16 |
                                  uint32(y * 23 & 0xff) << 8 | uint32((x ^ y) & 0xff));
    return bitmap;
}

} // namespace

TEST_F(Translation, PngRoundTripKeepsEveryPixelAndAlpha) {
    BBitmap original = MakeRgbaBitmap(13, 7);
    Bytes png = Encode(original, B_PNG_FORMAT);
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);

    MakeHostFile("home/icon.png", png);
    std::unique_ptr<BBitmap> back(BTranslationUtils::GetBitmap("/boot/home/icon.png"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ColorSpace(), B_RGBA32);
    ExpectSamePixels(original, *back);

    // Opaque RGB32 and CMAP8 pictures come back with the same colours.
    for (color_space space : {B_RGB32, B_CMAP8}) {
        BBitmap opaque(BRect(0, 0, 9, 4), space);
        // The colours come from the system palette, so that a B_CMAP8 bitmap can hold them
        // exactly; the indices reach 9 * 5 + 4 * 3 = 57.
        for (int32 y = 0; y < 5; y++)
            for (int32 x = 0; x < 10; x++)
                opaque.SetPixelAt(x, y, system_color_map()[(x * 5 + y * 3) % 255]);
        std::unique_ptr<BBitmap> decoded(Decode(Encode(opaque, B_PNG_FORMAT)));
        ASSERT_TRUE(decoded) << space;
        ExpectSamePixels(opaque, *decoded);
    }
}

TEST_F(Translation, PngOfEveryLayoutDecodesToRgba) {
    const PngLayout layouts[] = {
        {PNG_COLOR_TYPE_GRAY, 1, false, false},     {PNG_COLOR_TYPE_GRAY, 8, false, false},
        {PNG_COLOR_TYPE_GRAY, 16, true, false},     {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
        {PNG_COLOR_TYPE_PALETTE, 2, false, true},   {PNG_COLOR_TYPE_PALETTE, 8, true, false},
        {PNG_COLOR_TYPE_RGB, 8, true, false},       {PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
        {PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false},
    };
    const uint32 palette[4] = {0xff000000, 0x80ff0000, 0xff00ff00, 0x000000ff};
    for (const PngLayout& layout : layouts) {
        SCOPED_TRACE(testing::Message()
                     << "colour type " << layout.colorType << ", depth " << layout.bitDepth
                     << (layout.interlaced ? ", interlaced" : ""));
        std::unique_ptr<BBitmap> bitmap(Decode(MakeTestPng(64, layout)));
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->Bounds(), BRect(0, 0, 63, 63));
        EXPECT_EQ(bitmap->ColorSpace(), B_RGBA32);
        bool hasAlpha = layout.colorType & PNG_COLOR_MASK_ALPHA;
        int maxSample = (1 << layout.bitDepth) - 1;
        // A sample of the pixels is enough: x moves by 3, which has no factor in common with 4, so
        // each row checked meets all four values of v.
        for (int32 y = 0; y < 64; y += 5) {
            for (int32 x = 0; x < 64; x += 3) {
                int v = (x + y) % 4;
                uint32 expected;
                if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
                    // Without a tRNS chunk every palette entry must come out opaque, whatever
                    // alpha the table lists.
                    expected = layout.withTransparency ? palette[v] : palette[v] | 0xff000000;
                } else {
                    // Scaled to the bit depth and back to 8 bits, as the decoder does.
                    uint32 level = uint32(std::lround((v * maxSample / 3) * 255.0 / maxSample));
                    // A clear pixel keeps its colour: v == 3 in an alpha layout is expected as
                    // 0x00ffffff, not 0. For v == 1 at 8 bits the level is 85 and the pixel
                    // 0xff555555.
                    uint32 alpha = hasAlpha && v == 3 ? 0 : 0xff;
                    expected = alpha << 24 | level * 0x010101;
                }
                ASSERT_EQ(bitmap->PixelAt(x, y), expected) << x << "," << y;
            }
        }
    }
}

TEST_F(Translation, DamagedPngGivesNoBitmap) {
    Bytes png = MakeTestPng(16, {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false});
    std::unique_ptr<BBitmap> whole(Decode(png));
    ASSERT_TRUE(whole);
    // Starts at length 0, so empty input is covered as well, and stops one byte short of the whole
    // file.
    for (size_t length = 0; length < png.size(); length++) {
        std::unique_ptr<BBitmap> cut(Decode(png.substr(0, length)));
        ASSERT_FALSE(cut) << "truncated to " << length << " of " << png.size();
    }
    // Every chunk is checksummed, so any flipped byte past the signature is noticed.
    for (size_t at = 8; at < png.size(); at++) {
        Bytes damaged = png;
        damaged[at] = char(damaged[at] ^ 0x5a);
        std::unique_ptr<BBitmap> bitmap(Decode(damaged));
        ASSERT_FALSE(bitmap) << "byte " << at << " damaged";
    }
    // A header that claims an enormous image, checksum and all, is refused before any
    // pixel memory is taken.
    Bytes huge = png;
    // The signature takes 8 bytes, the chunk's length and type 4 each, so width is at 16 and
    // height at 20. The checksum at 29 covers the 17 bytes from 12 on, type plus 13 bytes of data,
    // and must be redone after both changes or it alone would explain the refusal.
    PutBig32(huge, 16, 0x7fffffff);
    PutBig32(huge, 20, 0x7fffffff);
    PutBig32(huge, 29, Crc32(huge.substr(12, 17)));
    std::unique_ptr<BBitmap> bitmap(Decode(huge));
    EXPECT_FALSE(bitmap);
}

// A true picture over 32 megapixels (6000 x 6000, a few kilobytes of PNG) is refused from its
// header: decoding it would take seconds and 144 MB for an icon 96 pixels wide.
TEST_F(Translation, APictureOverThirtyTwoMegapixelsIsRefused) {
    // One bit per pixel keeps the test cheap: 750 bytes a row, 4.5 MB of rows before compression,
    // for 36 million pixels.
    Bytes png = MakeTestPng(6000, {PNG_COLOR_TYPE_GRAY, 1, false, false});
    std::unique_ptr<BBitmap> bitmap(Decode(png));
    EXPECT_FALSE(bitmap);
}

// The decoder has no use for text and other ancillary chunks: a true one is passed over, and
// one claiming 2 GB in a file of a few hundred bytes is never given memory of that length.
TEST_F(Translation, PngChunksAreNeverTakenAtTheLengthTheyClaim) {
    Bytes png = MakeTestPng(16, {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false});
    // Right after the signature and the header chunk.
    const size_t afterHeader = 33;
    // The insertion point, 33, is 8 bytes of signature plus a header chunk of 4 + 4 + 13 + 4
    // bytes.
    Bytes text = png;
    text.insert(afterHeader, PngChunk("tEXt", Bytes("Comment") + '\0' + "a true text"));
    std::unique_ptr<BBitmap> decoded(Decode(text));
    EXPECT_TRUE(decoded);

    Bytes lying = png;
    Bytes chunk = PngChunk("tEXt", Bytes("Comment") + '\0' + "cut short");
    // Changed after the checksum was made, which does not cover the length, so the length is the
    // one thing that is false. The value is still within the 2^31 - 1 that PNG allows.
    PutBig32(chunk, 0, 0x7ffffff0);
    lying.insert(afterHeader, chunk);
    // The peak never goes down, so it has to be read before decoding; the difference afterwards is
    // what decoding added to it.
    long before = PeakAddressSpaceKb();
    ASSERT_GT(before, 0);
    std::unique_ptr<BBitmap> refused(Decode(lying));
    EXPECT_FALSE(refused);
    // In kB, so the bound is 256 MB; taking the claimed length would add about 2,097,152 kB.
    EXPECT_LT(PeakAddressSpaceKb() - before, 256 * 1024);
}

TEST_F(Translation, BitsStreamRoundTripsWithBigEndianHeader) {
    struct Case {
        color_space space;
        int32 bytesPerRow;
    };
    // Bounds from 2 to 6 are five pixels across. Four-byte pixels need 20 bytes a row, while five
    // one-byte pixels are padded to 8.
    for (Case c : {Case{B_RGB32, 5 * 4}, Case{B_RGBA32, 5 * 4}, Case{B_CMAP8, 8}}) {
        SCOPED_TRACE(c.space);
        BBitmap bitmap(BRect(2, 3, 6, 5), c.space);
        ASSERT_EQ(bitmap.InitCheck(), B_OK);
        uint8* bits = static_cast<uint8*>(bitmap.Bits());
        // Fills the padding too, so the comparisons below cover whole rows and not just the
        // visible pixels.
        for (int32 i = 0; i < bitmap.BitsLength(); i++)
            bits[i] = uint8(i * 7 + 1);

        Bytes stream = StreamBytes(bitmap);
        // A 32-byte header and three rows: 92 bytes for the 32-bit spaces, 56 for B_CMAP8. The
        // header holds the magic, four floats of bounds, bytes per row, colour space and data
        // size; the pixel bytes follow just as they lie in memory.
        ASSERT_EQ(stream.size(), 32u + size_t(c.bytesPerRow) * 3);
        EXPECT_EQ(stream.compare(0, 4, "bits"), 0);
        EXPECT_EQ(Big32(stream, 4), FloatBits(2.0f));
        EXPECT_EQ(Big32(stream, 8), FloatBits(3.0f));
        EXPECT_EQ(Big32(stream, 12), FloatBits(6.0f));
        EXPECT_EQ(Big32(stream, 16), FloatBits(5.0f));
        EXPECT_EQ(Big32(stream, 20), uint32(c.bytesPerRow));
        EXPECT_EQ(Big32(stream, 24), uint32(c.space));
        EXPECT_EQ(Big32(stream, 28), uint32(c.bytesPerRow * 3));
        EXPECT_EQ(stream.compare(32, Bytes::npos, static_cast<const char*>(bitmap.Bits()),
                                 size_t(bitmap.BitsLength())),
                  0);

        // Written back a few bytes at a time, the stream builds the same bitmap.
        BBitmapStream rebuilt;
        // Five does not divide 32, so one write, at offset 30, carries the last two header bytes
        // together with the first three pixel bytes. The stream has to cope with a header that
        // arrives in parts.
        for (size_t at = 0; at < stream.size(); at += 5)
            ASSERT_GT(rebuilt.Write(stream.data() + at, std::min<size_t>(5, stream.size() - at)),
                      0);
        BBitmap* raw = nullptr;
        ASSERT_EQ(rebuilt.DetachBitmap(&raw), B_OK);
        std::unique_ptr<BBitmap> back(raw);
        EXPECT_EQ(back->Bounds(), bitmap.Bounds());
        EXPECT_EQ(back->ColorSpace(), c.space);
        EXPECT_EQ(memcmp(back->Bits(), bitmap.Bits(), size_t(bitmap.BitsLength())), 0);
        // Detaching hands the bitmap over, so a second call has nothing left to give.
        EXPECT_EQ(rebuilt.DetachBitmap(&raw), B_ERROR);

        // Through the roster, from a file, as any image.
        MakeHostFile("home/picture.bits", stream);
        std::unique_ptr<BBitmap> fromFile(BTranslationUtils::GetBitmap("/boot/home/picture.bits"));
        ASSERT_TRUE(fromFile);
        EXPECT_EQ(memcmp(fromFile->Bits(), bitmap.Bits(), size_t(bitmap.BitsLength())), 0);
    }
}

TEST_F(Translation, BitsStreamWithoutRowPaddingIsRepacked) {
    // Five CMAP8 pixels a row, as a writer that does not pad would send them.
    Bytes stream(32, '\0');
    // Left and top are not written: the zero bytes already there read as 0.0f, which with right 4
    // and bottom 1 makes a picture of 5 by 2.
    memcpy(stream.data(), "bits", 4);
    PutBig32(stream, 12, FloatBits(4.0f));
    PutBig32(stream, 16, FloatBits(1.0f));
    PutBig32(stream, 20, 5);
    PutBig32(stream, 24, B_CMAP8);
    PutBig32(stream, 28, 10);
    stream += Bytes("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10);
    std::unique_ptr<BBitmap> bitmap(Decode(stream));
    ASSERT_TRUE(bitmap);
    // The stream has 5 bytes a row but the bitmap 8, so the second row must land at byte 8.
    // Copying the data as one block would put it at byte 5.
    EXPECT_EQ(bitmap->BytesPerRow(), 8);
    const uint8* bits = static_cast<const uint8*>(bitmap->Bits());
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(bits), 5), "\x01\x02\x03\x04\x05");
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(bits) + 8, 5), "\x06\x07\x08\x09\x0a");
}

TEST_F(Translation, BadBitsStreamsGiveNoBitmap) {
    BBitmap bitmap(BRect(0, 0, 3, 3), B_RGBA32);
    const Bytes good = StreamBytes(bitmap);
    std::unique_ptr<BBitmap> check(Decode(good));
    ASSERT_TRUE(check);

    for (size_t length = 0; length < good.size(); length++) {
        std::unique_ptr<BBitmap> cut(Decode(good.substr(0, length)));
        ASSERT_FALSE(cut) << "truncated to " << length;
    }
    struct Field {
        const char* what;
        size_t offset;
        uint32 value;
    };
    // Each case spoils one field of a good 4 by 4 stream with 16 bytes a row and 64 bytes of data.
    // The near misses, 15, 63 and 65, are off by one, so a check that is slightly too loose fails
    // here.
    const Field fields[] = {
        {"magic", 0, FourCC("bitz")},        {"right before left", 12, FloatBits(-1.0f)},
        {"not a number", 4, FloatBits(NAN)}, {"infinite", 16, FloatBits(INFINITY)},
        {"fractional", 12, FloatBits(3.5f)}, {"too wide", 12, FloatBits(100000.0f)},
        {"rows too short", 20, 15},          {"unknown colour space", 24, 0x1234},
        {"data size too small", 28, 63},     {"data size too large", 28, 65},
        {"enormous", 28, 0xfffffff0},
    };
    for (const Field& field : fields) {
        Bytes bad = good;
        PutBig32(bad, field.offset, field.value);
        std::unique_ptr<BBitmap> result(Decode(bad));
        EXPECT_FALSE(result) << field.what;
    }
    // A header that promises a big picture over a short stream costs no big allocation.
    Bytes lying = good;
    // These fields agree with one another, 8192 rows of 32768 bytes making 256 MB, so unlike the
    // cases above nothing in the header contradicts itself; but only 64 bytes of data follow.
    PutBig32(lying, 12, FloatBits(8191.0f));
    PutBig32(lying, 16, FloatBits(8191.0f));
    PutBig32(lying, 20, 8192 * 4);
    PutBig32(lying, 28, 8192u * 8192u * 4u);
    std::unique_ptr<BBitmap> result(Decode(lying));
    EXPECT_FALSE(result);

    // Data before its header is refused rather than guessed at.
    BBitmapStream stream;
    EXPECT_EQ(stream.WriteAt(40, good.data() + 40, 4), B_NO_INIT);
}

TEST_F(Translation, RosterListsTranslatorsAndTheirFormats) {
    BTranslatorRoster* roster = BTranslatorRoster::Default();
    translator_id* ids = nullptr;
    int32 count = 0;
    ASSERT_EQ(roster->GetAllTranslators(&ids, &count), B_OK);
    // The id array is the caller's to free, with delete[]; the names and format lists fetched
    // below are only borrowed.
    std::unique_ptr<translator_id[]> owned(ids);
    ASSERT_GE(count, 2);
    const char* name = nullptr;
    // The test relies on the order of the default roster: the bitmap translator first, the PNG
    // translator second.
    ASSERT_EQ(roster->GetTranslatorInfo(ids[0], &name, nullptr, nullptr), B_OK);
    EXPECT_STREQ(name, "Be Bitmap Format");

    const translation_format* formats = nullptr;
    int32 formatCount = 0;
    ASSERT_EQ(roster->GetOutputFormats(ids[1], &formats, &formatCount), B_OK);
    std::map<uint32, std::string> mimeByType;
    for (int32 i = 0; i < formatCount; i++) {
        mimeByType[formats[i].type] = formats[i].MIME;
        EXPECT_EQ(formats[i].group, B_TRANSLATOR_BITMAP);
    }
    EXPECT_EQ(mimeByType[B_PNG_FORMAT], "image/png");
    EXPECT_EQ(mimeByType[B_TRANSLATOR_BITMAP], "image/x-be-bitmap");
    ASSERT_EQ(roster->GetInputFormats(ids[0], &formats, &formatCount), B_OK);
    ASSERT_EQ(formatCount, 1);
    EXPECT_EQ(formats[0].type, B_TRANSLATOR_BITMAP);
    EXPECT_EQ(roster->GetOutputFormats(9999, &formats, &formatCount), B_NO_TRANSLATOR);

    Bytes png = Encode(MakeRgbaBitmap(4, 4), B_PNG_FORMAT);
    BMemoryIO source(png.data(), png.size());
    translator_info info;
    ASSERT_EQ(roster->Identify(&source, nullptr, &info), B_OK);
    EXPECT_EQ(info.type, B_PNG_FORMAT);
    EXPECT_EQ(info.translator, ids[1]);
    EXPECT_STREQ(info.MIME, "image/png");
    // Identifying must leave the source at its start, so that a translation can then read it from
    // the first byte.
    EXPECT_EQ(source.Position(), 0);
    BMemoryIO noise("not an image at all", 19);
    EXPECT_EQ(roster->Identify(&noise, nullptr, &info), B_NO_TRANSLATOR);
}

TEST_F(Translation, RosterGoesThroughTheBitmapStreamWhenNoTranslatorDoesItAll) {
    // A roster of its own, so the made-up translator does not join the default one that other
    // tests use.
    BTranslatorRoster roster;
    translator_id pngId = 0;
    roster.AddTranslator(new PngTranslator, &pngId);
    roster.AddTranslator(new SizeTextTranslator);
    Bytes png = MakeTestPng(64, {PNG_COLOR_TYPE_RGB, 8, false, false});
    BMemoryIO source(png.data(), png.size());
    BMallocIO out;
    // No single translator here turns PNG into this type, so the answer "64x64" can come only by
    // way of a bitmap stream between the two.
    ASSERT_EQ(roster.Translate(&source, nullptr, nullptr, &out, SizeTextTranslator::kType), B_OK);
    EXPECT_EQ(Bytes(static_cast<const char*>(out.Buffer()), out.BufferLength()), "64x64");

    BMallocIO none;
    BMemoryIO noise("noise", 5);
    EXPECT_EQ(roster.Translate(&noise, nullptr, nullptr, &none, SizeTextTranslator::kType),
              B_NO_TRANSLATOR);
}

TEST_F(Translation, GetBitmapOfWhatIsNoImageIsNull) {
    MakeHostFile("home/notes.txt", "just words");
    std::filesystem::create_directories(Host("home/folder"));
    // Four ways to fail: no such file, a file that is no image, a directory, and an empty path.
    // Each must give null.
    for (const char* path :
         {"/boot/home/missing.png", "/boot/home/notes.txt", "/boot/home/folder", ""}) {
        std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetBitmap(path));
        EXPECT_FALSE(bitmap) << path;
    }
    entry_ref ref("/boot/home/missing.png");
    std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetBitmap(&ref));
    EXPECT_FALSE(bitmap);
}

TEST_F(Translation, AFileIsDecodedAgainWhenItChangesAndEachCallerGetsItsOwnCopy) {
    std::filesystem::create_directories(Host("home"));
    const char* path = "/boot/home/picture.png";
    // Loads the picture afresh on each call and returns 0 if there is none, which cannot be
    // mistaken for the opaque colours used below.
    auto middle = [&]() -> uint32 {
        std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetBitmap(path));
        return bitmap ? bitmap->PixelAt(8, 8) : 0;
    };
    ASSERT_TRUE(WriteDiscPngTo(path, 16, 0xffff0000));
    EXPECT_EQ(middle(), 0xffff0000u);
    {
        // A caller's changes stay its own.
        std::unique_ptr<BBitmap> mine(BTranslationUtils::GetBitmap(path));
        ASSERT_TRUE(mine);
        mine->SetPixelAt(8, 8, 0xff00ff00);
    }
    // Had the bitmap changed above been shared with later callers, this would read green.
    EXPECT_EQ(middle(), 0xffff0000u);
    // Replaced, as a program saves, by a picture of the same size: the same length, a new file.
    ASSERT_TRUE(WriteDiscPngTo("/boot/home/picture.new", 16, 0xff0000ff));
    std::filesystem::rename(Host("home/picture.new"), Host("home/picture.png"));
    EXPECT_EQ(middle(), 0xff0000ffu);
    std::filesystem::remove(Host("home/picture.png"));
    // A picture decoded earlier must not outlive its file: once the file is gone, the result is no
    // bitmap rather than the last one seen.
    EXPECT_EQ(middle(), 0u);
}
