#include "X11Keys.h"

#include <X11/X.h>
#include <X11/keysym.h>

namespace {

// The platform's control bytes for keys that type no character.
enum : uint8 {
    kHome = 0x01,
    kEnd = 0x04,
    kInsert = 0x05,
    kBackspace = 0x08,
    kTab = 0x09,
    kEnter = 0x0a,
    kPageUp = 0x0b,
    kPageDown = 0x0c,
    kFunctionKey = 0x10,
    kEscape = 0x1b,
    kLeftArrow = 0x1c,
    kRightArrow = 0x1d,
    kUpArrow = 0x1e,
    kDownArrow = 0x1f,
    kDelete = 0x7f,
};

int PlatformKey(unsigned long keysym) {
    switch (keysym) {
    case XK_Home:
    case XK_KP_Home:
        return kHome;
    case XK_End:
    case XK_KP_End:
        return kEnd;
    case XK_Insert:
    case XK_KP_Insert:
        return kInsert;
    case XK_BackSpace:
        return kBackspace;
    case XK_Tab:
    case XK_ISO_Left_Tab:
    case XK_KP_Tab:
        return kTab;
    case XK_Return:
    case XK_KP_Enter:
        return kEnter;
    case XK_Prior:
    case XK_KP_Prior:
        return kPageUp;
    case XK_Next:
    case XK_KP_Next:
        return kPageDown;
    case XK_Escape:
        return kEscape;
    case XK_Left:
    case XK_KP_Left:
        return kLeftArrow;
    case XK_Right:
    case XK_KP_Right:
        return kRightArrow;
    case XK_Up:
    case XK_KP_Up:
        return kUpArrow;
    case XK_Down:
    case XK_KP_Down:
        return kDownArrow;
    case XK_Delete:
    case XK_KP_Delete:
        return kDelete;
    default:
        if (keysym >= XK_F1 && keysym <= XK_F35)
            return kFunctionKey;
        return -1;
    }
}

} // namespace

std::string Utf8(uint32 c) {
    std::string out;
    if (c == 0 || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
    return out;
}

std::string KeyBytesFor(unsigned long keysym, const std::string& lookedUp) {
    int key = PlatformKey(keysym);
    if (key >= 0)
        return std::string(1, char(key));
    // Control+letter types a control character, which only the lookup knows.
    if (lookedUp.size() == 1 && uint8(lookedUp[0]) < 0x20)
        return lookedUp;
    // Keypad digits and operators type their characters.
    if (keysym == XK_KP_Space)
        return " ";
    if (keysym == XK_KP_Equal)
        return "=";
    if (keysym >= XK_KP_Multiply && keysym <= XK_KP_9)
        return std::string(1, char(keysym - XK_KP_Multiply + '*'));
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return Utf8(uint32(keysym));
    // Keysyms of the Unicode range carry their code point.
    if ((keysym & 0xff000000) == 0x01000000)
        return Utf8(uint32(keysym & 0x00ffffff));
    // Anything else the lookup typed is Latin-1.
    std::string out;
    for (char c : lookedUp)
        out += Utf8(uint8(c));
    return out;
}

uint32 ModifiersFor(unsigned int state) {
    uint32 modifiers = 0;
    if (state & ShiftMask)
        modifiers |= kShiftKey;
    if (state & LockMask)
        modifiers |= kCapsLock;
    if (state & ControlMask)
        modifiers |= kControlKey;
    if (state & Mod1Mask)
        modifiers |= kCommandKey;
    if (state & Mod2Mask)
        modifiers |= kNumLock;
    if (state & Mod4Mask)
        modifiers |= kOptionKey;
    if (state & Mod5Mask)
        modifiers |= kMenuKey;
    return modifiers;
}
