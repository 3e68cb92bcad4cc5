// Arbitrary bytes for the GIF decoder (giflib): nothing may crash, hang, leak or read out of
// bounds.
#include "FuzzDecoder.h"
#include "GifTranslator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GifTranslator translator;
    return FuzzDecoder(translator, data, size);
}
