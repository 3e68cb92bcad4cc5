// Colours, colour spaces and drawing modes.
#pragma once

#include "SupportDefs.h"

struct rgb_color {
    uint8 red;
    uint8 green;
    uint8 blue;
    uint8 alpha;

    bool operator==(const rgb_color& o) const {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
    bool operator!=(const rgb_color& o) const { return !(*this == o); }
};

inline rgb_color make_color(uint8 r, uint8 g, uint8 b, uint8 a = 255) {
    return rgb_color{r, g, b, a};
}

// The colour that marks a pixel as not there: drawing it in B_OP_OVER paints nothing.
constexpr rgb_color B_TRANSPARENT_COLOR = {0x77, 0x74, 0x77, 0x00};
constexpr rgb_color B_TRANSPARENT_32_BIT = {0x77, 0x74, 0x77, 0x00};
// The same colour as a pixel of an RGB32 or RGBA32 bitmap (0xAARRGGBB).
constexpr uint32 B_TRANSPARENT_MAGIC_RGBA32 = 0x00777477;

// Colour spaces with their platform codes. RGB32 and RGBA32 keep a pixel as the 32-bit
// little-endian value 0xAARRGGBB; RGB32 ignores the alpha byte.
enum color_space : uint32 {
    B_NO_COLOR_SPACE = 0x0000,
    B_GRAY1 = 0x0001,
    B_GRAY8 = 0x0002,
    B_CMAP8 = 0x0004,
    B_RGB32 = 0x0008,
    B_RGBA32 = 0x2008,
};

enum drawing_mode : uint32 {
    B_OP_COPY = 0,
    B_OP_OVER = 1,
    B_OP_ERASE = 2,
    B_OP_INVERT = 3,
    B_OP_ADD = 4,
    B_OP_SUBTRACT = 5,
    B_OP_BLEND = 6,
    B_OP_MIN = 7,
    B_OP_MAX = 8,
    B_OP_SELECT = 9,
    B_OP_ALPHA = 10,
};

enum source_alpha : uint32 { B_PIXEL_ALPHA = 0, B_CONSTANT_ALPHA = 1 };
enum alpha_function : uint32 { B_ALPHA_OVERLAY = 0, B_ALPHA_COMPOSITE = 1 };

// Blends colour a toward colour b: amount 255 keeps a, amount 0 gives b.
rgb_color blend_color(rgb_color a, rgb_color b, uint8 amount);
