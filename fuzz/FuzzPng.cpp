// Arbitrary bytes for the PNG decoder (libpng): nothing may crash, hang, leak or read out of
// bounds.
#include "FuzzDecoder.h"
#include "PngTranslator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PngTranslator translator;
    return FuzzDecoder(translator, data, size);
}
