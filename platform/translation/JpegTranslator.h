// Reads JPEG images (baseline, progressive, grey, RGB, CMYK and YCCK) into the bitmap stream
// as opaque B_RGBA32, and writes bitmap streams as JPEG at quality 90. Truncated or visibly
// damaged JPEG data is an error, never a partial image.
#pragma once

#include "Translator.h"

class JpegTranslator : public BTranslator {
public:
    const char* Name() const override { return "JPEG Images"; }
    const char* Info() const override { return "Reads and writes JPEG images through libjpeg"; }
    const translation_format* InputFormats(int32* count) const override;
    const translation_format* OutputFormats(int32* count) const override;
    status_t Identify(BPositionIO* source, const translation_format* format, BMessage* ioExtension,
                      translator_info* outInfo, uint32 outType) override;
    status_t Translate(BPositionIO* source, const translator_info* info, BMessage* ioExtension,
                       uint32 outType, BPositionIO* destination) override;

private:
    status_t DecodeJpeg(BPositionIO* source, BPositionIO* destination);
    status_t EncodeJpeg(BPositionIO* source, BPositionIO* destination);
    status_t CopyJpeg(BPositionIO* source, BPositionIO* destination);
};
