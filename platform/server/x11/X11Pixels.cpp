/*
 * Converts an X image to opaque 32-bit words, choosing once per image between copying whole words
 * and extracting each channel through the visual's masks. The output rows are packed with no
 * padding, so out needs room for width times height words.
 */
#include "X11Pixels.h"

#include <bit>
#include <cstddef>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// One channel of a pixel, scaled to 8 bits.
uint32 Channel(unsigned long pixel, unsigned long mask) {
    // A zero mask has no lowest bit to count and would lead to a division by zero.
    if (!mask)
        return 0;
    // Assumes the mask's bits are contiguous. For mask 0xF800 the shift is 11 and top is 31, so a
    // channel value of 16 becomes 16 * 255 / 31 = 131 and 31 becomes 255.
    int shift = __builtin_ctzl(mask);
    unsigned long top = mask >> shift;
    return uint32(((pixel & mask) >> shift) * 255 / top);
}

} // namespace

void ImageToWords(XImage* image, unsigned long redMask, unsigned long greenMask,
                  unsigned long blueMask, int width, int height, uint32* out) {
    bool fast =
        image->bits_per_pixel == 32 && redMask == 0xff0000 && greenMask == 0xff00 &&
        blueMask == 0xff &&
        image->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
    for (int y = 0; y < height; y++) {
        uint32* row = out + size_t(y) * size_t(width);
        if (fast) {
            // Rows are found through bytes_per_line because the image may pad them.
            const uint32* source = reinterpret_cast<const uint32*>(
                image->data + size_t(y) * size_t(image->bytes_per_line));
            for (int x = 0; x < width; x++)
                row[x] = source[x] | 0xff000000u;
            continue;
        }
        for (int x = 0; x < width; x++) {
            unsigned long pixel = XGetPixel(image, x, y);
            row[x] = 0xff000000u | Channel(pixel, redMask) << 16 | Channel(pixel, greenMask) << 8 |
                     Channel(pixel, blueMask);
        }
    }
}
