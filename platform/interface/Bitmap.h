// An image in memory. Rows are padded to a multiple of four bytes. A bitmap that accepts
// views can have views attached and drawn into it, like a window without a screen.
#pragma once

#include <memory>
#include <vector>

#include "../support/Errors.h"
#include "../support/GraphicsDefs.h"
#include "../support/Rect.h"

class BView;
class DrawingTarget;

enum : uint32 {
    B_BITMAP_ACCEPTS_VIEWS = 0x1,
    B_BITMAP_IS_CONTIGUOUS = 0x2,
    B_BITMAP_CLEAR_TO_WHITE = 0x4,
};

constexpr int32 B_ANY_BYTES_PER_ROW = -1;

class BBitmap {
public:
    BBitmap(BRect bounds, color_space space, bool acceptsViews = false,
            bool needsContiguous = false);
    BBitmap(BRect bounds, uint32 flags, color_space space, int32 bytesPerRow = B_ANY_BYTES_PER_ROW);
    BBitmap(const BBitmap& source);
    BBitmap& operator=(const BBitmap&) = delete;
    virtual ~BBitmap();

    status_t InitCheck() const { return fInitStatus; }
    bool IsValid() const { return fInitStatus == B_OK; }

    // Bounds are inclusive: (0, 0, 63, 63) is 64 x 64 pixels.
    BRect Bounds() const { return fBounds; }
    int32 PixelWidth() const { return fWidth; }
    int32 PixelHeight() const { return fHeight; }
    void* Bits() const { return const_cast<uint8*>(fBits.data()); }
    int32 BitsLength() const { return int32(fBits.size()); }
    int32 BytesPerRow() const { return fBytesPerRow; }
    color_space ColorSpace() const { return fColorSpace; }
    uint32 Flags() const { return fFlags; }

    // Copies length bytes of data in the given colour space into the bits at offset,
    // converting to the bitmap's colour space when the two differ (whole rows only).
    void SetBits(const void* data, int32 length, int32 offset, color_space space);
    status_t ImportBits(const BBitmap* source);

    // Any pixel as 0xAARRGGBB (not premultiplied); RGB32 and CMAP8 pixels are opaque except
    // the transparent colour. Outside the bounds: fully transparent.
    uint32 PixelAt(int32 x, int32 y) const;
    void SetPixelAt(int32 x, int32 y, uint32 argb);

    // Views. Drawing through an attached view goes into the bits while the bitmap is locked.
    void AddChild(BView* view);
    bool RemoveChild(BView* view);
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;
    bool Lock();
    void Unlock();
    bool IsLocked() const;

    DrawingTarget* _Target() const { return fTarget.get(); }
    // Writes what attached views drew back into the bits.
    void _Sync();

    static int32 BytesPerPixel(color_space space);
    static int32 RowBytesFor(color_space space, int32 width);

private:
    // Without pixels when told, for a copy that brings its own.
    void Init(BRect bounds, uint32 flags, color_space space, int32 bytesPerRow,
              bool withPixels = true);

    BRect fBounds;
    int32 fWidth = 0;
    int32 fHeight = 0;
    int32 fBytesPerRow = 0;
    color_space fColorSpace = B_NO_COLOR_SPACE;
    uint32 fFlags = 0;
    status_t fInitStatus = B_NO_INIT;
    std::vector<uint8> fBits;
    std::unique_ptr<DrawingTarget> fTarget;
    std::vector<BView*> fViews;
    int32 fLockCount = 0;
};

// The 256 colours of the CMAP8 colour space, as 0xAARRGGBB. Index 255 is the transparent
// colour.
const uint32* system_color_map();
constexpr uint8 B_TRANSPARENT_MAGIC_CMAP8 = 0xff;
// The index of the palette colour nearest to an opaque colour.
uint8 index_for_color(uint32 argb);
