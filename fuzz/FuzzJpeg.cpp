// Arbitrary bytes for the JPEG decoder (libjpeg-turbo): nothing may crash, hang, leak or read out
// of bounds.
#include "FuzzDecoder.h"
#include "JpegTranslator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JpegTranslator translator;
    return FuzzDecoder(translator, data, size);
}
