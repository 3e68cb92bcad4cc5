// Keys as the platform names them: the bytes a key types, the codes of the keys that type
// nothing printable, and the modifier bits of a key message.
#pragma once

#include <string>

#include "../../support/SupportDefs.h"

// The platform's modifier bits ("modifiers" of a key message). The interface kit names no
// modifiers yet; these are the platform's values, kept here until it does.
enum : uint32 {
    kShiftKey = 0x00000001,
    kCommandKey = 0x00000002,
    kControlKey = 0x00000004,
    kCapsLock = 0x00000008,
    kScrollLock = 0x00000010,
    kNumLock = 0x00000020,
    kOptionKey = 0x00000040,
    kMenuKey = 0x00000080,
};

// The bytes a key message carries for an X keysym: a key of the platform's own (arrows,
// Home, function keys...) gives its one control byte; a character gives its UTF-8; a key that
// types nothing gives an empty string. lookedUp is what XLookupString typed (Latin-1), which
// holds the control characters of Control+letter.
std::string KeyBytesFor(unsigned long keysym, const std::string& lookedUp);

// The platform's modifier bits for an X modifier state (Shift, Lock, Control, Mod1 = Alt,
// Mod2 = Num Lock, Mod4 = Super, Mod5 = AltGr, as most keyboards map them).
uint32 ModifiersFor(unsigned int state);

// UTF-8 of a Unicode code point; empty for values that are not characters.
std::string Utf8(uint32 codePoint);
