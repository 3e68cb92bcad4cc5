// Drawing into bitmaps: attached views paint into a premultiplied copy of the bits, which
// is written back (only where it was painted) when the drawing is synced or the bitmap is
// unlocked.
#include <algorithm>
#include <cmath>

#include "Bitmap.h"
#include "DrawingTarget.h"
#include "View.h"

namespace {

// A cairo image copy of one bitmap, made the first time a view asks for the surface and kept until
// the target is destroyed. Drawing changes only this copy, so Touched has to gather what was
// painted for WriteBack to know which pixels to carry over.
class BitmapTarget : public DrawingTarget {
public:
    explicit BitmapTarget(BBitmap* bitmap) : fBitmap(bitmap) {}
    ~BitmapTarget() override {
        if (fSurface)
            cairo_surface_destroy(fSurface);
    }

    cairo_surface_t* Surface() override {
        if (!fSurface)
            Load();
        return fSurface;
    }

    void Touched(BRect rect) override { fTouched = fTouched | rect; }

    void WriteBack() {
        if (!fSurface || !fTouched.IsValid())
            return;
        // cairo may still hold pending drawing, so it is flushed before the pixel memory is read
        // directly.
        cairo_surface_flush(fSurface);
        const uint8* data = cairo_image_surface_get_data(fSurface);
        int stride = cairo_image_surface_get_stride(fSurface);
        // The painted area is rounded outwards and clipped to the bitmap, with both ends
        // inclusive: left 2.3 and right 5.6 give columns 2 to 6.
        int32 x0 = std::max(0, int32(std::floor(fTouched.left)));
        int32 y0 = std::max(0, int32(std::floor(fTouched.top)));
        int32 x1 = std::min(fBitmap->PixelWidth() - 1, int32(std::ceil(fTouched.right)));
        int32 y1 = std::min(fBitmap->PixelHeight() - 1, int32(std::ceil(fTouched.bottom)));
        for (int32 y = y0; y <= y1; y++) {
            const uint32* row = reinterpret_cast<const uint32*>(data + y * stride);
            for (int32 x = x0; x <= x1; x++) {
                uint32 p = row[x];
                uint32 a = p >> 24;
                // A fully transparent pixel has no colour to recover, and un would divide by zero.
                if (a == 0) {
                    fBitmap->SetPixelAt(
                        x, y, fBitmap->ColorSpace() == B_RGBA32 ? 0 : B_TRANSPARENT_MAGIC_RGBA32);
                    continue;
                }
                // Undoes the premultiplication, rounding to nearest: c = 64 at a = 128 gives
                // (16320 + 64) / 128 = 128. The cap keeps a channel greater than its alpha from
                // spilling into the neighbouring byte.
                auto un = [a](uint32 c) { return std::min<uint32>(255, (c * 255 + a / 2) / a); };
                fBitmap->SetPixelAt(x, y,
                                    a << 24 | un(p >> 16 & 0xff) << 16 | un(p >> 8 & 0xff) << 8 |
                                        un(p & 0xff));
            }
        }
        fTouched = BRect();
    }

private:
    void Load() {
        int32 w = fBitmap->PixelWidth(), h = fBitmap->PixelHeight();
        fSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_surface_flush(fSurface);
        uint8* data = cairo_image_surface_get_data(fSurface);
        int stride = cairo_image_surface_get_stride(fSurface);
        for (int32 y = 0; y < h; y++) {
            uint32* row = reinterpret_cast<uint32*>(data + y * stride);
            for (int32 x = 0; x < w; x++) {
                uint32 p = fBitmap->PixelAt(x, y);
                uint32 a = p >> 24;
                // Premultiplying truncates, so a round trip can lose a step: 200 at alpha 128 is
                // stored as 100 and comes back as 199. Pixels outside the touched area escape this
                // because they are not written back.
                row[x] = a << 24 | ((p >> 16 & 0xff) * a / 255) << 16 |
                         ((p >> 8 & 0xff) * a / 255) << 8 | ((p & 0xff) * a / 255);
            }
        }
        // Tells cairo that the pixels were changed without going through it.
        cairo_surface_mark_dirty(fSurface);
    }

    BBitmap* fBitmap;
    cairo_surface_t* fSurface = nullptr;
    BRect fTouched;
};

} // namespace

void BBitmap::AddChild(BView* view) {
    if (!view || !(fFlags & B_BITMAP_ACCEPTS_VIEWS) || !IsValid())
        return;
    // The views of a bitmap share one target, so they paint over each other in the same surface.
    if (!fTarget)
        fTarget = std::make_unique<BitmapTarget>(this);
    fViews.push_back(view);
    view->_Attach(nullptr, this);
}

bool BBitmap::RemoveChild(BView* view) {
    auto it = std::find(fViews.begin(), fViews.end(), view);
    if (it == fViews.end())
        return false;
    // What was painted so far reaches the bitmap before the view is detached. The view itself is
    // not deleted.
    _Sync();
    view->_Detach();
    fViews.erase(it);
    return true;
}

int32 BBitmap::CountChildren() const {
    return int32(fViews.size());
}

BView* BBitmap::ChildAt(int32 index) const {
    if (index < 0 || size_t(index) >= fViews.size())
        return nullptr;
    return fViews[size_t(index)];
}

bool BBitmap::Lock() {
    fLockCount++;
    return true;
}

void BBitmap::Unlock() {
    // Locks nest: only the Unlock that brings the count to zero writes back, and an Unlock without
    // a Lock does nothing.
    if (fLockCount > 0 && --fLockCount == 0)
        _Sync();
}

bool BBitmap::IsLocked() const {
    return fLockCount > 0;
}

void BBitmap::_Sync() {
    if (fTarget)
        static_cast<BitmapTarget*>(fTarget.get())->WriteBack();
}

void DeleteBitmapViews(std::vector<BView*>& views) {
    for (BView* view : views) {
        view->_Detach();
        delete view;
    }
    views.clear();
}
