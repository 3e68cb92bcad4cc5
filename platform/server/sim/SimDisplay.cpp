/*
 * Simulates a display in memory: it keeps a table of windows, turns pointer, button and key input
 * into messages for their loopers, and composes the desktop, windows and drag image into pixels or
 * a PNG. The mutex fLock guards the window table and input state; methods with the Locked suffix,
 * and helpers such as TakeFocus and Stack, expect their caller to hold it. Input normally flows
 * from a hit test on the composed stack to a list of messages, posted after the lock is released.
 * Windows whose team is zero or more belong to other applications, and input routing and recording
 * mostly pass them by.
 */
#include "SimDisplay.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "AppDefs.h"
#include "Bitmap.h"
#include "ChangeClock.h"
#include "ClientTeams.h"
#include "Composer.h"
#include "Entry.h"
#include "Looper.h"
#include "LooperState.h"
#include "Message.h"
#include "NodeInfo.h"

namespace {

// The desktop behind every window: a quiet vertical gradient, so shapes show against it.
uint32 Desktop(int32 y, int32 height) {
    // The step t runs from 0 at the top row to 60 at the bottom, so the colour goes from (40, 60,
    // 90) to (70, 90, 150). A height of one row or less skips the division and gives the top
    // colour.
    uint32 t = height > 1 ? uint32(y * 60 / (height - 1)) : 0;
    return 0xff000000 | (40 + t / 2) << 16 | (60 + t / 2) << 8 | (90 + t);
}

} // namespace

// Rounds to the nearest pixel with halves going away from zero, so 2.5 gives 3 and -2.5 gives -3.
// Window frames and the pointer go through the same rounding, which keeps hit tests in step with
// what is drawn.
int32 SimDisplay::Pixel(float coordinate) {
    return int32(std::lround(coordinate));
}

SimDisplay::SimDisplay(BRect screenFrame) : fScreen(screenFrame) {
    fPointer = BPoint(screenFrame.left + screenFrame.Width() / 2,
                      screenFrame.top + screenFrame.Height() / 2);
    // The default trash area sits 10 units in from the top right corner. On a screen spanning 0 to
    // 639 it covers 566 to 629 across and 10 to 73 down.
    fTrash = BRect(screenFrame.right - 73, screenFrame.top + 10, screenFrame.right - 10,
                   screenFrame.top + 73);
    // The held-button state lives in ChangeClock rather than in this object, so a new display has
    // to reset it.
    ChangeClock::SetButtonsHeld(false);
}

SimDisplay::~SimDisplay() {
    // Another display may have been installed in the meantime, and that one must stay current.
    if (Current() == this)
        Install(nullptr);
    // The other applications end with their display, and so do the icons it gave their files.
    ClientTeams::RemoveAll();
    for (const std::string& path : fIconPaths)
        BNodeInfo::_SetRegisteredIcon(path.c_str(), nullptr);
}

uint32 SimDisplay::Capabilities() const {
    return B_DISPLAY_SHAPES | B_DISPLAY_TRANSLUCENCY | B_DISPLAY_WORKSPACES;
}

BRect SimDisplay::ScreenFrame() const {
    std::lock_guard<std::mutex> guard(fLock);
    return fScreen;
}

int32 SimDisplay::CurrentWorkspace() const {
    std::lock_guard<std::mutex> guard(fLock);
    return fWorkspace;
}

// The reply is the id by which the other calls name the window. Ids come from a counter, so a
// destroyed window's id is not handed out again.
int32 SimDisplay::CreateWindow(const WindowDescription& request) {
    std::lock_guard<std::mutex> guard(fLock);
    Window w;
    w.request = request;
    w.frame = request.frame;
    // B_CURRENT_WORKSPACE is resolved once, here. A window made on workspace 2 gets the mask 4 and
    // stays on that workspace when the user switches away.
    w.workspaces =
        request.workspaces == B_CURRENT_WORKSPACE ? (1u << fWorkspace) : request.workspaces;
    // The counter only grows, so the newest value puts the window in front of the others in its
    // stacking tier.
    w.raised = ++fRaiseCounter;
    int32 id = fNextId++;
    w.id = id;
    // The local window is moved from here, so the record below must read the stored one.
    Window& made = fWindows[id] = std::move(w);
    RecordLocked(made, "create");
    Changed();
    return id;
}

// The request is recorded before the window is forgotten, because the record copies its fields. An
// unknown id records nothing.
void SimDisplay::DestroyWindow(int32 id) {
    std::lock_guard<std::mutex> guard(fLock);
    auto it = fWindows.find(id);
    if (it != fWindows.end())
        RecordLocked(it->second, "destroy");
    ForgetLocked(id);
}

// Clears the pop-up, capture, transit and focus entries along with the window, so later input is
// not routed to a dead id. fFocusTold may still hold the id; NoteFocusLocked copes by looking the
// window up before it posts.
void SimDisplay::ForgetLocked(int32 id) {
    fWindows.erase(id);
    if (fPopup == id)
        fPopup = -1;
    fTransits.Forget(id);
    if (fCaptureWindow == id)
        fCaptureWindow = -1;
    fFocusHistory.erase(std::remove(fFocusHistory.begin(), fFocusHistory.end(), id),
                        fFocusHistory.end());
    Changed();
}

// Showing a window also raises it and offers it the focus, even if it was already shown.
void SimDisplay::ShowWindow(int32 id) {
    std::lock_guard<std::mutex> guard(fLock);
    auto it = fWindows.find(id);
    if (it == fWindows.end())
        return;
    it->second.shown = true;
    it->second.raised = ++fRaiseCounter;
    TakeFocus(id);
    RecordLocked(it->second, "show");
    Changed();
}

// The window keeps its place in the focus history. FocusWindowLocked skips it while it is hidden,
// so focus falls back to the visible window used before it and can return once this one is shown
// again.
void SimDisplay::HideWindow(int32 id) {
    std::lock_guard<std::mutex> guard(fLock);
    auto it = fWindows.find(id);
    if (it == fWindows.end())
        return;
    it->second.shown = false;
    RecordLocked(it->second, "hide");
    Changed();
}

void SimDisplay::MoveWindow(int32 id, BPoint leftTop) {
    std::lock_guard<std::mutex> guard(fLock);
    auto it = fWindows.find(id);
    if (it == fWindows.end())
        return;
    it->second.frame.OffsetTo(leftTop);
    it->second.moves++;
    RecordLocked(it->second, "move");
    Changed();
}

// Width and height are distances between edges, as in BRect, so a width of 99 spans 100 pixels.
// The stored pixels keep their old size until the next Present.
void SimDisplay::ResizeWindow(int32 id, float width, float height) {
    std::lock_guard<std::mutex> guard(fLock);
    auto it = fWindows.find(id);
    if (it == fWindows.end())
        return;
    BRect& f = it->second.frame;
    f.right = f.left + width;
    f.bottom = f.top + height;
    it->second.resizes++;
    RecordLocked(it->second, "resize");
    Changed();
}

// The guard and the iterator are declared in the calling function's own scope, so code after the
// macro still runs under the lock with a valid window. The value is evaluated after locking, which
// lets it read guarded fields such as fWorkspace.
#define SIM_SET(member, value, name)                                                               \
    std::lock_guard<std::mutex> guard(fLock);                                                      \
    auto it = fWindows.find(id);                                                                   \
    if (it == fWindows.end())                                                                      \
        return;                                                                                    \
    it->second.member = value;                                                                     \
    RecordLocked(it->second, name);                                                                \
    Changed();

void SimDisplay::SetLook(int32 id, window_look look) {
    SIM_SET(request.look, look, "look")
}
void SimDisplay::SetFlags(int32 id, uint32 flags) {
    SIM_SET(request.flags, flags, "flags")
}
void SimDisplay::SetTitle(int32 id, const char* title) {
    SIM_SET(request.title, title, "title")
}

// The raise after the macro relies on the lock and iterator it declared. It places the window at
// the front of the tier its new feel belongs to.
void SimDisplay::SetFeel(int32 id, window_feel feel) {
    SIM_SET(request.feel, feel, "feel")
    it->second.raised = ++fRaiseCounter;
}

// The current workspace is turned into a fixed mask here, as in CreateWindow.
void SimDisplay::SetWorkspaces(int32 id, uint32 workspaces) {
    SIM_SET(workspaces, workspaces == B_CURRENT_WORKSPACE ? (1u << fWorkspace) : workspaces,
            "workspaces")
}

#undef SIM_SET

// Activating does not show a hidden window. It becomes the latest in the focus history, but it
// gets the focus only once it is visible.
void SimDisplay::Activate(int32 id) {
    std::lock_guard<std::mutex> guard(fLock);
    auto it = fWindows.find(id);
    if (it == fWindows.end())
        return;
    it->second.raised = ++fRaiseCounter;
    TakeFocus(id);
    RecordLocked(it->second, "activate");
    Changed();
}

// The history holds an id at most once, with the latest at the end. With 3, 5, 7 in it, focusing 3
// gives 5, 7, 3; if 3 is then hidden, 7 has the focus. A window that avoids focus leaves the
// history as it was.
void SimDisplay::TakeFocus(int32 id) {
    auto it = fWindows.find(id);
    if (it == fWindows.end() || (it->second.request.flags & B_AVOID_FOCUS))
        return;
    fFocusHistory.erase(std::remove(fFocusHistory.begin(), fFocusHistory.end(), id),
                        fFocusHistory.end());
    fFocusHistory.push_back(id);
}

// Focus is worked out on demand rather than stored, so hiding a window or switching workspace
// moves it without further bookkeeping. The answer is -1 when no window in the history is visible.
int32 SimDisplay::FocusWindowLocked() const {
    for (auto it = fFocusHistory.rbegin(); it != fFocusHistory.rend(); ++it) {
        auto w = fWindows.find(*it);
        if (w != fWindows.end() && IsVisible(w->second))
            return *it;
    }
    return -1;
}

int32 SimDisplay::FocusWindow() const {
    std::lock_guard<std::mutex> guard(fLock);
    return FocusWindowLocked();
}

// Posts the key down and key up together, without waiting for the window to handle either. It
// returns false when there is no character or no focused window.
bool SimDisplay::PressKey(const char* bytes, int32 key, uint32 modifiers) {
    if (!bytes || !*bytes)
        return false;
    int32 token;
    {
        std::lock_guard<std::mutex> guard(fLock);
        int32 id = FocusWindowLocked();
        if (id < 0)
            return false;
        // The id was found under this same lock, so the lookup with at() cannot miss.
        token = fWindows.at(id).request.looperToken;
        modifiers |= fModifiers;
    }
    // The simulated keyboard is a US one: a character names its key, and a key types its
    // unmodified character as its raw character.
    if (key == 0)
        key = KeyCodeForCharacter(bytes[0]);
    char raw = KeyCharacter(key, false);
    // The cast through uint8 keeps bytes above 127 positive: the first byte of a UTF-8 "é" becomes
    // 195 rather than -61. That byte serves as the raw character when the key has none of its own.
    int32 rawChar = int32(uint8(raw ? raw : bytes[0]));
    Post(token, KeyMessage(true, key, bytes, rawChar, modifiers));
    Post(token, KeyMessage(false, key, bytes, rawChar, modifiers));
    return true;
}

// Replaces the held set without posting anything. Later key presses add these modifiers to their
// own, and pointer messages carry them as they are.
void SimDisplay::HoldModifiers(uint32 modifiers) {
    std::lock_guard<std::mutex> guard(fLock);
    fModifiers = modifiers;
}

// This only asks: the window stays in the table until DestroyWindow is called for it. True means
// the request was posted, not that the window agreed to close.
bool SimDisplay::CloseWindow(int32 id) {
    int32 token;
    {
        std::lock_guard<std::mutex> guard(fLock);
        auto it = fWindows.find(id);
        if (it == fWindows.end() || it->second.team >= 0)
            return false;
        token = it->second.request.looperToken;
    }
    Post(token, QuitRequestedMessage());
    return true;
}

// Covers the case where the pointer stayed put but the window under it changed. Unlike
// MovePointer, it posts while the caller holds fLock; Post does not take that lock itself.
void SimDisplay::NotePointerLocked() {
    std::vector<Outgoing> out;
    MovesLocked(fTransits.Crossed(WindowAtLocked(fPointer), fCaptureWindow), out);
    Send(out);
}

// Compares the present focus with the last one announced, so repeated calls without a change post
// nothing. The old window hears first, then the new one. Another application's window is not told
// but is still remembered, so focus coming back from it counts as a change.
void SimDisplay::NoteFocusLocked() {
    int32 now = FocusWindowLocked();
    if (now == fFocusTold)
        return;
    auto tell = [&](int32 id, bool active) {
        auto it = fWindows.find(id);
        if (it != fWindows.end() && it->second.team < 0)
            Post(it->second.request.looperToken, WindowActivatedMessage(active));
    };
    tell(fFocusTold, false);
    tell(now, true);
    fFocusTold = now;
}

// Plays a whole click and returns whether a window captured the press. The wait polls each
// millisecond for at most two seconds, as system_time counts microseconds; running out of time
// still releases the button and returns true.
bool SimDisplay::Click(BPoint where) {
    MovePointer(where);
    SetButtons(B_PRIMARY_MOUSE_BUTTON);
    bool pressed = CaptureWindow() >= 0;
    bigtime_t deadline = system_time() + 2000000;
    // Held as long as a person's click lasts: until the window has taken the press.
    while (pressed && !PressTaken() && system_time() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SetButtons(0);
    return pressed;
}

void SimDisplay::SetShape(int32 id, const ShapeMask* shape) {
    std::lock_guard<std::mutex> guard(fLock);
    auto it = fWindows.find(id);
    if (it == fWindows.end())
        return;
    // hasShape tells a window with an empty shape from one with no shape at all, which is its full
    // rectangle. A null argument restores the rectangle.
    it->second.hasShape = shape != nullptr;
    it->second.shape = shape ? *shape : ShapeMask();
    RecordLocked(it->second, "shape");
    Changed();
}

void SimDisplay::Present(int32 id, const PixelBuffer& image, BRect dirty) {
    std::lock_guard<std::mutex> guard(fLock);
    auto it = fWindows.find(id);
    if (it == fWindows.end() || !image.pixels)
        return;
    Window& w = it->second;
    // A change of size makes the old pixels useless, so the buffer is rebuilt and the whole image
    // copied, whatever the dirty area says.
    bool whole = w.width != image.width || w.height != image.height;
    if (whole) {
        w.width = image.width;
        w.height = image.height;
        w.pixels.assign(size_t(image.width) * size_t(image.height), 0);
    }
    int32 x0 = 0, y0 = 0, x1 = image.width - 1, y1 = image.height - 1;
    if (!whole) {
        // The dirty area is widened to whole pixels and clipped to the image: 1.2 to 3.7 copies
        // columns 1 to 4. An area outside the image leaves an empty range, and nothing is copied.
        x0 = std::max(x0, int32(std::floor(dirty.left)));
        y0 = std::max(y0, int32(std::floor(dirty.top)));
        x1 = std::min(x1, int32(std::ceil(dirty.right)));
        y1 = std::min(y1, int32(std::ceil(dirty.bottom)));
    }
    // Drawing the same pixels again changes nothing on screen, and is not counted as a change.
    bool changed = whole;
    for (int32 y = y0; y <= y1; y++) {
        for (int32 x = x0; x <= x1; x++) {
            // The stored copy is packed at w.width pixels a row, while the source may have
            // padding, so each has its own row step.
            uint32& pixel = w.pixels[size_t(y * w.width + x)];
            uint32 fresh = image.pixels[size_t(y * image.stride + x)];
            changed = changed || pixel != fresh;
            pixel = fresh;
        }
    }
    if (changed)
        Changed();
}

// Besides answering, this is how the display learns that the captured window's handler has looked
// at the buttons; PressTaken and IsHandlingPress depend on that. Either output may be null.
void SimDisplay::GetPointer(BPoint* where, uint32* buttons) const {
    int32 pressed = -1;
    {
        std::lock_guard<std::mutex> guard(fLock);
        if (where)
            *where = fPointer;
        if (buttons)
            *buttons = fButtons;
        // A token is picked only while the press is still unseen and its window is the program's
        // own. The looper is examined below, after fLock is released.
        if (!fPressSeen) {
            auto it = fWindows.find(fCaptureWindow);
            if (it != fWindows.end() && it->second.team < 0)
                pressed = it->second.request.looperToken;
        }
    }
    // The window handling the press holds its looper's lock while it asks, and has taken
    // the press off its queue (a pulse that asks before it does has not seen the press).
    if (pressed >= 0) {
        std::shared_ptr<LooperState> state = LooperRegistry::FindByToken(pressed);
        if (state && state->IsLockedBy(find_thread(nullptr)) && !state->HasQueued(B_MOUSE_DOWN))
            fPressSeen = true;
    }
}

// False when no window has the press, as well as when another application's window has it.
bool SimDisplay::PressIsOurs() const {
    std::lock_guard<std::mutex> guard(fLock);
    auto it = fWindows.find(fCaptureWindow);
    return it != fWindows.end() && it->second.team < 0;
}

// Workspace n is bit n of the mask: a mask of 5 shows the window on workspaces 0 and 2. Some feels
// show on whichever workspace is current.
bool SimDisplay::IsVisible(const Window& w) const {
    return w.shown && ((w.workspaces & (1u << fWorkspace)) || FeelSpansWorkspaces(w.request.feel));
}

// Orders the windows from back to front. The result points into fWindows, so it holds only while
// the lock is kept and no window is removed.
std::vector<const SimDisplay::Window*> SimDisplay::Stack() const {
    std::vector<const Window*> stack;
    for (auto& [id, w] : fWindows)
        stack.push_back(&w);
    // The tier outweighs the raise order: a window raised ninth in a lower tier stays behind one
    // raised fourth in a higher tier. Each raise takes a new number, so two windows in a tier do
    // not tie.
    std::sort(stack.begin(), stack.end(), [](const Window* a, const Window* b) {
        int32 ta = StackingTier(a->request.feel), tb = StackingTier(b->request.feel);
        return ta != tb ? ta < tb : a->raised < b->raised;
    });
    return stack;
}

// Drawing and hit testing both use this composer, so a click lands on the window seen there. It
// borrows the windows' shapes and pixels without copying, so it must not outlive the lock.
Composer SimDisplay::ComposerLocked() const {
    Composer composer;
    for (const Window* w : Stack()) {
        ComposedWindow c;
        c.id = w->id;
        c.frame = PixelRect{Pixel(w->frame.left), Pixel(w->frame.top), PixelWidth(w->frame),
                            PixelHeight(w->frame)};
        c.shape = w->hasShape ? &w->shape : nullptr;
        // A window that has not presented anything yet has no pixels, and the composed entry keeps
        // its defaults.
        if (!w->pixels.empty()) {
            c.pixels = w->pixels.data();
            c.pixelsWidth = w->width;
            c.pixelsHeight = w->height;
            c.stride = w->width;
        }
        c.visible = IsVisible(*w);
        composer.Add(c);
    }
    return composer;
}

int32 SimDisplay::WindowAtLocked(BPoint where) const {
    return ComposerLocked().WindowAt(Pixel(where.x), Pixel(where.y));
}

int32 SimDisplay::WindowAt(BPoint where) const {
    std::lock_guard<std::mutex> guard(fLock);
    return WindowAtLocked(where);
}

void SimDisplay::Post(int32 looperToken, const BMessage& message) const {
    BLooper::_PostTo(looperToken, -1, message, BMessenger());
}

// Tokens are collected under the lock and posted to after it is released, so callers must not hold
// fLock when they call this.
void SimDisplay::PostToAll(const BMessage& message) const {
    std::vector<int32> tokens;
    {
        std::lock_guard<std::mutex> guard(fLock);
        for (auto& [id, w] : fWindows)
            if (w.team < 0)
                tokens.push_back(w.request.looperToken);
    }
    for (int32 token : tokens)
        Post(token, message);
}

void SimDisplay::Send(const std::vector<Outgoing>& out) const {
    for (const Outgoing& o : out)
        Post(o.token, o.message);
}

PointerState SimDisplay::PointerLocked(const Window& w) const {
    PointerState pointer;
    // The position is relative to the window's corner: a pointer at (120, 80) over a window at
    // (100, 50) gives (20, 30). The buttons are read from fButtons, so SetButtons must store the
    // new state before calling this.
    pointer.where = fPointer - w.frame.LeftTop();
    pointer.screenWhere = fPointer;
    pointer.buttons = fButtons;
    pointer.modifiers = fModifiers;
    return pointer;
}

void SimDisplay::MovesLocked(const std::vector<PointerTransits::Delivery>& moves,
                             std::vector<Outgoing>& out) const {
    for (const PointerTransits::Delivery& move : moves) {
        auto it = fWindows.find(move.window);
        // Other applications' windows hear of the pointer through their own programs.
        if (it == fWindows.end() || it->second.team >= 0)
            continue;
        out.push_back({it->second.request.looperToken,
                       MouseMovedMessage(PointerLocked(it->second), move.transit)});
    }
}

// The window under the pointer and the capturing window are both passed to fTransits, which
// decides who hears of the move and with what transit.
void SimDisplay::MovePointer(BPoint where) {
    std::vector<Outgoing> out;
    {
        std::lock_guard<std::mutex> guard(fLock);
        fPointer = where;
        MovesLocked(fTransits.Moved(WindowAtLocked(where), fCaptureWindow), out);
        Changed();
    }
    Send(out);
}

void SimDisplay::Wheel(float dy) {
    std::vector<Outgoing> out;
    {
        std::lock_guard<std::mutex> guard(fLock);
        // While a button is held the window that took the press has the pointer.
        int32 id = fCaptureWindow >= 0 ? fCaptureWindow : WindowAtLocked(fPointer);
        auto it = fWindows.find(id);
        if (it == fWindows.end() || it->second.team >= 0)
            return;
        out.push_back(
            {it->second.request.looperToken, WheelMessage(PointerLocked(it->second), 0.0f, dy)});
    }
    Send(out);
}

// Takes the full set of held buttons, not a change to it. The first button down captures a window,
// and letting go of the last one frees it. Messages leave in a fixed order: the press or release,
// then any drop, then the crossings into the window now under the pointer.
void SimDisplay::SetButtons(uint32 buttons) {
    std::vector<Outgoing> out, crossings;
    BPoint where;
    bool released;
    {
        std::lock_guard<std::mutex> guard(fLock);
        uint32 old = fButtons;
        fButtons = buttons;
        where = fPointer;
        // While a capture lasts, its window stays the target, so a release reaches the window that
        // took the press even if the pointer has moved off it.
        int32 target = fCaptureWindow >= 0 ? fCaptureWindow : WindowAtLocked(where);
        // An open pop-up takes every press, so a press elsewhere closes it.
        if (fPopup >= 0 && fWindows.count(fPopup))
            target = fPopup;
        // Only going from no buttons to some starts a capture. A second button pressed meanwhile
        // goes to the same window and leaves the focus and fPressSeen alone.
        if (old == 0 && buttons != 0) {
            fCaptureWindow = target;
            fPressSeen = false;
            // A press gives its window the focus, as clicking a window does; another
            // application's window also comes to the front, as its window manager would
            // bring it (the program's own windows raise themselves when they want to).
            if (target >= 0)
                TakeFocus(target);
            if (Window* client = FindClientLocked(target))
                client->raised = ++fRaiseCounter;
        }
        auto it = fWindows.find(target);
        // Setting the same buttons again posts nothing.
        if (it != fWindows.end() && it->second.team < 0 && old != buttons) {
            PointerState pointer = PointerLocked(it->second);
            // Going from 1 to 3 makes pressed 2, the newly held bit alone. If 2 and 4 go down
            // together, pressed is 6, and 6 & ~5 picks 2.
            if (uint32 pressed = buttons & ~old) {
                // The lowest button pressed now names the press in its series.
                uint32 button = pressed & ~(pressed - 1);
                int32 clicks = fClicks.Press(target, button, where, system_time());
                out.push_back({it->second.request.looperToken, MouseDownMessage(pointer, clicks)});
            } else {
                // Letting go of one of several buttons also comes here, and the message carries
                // the buttons still held.
                out.push_back({it->second.request.looperToken, MouseUpMessage(pointer)});
            }
        }
        released = old != 0 && buttons == 0;
        if (buttons == 0) {
            // The press let go of the pointer: the window under it, if another, is entered,
            // after a drag that ended here has dropped.
            int32 capture = fCaptureWindow;
            fCaptureWindow = -1;
            if (capture >= 0)
                MovesLocked(fTransits.Crossed(WindowAtLocked(where), -1), crossings);
        }
        ChangeClock::SetButtonsHeld(buttons != 0);
        Changed();
    }
    Send(out);
    // The drag is taken out of the display under the lock but delivered outside it, because Drop
    // locks again to find its target.
    if (released) {
        DragInfo drag;
        bool dropping = false;
        {
            std::lock_guard<std::mutex> guard(fLock);
            if (fDragging) {
                drag = std::move(fDrag);
                fDrag = DragInfo();
                fDragging = false;
                dropping = true;
                Changed();
            }
        }
        if (dropping)
            Drop(std::move(drag), where);
    }
    // Sent last so that the window hears of the drop before it hears that the pointer entered.
    Send(crossings);
}

void SimDisplay::BeginDrag(DragInfo drag) {
    BPoint where;
    {
        std::lock_guard<std::mutex> guard(fLock);
        // With a button still down the drag only starts: ComposeLocked draws its image, and
        // SetButtons drops it once all buttons are up.
        if (fButtons != 0) {
            fDrag = std::move(drag);
            fDragging = true;
            Changed();
            return;
        }
        where = fPointer;
    }
    // The press already ended: the drop happens where the pointer is.
    Drop(std::move(drag), where);
}

// Delivers to the window under the point, or else tries the trash. A drop on bare desktop is
// discarded without a message.
void SimDisplay::Drop(DragInfo drag, BPoint where) {
    int32 token = -1;
    bool onTrash;
    {
        std::lock_guard<std::mutex> guard(fLock);
        int32 target = WindowAtLocked(where);
        if (target >= 0)
            token = fWindows[target].request.looperToken;
        // The trash counts only where no window covers it, just as it is drawn beneath the
        // windows.
        onTrash = target < 0 && fTrash.Contains(where);
    }
    if (token >= 0) {
        BLooper::_PostTo(token, BLooper::kDropTargetToken,
                         DroppedMessage(drag.message, where, drag.offset, drag.replyTo),
                         drag.replyTo);
    } else if (onTrash && drag.replyTo.IsValid()) {
        // The Tracker answers a drag that offers to be trashed, and only such a drag.
        int32 action;
        // The lookup fails past the last action, or at once if the field is missing, and that ends
        // the loop. The break keeps the answer to a single reply.
        for (int32 i = 0; drag.message.FindInt32("be:actions", i, &action) == B_OK; i++) {
            if (uint32(action) == B_TRASH_TARGET) {
                BMessage reply(B_TRASH_TARGET);
                // Marking the message as a reply and attaching the dragged one lets the sender
                // match the answer to its drag.
                reply._SetIsReply(true);
                reply._SetPrevious(drag.message);
                drag.replyTo.SendMessage(&reply);
                break;
            }
        }
    }
}

// Closing clears the pop-up only if it is still this one, so a late close of an old pop-up leaves
// a newer one open. The field is updated before recording because the record notes whether the
// window is the pop-up.
void SimDisplay::SetPopup(int32 id, bool popup) {
    std::lock_guard<std::mutex> guard(fLock);
    if (popup)
        fPopup = id;
    else if (fPopup == id)
        fPopup = -1;
    auto it = fWindows.find(id);
    if (it != fWindows.end())
        RecordLocked(it->second, "popup");
}

// Drops at once, without buttons or a drag in progress, and sets no reply target.
void SimDisplay::DropMessage(const BMessage& message, BPoint where) {
    DragInfo drag;
    drag.message = message;
    Drop(std::move(drag), where);
}

void SimDisplay::DropFiles(const std::vector<std::string>& paths, BPoint where) {
    std::vector<entry_ref> refs;
    for (const std::string& path : paths) {
        entry_ref ref;
        // Paths that do not resolve to an entry are skipped. If none is left, nothing is dropped.
        if (get_ref_for_path(path.c_str(), &ref) == B_OK)
            refs.push_back(ref);
    }
    if (!refs.empty())
        DropMessage(FilesDroppedMessage(refs, where), where);
}

void SimDisplay::SetTrashArea(BRect area) {
    std::lock_guard<std::mutex> guard(fLock);
    fTrash = area;
}

BRect SimDisplay::TrashArea() const {
    std::lock_guard<std::mutex> guard(fLock);
    return fTrash;
}

bool SimDisplay::IsDragging() const {
    std::lock_guard<std::mutex> guard(fLock);
    return fDragging;
}

int32 SimDisplay::CaptureWindow() const {
    std::lock_guard<std::mutex> guard(fLock);
    return fCaptureWindow;
}

// True only while the window's looper is locked and busy with a press whose handler has read the
// buttons. PressTaken asks for less: it also accepts a looper that has gone idle without reading
// them.
bool SimDisplay::IsHandlingPress() const {
    int32 token;
    {
        std::lock_guard<std::mutex> guard(fLock);
        auto it = fWindows.find(fCaptureWindow);
        if (it == fWindows.end())
            return false;
        token = it->second.request.looperToken;
    }
    // Only a handler that has read the buttons is sure to see them change: one that has just
    // taken the press off the queue may still find it released before it looks.
    std::shared_ptr<LooperState> state = LooperRegistry::FindByToken(token);
    return state && !state->HasQueued(B_MOUSE_DOWN) && fPressSeen && state->Owner() >= 0 &&
           !state->IsIdle();
}

bool SimDisplay::PressTaken() const {
    int32 token;
    {
        std::lock_guard<std::mutex> guard(fLock);
        auto it = fWindows.find(fCaptureWindow);
        if (it == fWindows.end())
            return false;
        // Another application takes its presses at once.
        if (it->second.team >= 0)
            return true;
        token = it->second.request.looperToken;
    }
    // Only the press itself counts: a busy window (the watcher's thousand pulses a second)
    // may never be seen with an empty queue, though it took the press long ago.
    std::shared_ptr<LooperState> state = LooperRegistry::FindByToken(token);
    // The looper is gone, so there is no handler left to wait for.
    if (!state)
        return true;
    // The press must be off the queue, and its handler must either have read the buttons or
    // finished, leaving the looper idle.
    return !state->HasQueued(B_MOUSE_DOWN) && (fPressSeen || state->IsIdle());
}

// Windows and the trash area keep their positions. The message goes out after the block because
// PostToAll takes the same lock, which a thread cannot take twice.
void SimDisplay::SetScreenFrame(BRect frame) {
    {
        std::lock_guard<std::mutex> guard(fLock);
        fScreen = frame;
        Changed();
    }
    PostToAll(ScreenChangedMessage(frame));
}

void SimDisplay::SwitchWorkspace(int32 workspace) {
    // Workspaces are bits of a 32-bit mask, so only 0 to 31 can be shifted into it.
    if (workspace < 0 || workspace > 31)
        return;
    {
        std::lock_guard<std::mutex> guard(fLock);
        if (workspace == fWorkspace)
            return;
        fWorkspace = workspace;
        Changed();
    }
    PostToAll(WorkspaceActivatedMessage(workspace));
}

// Lists the program's own windows from back to front, as copies that stay usable after the lock is
// released.
std::vector<SimDisplay::WindowInfo> SimDisplay::Windows() const {
    std::lock_guard<std::mutex> guard(fLock);
    std::vector<WindowInfo> list;
    for (const Window* w : Stack()) {
        if (w->team >= 0)
            continue;
        WindowInfo info;
        info.id = w->id;
        info.title = w->request.title;
        info.frame = w->frame;
        info.shown = w->shown;
        info.visible = IsVisible(*w);
        info.look = w->request.look;
        info.feel = w->request.feel;
        info.flags = w->request.flags;
        info.shaped = w->hasShape;
        info.shapeArea = ShapeArea(*w);
        info.looperToken = w->request.looperToken;
        info.moves = w->moves;
        info.resizes = w->resizes;
        list.push_back(info);
    }
    return list;
}

int64 SimDisplay::ShapeArea(const Window& w) {
    if (w.hasShape)
        return w.shape.Area();
    // Widening one factor first makes the product 64-bit, so a huge frame does not overflow.
    return int64(PixelWidth(w.frame)) * PixelHeight(w.frame);
}

// Keeps a snapshot of the window as it stands at the call, so callers apply their change first.
// Nothing is kept unless recording is on.
void SimDisplay::RecordLocked(const Window& w, const char* request) {
    if (!fRecording || w.team >= 0)
        return;
    WindowRequest r;
    r.id = w.id;
    r.request = request;
    r.title = w.request.title;
    r.frame = w.frame;
    r.shown = w.shown;
    r.look = w.request.look;
    r.feel = w.request.feel;
    r.flags = w.request.flags;
    r.workspaces = w.workspaces;
    r.shaped = w.hasShape;
    // Counting a shape's pixels is only worth it when the shape is what changed.
    r.shapeArea = r.request == "shape" ? ShapeArea(w) : 0;
    r.popup = fPopup == w.id;
    fRequests.push_back(std::move(r));
}

// Turning recording off keeps the requests already gathered, until TakeWindowRequests fetches
// them.
void SimDisplay::RecordWindowRequests(bool record) {
    std::lock_guard<std::mutex> guard(fLock);
    fRecording = record;
}

std::vector<SimDisplay::WindowRequest> SimDisplay::TakeWindowRequests() {
    std::lock_guard<std::mutex> guard(fLock);
    // The exchange leaves an empty list behind, so a request is handed out once.
    return std::exchange(fRequests, {});
}

// Searches the list from Windows, so another application's window is not found. On failure info is
// left untouched, and it may be null if only existence matters.
bool SimDisplay::FindWindow(int32 id, WindowInfo* info) const {
    for (const WindowInfo& candidate : Windows()) {
        if (candidate.id == id) {
            if (info)
                *info = candidate;
            return true;
        }
    }
    return false;
}

std::vector<uint32> SimDisplay::Render(int32* widthOut, int32* heightOut) const {
    std::lock_guard<std::mutex> guard(fLock);
    int32 width = PixelWidth(fScreen);
    int32 height = PixelHeight(fScreen);
    if (widthOut)
        *widthOut = width;
    if (heightOut)
        *heightOut = height;
    return ComposeLocked(0, 0, width, height);
}

// Clips the area to the screen and returns its pixels row by row. If nothing of it lies on the
// screen, it returns false and leaves the outputs alone.
bool SimDisplay::CaptureScreen(BRect area, std::vector<uint32>* pixels, int32* width,
                               int32* height) const {
    if (!pixels || !width || !height)
        return false;
    std::lock_guard<std::mutex> guard(fLock);
    int32 originX = Pixel(fScreen.left), originY = Pixel(fScreen.top);
    // Edges are clipped in screen coordinates, then made relative to the screen's corner. They are
    // inclusive: on a screen from 0 to 639, an area from 600 to 700 becomes 600 to 639, which is
    // 40 pixels wide.
    int32 left = std::max(Pixel(area.left), originX) - originX;
    int32 top = std::max(Pixel(area.top), originY) - originY;
    int32 right = std::min(Pixel(area.right), Pixel(fScreen.right)) - originX;
    int32 bottom = std::min(Pixel(area.bottom), Pixel(fScreen.bottom)) - originY;
    if (right < left || bottom < top)
        return false;
    *width = right - left + 1;
    *height = bottom - top + 1;
    *pixels = ComposeLocked(left, top, *width, *height);
    return true;
}

// Paints from back to front: desktop, trash, windows, then the drag image. The area is given
// relative to the screen's corner, and the caller holds the lock.
std::vector<uint32> SimDisplay::ComposeLocked(int32 areaLeft, int32 areaTop, int32 width,
                                              int32 height) const {
    int32 originX = Pixel(fScreen.left), originY = Pixel(fScreen.top);
    // The gradient is scaled to the full screen height, not the requested area, so a partial
    // capture has the same colours as a full render.
    int32 screenHeight = Pixel(fScreen.bottom) - originY + 1;
    std::vector<uint32> out(size_t(width) * size_t(height));
    for (int32 y = 0; y < height; y++)
        std::fill_n(out.begin() + ptrdiff_t(y) * width, width,
                    fDesktopPlain ? 0xff000000 | fDesktopColor
                                  : Desktop(areaTop + y, screenHeight));
    // Windows, trash and pointer are in screen coordinates, so the origin is added back before
    // they are laid.
    PixelRect area{originX + areaLeft, originY + areaTop, width, height};
    // The Tracker's Trash on the desktop: a grey can.
    int32 trashWidth = PixelWidth(fTrash);
    int32 trashHeight = PixelHeight(fTrash);
    Composer::Lay(area, out.data(), width,
                  PixelRect{Pixel(fTrash.left), Pixel(fTrash.top), trashWidth, trashHeight},
                  [&](int32 x, int32 y, uint32* p) {
                      *p = 0xff9a9a9a;
                      // Returning false leaves the pixel beneath as it was. In a trash area 64
                      // pixels wide this paints columns 9 to 54, from row 5 down.
                      return x > 8 && trashWidth - 1 - x > 8 && y > 4;
                  });
    ComposerLocked().Compose(area, out.data(), width);
    if (fDragging && fDrag.image && fDrag.image->IsValid()) {
        const BBitmap& image = *fDrag.image;
        const uint8* bits = static_cast<const uint8*>(image.Bits());
        bool raw = image.ColorSpace() == B_RGB32 || image.ColorSpace() == B_RGBA32;
        // The image is shifted by the drag offset, so the point where it was grabbed stays under
        // the pointer.
        Composer::Lay(
            area, out.data(), width,
            PixelRect{Pixel(fPointer.x - fDrag.offset.x), Pixel(fPointer.y - fDrag.offset.y),
                      image.PixelWidth(), image.PixelHeight()},
            [&](int32 x, int32 y, uint32* premultiplied) {
                // The drag image keeps its alpha whatever its colour space says.
                uint32 p;
                // 32-bit images are read straight from memory, by bytes per row since rows may be
                // padded. Other formats go through PixelAt, which converts.
                if (raw)
                    memcpy(&p, bits + y * image.BytesPerRow() + x * 4, 4);
                else
                    p = image.PixelAt(x, y);
                // Each colour channel is scaled by alpha: red 200 at alpha 128 becomes 200 * 128 /
                // 255, which is 100.
                uint32 a = p >> 24;
                *premultiplied = a << 24 | ((p >> 16 & 0xff) * a / 255) << 16 |
                                 ((p >> 8 & 0xff) * a / 255) << 8 | ((p & 0xff) * a / 255);
                return true;
            });
    }
    return out;
}

// Saves the full screen as an 8-bit RGB PNG. A failed open returns the system's error and a
// failure while writing returns B_IO_ERROR, which can leave a partial file behind.
status_t SimDisplay::WriteScreenshot(const char* hostPath) const {
    int32 width, height;
    std::vector<uint32> pixels = Render(&width, &height);
    // Everything with a destructor exists before setjmp, so an error's longjmp skips none.
    std::vector<png_byte> row(size_t(width) * 3);
    FILE* file = fopen(hostPath, "wb");
    if (!file)
        return status_from_errno(errno);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // With no error handler given, libpng reports errors by jumping back here, where setjmp then
    // returns nonzero. The same branch cleans up when either structure could not be made.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return B_IO_ERROR;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32 y = 0; y < height; y++) {
        for (int32 x = 0; x < width; x++) {
            uint32 p = pixels[size_t(y * width + x)];
            // Pixels hold alpha in the top byte, then red, green and blue. The casts keep the low
            // eight bits of each shift, and alpha is dropped.
            row[size_t(x * 3)] = png_byte(p >> 16);
            row[size_t(x * 3 + 1)] = png_byte(p >> 8);
            row[size_t(x * 3 + 2)] = png_byte(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may only reach the disk at closing, so a failure here counts as a failed
    // write.
    return fclose(file) == 0 ? B_OK : B_IO_ERROR;
}

void SimDisplay::SetDesktopColor(uint32 rgb) {
    std::lock_guard<std::mutex> guard(fLock);
    fDesktopPlain = true;
    // The top byte is masked off because ComposeLocked adds full opacity itself.
    fDesktopColor = rgb & 0xffffff;
    Changed();
}

void SimDisplay::SetDesktopGradient() {
    std::lock_guard<std::mutex> guard(fLock);
    fDesktopPlain = false;
    Changed();
}

uint64 SimDisplay::Generation() const {
    std::lock_guard<std::mutex> guard(fLock);
    return fGeneration;
}
