/*
 * Passes a bitmap stream through to a bitmap stream, checking it on the way. Identify looks at the
 * header alone, while Translate reads all the data into memory and writes only when the whole
 * stream proved complete. Both read from the current position, so the source must be moved back
 * between the two calls.
 */
#include "BitsTranslator.h"

#include "BitsFormat.h"

namespace {

const translation_format kBitsFormats[] = {
    {B_TRANSLATOR_BITMAP, B_TRANSLATOR_BITMAP, 0.4f, 0.6f, B_BITS_MIME_TYPE, "Be Bitmap Format"},
};

} // namespace

const translation_format* BitsTranslator::InputFormats(int32* count) const {
    return format_list(kBitsFormats, count);
}

const translation_format* BitsTranslator::OutputFormats(int32* count) const {
    return format_list(kBitsFormats, count);
}

status_t BitsTranslator::Identify(BPositionIO* source, const translation_format*, BMessage*,
                                  translator_info* outInfo, uint32 outType) {
    if (!source)
        return B_BAD_VALUE;
    if (outType != 0 && outType != B_TRANSLATOR_BITMAP)
        return B_NO_TRANSLATOR;
    TranslatorBitmap header;
    // Damaged headers and read errors also count as not recognised here; Translate passes on the
    // exact status.
    if (ReadBitsHeader(source, &header) != B_OK)
        return B_NO_TRANSLATOR;
    fill_translator_info(outInfo, kBitsFormats[0]);
    return B_OK;
}

status_t BitsTranslator::Translate(BPositionIO* source, const translator_info*, BMessage*,
                                   uint32 outType, BPositionIO* destination) {
    if (!source || !destination)
        return B_BAD_VALUE;
    if (outType != 0 && outType != B_TRANSLATOR_BITMAP)
        return B_NO_TRANSLATOR;
    TranslatorBitmap header;
    std::vector<uint8> data;
    status_t status = ReadBitsStream(source, &header, &data);
    if (status != B_OK)
        return status;
    return WriteBitsStream(destination, header, data.data());
}
