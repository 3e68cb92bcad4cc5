// Renders SVG documents through librsvg into the bitmap stream as B_RGBA32. Read only.
//
// The picture's size: the document's own width and height when both are in absolute units
// (px, in, cm, mm, pt, pc; one of them may instead follow from the viewBox), scaled to keep
// its proportions so that the longer side is at least 16 and at most 512 pixels. A document
// sized only by its viewBox is drawn 256 pixels on its longer side, one with neither at
// 256 x 256. An int32 kSvgSizeField in the extension message asks for another longer side (1
// to 512), as an icon drawn for a size is. Nothing outside the document is ever loaded: no
// files, no network.
#pragma once

#include "Translator.h"

inline constexpr const char* kSvgSizeField = "svg:size";

class SvgTranslator : public BTranslator {
public:
    const char* Name() const override { return "SVG Images"; }
    const char* Info() const override { return "Renders SVG images through librsvg"; }
    const translation_format* InputFormats(int32* count) const override;
    const translation_format* OutputFormats(int32* count) const override;
    status_t Identify(BPositionIO* source, const translation_format* format, BMessage* ioExtension,
                      translator_info* outInfo, uint32 outType) override;
    status_t Translate(BPositionIO* source, const translator_info* info, BMessage* ioExtension,
                       uint32 outType, BPositionIO* destination) override;
};
