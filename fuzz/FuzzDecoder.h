// Feeds one picture decoder as the roster would: the translator is asked whether it knows the
// data and then made to decode it into a bitmap whatever it answered, since a translator must
// refuse what it cannot read rather than trust that it was asked first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Bitmap.h"
#include "BitmapStream.h"
#include "DataIO.h"
#include "Translator.h"

inline int FuzzDecoder(BTranslator& translator, const uint8_t* data, size_t size) {
    BMemoryIO source(data, size);
    translator_info info = {};
    translator.Identify(&source, nullptr, nullptr, &info, B_TRANSLATOR_BITMAP);
    source.Seek(0, SEEK_SET);
    BBitmapStream decoded;
    if (translator.Translate(&source, &info, nullptr, B_TRANSLATOR_BITMAP, &decoded) == B_OK) {
        BBitmap* bitmap = nullptr;
        if (decoded.DetachBitmap(&bitmap) == B_OK)
            delete bitmap;
    }
    return 0;
}
