// The seat: the pointer and the keyboard, routed to our windows as the kits' messages.
//
// Wayland tells the pointer's position only over our own surfaces. The layer takes it over
// what is seen of our borderless windows and along a thin strip at the bottom edge; while the
// pointer is over the layer, the whole band of the row (from the highest window in the
// screen's bottom third down) takes it too, so leaving the band is leaving the dock's zone.
// What GetPointer answers is the last position known: when the pointer leaves the band it is
// placed just above it, which is where it went.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Looper.h"
#include "WaylandDisplayImpl.h"
#include "X11Hints.h"
#include "X11Keys.h"

namespace {

using Impl = WaylandDisplay::Impl;

// How far above the band a pointer that left it is placed.
constexpr int32 kLeaveDistance = 8;

// Answers 0 for a button the kits have no name for, which HandleButton takes as a reason to ignore
// the event: such a button neither counts as held nor starts a capture.
uint32 ButtonBit(uint32 button) {
    switch (button) {
    case BTN_LEFT:
        return B_PRIMARY_MOUSE_BUTTON;
    case BTN_RIGHT:
        return B_SECONDARY_MOUSE_BUTTON;
    case BTN_MIDDLE:
        return B_TERTIARY_MOUSE_BUTTON;
    default:
        return 0;
    }
}

void PointerEnter(void* data, wl_pointer* pointer, uint32 serial, wl_surface* surface, wl_fixed_t x,
                  wl_fixed_t y) {
    auto* d = static_cast<Impl*>(data);
    d->pointerSerial = serial;
    // The cursor over a surface is undefined after an enter until it is set with that enter's own
    // serial, so it is set again each time.
    if (d->cursorSurface)
        wl_pointer_set_cursor(pointer, serial, d->cursorSurface, d->cursorHotX, d->cursorHotY);
    d->pointerSurface = surface;
    d->surfacePoint = BPoint(float(wl_fixed_to_double(x)), float(wl_fixed_to_double(y)));
    if (surface == d->layer.surface) {
        // The band takes the pointer now.
        d->inputOwed = true;
        d->CommitLayer();
    }
    d->PointerMoved();
}

void PointerLeave(void* data, wl_pointer*, uint32, wl_surface* surface) {
    auto* d = static_cast<Impl*>(data);
    // A leave for a surface that is not the current one must not clear the state a later enter has
    // set.
    if (surface != d->pointerSurface)
        return;
    BPoint where;
    uint32 held;
    {
        std::lock_guard<std::mutex> state(d->stateLock);
        where = d->pointer;
        held = d->buttons;
    }
    if (surface == d->layer.surface) {
        // Whatever the pointer left our layer for is above the band it was in, by as much as
        // a hand's move between two reports at least: a zone that ends on the band's edge
        // is left.
        int32 top = std::min(d->bandTop, d->layerHeight - 2);
        // With the band's top at 1000, a pointer last seen at 1030 is placed at 992, while one at
        // 950 stays where it was. With no band in a layer 1080 high, bandTop is 1080 and the limit
        // becomes 1078, so a pointer at 1079 goes to 1070.
        if (where.y >= float(top))
            where.y = float(top - kLeaveDistance);
        d->inputOwed = true;
    }
    // From here WindowAt answers no window and the stored position, so a button or wheel event
    // that still comes is told at the place set below.
    d->pointerSurface = nullptr;
    if (getenv("VELMORA_WAYLAND_DEBUG"))
        fprintf(stderr, "velmora: pointer left for (%g, %g), band top %d\n", where.x, where.y,
                int(d->bandTop));
    d->SetPointer(where, held);
    // The capture outlives the leave: HandleButton lets it go at the release of the last button,
    // even when the pointer is over no surface of ours.
    d->PostMoves(d->transits.Crossed(-1, d->captureWindow), where);
    d->CommitLayer();
}

void PointerMotion(void* data, wl_pointer*, uint32, wl_fixed_t x, wl_fixed_t y) {
    auto* d = static_cast<Impl*>(data);
    // A motion names no surface: its coordinates belong to the one last entered, in
    // pointerSurface.
    d->surfacePoint = BPoint(float(wl_fixed_to_double(x)), float(wl_fixed_to_double(y)));
    d->PointerMoved();
}

void PointerButton(void* data, wl_pointer*, uint32 serial, uint32, uint32 button, uint32 state) {
    static_cast<Impl*>(data)->HandleButton(serial, button, state);
}

void PointerAxis(void* data, wl_pointer*, uint32, uint32 axis, wl_fixed_t value) {
    auto* d = static_cast<Impl*>(data);
    // Without discrete steps, ten units of a scroll are one wheel step, as libinput reports
    // a wheel's click.
    if (!d->wheelDiscrete) {
        // A value of 15 adds 1.5 steps. The sums grow until HandleAxisFrame takes them; once a
        // discrete step has come in the same frame, these values are left out so that one click of
        // a wheel is not counted twice.
        float steps = float(wl_fixed_to_double(value)) / 10;
        (axis == WL_POINTER_AXIS_VERTICAL_SCROLL ? d->wheelY : d->wheelX) += steps;
    }
    // Seats below version 5 send no frame event, so there each axis event is a frame of its own.
    if (d->seatVersion < 5)
        d->HandleAxisFrame();
}

void PointerFrame(void* data, wl_pointer*) {
    static_cast<Impl*>(data)->HandleAxisFrame();
}

void PointerAxisSource(void*, wl_pointer*, uint32) {}
void PointerAxisStop(void*, wl_pointer*, uint32, uint32) {}

void PointerAxisDiscrete(void* data, wl_pointer*, uint32 axis, int32 discrete) {
    auto* d = static_cast<Impl*>(data);
    // The first discrete step of a frame throws away what the continuous values added, so the
    // order of the two events does not matter: a value of 15 and then one discrete step give 1,
    // not 2.5. Later steps of the frame add up.
    if (!d->wheelDiscrete) {
        d->wheelX = d->wheelY = 0;
        d->wheelDiscrete = true;
    }
    (axis == WL_POINTER_AXIS_VERTICAL_SCROLL ? d->wheelY : d->wheelX) += float(discrete);
}

// Newer headers add events a seat of our version never sends; they stay empty.
const wl_pointer_listener kPointerListener = [] {
    wl_pointer_listener l{};
    l.enter = PointerEnter;
    l.leave = PointerLeave;
    l.motion = PointerMotion;
    l.button = PointerButton;
    l.axis = PointerAxis;
    l.frame = PointerFrame;
    l.axis_source = PointerAxisSource;
    l.axis_stop = PointerAxisStop;
    l.axis_discrete = PointerAxisDiscrete;
    return l;
}();

void KeyboardKeymap(void* data, wl_keyboard*, uint32 format, int32 fd, uint32 size) {
    auto* d = static_cast<Impl*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1)
        d->HandleKeymap(fd, size);
    // The descriptor is ours to close whatever the format; HandleKeymap keeps neither it nor its
    // mapping.
    close(fd);
}

void KeyboardEnter(void* data, wl_keyboard*, uint32 serial, wl_surface* surface, wl_array*) {
    auto* d = static_cast<Impl*>(data);
    if (getenv("VELMORA_WAYLAND_DEBUG"))
        fprintf(stderr, "velmora: keyboard entered %s\n",
                surface == d->layer.surface ? "the layer" : "a toplevel");
    d->keyboardSurface = surface;
    d->lastInputSerial = serial;
    // The layer is one surface for many windows, so entering it gives the focus back to the
    // borderless window remembered in focusWindow. A toplevel's surface names its window by
    // itself.
    d->SetFocus(surface == d->layer.surface ? d->focusWindow : d->WindowOfSurface(surface));
}

void KeyboardLeave(void* data, wl_keyboard*, uint32, wl_surface* surface) {
    auto* d = static_cast<Impl*>(data);
    if (d->keyboardSurface != surface)
        return;
    d->keyboardSurface = nullptr;
    // The release of a key still held will not be told to us after the leave, so the repeat has to
    // end here. focusWindow is kept for the next enter of the layer.
    d->repeatKey = 0;
    d->SetFocus(-1);
}

void KeyboardKey(void* data, wl_keyboard*, uint32 serial, uint32, uint32 key, uint32 state) {
    static_cast<Impl*>(data)->HandleKey(serial, key, state);
}

void KeyboardModifiers(void* data, wl_keyboard*, uint32, uint32 depressed, uint32 latched,
                       uint32 locked, uint32 group) {
    auto* d = static_cast<Impl*>(data);
    if (!d->keyState)
        return;
    // keyState follows all the modifiers, while plainState follows the layout group alone, so that
    // KeyFor can ask what a key gives in the same layout with no modifier held.
    xkb_state_update_mask(d->keyState, depressed, latched, locked, 0, 0, group);
    xkb_state_update_mask(d->plainState, 0, 0, 0, 0, 0, group);
    // The X names of the modifiers, which every keymap gives them, in the bits of an X
    // state, so that they read as on X11.
    static const char* const kNames[] = {"Shift", "Lock", "Control", "Mod1",
                                         "Mod2",  "Mod3", "Mod4",    "Mod5"};
    uint32 mask = 0;
    // Bit i stands for kNames[i], so Shift and Control together give 1 + 4 = 5. The answer is
    // compared with > 0 because a name the keymap lacks gives -1, which would otherwise read as
    // true.
    for (uint32 i = 0; i < 8; i++)
        if (xkb_state_mod_name_is_active(d->keyState, kNames[i], XKB_STATE_MODS_EFFECTIVE) > 0)
            mask |= 1u << i;
    d->xModifiers = mask;
}

void KeyboardRepeat(void* data, wl_keyboard*, int32 rate, int32 delay) {
    auto* d = static_cast<Impl*>(data);
    // The rate is in repeats per second and the delay in milliseconds. The upper bound keeps
    // repeats at least 1 ms apart, and a rate of 0 keeps HandleKey from starting one.
    d->repeatRate = std::clamp(rate, 0, 1000);
    d->repeatDelay = std::clamp(delay, 0, 10000);
}

// The entries are matched by position, so they must stay in the order of the protocol's events.
const wl_keyboard_listener kKeyboardListener = {KeyboardKeymap, KeyboardEnter,     KeyboardLeave,
                                                KeyboardKey,    KeyboardModifiers, KeyboardRepeat};

// The compositor sends the whole set of capabilities at every change. A device is made when its
// bit first appears and destroyed when the bit goes; a set that repeats what we have changes
// nothing.
void SeatCapabilities(void* data, wl_seat* seat, uint32 caps) {
    auto* d = static_cast<Impl*>(data);
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !d->pointerDevice) {
        d->pointerDevice = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(d->pointerDevice, &kPointerListener, d);
    } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && d->pointerDevice) {
        wl_pointer_destroy(d->pointerDevice);
        d->pointerDevice = nullptr;
    }
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !d->keyboardDevice) {
        d->keyboardDevice = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(d->keyboardDevice, &kKeyboardListener, d);
    } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && d->keyboardDevice) {
        wl_keyboard_destroy(d->keyboardDevice);
        d->keyboardDevice = nullptr;
    }
}

void SeatName(void*, wl_seat*, const char*) {}

const wl_seat_listener kSeatListener = {SeatCapabilities, SeatName};

} // namespace

// Only the listener is set here; the pointer and keyboard are made when the seat tells its
// capabilities. Without a seat there is no input, and the rest of the display does not depend on
// it here.
void WaylandDisplay::Impl::SetupSeat() {
    if (seat)
        wl_seat_add_listener(seat, &kSeatListener, this);
}

// Everything let go is also set to null, so a second call does nothing and KeyFor and HandleKey
// find no key state. The xkb context stays.
void WaylandDisplay::Impl::ReleaseSeat() {
    if (pointerDevice)
        wl_pointer_destroy(pointerDevice);
    if (keyboardDevice)
        wl_keyboard_destroy(keyboardDevice);
    pointerDevice = nullptr;
    keyboardDevice = nullptr;
    if (keyState)
        xkb_state_unref(keyState);
    if (plainState)
        xkb_state_unref(plainState);
    if (keymap)
        xkb_keymap_unref(keymap);
    keyState = plainState = nullptr;
    keymap = nullptr;
}

int32 WaylandDisplay::Impl::WindowOfSurface(wl_surface* surface) const {
    // Windows without a toplevel have a null surface, so a null asked for would match the first of
    // them.
    if (!surface)
        return -1;
    for (auto& [id, w] : windows)
        if (w.top.surface == surface)
            return id;
    return -1;
}

// Turns a point local to a surface into the screen's coordinates and finds the window there, -1
// for none. It takes stateLock when there is no surface, so a caller must not hold that lock.
int32 WaylandDisplay::Impl::WindowAt(wl_surface* surface, BPoint local, BPoint* screenWhere) const {
    if (!surface) {
        std::lock_guard<std::mutex> state(stateLock);
        *screenWhere = pointer;
        return -1;
    }
    if (surface == layer.surface) {
        *screenWhere = local;
        // The layer lies over the output, so its local points are the screen's. Rounding down
        // rather than toward zero keeps -0.5 at pixel -1, outside, instead of pixel 0.
        return LayerStack().WindowAt(int32(std::floor(local.x)), int32(std::floor(local.y)));
    }
    int32 id = WindowOfSurface(surface);
    if (id < 0) {
        *screenWhere = local;
        return -1;
    }
    // Where a toplevel is on the screen is the compositor's secret; the kit's frame is what
    // the window believes, and the pointer is told in its terms.
    const Win& w = windows.at(id);
    *screenWhere = w.frame.LeftTop() + local - BPoint(float(w.ownBorder), float(w.ownBorder));
    // For a frame at (100, 50) with a border of 1, the local point (11, 21) becomes (110, 70): the
    // border is on the surface but not in the kit's frame.
    return id;
}

// The buttons are passed in as they stand after the event, so a mouse down includes the button
// just pressed and a mouse up no longer has the one released.
PointerState WaylandDisplay::Impl::PointerFor(const Win& w, BPoint screenWhere, uint32 held) const {
    PointerState p;
    p.where = screenWhere - w.frame.LeftTop();
    p.screenWhere = screenWhere;
    p.buttons = held;
    p.modifiers = ModifiersFor(xModifiers);
    return p;
}

void WaylandDisplay::Impl::SetPointer(BPoint where, uint32 held) {
    bool changed;
    {
        std::lock_guard<std::mutex> state(stateLock);
        // Compared under the same lock as the write, so that the clock advances only for a real
        // change of place or buttons. The clock is called once the lock is let go.
        changed = where != pointer || held != buttons;
        pointer = where;
        buttons = held;
    }
    ChangeClock::SetButtonsHeld(held != 0);
    if (changed)
        ChangeClock::Advance();
}

void WaylandDisplay::Impl::PostMoves(const std::vector<PointerTransits::Delivery>& moves,
                                     BPoint screenWhere) {
    for (const PointerTransits::Delivery& move : moves) {
        Win* w = Find(move.window);
        // A window may be gone by the time its crossing is told; its delivery is dropped. The
        // others are only queued in outgoing, since they are posted after the display's lock is
        // let go.
        if (!w)
            continue;
        outgoing.push_back(
            {w->request.looperToken,
             MouseMovedMessage(PointerFor(*w, screenWhere, heldButtons), move.transit)});
    }
}

void WaylandDisplay::Impl::PostToAll(const BMessage& message) {
    for (auto& [id, w] : windows)
        outgoing.push_back({w.request.looperToken, message});
}

void WaylandDisplay::Impl::PointerMoved() {
    BPoint where;
    int32 under = WindowAt(pointerSurface, surfacePoint, &where);
    // The position is stored before any message is queued, so a window that hears of the move and
    // asks GetPointer does not get an older place.
    SetPointer(where, heldButtons);
    PostMoves(transits.Moved(under, captureWindow), where);
}

void WaylandDisplay::Impl::Recross() {
    if (!pointerSurface)
        return;
    BPoint where;
    int32 under = WindowAt(pointerSurface, surfacePoint, &where);
    // The queue is compared before and after so that the event thread is woken only when a
    // crossing was found. This may run on a kit's thread, whose messages would otherwise wait for
    // the compositor's next event.
    size_t before = outgoing.size();
    PostMoves(transits.Crossed(under, captureWindow), where);
    if (outgoing.size() != before)
        Wake();
}

void WaylandDisplay::Impl::DropDrag(BPoint where, int32 under) {
    // The drag is taken out and the state reset before the target is looked up, so a drop over no
    // window of ours ends the drag all the same, without a message.
    DragInfo info = std::move(drag);
    drag = DragInfo();
    dragging = false;
    // Only our own windows take a drag here: Wayland's data device (other programs' drops)
    // is not spoken.
    if (Win* w = Find(under))
        outgoing.push_back({w->request.looperToken,
                            DroppedMessage(info.message, where, info.offset, info.replyTo),
                            BLooper::kDropTargetToken, info.replyTo});
}

void WaylandDisplay::BeginDrag(DragInfo drag) {
    Impl& d = *fImpl;
    std::lock_guard<std::mutex> guard(d.lock);
    d.drag = std::move(drag);
    d.dragging = true;
    // A window begins a drag in answer to a message, and the release may have been handled in the
    // meantime. HandleButton then sees no further release to end this drag, so it is dropped here.
    if (d.heldButtons == 0) {
        // The press already ended: the drop is where the pointer is.
        BPoint where;
        int32 under = d.WindowAt(d.pointerSurface, d.surfacePoint, &where);
        d.DropDrag(where, under);
        d.Wake();
    }
}

void WaylandDisplay::Impl::SetFocus(int32 window) {
    int32 looper = -1;
    if (Win* w = Find(window))
        looper = w->request.looperToken;
    int32 was;
    {
        std::lock_guard<std::mutex> state(stateLock);
        was = focusedLooper;
        focusedLooper = looper;
        // One of our windows taking the focus means no other program's window has it. When ours
        // merely loses it, focusedClient is left as it stands.
        if (looper >= 0)
            focusedClient = -1;
    }
    if (was == looper)
        return;
    // The old window hears that it lost the focus before the new one hears that it got it: from
    // looper 5 to looper 9, false is queued for 5 and then true for 9.
    if (was >= 0)
        outgoing.push_back({was, WindowActivatedMessage(false)});
    if (looper >= 0)
        outgoing.push_back({looper, WindowActivatedMessage(true)});
}

void WaylandDisplay::Impl::HandleButton(uint32 serial, uint32 button, uint32 state) {
    uint32 bit = ButtonBit(button);
    if (!bit)
        return;
    bool press = state == WL_POINTER_BUTTON_STATE_PRESSED;
    uint32 before = heldButtons;
    // The earlier set is kept in before, which tells the first press of a series from one made
    // while another button is held.
    heldButtons = press ? before | bit : before & ~bit;
    BPoint where;
    int32 under = WindowAt(pointerSurface, surfacePoint, &where);
    SetPointer(where, heldButtons);
    if (press) {
        lastInputSerial = serial;
        lastInputSurface = pointerSurface;
        // While a button is held, further presses go to the window that took the first, wherever
        // the pointer is.
        int32 target = captureWindow >= 0 ? captureWindow : under;
        // An open menu hears a press anywhere, to close.
        if (target < 0)
            target = popupWindow;
        Win* w = Find(target);
        if (!w)
            return;
        // Only the first button starts a capture. With left pressed, then right, then left
        // released, the capture lasts until right is released too.
        if (before == 0)
            captureWindow = target;
        // This only remembers the window: KeyFor sends it the keys while the layer has the
        // keyboard. Titled windows are left out because they are found by their own surface.
        if (Borderless(*w) &&
            RoleFor(w->request.look, w->request.feel, w->request.flags, w->request.workspaces)
                .acceptsFocus)
            focusWindow = target;
        outgoing.push_back(
            {w->request.looperToken,
             MouseDownMessage(PointerFor(*w, where, heldButtons),
                              clickSeries.Press(target, bit, where, system_time()))});
        return;
    }
    int32 target = captureWindow >= 0 ? captureWindow : under;
    if (Win* w = Find(target))
        outgoing.push_back(
            {w->request.looperToken, MouseUpMessage(PointerFor(*w, where, heldButtons))});
    // The drop follows the mouse up in the queue and goes to the window under the pointer, which
    // need not be the captured one that heard the release.
    if (heldButtons == 0 && dragging)
        DropDrag(where, under);
    // With the capture gone, the crossings are worked out again for the window really under the
    // pointer, which the capture may have kept from hearing of it.
    if (heldButtons == 0 && captureWindow >= 0) {
        captureWindow = -1;
        PostMoves(transits.Crossed(under, -1), where);
    }
}

void WaylandDisplay::Impl::HandleAxisFrame() {
    float dx = wheelX, dy = wheelY;
    // Cleared before any return, so that steps made over no window are not added to the next
    // frame's. Frames that carry only motion end at the check below.
    wheelX = wheelY = 0;
    wheelDiscrete = false;
    if (dx == 0 && dy == 0)
        return;
    BPoint where;
    int32 under = WindowAt(pointerSurface, surfacePoint, &where);
    int32 target = captureWindow >= 0 ? captureWindow : under;
    if (Win* w = Find(target))
        outgoing.push_back(
            {w->request.looperToken, WheelMessage(PointerFor(*w, where, heldButtons), dx, dy)});
}

void WaylandDisplay::Impl::HandleKeymap(int fd, uint32 size) {
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED)
        return;
    // The text ends with its terminating zero within size.
    xkb_keymap* next = xkb_keymap_new_from_buffer(
        xkb, static_cast<const char*>(map), strnlen(static_cast<const char*>(map), size),
        XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(map, size);
    // A keymap that does not compile leaves the one in use, with its states, as it was.
    if (!next)
        return;
    if (keyState)
        xkb_state_unref(keyState);
    if (plainState)
        xkb_state_unref(plainState);
    if (keymap)
        xkb_keymap_unref(keymap);
    keymap = next;
    // Both states start with no modifier and the first layout; KeyboardModifiers brings them up to
    // date.
    keyState = xkb_state_new(keymap);
    plainState = xkb_state_new(keymap);
}

// Leaves out untouched when it answers false, which also happens when no window of ours has the
// keyboard or no keymap has come.
bool WaylandDisplay::Impl::KeyFor(uint32 code, bool down, Outgoing* out) {
    int32 target =
        keyboardSurface == layer.surface ? focusWindow : WindowOfSurface(keyboardSurface);
    Win* w = Find(target);
    if (!w || !keyState)
        return false;
    xkb_keysym_t sym = xkb_state_key_get_one_sym(keyState, code);
    char typed[64] = {};
    xkb_state_key_get_utf8(keyState, code, typed, sizeof typed);
    // Only Control's control characters are taken from what the key types; every other
    // character comes from the keysym, as on X11.
    std::string lookedUp;
    // Control with C types the single byte 3, which is passed on; a plain "a" is 0x61 and is left
    // to the keysym.
    if (strlen(typed) == 1 && uint8(typed[0]) < 0x20)
        lookedUp.assign(1, typed[0]);
    std::string bytes = KeyBytesFor(sym, lookedUp);
    if (bytes.empty())
        return false;
    // The key without its modifiers: for Shift with A the bytes are "A" and the raw character is
    // that of "a". Going through uint8 keeps a byte above 127 from turning negative.
    std::string raw = KeyBytesFor(xkb_state_key_get_one_sym(plainState, code), "");
    const char* name = xkb_keymap_key_get_name(keymap, code);
    *out = {w->request.looperToken,
            KeyMessage(down, name ? KeyCodeForPosition(name) : 0, bytes,
                       raw.empty() ? 0 : int32(uint8(raw[0])), ModifiersFor(xModifiers))};
    return true;
}

void WaylandDisplay::Impl::HandleKey(uint32 serial, uint32 key, uint32 state) {
    if (!keyState)
        return;
    lastInputSerial = serial;
    lastInputSurface = keyboardSurface;
    // Evdev codes are eight below the keymap's.
    xkb_keycode_t code = key + 8;
    bool down = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    // Done before KeyFor, so the repeat ends even if the release has no window to go to. Releasing
    // another key leaves it running.
    if (!down && code == repeatKey)
        repeatKey = 0;
    Outgoing out{-1, BMessage()};
    if (!KeyFor(code, down, &out))
        return;
    outgoing.push_back(std::move(out));
    // A newly pressed key takes the repeat over from the one before. A modifier has already
    // returned above, so pressing Shift does not stop a key that repeats.
    if (down && repeatRate > 0 && xkb_keymap_key_repeats(keymap, code)) {
        repeatKey = code;
        repeatNext = system_time() + bigtime_t(repeatDelay) * 1000;
    }
}

int WaylandDisplay::Impl::RepeatTimeout() const {
    if (!repeatKey)
        return -1;
    bigtime_t left = repeatNext - system_time();
    // Microseconds are rounded up to whole milliseconds: 1500 left gives 2. Rounding down would
    // wake the thread early and give 0 for the last part, making it spin until the repeat is due.
    return left <= 0 ? 0 : int((left + 999) / 1000);
}

void WaylandDisplay::Impl::Repeat() {
    if (!repeatKey || system_time() < repeatNext)
        return;
    Outgoing out{-1, BMessage()};
    // The key is looked up anew each time, so a change of modifiers or of the focused window shows
    // in the next repeat. When it types nothing or has no window any more, the repeat ends.
    if (!KeyFor(repeatKey, true, &out)) {
        repeatKey = 0;
        return;
    }
    outgoing.push_back(std::move(out));
    // Counted from now rather than from the time it was due, so a thread that ran late does not
    // send a burst to catch up. At 25 per second the next is 40000 microseconds away.
    repeatNext = system_time() + 1000000 / repeatRate;
}
