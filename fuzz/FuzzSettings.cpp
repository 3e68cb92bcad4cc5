// Arbitrary bytes as the settings file, read the way the dock reads it at start: the stream is
// unflattened and the message interpreted into values and icon entries. Nothing may crash, hang
// or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "DataIO.h"
#include "SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BMemoryIO file(data, size);
    BMessage settings;
    if (SettingsFile::Read(&file, &settings) != B_OK && !settings.IsEmpty())
        abort();
    DockSettings values = SettingsFile::Interpret(settings);
    // Every entry is two text fields the message really holds, so a file can never make more
    // of them than it has, whatever count it claims.
    if (values.icons.size() * 2 > size_t(settings.CountNames(B_STRING_TYPE)))
        abort();
    return 0;
}
