// Arbitrary bytes for the SVG decoder (librsvg): nothing may crash, hang, leak or read out of
// bounds.
#include "FuzzDecoder.h"
#include "SvgTranslator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SvgTranslator translator;
    return FuzzDecoder(translator, data, size);
}
