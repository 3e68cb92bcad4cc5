// Keys as the platform names them: the bytes a key types, the codes of the keys that type
// nothing printable, the kit's key code of an X key, and the modifier bits of a key message.
#pragma once

#include <string>

#include <array>

#include "../../interface/InterfaceDefs.h"
#include "../../support/SupportDefs.h"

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

struct _XDisplay;

// The kit's key codes (DisplayEvents.h) of the server's keys. X key codes depend on the
// server's keyboard driver; the keyboard description names each key by its position, and
// that name gives the kit's code. Read again when the server says the keyboard changed.
class X11KeyCodes {
public:
    // Reads the names of the display's keys; false without the keyboard extension, when
    // every key has code 0.
    bool Load(_XDisplay* display);
    // The kit's code of an X key code, or 0.
    int32 KeyFor(unsigned int keycode) const {
        return keycode < fCodes.size() ? fCodes[keycode] : 0;
    }

private:
    std::array<int32, 256> fCodes{};
};
