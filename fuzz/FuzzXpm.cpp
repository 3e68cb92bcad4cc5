// Arbitrary bytes for the XPM decoder (libXpm's parser): nothing may crash, hang, leak or read
// out of bounds.
#include "FuzzDecoder.h"
#include "XpmTranslator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XpmTranslator translator;
    return FuzzDecoder(translator, data, size);
}
