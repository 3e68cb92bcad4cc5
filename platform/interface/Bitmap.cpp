#include "Bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "DrawingTarget.h"

int32 BBitmap::BytesPerPixel(color_space space) {
    switch (space) {
    case B_RGB32:
    case B_RGBA32:
        return 4;
    case B_CMAP8:
    case B_GRAY8:
        return 1;
    default:
        return 0;
    }
}

int32 BBitmap::RowBytesFor(color_space space, int32 width) {
    int32 bytes = space == B_GRAY1 ? (width + 7) / 8 : width * BytesPerPixel(space);
    return (bytes + 3) & ~3;
}

BBitmap::BBitmap(BRect bounds, color_space space, bool acceptsViews, bool needsContiguous) {
    Init(bounds,
         (acceptsViews ? uint32(B_BITMAP_ACCEPTS_VIEWS) : 0u) |
             (needsContiguous ? uint32(B_BITMAP_IS_CONTIGUOUS) : 0u),
         space, B_ANY_BYTES_PER_ROW);
}

BBitmap::BBitmap(BRect bounds, uint32 flags, color_space space, int32 bytesPerRow) {
    Init(bounds, flags, space, bytesPerRow);
}

BBitmap::BBitmap(const BBitmap& source) {
    // A copy has the pixels; views stay with the original. Icons copy their pictures at every
    // resize, so the pixels are copied once rather than cleared first. A copy of a bitmap that
    // is not valid is not valid either.
    Init(source.fBounds, source.fFlags & ~uint32(B_BITMAP_ACCEPTS_VIEWS), source.fColorSpace,
         source.fBytesPerRow, false);
    if (fInitStatus != B_OK)
        return;
    if (!source.IsValid()) {
        fInitStatus = B_BAD_VALUE;
        return;
    }
    try {
        fBits = source.fBits;
    } catch (const std::bad_alloc&) {
        fInitStatus = B_NO_MEMORY;
    }
}

void DeleteBitmapViews(std::vector<BView*>& views);

// Views attached to a bitmap belong to it.
BBitmap::~BBitmap() {
    _Sync();
    DeleteBitmapViews(fViews);
}

void BBitmap::Init(BRect bounds, uint32 flags, color_space space, int32 bytesPerRow,
                   bool withPixels) {
    fBounds = bounds;
    fColorSpace = space;
    fFlags = flags;
    // Pixel edges are whole numbers; a bitmap of fractional bounds covers the pixels its
    // truncated bounds name.
    // The sizes are checked as doubles first: converting a huge or not-a-number float to an
    // integer is undefined, and bounds may come from files.
    double width = std::floor(double(bounds.right)) - std::floor(double(bounds.left)) + 1;
    double height = std::floor(double(bounds.bottom)) - std::floor(double(bounds.top)) + 1;
    if (!bounds.IsValid() || !(width >= 1 && width <= 32768) || !(height >= 1 && height <= 32768) ||
        (BytesPerPixel(space) == 0 && space != B_GRAY1)) {
        fInitStatus = B_BAD_VALUE;
        fWidth = fHeight = 0;
        return;
    }
    fWidth = int32(width);
    fHeight = int32(height);
    int32 minimum = RowBytesFor(space, fWidth);
    fBytesPerRow = bytesPerRow == B_ANY_BYTES_PER_ROW ? minimum : bytesPerRow;
    if (fBytesPerRow < minimum) {
        fInitStatus = B_BAD_VALUE;
        return;
    }
    if (!withPixels) {
        fInitStatus = B_OK;
        return;
    }
    try {
        fBits.assign(size_t(fBytesPerRow) * size_t(fHeight), 0);
    } catch (const std::bad_alloc&) {
        fInitStatus = B_NO_MEMORY;
        return;
    }
    if (flags & B_BITMAP_CLEAR_TO_WHITE)
        std::fill(fBits.begin(), fBits.end(), space == B_CMAP8 ? 0x3f : 0xff);
    fInitStatus = B_OK;
}

uint32 BBitmap::PixelAt(int32 x, int32 y) const {
    if (!IsValid() || x < 0 || y < 0 || x >= fWidth || y >= fHeight)
        return B_TRANSPARENT_MAGIC_RGBA32;
    const uint8* row = fBits.data() + size_t(y) * size_t(fBytesPerRow);
    switch (fColorSpace) {
    case B_RGBA32: {
        uint32 v;
        memcpy(&v, row + x * 4, 4);
        return v;
    }
    case B_RGB32: {
        uint32 v;
        memcpy(&v, row + x * 4, 4);
        if ((v & 0x00ffffff) == (B_TRANSPARENT_MAGIC_RGBA32 & 0x00ffffff))
            return B_TRANSPARENT_MAGIC_RGBA32;
        return v | 0xff000000;
    }
    case B_CMAP8:
        return system_color_map()[row[x]];
    case B_GRAY8:
        return 0xff000000 | uint32(row[x]) * 0x010101;
    case B_GRAY1:
        return (row[x / 8] & (0x80 >> (x % 8))) ? 0xff000000 : 0xffffffff;
    default:
        return B_TRANSPARENT_MAGIC_RGBA32;
    }
}

void BBitmap::SetPixelAt(int32 x, int32 y, uint32 argb) {
    if (!IsValid() || x < 0 || y < 0 || x >= fWidth || y >= fHeight)
        return;
    uint8* row = fBits.data() + size_t(y) * size_t(fBytesPerRow);
    switch (fColorSpace) {
    case B_RGBA32:
    case B_RGB32:
        memcpy(row + x * 4, &argb, 4);
        break;
    case B_CMAP8:
        row[x] = (argb >> 24) < 128 ? B_TRANSPARENT_MAGIC_CMAP8 : index_for_color(argb);
        break;
    case B_GRAY8: {
        uint32 r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
        row[x] = uint8((r * 30 + g * 59 + b * 11) / 100);
        break;
    }
    case B_GRAY1: {
        uint32 r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
        uint8 mask = uint8(0x80 >> (x % 8));
        if (r + g + b < 384)
            row[x / 8] |= mask;
        else
            row[x / 8] &= uint8(~mask);
        break;
    }
    default:
        break;
    }
}

void BBitmap::SetBits(const void* data, int32 length, int32 offset, color_space space) {
    if (!IsValid() || !data || length <= 0 || offset < 0)
        return;
    if (space == fColorSpace) {
        if (offset >= BitsLength())
            return;
        int32 n = std::min(length, BitsLength() - offset);
        memcpy(fBits.data() + offset, data, size_t(n));
        return;
    }
    // Converting: the data is taken as whole rows of this bitmap's width in its own space.
    int32 rowBytes = RowBytesFor(space, fWidth);
    if (rowBytes == 0)
        return;
    BBitmap source(BRect(0, 0, float(fWidth - 1), float(length / rowBytes - 1)), space);
    if (!source.IsValid())
        return;
    source.SetBits(data, length, 0, space);
    int32 firstRow = offset / fBytesPerRow;
    for (int32 y = 0; y < source.fHeight && y + firstRow < fHeight; y++)
        for (int32 x = 0; x < fWidth; x++)
            SetPixelAt(x, y + firstRow, source.PixelAt(x, y));
}

status_t BBitmap::ImportBits(const BBitmap* source) {
    if (!IsValid() || !source || !source->IsValid())
        return B_BAD_VALUE;
    // Rows of one length can hold different widths (padding); only a same-sized bitmap's bits
    // can be taken whole.
    if (source->fColorSpace == fColorSpace && source->fBytesPerRow == fBytesPerRow &&
        source->fWidth == fWidth && source->fHeight == fHeight) {
        fBits = source->fBits;
        return B_OK;
    }
    for (int32 y = 0; y < std::min(fHeight, source->fHeight); y++)
        for (int32 x = 0; x < std::min(fWidth, source->fWidth); x++)
            SetPixelAt(x, y, source->PixelAt(x, y));
    return B_OK;
}

// Our colour map: a 6 x 6 x 6 colour cube, then a ramp of greys, then the transparent
// colour at index 255.
static const uint32* BuildColorMap() {
    static uint32 map[256];
    int i = 0;
    for (int r = 0; r < 6; r++)
        for (int g = 0; g < 6; g++)
            for (int b = 0; b < 6; b++)
                map[i++] = 0xff000000 | uint32(r * 51) << 16 | uint32(g * 51) << 8 | uint32(b * 51);
    while (i < 255) {
        uint32 level = uint32((i - 216) * 255 / 38);
        map[i++] = 0xff000000 | level * 0x010101;
    }
    map[255] = B_TRANSPARENT_MAGIC_RGBA32;
    return map;
}

const uint32* system_color_map() {
    static const uint32* map = BuildColorMap();
    return map;
}

uint8 index_for_color(uint32 argb) {
    const uint32* map = system_color_map();
    int r = int(argb >> 16) & 0xff, g = int(argb >> 8) & 0xff, b = int(argb) & 0xff;
    int best = 0;
    int bestDistance = 1 << 30;
    for (int i = 0; i < 255; i++) {
        int dr = r - int(map[i] >> 16 & 0xff), dg = g - int(map[i] >> 8 & 0xff),
            db = b - int(map[i] & 0xff);
        int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return uint8(best);
}
