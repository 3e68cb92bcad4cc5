// Arbitrary bytes for the reader of our own bitmap format ('bits'): nothing may crash, hang,
// leak or read out of bounds.
#include "BitsTranslator.h"
#include "FuzzDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BitsTranslator translator;
    return FuzzDecoder(translator, data, size);
}
