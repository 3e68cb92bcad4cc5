/*
 * Helpers for answering Identify: one tests whether a source holds a readable bitmap stream
 * header, then has the other describe the match.
 */
#include "Translator.h"

#include <cstdio>
#include <cstring>

#include "BitsFormat.h"

void fill_translator_info(translator_info* info, const translation_format& format) {
    // With a null info, identify_bits_stream_for still answers B_OK; only the description is lost.
    if (!info)
        return;
    info->type = format.type;
    info->translator = 0;
    info->group = format.group;
    info->quality = format.quality;
    info->capability = format.capability;
    static_assert(sizeof info->name == sizeof format.name, "names of one size");
    static_assert(sizeof info->MIME == sizeof format.MIME, "MIME types of one size");
    memcpy(info->name, format.name, sizeof info->name);
    // The whole array is copied, so a name that fills it would otherwise end without a terminator.
    info->name[sizeof info->name - 1] = '\0';
    memcpy(info->MIME, format.MIME, sizeof info->MIME);
    info->MIME[sizeof info->MIME - 1] = '\0';
}

status_t identify_bits_stream_for(BPositionIO* source, off_t start, uint32 outType, uint32 encodes,
                                  const translation_format& format, translator_info* outInfo) {
    // The type is compared first, so a request for another format leaves the source's position
    // alone.
    if (outType != encodes || start < 0 || source->Seek(start, SEEK_SET) != start)
        return B_NO_TRANSLATOR;
    TranslatorBitmap header;
    // A failed read of any kind also ends as B_NO_TRANSLATOR, with outInfo untouched.
    if (ReadBitsHeader(source, &header) != B_OK)
        return B_NO_TRANSLATOR;
    fill_translator_info(outInfo, format);
    return B_OK;
}
