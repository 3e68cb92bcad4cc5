/*
 * Translates X keysyms, modifier states and key codes into the values the kit uses. Typed bytes
 * come from a chain of tests in KeyBytesFor, where the first match wins, so the order of the tests
 * is part of the result. Key codes come from a table that X11KeyCodes::Load fills from the
 * server's key names and that lookups then read without asking the server.
 */
#include "X11Keys.h"

#include <cstring>

#include "../DisplayEvents.h"

// Xlib comes last: its macros (None, Bool, Status...) must not reach the kits' headers.
#include <X11/X.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// Several keysyms share one result, so the keypad's navigation keys act like the main ones. -1
// means the key has no byte of its own and the caller must look further.
int PlatformKey(unsigned long keysym) {
    switch (keysym) {
    case XK_Home:
    case XK_KP_Home:
        return B_HOME;
    case XK_End:
    case XK_KP_End:
        return B_END;
    case XK_Insert:
    case XK_KP_Insert:
        return B_INSERT;
    case XK_BackSpace:
        return B_BACKSPACE;
    case XK_Tab:
    case XK_ISO_Left_Tab:
    case XK_KP_Tab:
        return B_TAB;
    case XK_Return:
    case XK_KP_Enter:
        return B_ENTER;
    case XK_Prior:
    case XK_KP_Prior:
        return B_PAGE_UP;
    case XK_Next:
    case XK_KP_Next:
        return B_PAGE_DOWN;
    case XK_Escape:
        return B_ESCAPE;
    case XK_Left:
    case XK_KP_Left:
        return B_LEFT_ARROW;
    case XK_Right:
    case XK_KP_Right:
        return B_RIGHT_ARROW;
    case XK_Up:
    case XK_KP_Up:
        return B_UP_ARROW;
    case XK_Down:
    case XK_KP_Down:
        return B_DOWN_ARROW;
    case XK_Delete:
    case XK_KP_Delete:
        return B_DELETE;
    case XK_Print:
    case XK_Pause:
        return B_FUNCTION_KEY;
    default:
        if (keysym >= XK_F1 && keysym <= XK_F35)
            return B_FUNCTION_KEY;
        return -1;
    }
}

} // namespace

// The lead byte tells the length and each following byte carries six bits. U+20AC takes the
// three-byte branch: 0xE2, 0x82, 0xAC. Zero, surrogates and values above 0x10FFFF give an empty
// string.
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
    // These keysyms run in the order of ASCII from "*" to "9", so an offset is enough: XK_KP_0 is
    // 6 past XK_KP_Multiply, and "*" plus 6 is "0".
    if (keysym >= XK_KP_Multiply && keysym <= XK_KP_9)
        return std::string(1, char(keysym - XK_KP_Multiply + '*'));
    // Keysyms in these two ranges equal their Latin-1 code points. Control+C also has a keysym in
    // here, which is why the control character test comes earlier.
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return Utf8(uint32(keysym));
    // Keysyms of the Unicode range carry their code point.
    if ((keysym & 0xff000000) == 0x01000000)
        return Utf8(uint32(keysym & 0x00ffffff));
    // Anything else the lookup typed is Latin-1.
    std::string out;
    // Without the uint8 cast a negative char would widen to a huge value, for which Utf8 returns
    // nothing.
    for (char c : lookedUp)
        out += Utf8(uint8(c));
    return out;
}

// Each bit is mapped on its own, so combinations add up. Mod3 and the mouse button bits have no
// counterpart and are dropped.
uint32 ModifiersFor(unsigned int state) {
    uint32 modifiers = 0;
    if (state & ShiftMask)
        modifiers |= B_SHIFT_KEY;
    if (state & LockMask)
        modifiers |= B_CAPS_LOCK;
    if (state & ControlMask)
        modifiers |= B_CONTROL_KEY;
    if (state & Mod1Mask)
        modifiers |= B_COMMAND_KEY;
    if (state & Mod2Mask)
        modifiers |= B_NUM_LOCK;
    if (state & Mod4Mask)
        modifiers |= B_OPTION_KEY;
    if (state & Mod5Mask)
        modifiers |= B_MENU_KEY;
    return modifiers;
}

bool X11KeyCodes::Load(Display* display) {
    // Cleared first, so a failed reload leaves zeros and not the codes of the previous keyboard.
    fCodes.fill(0);
    // With no map parts requested this yields little more than the key code range; the names are
    // fetched into the same description next.
    XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (!keyboard)
        return false;
    bool named = XkbGetNames(display, XkbKeyNamesMask, keyboard) == Success && keyboard->names &&
                 keyboard->names->keys;
    if (named) {
        for (int code = keyboard->min_key_code;
             code <= keyboard->max_key_code && code < int(fCodes.size()); code++) {
            // A key's name is four characters, without an end when it uses all four.
            char name[XkbKeyNameLength + 1] = {};
            memcpy(name, keyboard->names->keys[code].name, XkbKeyNameLength);
            fCodes[size_t(code)] = KeyCodeForPosition(name);
        }
    }
    // The description belongs to the caller and is released whether or not the names arrived,
    // after the loop has finished reading them.
    XkbFreeKeyboard(keyboard, 0, True);
    return named;
}
