// Reads PNG images of every kind (any bit depth, palette, grey, alpha, interlaced) into the
// bitmap stream as B_RGBA32, and writes bitmap streams as PNG. Damaged or truncated PNG data
// is an error, never a partial image.
#pragma once

#include "Translator.h"

class PngTranslator : public BTranslator {
public:
    const char* Name() const override { return "PNG Images"; }
    const char* Info() const override { return "Reads and writes PNG images through libpng"; }
    const translation_format* InputFormats(int32* count) const override;
    const translation_format* OutputFormats(int32* count) const override;
    status_t Identify(BPositionIO* source, const translation_format* format, BMessage* ioExtension,
                      translator_info* outInfo, uint32 outType) override;
    status_t Translate(BPositionIO* source, const translator_info* info, BMessage* ioExtension,
                       uint32 outType, BPositionIO* destination) override;

private:
    status_t DecodePng(BPositionIO* source, BPositionIO* destination);
    status_t EncodePng(BPositionIO* source, BPositionIO* destination);
    status_t CopyPng(BPositionIO* source, BPositionIO* destination);
};
