// A translator turns data of one format into another. Translators read from the source's
// current position and write at the destination's; the roster puts the source back to where
// it was between attempts.
#pragma once

#include "../support/DataIO.h"
#include "../support/Errors.h"
#include "TranslatorFormats.h"

class BMessage;

class BTranslator {
public:
    virtual ~BTranslator() = default;

    virtual const char* Name() const = 0;
    virtual const char* Info() const { return Name(); }
    virtual int32 Version() const { return 100; }

    // The formats read and written; the arrays belong to the translator and live as long.
    virtual const translation_format* InputFormats(int32* count) const = 0;
    virtual const translation_format* OutputFormats(int32* count) const = 0;

    // Whether the source is something this translator reads and can turn into outType (0:
    // its usual output). On success, fills outInfo (all but the translator id, which the
    // roster sets); B_NO_TRANSLATOR otherwise. format is the caller's hint, or null.
    virtual status_t Identify(BPositionIO* source, const translation_format* format,
                              BMessage* ioExtension, translator_info* outInfo, uint32 outType) = 0;
    // Translates the source into outType, written to destination. Bad data is
    // B_ILLEGAL_DATA (or B_NO_TRANSLATOR when it is not this translator's format at all).
    virtual status_t Translate(BPositionIO* source, const translator_info* info,
                               BMessage* ioExtension, uint32 outType, BPositionIO* destination) = 0;
};

// A translator's list of formats, as InputFormats and OutputFormats answer it: the list, and
// its length in count when count is given.
template <size_t N>
const translation_format* format_list(const translation_format (&formats)[N], int32* count) {
    if (count)
        *count = int32(N);
    return formats;
}

// Fills a translator_info from one of a translator's formats.
void fill_translator_info(translator_info* info, const translation_format& format);

// For an encoder: identifies a bitmap stream that starts at start, which is its business only
// when its own format (encodes) is the one wanted; fills the info from format.
status_t identify_bits_stream_for(BPositionIO* source, off_t start, uint32 outType, uint32 encodes,
                                  const translation_format& format, translator_info* outInfo);
