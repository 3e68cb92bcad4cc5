// Feeds arbitrary bytes to every picture decoder through the roster, as a file of unknown
// kind would reach them. Nothing may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>

#include "Bitmap.h"
#include "DataIO.h"
#include "TranslationUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BMemoryIO stream(data, size);
    delete BTranslationUtils::GetBitmap(&stream);
    return 0;
}
