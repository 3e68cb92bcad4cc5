// What translators tell about the data they read and write.
#pragma once

#include "../support/GraphicsDefs.h"
#include "../support/Rect.h"
#include "../support/SupportDefs.h"

typedef int32 translator_id;

// Type codes of data formats. B_TRANSLATOR_BITMAP is also the group of every image format
// and our own bitmap stream format, through which all images pass (docs/bitmap-format.md).
enum : uint32 {
    B_TRANSLATOR_BITMAP = FourCC("bits"),
    B_PNG_FORMAT = FourCC("PNG "),
    B_JPEG_FORMAT = FourCC("JPEG"),
    B_GIF_FORMAT = FourCC("GIFf"),
    B_SVG_FORMAT = FourCC("SVG "),
    B_XPM_FORMAT = FourCC("XPM "),
};

#define B_BITS_MIME_TYPE "image/x-be-bitmap"

// A format a translator reads or writes. Quality says how well the translator keeps the
// information of the format, capability how much of the format it understands; both 0 to 1.
struct translation_format {
    uint32 type;
    uint32 group;
    float quality;
    float capability;
    char MIME[251];
    char name[251];
};

// What a translator found a piece of data to be.
struct translator_info {
    uint32 type;
    translator_id translator;
    uint32 group;
    float quality;
    float capability;
    char name[251];
    char MIME[251];
};

// The header of a bitmap stream, in host byte order. In the stream it is 32 bytes, every
// field big-endian: magic, left, top, right, bottom, rowBytes, colors, dataSize.
struct TranslatorBitmap {
    uint32 magic;
    BRect bounds;
    uint32 rowBytes;
    color_space colors;
    uint32 dataSize;
};

constexpr size_t B_TRANSLATOR_BITMAP_HEADER_SIZE = 32;
