// Reads X pixmaps (XPM 3, and XPM 2 as libXpm does) into the bitmap stream as B_RGBA32,
// through libXpm's parser, which needs no display. Colours are the "c" (colour) key of each
// entry, falling back on the grey and mono keys; "None" is transparent, "#rgb" forms of 4 to
// 16 bits a channel are read as written, and names go through the X colour database
// (rgb.txt). Read only.
#pragma once

#include "Translator.h"

class XpmTranslator : public BTranslator {
public:
    const char* Name() const override { return "XPM Images"; }
    const char* Info() const override { return "Reads X pixmaps through libXpm"; }
    const translation_format* InputFormats(int32* count) const override;
    const translation_format* OutputFormats(int32* count) const override;
    status_t Identify(BPositionIO* source, const translation_format* format, BMessage* ioExtension,
                      translator_info* outInfo, uint32 outType) override;
    status_t Translate(BPositionIO* source, const translator_info* info, BMessage* ioExtension,
                       uint32 outType, BPositionIO* destination) override;
};

// The colour an XPM colour value names, as 0xAARRGGBB; false when it names none. "None"
// (any case) is 0, transparent.
bool xpm_parse_colour(const char* value, uint32* argb);
