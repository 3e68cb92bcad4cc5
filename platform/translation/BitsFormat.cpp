/*
 * Converts bitmap headers to and from their 32 big-endian bytes, and moves whole pictures between
 * streams, memory and BBitmap objects. Every header that is parsed here passes through
 * ValidateBitsHeader, so after B_OK the bounds, row length and data size agree and callers can
 * compute with them. Reading goes from ReadBitsStream through ReadBitsHeader to
 * UnflattenBitsHeader. Writing does not validate, so WriteBitsStream relies on its caller for a
 * consistent header.
 */
#include "BitsFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "../interface/Bitmap.h"

namespace {

constexpr uint32 kBitsMagic = B_TRANSLATOR_BITMAP;
// Bounds beyond this lose whole-number precision as floats.
constexpr float kMaxCoordinate = 16777216.0f;

// Shifts rather than a memory copy make the result independent of the machine's byte order:
// 0x01020304 is stored as 01 02 03 04.
void PutBig32(uint8* at, uint32 value) {
    at[0] = uint8(value >> 24);
    at[1] = uint8(value >> 16);
    at[2] = uint8(value >> 8);
    at[3] = uint8(value);
}

uint32 GetBig32(const uint8* at) {
    return uint32(at[0]) << 24 | uint32(at[1]) << 16 | uint32(at[2]) << 8 | uint32(at[3]);
}

void PutBigFloat(uint8* at, float value) {
    uint32 bits;
    // The bit pattern is copied with memcpy because reading a float through a uint32 pointer would
    // break the language's aliasing rules.
    memcpy(&bits, &value, 4);
    PutBig32(at, bits);
}

float GetBigFloat(const uint8* at) {
    uint32 bits = GetBig32(at);
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

// NaN and infinity fail the first test, so they never reach the comparisons. -3 passes; 7.5 does
// not, as its floor is 7.
bool WholeCoordinate(float value) {
    return std::isfinite(value) && std::fabs(value) <= kMaxCoordinate && std::floor(value) == value;
}

} // namespace

// The result 0 also tells ValidateBitsHeader to refuse the colour space. For B_GRAY1 the width is
// rounded up to whole bytes: 10 pixels need (10 + 7) / 8 = 2.
uint32 BitsMinimumRowBytes(color_space space, int32 width) {
    if (width <= 0)
        return 0;
    switch (space) {
    case B_RGB32:
    case B_RGBA32:
        return uint32(width) * 4;
    case B_CMAP8:
    case B_GRAY8:
        return uint32(width);
    case B_GRAY1:
        return (uint32(width) + 7) / 8;
    default:
        return 0;
    }
}

// Bounds include their last pixel: left 0 and right 95 make a width of 96.
int32 BitsWidth(const TranslatorBitmap& header) {
    return int32(header.bounds.right - header.bounds.left) + 1;
}

int32 BitsHeight(const TranslatorBitmap& header) {
    return int32(header.bounds.bottom - header.bounds.top) + 1;
}

// The offsets must stay the same as in UnflattenBitsHeader.
void FlattenBitsHeader(const TranslatorBitmap& header,
                       uint8 bytes[B_TRANSLATOR_BITMAP_HEADER_SIZE]) {
    PutBig32(bytes, header.magic);
    PutBigFloat(bytes + 4, header.bounds.left);
    PutBigFloat(bytes + 8, header.bounds.top);
    PutBigFloat(bytes + 12, header.bounds.right);
    PutBigFloat(bytes + 16, header.bounds.bottom);
    PutBig32(bytes + 20, header.rowBytes);
    PutBig32(bytes + 24, uint32(header.colors));
    PutBig32(bytes + 28, header.dataSize);
}

status_t ValidateBitsHeader(const TranslatorBitmap& header) {
    // The magic comes first, so data in another format is reported as not ours rather than as
    // damaged.
    if (header.magic != kBitsMagic)
        return B_NO_TRANSLATOR;
    const BRect& b = header.bounds;
    if (!WholeCoordinate(b.left) || !WholeCoordinate(b.top) || !WholeCoordinate(b.right) ||
        !WholeCoordinate(b.bottom) || b.left > b.right || b.top > b.bottom)
        return B_ILLEGAL_DATA;
    // The coordinates are whole and bounded, so these differences are exact.
    float width = b.right - b.left + 1;
    float height = b.bottom - b.top + 1;
    if (width > float(kMaxBitsDimension) || height > float(kMaxBitsDimension))
        return B_ILLEGAL_DATA;
    // The conversion to int32 cannot overflow, because the width was limited to kMaxBitsDimension
    // just above.
    uint32 minimum = BitsMinimumRowBytes(header.colors, int32(width));
    if (minimum == 0 || header.rowBytes < minimum)
        return B_ILLEGAL_DATA;
    // Computed in 64 bits because a 32-bit product could wrap: 0x80000000 bytes per row times 2
    // rows would become 0 and match a data size of 0.
    uint64 size = uint64(header.rowBytes) * uint64(height);
    if (size != header.dataSize || size > kMaxBitsDataSize)
        return B_ILLEGAL_DATA;
    return B_OK;
}

status_t UnflattenBitsHeader(const uint8 bytes[B_TRANSLATOR_BITMAP_HEADER_SIZE],
                             TranslatorBitmap* header) {
    TranslatorBitmap parsed;
    parsed.magic = GetBig32(bytes);
    parsed.bounds = BRect(GetBigFloat(bytes + 4), GetBigFloat(bytes + 8), GetBigFloat(bytes + 12),
                          GetBigFloat(bytes + 16));
    parsed.rowBytes = GetBig32(bytes + 20);
    // Any number is taken over here; ValidateBitsHeader then refuses values that
    // BitsMinimumRowBytes does not know.
    parsed.colors = color_space(GetBig32(bytes + 24));
    parsed.dataSize = GetBig32(bytes + 28);
    status_t status = ValidateBitsHeader(parsed);
    // The caller's header is left untouched when the check fails.
    if (status == B_OK)
        *header = parsed;
    return status;
}

// The right and bottom edges follow from the pixel counts, not from the bitmap's own edges: left
// 10.7 with 5 pixels gives bounds from 10 to 14. The header is not validated here, so a colour
// space the format does not carry is only refused when the header is parsed.
TranslatorBitmap BitsHeaderFor(const BBitmap& bitmap) {
    TranslatorBitmap header;
    header.magic = kBitsMagic;
    BRect bounds = bitmap.Bounds();
    // A bitmap's pixels start at its truncated left-top corner.
    header.bounds = BRect(std::floor(bounds.left), std::floor(bounds.top),
                          std::floor(bounds.left) + float(bitmap.PixelWidth() - 1),
                          std::floor(bounds.top) + float(bitmap.PixelHeight() - 1));
    header.rowBytes = uint32(bitmap.BytesPerRow());
    header.colors = bitmap.ColorSpace();
    header.dataSize = uint32(uint64(header.rowBytes) * uint64(bitmap.PixelHeight()));
    return header;
}

status_t ReadBitsHeader(BPositionIO* source, TranslatorBitmap* header) {
    if (!source || !header)
        return B_BAD_VALUE;
    uint8 bytes[B_TRANSLATOR_BITMAP_HEADER_SIZE];
    ssize_t got = source->Read(bytes, sizeof bytes);
    if (got < 0)
        return status_t(got);
    if (size_t(got) < sizeof bytes)
        return B_NO_TRANSLATOR;
    return UnflattenBitsHeader(bytes, header);
}

status_t ReadBitsStream(BPositionIO* source, TranslatorBitmap* header, std::vector<uint8>* data) {
    if (!data)
        return B_BAD_VALUE;
    status_t status = ReadBitsHeader(source, header);
    if (status != B_OK)
        return status;
    // A stream that says how long it is cannot hold more data than that; checking first
    // keeps a lying header from costing a large allocation.
    off_t size;
    // The position is now just after the header, so size - here is the data that remains. With 332
    // bytes in all, read from 0, 300 remain, and a header asking for 400 is refused. Streams that
    // cannot tell their size go on to the loop below.
    off_t here = source->Position();
    if (here >= 0 && source->GetSize(&size) == B_OK && size - here < off_t(header->dataSize))
        return B_ILLEGAL_DATA;
    try {
        data->resize(header->dataSize);
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
    size_t done = 0;
    // Read may deliver less than asked, so it is repeated; getting 0 before the data is complete
    // means the stream was cut short. After a failure here the vector is already resized and may
    // be partly filled.
    while (done < data->size()) {
        ssize_t got = source->Read(data->data() + done, data->size() - done);
        if (got < 0)
            return status_t(got);
        if (got == 0)
            return B_ILLEGAL_DATA;
        done += size_t(got);
    }
    return B_OK;
}

status_t WriteBitsStream(BPositionIO* destination, const TranslatorBitmap& header,
                         const void* data) {
    if (!destination || (!data && header.dataSize > 0))
        return B_BAD_VALUE;
    uint8 bytes[B_TRANSLATOR_BITMAP_HEADER_SIZE];
    FlattenBitsHeader(header, bytes);
    ssize_t written = destination->Write(bytes, sizeof bytes);
    if (written < 0)
        return status_t(written);
    // Each part has to go out in a single Write; a short count is an error and is not continued.
    if (size_t(written) != sizeof bytes)
        return B_IO_ERROR;
    if (header.dataSize == 0)
        return B_OK;
    written = destination->Write(data, header.dataSize);
    if (written < 0)
        return status_t(written);
    return size_t(written) == header.dataSize ? B_OK : B_IO_ERROR;
}

// The caller owns the result. Null is also returned when the new bitmap fails its InitCheck.
BBitmap* BitmapFromBits(const TranslatorBitmap& header, const uint8* data) {
    BBitmap* bitmap;
    try {
        bitmap = new BBitmap(header.bounds, header.colors);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (bitmap->InitCheck() != B_OK) {
        delete bitmap;
        return nullptr;
    }
    uint8* bits = static_cast<uint8*>(bitmap->Bits());
    size_t rowBytes = size_t(bitmap->BytesPerRow());
    // The shorter row length keeps the copy inside both buffers: with 10-byte stream rows and
    // 12-byte bitmap rows, 10 bytes are copied and the last 2 are left as they were.
    size_t copy = std::min<size_t>(rowBytes, header.rowBytes);
    for (int32 y = 0; y < bitmap->PixelHeight(); y++)
        memcpy(bits + size_t(y) * rowBytes, data + size_t(y) * header.rowBytes, copy);
    return bitmap;
}
