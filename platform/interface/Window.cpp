#include "Window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "AppDefs.h"
#include "Application.h"
#include "Button.h"
#include "ChangeClock.h"
#include "DisplayBackend.h"
#include "DrawingTarget.h"
#include "LooperState.h"
#include "Picture.h"

namespace {

class WindowTarget : public DrawingTarget {
public:
    explicit WindowTarget(BWindow* window) : fWindow(window) {}
    cairo_surface_t* Surface() override { return fWindow->_Backing(); }
    void Touched(BRect rect) override { fWindow->_Touched(rect); }

private:
    BWindow* fWindow;
};

// Pixels a window of this frame covers: its edges are inclusive.
int32 PixelExtent(float length) {
    return std::max(1, int32(std::lround(length)) + 1);
}

// One byte a pixel of a row, 1 where the premultiplied pixel's alpha is at least half (its top
// bit). Eight at a time, a count the compiler turns into vector code: byte by byte, with the
// bytes free to alias the row, the loop took a fifth of rebuilding an icon's shape.
void CoveredAtLeastHalf(const uint32* __restrict row, uint8* __restrict out, int32 width) {
    int32 x = 0;
    for (; x + 8 <= width; x += 8)
        for (int32 i = 0; i < 8; i++)
            out[x + i] = uint8(row[x + i] >> 31);
    for (; x < width; x++)
        out[x] = uint8(row[x] >> 31);
}

// The views Tab visits, in tree order: shown, navigable and, for controls, enabled.
void CollectNavigable(BView* view, std::vector<BView*>& order) {
    for (int32 i = 0; i < view->CountChildren(); i++) {
        BView* child = view->ChildAt(i);
        if (child->_IsHidden())
            continue;
        if (child->Flags() & B_NAVIGABLE) {
            auto* control = dynamic_cast<BControl*>(child);
            if (!control || control->IsEnabled())
                order.push_back(child);
        }
        CollectNavigable(child, order);
    }
}

BButton* FindDefaultButton(BView* view) {
    for (int32 i = 0; i < view->CountChildren(); i++) {
        BView* child = view->ChildAt(i);
        if (auto* button = dynamic_cast<BButton*>(child); button && button->IsDefault())
            return button;
        if (BButton* found = FindDefaultButton(child))
            return found;
    }
    return nullptr;
}

} // namespace

// Used by the application kit, which knows windows only as loopers; the window comes locked.
void QuitWindowForApplication(BWindow* window) {
    window->Quit();
}

bool AskWindowToQuit(BWindow* window) {
    if (!window->QuitRequested()) {
        window->Unlock();
        return false;
    }
    window->Quit();
    return true;
}

window_look BWindow::LookFor(window_type type) {
    switch (type) {
    case B_MODAL_WINDOW:
        return B_MODAL_WINDOW_LOOK;
    case B_DOCUMENT_WINDOW:
        return B_DOCUMENT_WINDOW_LOOK;
    case B_BORDERED_WINDOW:
        return B_BORDERED_WINDOW_LOOK;
    case B_FLOATING_WINDOW:
        return B_FLOATING_WINDOW_LOOK;
    default:
        return B_TITLED_WINDOW_LOOK;
    }
}

window_feel BWindow::FeelFor(window_type type) {
    switch (type) {
    case B_MODAL_WINDOW:
        return B_MODAL_APP_WINDOW_FEEL;
    case B_FLOATING_WINDOW:
        return B_FLOATING_APP_WINDOW_FEEL;
    default:
        return B_NORMAL_WINDOW_FEEL;
    }
}

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspaces)
    : BLooper(title) {
    Init(frame, title, LookFor(type), FeelFor(type), type, flags, workspaces);
}

BWindow::BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
                 uint32 workspaces)
    : BLooper(title) {
    Init(frame, title, look, feel, B_UNTYPED_WINDOW, flags, workspaces);
}

void BWindow::Init(BRect frame, const char* title, window_look look, window_feel feel,
                   window_type type, uint32 flags, uint32 workspaces) {
    fTitle = title;
    fOrigin = frame.LeftTop();
    fWidth = frame.Width();
    fHeight = frame.Height();
    fLook = look;
    fFeel = feel;
    fType = type;
    fFlags = flags;
    fWorkspaces = workspaces;
    fTarget = std::make_unique<WindowTarget>(this);
    AllocateBacking();
    fTopView = new BView(Bounds(), "top view", B_FOLLOW_ALL_SIDES, 0);
    fTopView->SetViewColor(make_color(216, 216, 216));
    fTopView->_Attach(this, nullptr);
    if (DisplayBackend* display = DisplayBackend::Current()) {
        WindowDescription request;
        request.title = fTitle;
        request.frame = Frame();
        request.look = look;
        request.feel = feel;
        request.flags = flags;
        request.workspaces = workspaces;
        request.looperToken = _LooperToken();
        fServerWindow = display->CreateWindow(request);
    }
    UpdateScale();
    if (be_app)
        be_app->_AddWindow(this, this);
}

BWindow::~BWindow() {
    if (be_app)
        be_app->_RemoveWindow(this);
    if (fServerWindow >= 0)
        if (DisplayBackend* display = DisplayBackend::Current())
            display->DestroyWindow(fServerWindow);
    fServerWindow = -1;
    BView* top = fTopView;
    fTopView = nullptr;
    top->_Detach();
    delete top;
    if (fBacking)
        cairo_surface_destroy(fBacking);
}

void BWindow::UpdateScale() {
    DisplayBackend* display = DisplayBackend::Current();
    float scale = display && fServerWindow >= 0 ? display->WindowScale(fServerWindow) : 1;
    if (!(scale > 0) || scale > 16)
        scale = 1;
    if (scale == fScale)
        return;
    fScale = scale;
    AllocateBacking();
}

void BWindow::AllocateBacking() {
    int32 logicalW = PixelExtent(fWidth), logicalH = PixelExtent(fHeight);
    int32 w = logicalW, h = logicalH;
    if (fScale != 1) {
        w = std::max(1, int32(std::lround(double(logicalW) * fScale)));
        h = std::max(1, int32(std::lround(double(logicalH) * fScale)));
    }
    int32 oldW = fBacking ? cairo_image_surface_get_width(fBacking) : 0;
    int32 oldH = fBacking ? cairo_image_surface_get_height(fBacking) : 0;
    bool rescaled = fBackingScale != fScale;
    if (fBacking && oldW == w && oldH == h && !rescaled)
        return;
    if (rescaled) {
        // Pixels of another scale are of no use where they are: all of it is redrawn.
        oldW = oldH = 0;
        fBackingScale = fScale;
    }
    if (fBacking) {
        cairo_surface_flush(fBacking);
        cairo_surface_destroy(fBacking);
    }
    // A magnified icon changes size every frame, a pixel or two at a time: the pixels are one
    // block with room to spare, whose rows keep their place, so what was drawn stays where it
    // still fits without a copy, and only pixels outside the old image are cleared. The block
    // is made anew when the image outgrows it or would use less than a quarter of it.
    // A new scale makes a new block: one of another scale is no size to keep.
    bool fits = !rescaled && w <= fBackingColumns && h <= fBackingRows &&
                int64(w) * h * 4 >= int64(fBackingColumns) * fBackingRows;
    if (!fits) {
        int32 columns = w + w / 4, rows = h + h / 4;
        std::vector<uint32> pixels(size_t(columns) * size_t(rows), 0);
        for (int32 y = 0; y < std::min(oldH, h); y++)
            std::copy_n(&fBackingPixels[size_t(y) * size_t(fBackingColumns)], std::min(oldW, w),
                        &pixels[size_t(y) * size_t(columns)]);
        fBackingPixels.swap(pixels);
        fBackingColumns = columns;
        fBackingRows = rows;
    } else {
        for (int32 y = 0; y < h; y++) {
            uint32* row = &fBackingPixels[size_t(y) * size_t(fBackingColumns)];
            int32 from = y < oldH ? std::min(oldW, w) : 0;
            std::fill(row + from, row + w, 0u);
        }
    }
    fBacking =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(fBackingPixels.data()),
                                            CAIRO_FORMAT_ARGB32, w, h, fBackingColumns * 4);
    if (fScale != 1)
        cairo_surface_set_device_scale(fBacking, fScale, fScale);
    fInvalid = fInvalid | BRect(0, 0, float(logicalW - 1), float(logicalH - 1));
    fInvalidations++;
}

// Hooks

void BWindow::FrameMoved(BPoint) {}
void BWindow::FrameResized(float, float) {}
void BWindow::WorkspaceActivated(int32, bool) {}
void BWindow::WorkspacesChanged(uint32, uint32) {}
void BWindow::ScreenChanged(BRect, color_space) {}
void BWindow::WindowActivated(bool) {}

void BWindow::Minimize(bool minimize) {
    if (minimize == fMinimized)
        return;
    fMinimized = minimize;
    ChangeClock::AdvanceOwn(&fChanges);
    DisplayBackend* display = DisplayBackend::Current();
    if (!display || fServerWindow < 0 || fShowLevel > 0)
        return;
    if (minimize)
        display->HideWindow(fServerWindow);
    else
        display->ShowWindow(fServerWindow);
}

void BWindow::MessageReceived(BMessage* message) {
    BLooper::MessageReceived(message);
}

void BWindow::DispatchMessage(BMessage* message, BHandler* handler) {
    if (handler != this && handler) {
        BLooper::DispatchMessage(message, handler);
        return;
    }
    switch (message->what) {
    case B_MOUSE_DOWN:
    case B_MOUSE_UP:
    case B_MOUSE_MOVED:
        fPressReported = false;
        RouteMouse(message);
        break;
    case B_KEY_DOWN:
        RouteKey(message);
        break;
    case B_MOUSE_WHEEL_CHANGED: {
        BPoint where;
        if (message->FindPoint("where", &where) == B_OK)
            if (BView* view = fTopView->_ViewAt(where))
                if (view != fTopView) {
                    view->MessageReceived(message);
                    break;
                }
        MessageReceived(message);
        break;
    }
    case B_WINDOW_RESIZED: {
        float width = fWidth, height = fHeight;
        message->FindFloat("width", &width);
        message->FindFloat("height", &height);
        // A size the window no longer has is followed by the message for the one it has:
        // only that one is worth the hook's work, as a display merges resizes.
        if (width == fWidth && height == fHeight)
            FrameResized(width, height);
        break;
    }
    case B_WINDOW_MOVED: {
        BPoint where = fOrigin;
        message->FindPoint("where", &where);
        FrameMoved(where);
        break;
    }
    case B_WORKSPACE_ACTIVATED:
        WorkspaceActivated(message->GetInt32("workspace", 0), message->GetBool("active", true));
        break;
    case B_SCREEN_CHANGED: {
        BRect frame;
        message->FindRect("frame", &frame);
        ScreenChanged(frame, color_space(message->GetInt32("mode", B_RGB32)));
        break;
    }
    case B_WINDOW_ACTIVATED: {
        bool active = message->GetBool("active", true);
        fActive = active;
        WindowActivated(active);
        break;
    }
    case B_MINIMIZE:
        Minimize(message->GetBool("minimize", true));
        break;
    case B_PULSE:
        DoPulse();
        break;
    case B_WINDOW_SCALE_CHANGED:
        UpdateScale();
        break;
    case B_QUIT_REQUESTED:
        if (QuitRequested())
            Quit();
        break;
    default:
        MessageReceived(message);
        break;
    }
}

BHandler* BWindow::_DropTarget(BMessage* message) {
    // A drop goes to the view under the point where it was released.
    BView* view = fTopView->_ViewAt(ConvertFromScreen(message->DropPoint()));
    return view && view != fTopView ? static_cast<BHandler*>(view) : this;
}

void BWindow::RouteMouse(BMessage* message) {
    BPoint where;
    if (message->FindPoint("where", &where) != B_OK) {
        BPoint screen;
        if (message->FindPoint("screen_where", &screen) != B_OK) {
            // Not from the display: a message of the program's own that borrows the code.
            MessageReceived(message);
            return;
        }
        where = ConvertFromScreen(screen);
    }
    // A move the display says is not over this window (the pointer went onto a window above
    // it, or a held press follows it elsewhere) is over none of its views, wherever it is.
    int32 transit = message->GetInt32("be:transit", B_INSIDE_VIEW);
    bool away = message->what == B_MOUSE_MOVED &&
                (transit == int32(B_EXITED_VIEW) || transit == int32(B_OUTSIDE_VIEW));
    BView* view = away ? nullptr : fTopView->_ViewAt(where);
    auto local = [](BView* v, BPoint windowPoint) { return windowPoint - v->OffsetInTarget(); };
    if (message->what != B_MOUSE_DOWN)
        DeliverToPointerViews(message, view, where);
    if (message->what == B_MOUSE_MOVED) {
        if (fViewUnderPointer && fViewUnderPointer != view && fViewUnderPointer->Window() == this)
            fViewUnderPointer->MouseMoved(local(fViewUnderPointer, where), B_EXITED_VIEW, nullptr);
        if (view)
            view->MouseMoved(local(view, where),
                             view == fViewUnderPointer ? B_INSIDE_VIEW : B_ENTERED_VIEW, nullptr);
        fViewUnderPointer = view;
        // A move over no view of the window's own is the window's; the move that leaves the
        // window is its views' alone (they see the pointer exit).
        if (!away && (!view || view == fTopView) && Bounds().Contains(where))
            MessageReceived(message);
        return;
    }
    if (!view)
        return;
    if (message->what == B_MOUSE_DOWN) {
        // Through MakeFocus, so the old and the new focus both redraw their marks.
        if ((view->Flags() & B_NAVIGABLE) && view != fFocus)
            view->MakeFocus(true);
        view->MouseDown(local(view, where));
    } else {
        view->MouseUp(local(view, where));
    }
}

static void CollectPointerViews(BView* view, std::vector<BView*>& views) {
    if (view->EventMask() & B_POINTER_EVENTS)
        views.push_back(view);
    for (int32 i = 0; i < view->CountChildren(); i++)
        CollectPointerViews(view->ChildAt(i), views);
}

void BWindow::DeliverToPointerViews(BMessage* message, BView* under, BPoint where) {
    std::vector<BView*> views;
    CollectPointerViews(fTopView, views);
    for (BView* view : views) {
        if (view == under || view->Window() != this)
            continue;
        BPoint point = where - view->OffsetInTarget();
        if (message->what == B_MOUSE_UP)
            view->MouseUp(point);
        else
            view->MouseMoved(point, B_OUTSIDE_VIEW, nullptr);
    }
}

void BWindow::RouteKey(BMessage* message) {
    const char* bytes = nullptr;
    if (message->FindString("bytes", &bytes) != B_OK)
        return;
    int32 length = int32(strlen(bytes));
    if (length == 1 && bytes[0] == B_TAB) {
        // Tab moves the focus to the next navigable view (Shift+Tab to the previous one),
        // wrapping at the ends; a window with none passes the key on like any other.
        std::vector<BView*> order;
        CollectNavigable(fTopView, order);
        if (!order.empty()) {
            bool backward = message->GetInt32("modifiers", 0) & B_SHIFT_KEY;
            size_t count = order.size();
            auto at = std::find(order.begin(), order.end(), fFocus);
            size_t next;
            if (at == order.end())
                next = backward ? count - 1 : 0;
            else
                next = (size_t(at - order.begin()) + (backward ? count - 1 : 1)) % count;
            order[next]->MakeFocus(true);
            return;
        }
    }
    // The focused view takes Enter itself (a list opens, a radio button turns on); with no
    // focus, Enter is the default button's.
    if (!fFocus && length == 1 && bytes[0] == B_ENTER)
        if (BButton* button = FindDefaultButton(fTopView); button && button->IsEnabled()) {
            button->Invoke();
            return;
        }
    if (fFocus)
        fFocus->KeyDown(bytes, length);
    else
        MessageReceived(message);
}

// Showing and quitting

void BWindow::Show() {
    if (!Lock())
        return;
    fShowLevel--;
    if (fShowLevel == 0) {
        ChangeClock::AdvanceOwn(&fChanges);
        if (!fMinimized)
            if (DisplayBackend* display = DisplayBackend::Current())
                display->ShowWindow(fServerWindow);
    }
    if (!fRunning) {
        fRunning = true;
        Run();
    }
    Unlock();
}

void BWindow::Hide() {
    if (!Lock())
        return;
    fShowLevel++;
    if (fShowLevel == 1) {
        ChangeClock::AdvanceOwn(&fChanges);
        if (DisplayBackend* display = DisplayBackend::Current())
            display->HideWindow(fServerWindow);
    }
    Unlock();
}

void BWindow::Activate(bool active) {
    if (!Lock())
        return;
    // An active window is not asked for again: the watcher activates itself on every move
    // of the pointer over it, and each request would be a message to the window manager.
    if (active && fShowLevel <= 0 && !fActive)
        if (DisplayBackend* display = DisplayBackend::Current())
            display->Activate(fServerWindow);
    Unlock();
}

void BWindow::Quit() {
    if (fServerWindow >= 0)
        if (DisplayBackend* display = DisplayBackend::Current())
            display->DestroyWindow(fServerWindow);
    fServerWindow = -1;
    if (be_app)
        be_app->_RemoveWindow(this);
    BLooper::Quit();
}

// Views

void BWindow::AddChild(BView* child, BView* before) {
    fTopView->AddChild(child, before);
}
bool BWindow::RemoveChild(BView* child) {
    return fTopView->RemoveChild(child);
}
int32 BWindow::CountChildren() const {
    return fTopView->CountChildren();
}
BView* BWindow::ChildAt(int32 index) const {
    return fTopView->ChildAt(index);
}
BView* BWindow::FindView(const char* name) const {
    return fTopView->FindView(name);
}

BView* BWindow::FindView(BPoint point) const {
    BView* view = fTopView->_ViewAt(point);
    return view == fTopView ? nullptr : view;
}

// Geometry

BRect BWindow::Frame() const {
    return BRect(fOrigin.x, fOrigin.y, fOrigin.x + fWidth, fOrigin.y + fHeight);
}

BRect BWindow::Bounds() const {
    return BRect(0, 0, fWidth, fHeight);
}

void BWindow::MoveTo(BPoint where) {
    if (!Lock())
        return;
    fMoveCount++;
    if (where != fOrigin) {
        fOrigin = where;
        ChangeClock::AdvanceOwn(&fChanges);
        if (DisplayBackend* display = DisplayBackend::Current())
            display->MoveWindow(fServerWindow, where);
        BMessage moved(B_WINDOW_MOVED);
        moved.AddPoint("where", where);
        PostMessage(&moved);
    }
    Unlock();
}

void BWindow::MoveBy(float dx, float dy) {
    if (!Lock())
        return;
    MoveTo(fOrigin.x + dx, fOrigin.y + dy);
    Unlock();
}

void BWindow::ResizeTo(float width, float height) {
    if (!Lock())
        return;
    fResizeCount++;
    width = std::max(0.0f, width);
    height = std::max(0.0f, height);
    // The size is kept as given, never derived from the edges, so asking for the same size
    // again is recognised exactly.
    if (width != fWidth || height != fHeight) {
        fWidth = width;
        fHeight = height;
        ChangeClock::AdvanceOwn(&fChanges);
        AllocateBacking();
        fTopView->ResizeTo(width, height);
        fInvalid = fInvalid | Bounds();
        fInvalidations++;
        if (DisplayBackend* display = DisplayBackend::Current())
            display->ResizeWindow(fServerWindow, width, height);
        BMessage resized(B_WINDOW_RESIZED);
        resized.AddFloat("width", width);
        resized.AddFloat("height", height);
        PostMessage(&resized);
    }
    Unlock();
}

void BWindow::ResizeBy(float dw, float dh) {
    if (!Lock())
        return;
    ResizeTo(fWidth + dw, fHeight + dh);
    Unlock();
}

BPoint BWindow::ConvertToScreen(BPoint p) const {
    return p + fOrigin;
}
BPoint BWindow::ConvertFromScreen(BPoint p) const {
    return p - fOrigin;
}
BRect BWindow::ConvertToScreen(BRect r) const {
    return r.OffsetByCopy(fOrigin);
}
BRect BWindow::ConvertFromScreen(BRect r) const {
    return r.OffsetByCopy(-fOrigin.x, -fOrigin.y);
}

// Properties

void BWindow::SetTitle(const char* title) {
    if (!Lock())
        return;
    fTitle = title;
    SetName(title);
    ChangeClock::AdvanceOwn(&fChanges);
    if (DisplayBackend* display = DisplayBackend::Current())
        display->SetTitle(fServerWindow, fTitle.String());
    Unlock();
}

status_t BWindow::SetLook(window_look look) {
    if (!Lock())
        return B_BAD_VALUE;
    if (look != fLook) {
        fLook = look;
        ChangeClock::AdvanceOwn(&fChanges);
        if (DisplayBackend* display = DisplayBackend::Current())
            display->SetLook(fServerWindow, look);
    }
    Unlock();
    return B_OK;
}

status_t BWindow::SetFeel(window_feel feel) {
    if (!Lock())
        return B_BAD_VALUE;
    if (feel != fFeel) {
        fFeel = feel;
        ChangeClock::AdvanceOwn(&fChanges);
        if (DisplayBackend* display = DisplayBackend::Current())
            display->SetFeel(fServerWindow, feel);
    }
    Unlock();
    return B_OK;
}

status_t BWindow::SetFlags(uint32 flags) {
    if (!Lock())
        return B_BAD_VALUE;
    if (flags != fFlags)
        ChangeClock::AdvanceOwn(&fChanges);
    fFlags = flags;
    if (DisplayBackend* display = DisplayBackend::Current())
        display->SetFlags(fServerWindow, flags);
    Unlock();
    return B_OK;
}

status_t BWindow::SetType(window_type type) {
    fType = type;
    SetLook(LookFor(type));
    return SetFeel(FeelFor(type));
}

void BWindow::SetWorkspaces(uint32 workspaces) {
    if (!Lock())
        return;
    uint32 old = fWorkspaces;
    fWorkspaces = workspaces;
    if (old != workspaces)
        ChangeClock::AdvanceOwn(&fChanges);
    if (DisplayBackend* display = DisplayBackend::Current())
        display->SetWorkspaces(fServerWindow, workspaces);
    Unlock();
    if (old != workspaces)
        WorkspacesChanged(old, workspaces);
}

void BWindow::SetWindowColor(rgb_color color) {
    fTopView->SetViewColor(color);
    fTopView->Invalidate();
}

rgb_color BWindow::WindowColor() const {
    return fTopView->ViewColor();
}

void BWindow::SetPulseRate(bigtime_t rate) {
    fPulseRate = rate > 0 ? rate : 0;
    fNextPulse = rate > 0 ? system_time() + rate : B_INFINITE_TIMEOUT;
    // A sleeping loop must learn of the new wake time.
    if (fRunning)
        PostMessage(B_PULSE);
}

// A pulse runs at its rate while something changed since the last one began: a change
// of anything it may read advances the change clock, and so does whatever the pulse itself
// changes (a frame, a view, pixels, a shared value, a message handled elsewhere), so the
// next pulse comes too and a cascade runs to its end. A pulse that began and ended with the
// clock unchanged would only do the same again: the window then sleeps until the clock
// moves, and pulses at once then. It looks only once its next pulse is due, so a change
// before that time wakes nothing: the window wakes once a pulse however often things
// change. What a pulse posts to its own window is part of it; handling that counts only
// through what it changes.
bool BWindow::PulseDue() const {
    return fPulseRate > 0 && system_time() >= fNextPulse &&
           ChangeClock::ChangedSince(fPulseSeen, PulseReads());
}

const ChangeClock::Reads* BWindow::PulseReads() const {
    return fPulseScoped ? &fPulseReads : nullptr;
}

void BWindow::SetPulseReads(uint32 kinds) {
    if (!Lock())
        return;
    fPulseReads.kinds = kinds;
    fPulseReads.own = &fChanges;
    fPulseScoped = true;
    // A running window pulses now, so its next pulse looks at the count of what it now reads;
    // one that has not run yet has seen nothing (0) and pulses first thing.
    if (fRunning)
        PostMessage(B_PULSE);
    Unlock();
}

bigtime_t BWindow::_NextWakeTime() {
    return fNextPulse;
}

bool BWindow::_WakesOnChange(uint32* seen, const ChangeClock::Reads** reads) {
    const ChangeClock::Reads* pulseReads = PulseReads();
    if (fPulseRate <= 0 || system_time() < fNextPulse ||
        ChangeClock::ChangedSince(fPulseSeen, pulseReads))
        return false;
    *seen = fPulseSeen;
    *reads = pulseReads;
    return true;
}

void BWindow::_WakeTimeReached() {
    if (PulseDue())
        DoPulse();
}

void BWindow::DoPulse() {
    bigtime_t rate = fPulseRate;
    if (rate <= 0)
        return;
    fNextPulse = system_time() + rate;
    fPulseSeen = ChangeClock::Now(PulseReads());
    _SetPulsing(true);
    fTopView->_PulseTree();
    _SetPulsing(false);
}

// Shape and drawing

void BWindow::ClipWindowToPicture(BPicture* picture, BPoint offset, uint32) {
    if (!picture || !Lock())
        return;
    int32 w = PixelExtent(fWidth), h = PixelExtent(fHeight);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, offset.x, offset.y);
    picture->Play(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    auto mask = std::make_unique<ShapeMask>();
    mask->width = w;
    mask->height = h;
    mask->bits.resize(size_t(w) * size_t(h));
    const uint8* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // A pixel belongs to the shape when the picture covered at least half of it, so the
    // smoothing of a scaled picture does not fringe the outline.
    for (int32 y = 0; y < h; y++)
        CoveredAtLeastHalf(reinterpret_cast<const uint32*>(data + ptrdiff_t(y) * stride),
                           mask->bits.data() + size_t(y) * size_t(w), w);
    cairo_surface_destroy(surface);
    // The display is told only of a shape the window does not have already.
    if (!fShape || !(*fShape == *mask)) {
        fShape = std::move(mask);
        ChangeClock::AdvanceOwn(&fChanges);
        if (DisplayBackend* display = DisplayBackend::Current())
            display->SetShape(fServerWindow, fShape.get());
    }
    Unlock();
}

bool BWindow::_PointerFromQueue(BPoint* screenWhere, uint32* buttons) {
    BMessage* current = CurrentMessage();
    if (find_thread(nullptr) != Thread() || !current || current->what != B_MOUSE_DOWN)
        return false;
    // A quick click or a tap is pressed and released before the press is handled: the
    // handler reads the press first, then the release waiting behind it, so it sees a click
    // instead of a release alone.
    BMessage from;
    if (!fPressReported) {
        fPressReported = true;
        from = *current;
    } else if (!_State()->FirstQueued(B_MOUSE_UP, &from)) {
        return false;
    }
    BPoint where;
    int32 held = 0;
    if (from.FindPoint("screen_where", &where) != B_OK || from.FindInt32("buttons", &held) != B_OK)
        return false;
    *screenWhere = where;
    *buttons = uint32(held);
    return true;
}

void BWindow::_Touched(BRect rect) {
    fDirty = fDirty | rect;
    fPaints++;
}

void BWindow::_InvalidateRect(BRect rect) {
    fInvalid = fInvalid | rect;
    fInvalidations++;
}

void BWindow::PresentDirty(bool update) {
    if (fUpdatesDisabled > 0 || !fTopView)
        return;
    if (update && fInvalid.IsValid()) {
        BRect update = fInvalid & Bounds();
        fInvalid = BRect();
        fInvalidations++;
        if (update.IsValid())
            fTopView->_DrawTree(update);
    }
    if (!fDirty.IsValid())
        return;
    BRect dirty = fDirty;
    fDirty = BRect();
    DisplayBackend* display = DisplayBackend::Current();
    if (!display || fServerWindow < 0)
        return;
    cairo_surface_flush(fBacking);
    PixelBuffer image;
    image.pixels = reinterpret_cast<const uint32*>(cairo_image_surface_get_data(fBacking));
    image.width = cairo_image_surface_get_width(fBacking);
    image.height = cairo_image_surface_get_height(fBacking);
    image.stride = cairo_image_surface_get_stride(fBacking) / 4;
    image.scale = fScale;
    display->Present(fServerWindow, image, dirty);
}

void BWindow::_AfterDispatch() {
    if (PulseDue())
        DoPulse();
    PresentDirty();
}

void BWindow::_BeforeLastUnlock() {
    // Drawing done from another thread under the lock reaches the screen when it lets go.
    if (fRunning)
        PresentDirty();
}

void BWindow::UpdateIfNeeded() {
    if (!Lock())
        return;
    PresentDirty();
    Unlock();
}

// Flush and Sync hand over what was drawn; areas waiting to be redrawn are redrawn by the
// window's own update (after the current message, or at the last unlock), which is a
// message of its own. So a view added only to record a picture, and removed before the
// update, is never drawn on the screen.
void BWindow::Flush() {
    if (!Lock())
        return;
    PresentDirty(false);
    Unlock();
}
void BWindow::Sync() {
    Flush();
}

void BWindow::EnableUpdates() {
    if (fUpdatesDisabled > 0)
        fUpdatesDisabled--;
}
