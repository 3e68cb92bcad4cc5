// The vocabulary every display speaks to the kit's windows. Each inbound message a backend
// posts (the pointer, the wheel, keys, drops, activation, close requests, workspace and screen
// changes) is built here and nowhere else, and so are the rules that decide a message's
// contents (which window hears a crossing and with which transit, when a press is the next of
// a series, which key code a key has) and the stacking rule every display stacks the
// program's windows by. A backend only finds out what happened and where; what the kit hears
// is the same on every display, which tests/platform/DisplayContract.h checks.
#pragma once

#include <string>
#include <vector>

#include "../app/Message.h"
#include "../app/Messenger.h"
#include "../interface/InterfaceDefs.h"
#include "../storage/EntryRef.h"
#include "../support/Rect.h"

// Where a pointer message happened and what was held, as every pointer message tells it.
struct PointerState {
    // In the window's coordinates, and on the screen.
    BPoint where;
    BPoint screenWhere;
    // The buttons held after the event, and the modifier keys held.
    uint32 buttons = 0;
    uint32 modifiers = 0;
};

// B_MOUSE_DOWN, with the number of the press in its series ("clicks", 1 for a single press).
BMessage MouseDownMessage(const PointerState& pointer, int32 clicks);
BMessage MouseUpMessage(const PointerState& pointer);
// B_MOUSE_MOVED; transit ("be:transit") says how the pointer stands to the window.
BMessage MouseMovedMessage(const PointerState& pointer, uint32 transit);
// B_MOUSE_WHEEL_CHANGED, in steps: positive is down (or right).
BMessage WheelMessage(const PointerState& pointer, float deltaX, float deltaY);
// B_KEY_DOWN or B_KEY_UP: the kit's key code (see below), the bytes the key types with the
// modifiers held, and the character it types with none ("raw_char").
BMessage KeyMessage(bool down, int32 key, const std::string& bytes, int32 rawChar,
                    uint32 modifiers);
BMessage WindowActivatedMessage(bool active);
// What a window's close button asks.
BMessage QuitRequestedMessage();
BMessage WorkspaceActivatedMessage(int32 workspace);
BMessage ScreenChangedMessage(BRect frame);
// A drag of the program's own released over a window: the dragged message, marked dropped at
// the screen point, with the offset the image was held at and where the reply goes.
BMessage DroppedMessage(const BMessage& dragged, BPoint screenWhere, BPoint offset,
                        const BMessenger& replyTo);
// Files another program dropped: B_SIMPLE_DATA with "refs", in their order, dropped at the
// screen point.
BMessage FilesDroppedMessage(const std::vector<entry_ref>& refs, BPoint screenWhere);

// Which windows hear of the pointer's moves and with which transit. A display says where the
// pointer now is (the window of the program's under it, or -1) and which window holds a press
// (-1 for none); the tracker answers which windows get a B_MOUSE_MOVED and with which
// transit:
//  - moving from one window to another, the one left gets B_EXITED_VIEW and the one entered
//    B_ENTERED_VIEW; moving within a window, it gets B_INSIDE_VIEW;
//  - while a window holds a press, only it hears: B_EXITED_VIEW as the pointer leaves it,
//    B_OUTSIDE_VIEW while the pointer is elsewhere, B_ENTERED_VIEW as it comes back;
//  - when the press ends away from the window that held it, the window under the pointer
//    is entered then.
// Every window gets at most one message for one move.
class PointerTransits {
public:
    struct Delivery {
        int32 window;
        uint32 transit;
    };

    // The pointer moved: the crossings, then the move to the window that hears it, unless a
    // crossing already told that window.
    std::vector<Delivery> Moved(int32 under, int32 capture);
    // The window under the pointer changed without a move of the pointer's own (a press
    // ended, a window came or went): the crossings alone.
    std::vector<Delivery> Crossed(int32 under, int32 capture);
    // The window the pointer is in as far as the windows were told, or -1.
    int32 Inside() const { return fInside; }
    // A window that is gone is in nothing's way.
    void Forget(int32 window);

private:
    void Cross(int32 under, int32 capture, std::vector<Delivery>& out);

    int32 fInside = -1;
};

// Counts presses into series: a press is the next of a series when it is of the same button,
// in the same window, within kMultiClickTime of the last press and kMultiClickDistance of
// where it was, on both axes.
class ClickSeries {
public:
    static constexpr bigtime_t kMultiClickTime = 500000;
    static constexpr float kMultiClickDistance = 4;

    // The number of this press in its series.
    int32 Press(int32 window, uint32 button, BPoint screenWhere, bigtime_t when);

private:
    int32 fWindow = -1;
    uint32 fButton = 0;
    BPoint fWhere;
    bigtime_t fWhen = 0;
    int32 fCount = 0;
};

// The kit's key codes name the keys by where they sit on the keyboard, whatever the layout
// makes them type: 0x01 Escape, 0x02 to 0x0d the function keys (B_F1_KEY...), then row after
// row, 0x3c the key that types "a" on a US keyboard, 0x61 to 0x63 the arrows left, down and
// right. A display translates its own codes through the keys' position names, which are the
// names keyboard descriptions (XKB, and xkbcommon under Wayland) give them: "ESC", "FK01",
// "AE01" (the row of digits), "AD01" (Q), "AC01" (A), "AB01" (Z), "SPCE", "LEFT"...
//
// The key code of a position name, or 0 for a key the kit has no code for.
int32 KeyCodeForPosition(const char* name);
// A US keyboard's character for a key code (with Shift or without): its byte for a key that
// types a character or a control byte of the kit's (B_LEFT_ARROW, B_FUNCTION_KEY...), 0 for a
// key that types nothing (the modifiers).
char KeyCharacter(int32 key, bool shifted);
// The key code that types a byte on a US keyboard, and whether with Shift; 0 for none.
int32 KeyCodeForCharacter(char byte, bool* shifted = nullptr);

// Stacking: the program's windows stack in tiers by their feel, normal < floating <
// floating-all < modal < modal-all, and by when they were last shown or raised within a tier.
// The look plays no part. Floating-all and modal-all windows are shown on every workspace,
// whatever workspaces they name.
int32 StackingTier(window_feel feel);
bool FeelSpansWorkspaces(window_feel feel);
