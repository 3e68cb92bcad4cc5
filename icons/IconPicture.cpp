/*
 * Loads an icon's picture and repairs its alpha channel when no pixel is fully opaque.
 */
#include "IconPicture.h"

#include "Bitmap.h"
#include "TranslationUtils.h"

namespace {

// Half covered or more counts as covered, as the window's shape counts it.
constexpr uint32 kOpaqueEnough = 128;

void MakeFaintPictureOpaque(BBitmap* picture) {
    if (!picture || !picture->IsValid() || picture->ColorSpace() != B_RGBA32)
        return;
    auto* bits = static_cast<uint8*>(picture->Bits());
    int32 width = picture->PixelWidth(), height = picture->PixelHeight();
    auto row = [&](int32 y) {
        return reinterpret_cast<uint32*>(bits + size_t(y) * size_t(picture->BytesPerRow()));
    };
    // One pixel of alpha 255 anywhere leaves the whole picture untouched, soft edges included.
    for (int32 y = 0; y < height; y++)
        for (int32 x = 0; x < width; x++)
            if ((row(y)[x] >> 24) == 255)
                return;
    // Without one, alpha 253 becomes 255 while 127 stays as it is; the colour bits are kept in
    // both cases.
    for (int32 y = 0; y < height; y++)
        for (int32 x = 0; x < width; x++)
            if ((row(y)[x] >> 24) >= kOpaqueEnough)
                row(y)[x] |= 0xff000000u;
}

} // namespace

BBitmap* LoadIconPicture(const char* path) {
    BBitmap* picture = BTranslationUtils::GetBitmap(path);
    MakeFaintPictureOpaque(picture);
    return picture;
}
