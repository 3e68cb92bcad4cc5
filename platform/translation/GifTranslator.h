// Reads the first frame of GIF images (interlaced or not, with a global or local colour map)
// into the bitmap stream as B_RGBA32. The frame is placed at its offset on a transparent
// canvas the size of the GIF's screen, and its transparent colour becomes alpha 0. Read only:
// pictures are written as PNG or JPEG.
#pragma once

#include "Translator.h"

class GifTranslator : public BTranslator {
public:
    const char* Name() const override { return "GIF Images"; }
    const char* Info() const override { return "Reads GIF images through giflib"; }
    const translation_format* InputFormats(int32* count) const override;
    const translation_format* OutputFormats(int32* count) const override;
    status_t Identify(BPositionIO* source, const translation_format* format, BMessage* ioExtension,
                      translator_info* outInfo, uint32 outType) override;
    status_t Translate(BPositionIO* source, const translator_info* info, BMessage* ioExtension,
                       uint32 outType, BPositionIO* destination) override;
};
