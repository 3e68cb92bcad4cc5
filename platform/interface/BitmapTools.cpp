#include "BitmapTools.h"

#include "Bitmap.h"

namespace BExperimental {

void blend_bitmap_color(BBitmap* bitmap, rgb_color color, uint8 amount) {
    if (!bitmap || !bitmap->IsValid())
        return;
    if (bitmap->ColorSpace() == B_RGBA32) {
        // The common case, done on the pixels in place: every redraw of an icon passes its
        // picture through here, and from the second time on there is nothing left to change,
        // so a pixel is written only when it changes.
        uint8* bits = static_cast<uint8*>(bitmap->Bits());
        auto mix = [amount](uint32 x, uint32 y) {
            return (x * amount + y * (255u - amount) + 127) / 255;
        };
        uint32 colorWord = uint32(color.alpha) << 24 | uint32(color.red) << 16 |
                           uint32(color.green) << 8 | color.blue;
        for (int32 y = 0; y < bitmap->PixelHeight(); y++) {
            uint32* row =
                reinterpret_cast<uint32*>(bits + size_t(y) * size_t(bitmap->BytesPerRow()));
            int32 width = bitmap->PixelWidth();
            if (amount == 0) {
                // Every pixel not opaque becomes the colour: eight at a time without branches,
                // and a run of eight with nothing to change is not written at all.
                int32 x = 0;
                for (; x + 8 <= width; x += 8) {
                    uint32 changes = 0;
                    for (int32 k = 0; k < 8; k++)
                        changes |=
                            uint32((row[x + k] >> 24) != 255) & uint32(row[x + k] != colorWord);
                    if (!changes)
                        continue;
                    for (int32 k = 0; k < 8; k++)
                        row[x + k] = (row[x + k] >> 24) == 255 ? row[x + k] : colorWord;
                }
                for (; x < width; x++)
                    if ((row[x] >> 24) != 255 && row[x] != colorWord)
                        row[x] = colorWord;
                continue;
            }
            for (int32 x = 0; x < width; x++) {
                // Runs of pixels with nothing to change are passed over eight at a time, in a
                // loop without branches that the compiler turns into vector compares.
                while (x + 8 <= width) {
                    uint32 changes = 0;
                    for (int32 k = 0; k < 8; k++)
                        changes |=
                            uint32((row[x + k] >> 24) != 255) & uint32(row[x + k] != colorWord);
                    if (changes)
                        break;
                    x += 8;
                }
                if (x >= width)
                    break;
                uint32 argb = row[x];
                if ((argb >> 24) == 255 || argb == colorWord)
                    continue;
                row[x] = mix(argb >> 24, color.alpha) << 24 |
                         mix((argb >> 16) & 0xff, color.red) << 16 |
                         mix((argb >> 8) & 0xff, color.green) << 8 | mix(argb & 0xff, color.blue);
            }
        }
        return;
    }
    for (int32 y = 0; y < bitmap->PixelHeight(); y++) {
        for (int32 x = 0; x < bitmap->PixelWidth(); x++) {
            uint32 argb = bitmap->PixelAt(x, y);
            if ((argb >> 24) == 255)
                continue;
            rgb_color pixel = {uint8(argb >> 16), uint8(argb >> 8), uint8(argb), uint8(argb >> 24)};
            rgb_color mixed = blend_color(pixel, color, amount);
            bitmap->SetPixelAt(x, y,
                               uint32(mixed.alpha) << 24 | uint32(mixed.red) << 16 |
                                   uint32(mixed.green) << 8 | mixed.blue);
        }
    }
}

} // namespace BExperimental
