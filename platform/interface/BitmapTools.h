// Bitmap tools of the platform maker's experimental kit.
#pragma once

#include "../support/GraphicsDefs.h"

class BBitmap;

namespace BExperimental {
// Blends every pixel that is not fully opaque toward colour: amount 255 keeps the pixel,
// amount 0 replaces it by the colour. Fully opaque pixels stay as they are, so with the
// transparent colour and amount 0 a picture's see-through pixels become the colour that
// drawing in B_OP_OVER leaves out.
void blend_bitmap_color(BBitmap* bitmap, rgb_color color, uint8 amount);
} // namespace BExperimental
