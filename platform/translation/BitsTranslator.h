// Reads and writes our own bitmap stream format (docs/bitmap-format.md): the format every
// image passes through, so reading it checks the data as strictly as any foreign format.
#pragma once

#include "Translator.h"

class BitsTranslator : public BTranslator {
public:
    const char* Name() const override { return "Be Bitmap Format"; }
    const char* Info() const override { return "Reads and writes the platform's bitmap stream"; }
    const translation_format* InputFormats(int32* count) const override;
    const translation_format* OutputFormats(int32* count) const override;
    status_t Identify(BPositionIO* source, const translation_format* format, BMessage* ioExtension,
                      translator_info* outInfo, uint32 outType) override;
    status_t Translate(BPositionIO* source, const translator_info* info, BMessage* ioExtension,
                       uint32 outType, BPositionIO* destination) override;
};
