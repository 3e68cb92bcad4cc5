// Feeds arbitrary bytes to the flattened-message reader, from a buffer and from a stream; a
// message it accepts must flatten again into something it accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "DataIO.h"
#include "Message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BMessage message;
    if (message.Unflatten(reinterpret_cast<const char*>(data), size) == B_OK) {
        std::string again = message.Flatten();
        BMessage copy;
        if (copy.Unflatten(again.data(), again.size()) != B_OK)
            abort();
        // Reading every field the way the dock does must be safe too.
        const char* name;
        type_code type;
        for (int32 i = 0; message.GetInfo(B_ANY_TYPE, i, &name, &type) == B_OK; i++) {
            const char* text;
            message.FindString(name, &text);
            BMessage nested;
            message.FindMessage(name, &nested);
        }
    }
    BMemoryIO stream(data, size);
    BMessage streamed;
    streamed.Unflatten(&stream);
    return 0;
}
