/*
 * Builds the messages a display posts for pointer, key, window and drop events, and holds the
 * rules for pointer crossings, click counts, keys and window feels that go with them. The message
 * functions keep no state and stamp the time at which they run. PointerTransits remembers the
 * window the pointer is in and ClickSeries the last press, so both must be fed events in the order
 * they happen. Key lookups scan one fixed table, with a second table of aliases for names.
 */
#include "DisplayEvents.h"

#include <cmath>
#include <cstring>

#include "../app/AppDefs.h"
#include "../app/OS.h"

namespace {

// Holds the fields the mouse messages share, so each builder adds only its own. The time is that
// of the call, not one the display supplies.
BMessage PointerMessage(uint32 what, const PointerState& pointer) {
    BMessage message(what);
    message.AddInt64("when", system_time());
    message.AddPoint("where", pointer.where);
    message.AddPoint("screen_where", pointer.screenWhere);
    message.AddInt32("buttons", int32(pointer.buttons));
    message.AddInt32("modifiers", int32(pointer.modifiers));
    return message;
}

// One key of the keyboard: its code, its position's name, and what it types on a US
// keyboard without and with Shift (the keypad as it is with Num Lock off).
struct KeyPosition {
    int32 code;
    const char* name;
    char plain;
    char shifted;
};

// Zero stands for a key that types nothing, and KeyCharacter also returns it for an unknown code,
// so its callers cannot tell the two apart.
constexpr char kNone = 0;

// Order matters when several keys type the same character, since lookups take the first match:
// B_FUNCTION_KEY finds FK01. Codes start at 0x01, which leaves 0 free to mean "no key", and keypad
// names must start with "KP" for KeyCodeForCharacter to sort them.
const KeyPosition kKeys[] = {
    {0x01, "ESC", B_ESCAPE, B_ESCAPE},
    {0x02, "FK01", B_FUNCTION_KEY, B_FUNCTION_KEY},
    {0x03, "FK02", B_FUNCTION_KEY, B_FUNCTION_KEY},
    {0x04, "FK03", B_FUNCTION_KEY, B_FUNCTION_KEY},
    {0x05, "FK04", B_FUNCTION_KEY, B_FUNCTION_KEY},
    {0x06, "FK05", B_FUNCTION_KEY, B_FUNCTION_KEY},
    {0x07, "FK06", B_FUNCTION_KEY, B_FUNCTION_KEY},
    {0x08, "FK07", B_FUNCTION_KEY, B_FUNCTION_KEY},
    {0x09, "FK08", B_FUNCTION_KEY, B_FUNCTION_KEY},
    {0x0a, "FK09", B_FUNCTION_KEY, B_FUNCTION_KEY},
    {0x0b, "FK10", B_FUNCTION_KEY, B_FUNCTION_KEY},
    {0x0c, "FK11", B_FUNCTION_KEY, B_FUNCTION_KEY},
    {0x0d, "FK12", B_FUNCTION_KEY, B_FUNCTION_KEY},
    {0x0e, "PRSC", B_FUNCTION_KEY, B_FUNCTION_KEY},
    {0x0f, "SCLK", kNone, kNone},
    {0x10, "PAUS", B_FUNCTION_KEY, B_FUNCTION_KEY},

    {0x11, "TLDE", '`', '~'},
    {0x12, "AE01", '1', '!'},
    {0x13, "AE02", '2', '@'},
    {0x14, "AE03", '3', '#'},
    {0x15, "AE04", '4', '$'},
    {0x16, "AE05", '5', '%'},
    {0x17, "AE06", '6', '^'},
    {0x18, "AE07", '7', '&'},
    {0x19, "AE08", '8', '*'},
    {0x1a, "AE09", '9', '('},
    {0x1b, "AE10", '0', ')'},
    {0x1c, "AE11", '-', '_'},
    {0x1d, "AE12", '=', '+'},
    {0x1e, "BKSP", B_BACKSPACE, B_BACKSPACE},
    {0x1f, "INS", B_INSERT, B_INSERT},
    {0x20, "HOME", B_HOME, B_HOME},
    {0x21, "PGUP", B_PAGE_UP, B_PAGE_UP},
    {0x22, "NMLK", kNone, kNone},
    {0x23, "KPDV", '/', '/'},
    {0x24, "KPMU", '*', '*'},
    {0x25, "KPSU", '-', '-'},

    {0x26, "TAB", B_TAB, B_TAB},
    {0x27, "AD01", 'q', 'Q'},
    {0x28, "AD02", 'w', 'W'},
    {0x29, "AD03", 'e', 'E'},
    {0x2a, "AD04", 'r', 'R'},
    {0x2b, "AD05", 't', 'T'},
    {0x2c, "AD06", 'y', 'Y'},
    {0x2d, "AD07", 'u', 'U'},
    {0x2e, "AD08", 'i', 'I'},
    {0x2f, "AD09", 'o', 'O'},
    {0x30, "AD10", 'p', 'P'},
    {0x31, "AD11", '[', '{'},
    {0x32, "AD12", ']', '}'},
    {0x33, "BKSL", '\\', '|'},
    {0x34, "DELE", B_DELETE, B_DELETE},
    {0x35, "END", B_END, B_END},
    {0x36, "PGDN", B_PAGE_DOWN, B_PAGE_DOWN},
    {0x37, "KP7", B_HOME, '7'},
    {0x38, "KP8", B_UP_ARROW, '8'},
    {0x39, "KP9", B_PAGE_UP, '9'},
    {0x3a, "KPAD", '+', '+'},

    {0x3b, "CAPS", kNone, kNone},
    {0x3c, "AC01", 'a', 'A'},
    {0x3d, "AC02", 's', 'S'},
    {0x3e, "AC03", 'd', 'D'},
    {0x3f, "AC04", 'f', 'F'},
    {0x40, "AC05", 'g', 'G'},
    {0x41, "AC06", 'h', 'H'},
    {0x42, "AC07", 'j', 'J'},
    {0x43, "AC08", 'k', 'K'},
    {0x44, "AC09", 'l', 'L'},
    {0x45, "AC10", ';', ':'},
    {0x46, "AC11", '\'', '"'},
    {0x47, "RTRN", B_ENTER, B_ENTER},
    {0x48, "KP4", B_LEFT_ARROW, '4'},
    {0x49, "KP5", kNone, '5'},
    {0x4a, "KP6", B_RIGHT_ARROW, '6'},

    {0x4b, "LFSH", kNone, kNone},
    {0x4c, "AB01", 'z', 'Z'},
    {0x4d, "AB02", 'x', 'X'},
    {0x4e, "AB03", 'c', 'C'},
    {0x4f, "AB04", 'v', 'V'},
    {0x50, "AB05", 'b', 'B'},
    {0x51, "AB06", 'n', 'N'},
    {0x52, "AB07", 'm', 'M'},
    {0x53, "AB08", ',', '<'},
    {0x54, "AB09", '.', '>'},
    {0x55, "AB10", '/', '?'},
    {0x56, "RTSH", kNone, kNone},
    {0x57, "UP", B_UP_ARROW, B_UP_ARROW},
    {0x58, "KP1", B_END, '1'},
    {0x59, "KP2", B_DOWN_ARROW, '2'},
    {0x5a, "KP3", B_PAGE_DOWN, '3'},
    {0x5b, "KPEN", B_ENTER, B_ENTER},

    {0x5c, "LCTL", kNone, kNone},
    {0x5d, "LALT", kNone, kNone},
    {0x5e, "SPCE", B_SPACE, B_SPACE},
    {0x5f, "RALT", kNone, kNone},
    {0x60, "RCTL", kNone, kNone},
    {0x61, "LEFT", B_LEFT_ARROW, B_LEFT_ARROW},
    {0x62, "DOWN", B_DOWN_ARROW, B_DOWN_ARROW},
    {0x63, "RGHT", B_RIGHT_ARROW, B_RIGHT_ARROW},
    {0x64, "KP0", B_INSERT, '0'},
    {0x65, "KPDL", B_DELETE, '.'},
    {0x66, "LWIN", kNone, kNone},
    {0x67, "RWIN", kNone, kNone},
    {0x68, "COMP", kNone, kNone},
    {0x69, "LSGT", '<', '>'},
};

// Other names keyboard descriptions give the same positions.
struct KeyAlias {
    const char* name;
    int32 code;
};

// Read by KeyCodeForPosition only after kKeys has no match, so an alias cannot override a name
// there. AC12 leads to 0x33, the same key as BKSL.
const KeyAlias kAliases[] = {
    {"AC12", 0x33}, {"MENU", 0x68}, {"LMTA", 0x66}, {"RMTA", 0x67},
    {"ALGR", 0x5f}, {"KPDC", 0x65}, {"SYRQ", 0x0e}, {"BRK", 0x10},
};

// The result points into the static table and stays valid; null means that no key has the code.
const KeyPosition* FindKey(int32 code) {
    for (const KeyPosition& key : kKeys)
        if (key.code == code)
            return &key;
    return nullptr;
}

} // namespace

BMessage MouseDownMessage(const PointerState& pointer, int32 clicks) {
    BMessage message = PointerMessage(B_MOUSE_DOWN, pointer);
    message.AddInt32("clicks", clicks);
    return message;
}

BMessage MouseUpMessage(const PointerState& pointer) {
    return PointerMessage(B_MOUSE_UP, pointer);
}

// The transit is one of the values PointerTransits puts in a Delivery.
BMessage MouseMovedMessage(const PointerState& pointer, uint32 transit) {
    BMessage message = PointerMessage(B_MOUSE_MOVED, pointer);
    message.AddInt32("be:transit", int32(transit));
    return message;
}

BMessage WheelMessage(const PointerState& pointer, float deltaX, float deltaY) {
    BMessage message = PointerMessage(B_MOUSE_WHEEL_CHANGED, pointer);
    message.AddFloat("be:wheel_delta_x", deltaX);
    message.AddFloat("be:wheel_delta_y", deltaY);
    return message;
}

BMessage KeyMessage(bool down, int32 key, const std::string& bytes, int32 rawChar,
                    uint32 modifiers) {
    BMessage message(down ? B_KEY_DOWN : B_KEY_UP);
    message.AddInt64("when", system_time());
    message.AddInt32("key", key);
    message.AddInt32("modifiers", int32(modifiers));
    message.AddString("bytes", bytes.c_str());
    // Only the first byte goes here, and 0 when the key gives none. For the two UTF-8 bytes C3 A9
    // this field holds C3, as the signed value -61, while "bytes" carries both.
    message.AddInt8("byte", bytes.empty() ? int8(0) : int8(bytes[0]));
    message.AddInt32("raw_char", rawChar);
    return message;
}

BMessage WindowActivatedMessage(bool active) {
    BMessage message(B_WINDOW_ACTIVATED);
    message.AddInt64("when", system_time());
    message.AddBool("active", active);
    return message;
}

BMessage QuitRequestedMessage() {
    return BMessage(B_QUIT_REQUESTED);
}

BMessage WorkspaceActivatedMessage(int32 workspace) {
    BMessage message(B_WORKSPACE_ACTIVATED);
    message.AddInt64("when", system_time());
    message.AddInt32("workspace", workspace);
    message.AddBool("active", true);
    return message;
}

BMessage ScreenChangedMessage(BRect frame) {
    BMessage message(B_SCREEN_CHANGED);
    message.AddInt64("when", system_time());
    message.AddRect("frame", frame);
    message.AddInt32("mode", B_RGB32);
    return message;
}

// Works on a copy, so the dragged message itself keeps its state; the drop position and reply
// target are set on the copy alone.
BMessage DroppedMessage(const BMessage& dragged, BPoint screenWhere, BPoint offset,
                        const BMessenger& replyTo) {
    BMessage dropped(dragged);
    dropped._SetDropped(screenWhere, offset);
    dropped._SetReplyTo(replyTo);
    return dropped;
}

// An empty list still gives a B_SIMPLE_DATA message, only without "refs". The offset is zero and
// no reply target is set here.
BMessage FilesDroppedMessage(const std::vector<entry_ref>& refs, BPoint screenWhere) {
    BMessage dropped(B_SIMPLE_DATA);
    for (const entry_ref& ref : refs)
        dropped.AddRef("refs", &ref);
    dropped._SetDropped(screenWhere, BPoint(0, 0));
    return dropped;
}

// Appends the crossings since the last call and updates fInside, the window the pointer was last
// counted in (-1 for none). Without a capture, going from window 3 to window 5 gives an exit for
// 3, then an entry for 5.
void PointerTransits::Cross(int32 under, int32 capture, std::vector<Delivery>& out) {
    if (capture >= 0) {
        // While a press is held only its window hears of the pointer, so for crossings the
        // pointer is in that window or in none.
        int32 now = under == capture ? capture : -1;
        if (now != fInside)
            out.push_back({capture, now == capture ? B_ENTERED_VIEW : B_EXITED_VIEW});
        // With capture 3 and the pointer gone over window 5, this becomes -1. Once the capture
        // ends, the next call therefore sends 5 its entry without a second exit for 3.
        fInside = now;
        return;
    }
    if (under == fInside)
        return;
    // The exit goes first, so the old window hears that the pointer left before the new one hears
    // that it came. A side that is -1 gets nothing.
    if (fInside >= 0)
        out.push_back({fInside, B_EXITED_VIEW});
    if (under >= 0)
        out.push_back({under, B_ENTERED_VIEW});
    fInside = under;
}

// Gives the crossings and makes sure the window that hears the pointer gets one message for this
// move, as a crossing or as a plain inside or outside move.
std::vector<PointerTransits::Delivery> PointerTransits::Moved(int32 under, int32 capture) {
    std::vector<Delivery> out;
    Cross(under, capture, out);
    int32 hearing = capture >= 0 ? capture : under;
    // With no window to hear the move, the list can still hold the exit of the window just left.
    if (hearing < 0)
        return out;
    // A crossing already tells the hearing window of this move, so a plain one is not added.
    for (const Delivery& d : out)
        if (d.window == hearing)
            return out;
    // Outside happens only under a capture, because otherwise the hearing window is the one under
    // the pointer. With capture 3 and the pointer staying over 5, window 3 gets B_OUTSIDE_VIEW at
    // each move.
    out.push_back({hearing, under == hearing ? B_INSIDE_VIEW : B_OUTSIDE_VIEW});
    return out;
}

// Unlike Moved, gives nothing when the pointer's window is unchanged.
std::vector<PointerTransits::Delivery> PointerTransits::Crossed(int32 under, int32 capture) {
    std::vector<Delivery> out;
    Cross(under, capture, out);
    return out;
}

// Drops the window without an exit message. Otherwise the next crossing would address an exit to
// it, or a window given the same id would miss its entry.
void PointerTransits::Forget(int32 window) {
    if (fInside == window)
        fInside = -1;
}

// Returns 1 for a press that starts a series and one more for each that continues it, with no
// upper limit. Both limits are inclusive, and the distance is checked on each axis separately.
int32 ClickSeries::Press(int32 window, uint32 button, BPoint screenWhere, bigtime_t when) {
    bool next = fCount > 0 && window == fWindow && button == fButton &&
                when - fWhen <= kMultiClickTime &&
                std::fabs(screenWhere.x - fWhere.x) <= kMultiClickDistance &&
                std::fabs(screenWhere.y - fWhere.y) <= kMultiClickDistance;
    // Each press is compared with the one before it, not with the first. Three presses, each
    // within the time limit of the last, count 1, 2, 3 even if the whole series takes longer.
    fCount = next ? fCount + 1 : 1;
    // Stored even when a series breaks, so the next press is measured from this one.
    fWindow = window;
    fButton = button;
    fWhere = screenWhere;
    fWhen = when;
    return fCount;
}

// Names must match exactly, including case. A null or unknown name gives 0.
int32 KeyCodeForPosition(const char* name) {
    if (!name)
        return 0;
    for (const KeyPosition& key : kKeys)
        if (strcmp(key.name, name) == 0)
            return key.code;
    for (const KeyAlias& alias : kAliases)
        if (strcmp(alias.name, name) == 0)
            return alias.code;
    return 0;
}

char KeyCharacter(int32 key, bool shifted) {
    const KeyPosition* found = FindKey(key);
    if (!found)
        return kNone;
    // For the keypad, shifted chooses the digit: 0x37 gives B_HOME plain and '7' shifted.
    return shifted ? found->shifted : found->plain;
}

int32 KeyCodeForCharacter(char byte, bool* shifted) {
    // Without this check a zero byte would match the first key that types nothing, SCLK.
    if (byte == kNone)
        return 0;
    // The main block first, plain before shifted: a digit or a star is the main block's,
    // not the keypad's.
    for (bool keypad : {false, true}) {
        for (bool withShift : {false, true}) {
            for (const KeyPosition& key : kKeys) {
                if ((strncmp(key.name, "KP", 2) == 0) != keypad)
                    continue;
                if ((withShift ? key.shifted : key.plain) == byte) {
                    // The caller may pass null if it doesn't need Shift. When no key is found, the
                    // value is left untouched.
                    if (shifted)
                        *shifted = withShift;
                    return key.code;
                }
            }
        }
    }
    return 0;
}

// Application and subset feels share a tier, and a feel not listed gets 0. A modal application
// window (3) ranks above a window floating over all (2).
int32 StackingTier(window_feel feel) {
    switch (feel) {
    case B_FLOATING_APP_WINDOW_FEEL:
    case B_FLOATING_SUBSET_WINDOW_FEEL:
        return 1;
    case B_FLOATING_ALL_WINDOW_FEEL:
        return 2;
    case B_MODAL_APP_WINDOW_FEEL:
    case B_MODAL_SUBSET_WINDOW_FEEL:
        return 3;
    case B_MODAL_ALL_WINDOW_FEEL:
        return 4;
    default:
        return 0;
    }
}

bool FeelSpansWorkspaces(window_feel feel) {
    return feel == B_FLOATING_ALL_WINDOW_FEEL || feel == B_MODAL_ALL_WINDOW_FEEL;
}
