// Feeds arbitrary bytes to the flattened-message reader, from a buffer and from a stream. A
// message it accepts holds exactly what was flattened, so it must flatten back into the same
// bytes, and a stream holding just those bytes must read into the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "DataIO.h"
#include "Message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    BMessage message;
    bool accepted = message.Unflatten(bytes, size) == B_OK;
    if (accepted) {
        if (message.Flatten() != std::string(bytes, size))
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
    if (streamed.Unflatten(&stream) == B_OK) {
        if (accepted && streamed.Flatten() != message.Flatten())
            abort();
    } else if (accepted) {
        abort();
    }
    return 0;
}
