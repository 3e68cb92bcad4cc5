#include "View.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "../server/DisplayBackend.h"
#include "AppDefs.h"
#include "Bitmap.h"
#include "ChangeClock.h"
#include "DrawingTarget.h"
#include "Picture.h"
#include "StackRelease.h"
#include "Window.h"

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : BHandler(name), fFrame(frame), fResizingMode(resizingMode), fFlags(flags) {}

BView::~BView() {
    if (fParent)
        fParent->RemoveChild(this);
    // Children belong to their parent and go with it.
    while (!fChildren.empty()) {
        BView* child = fChildren.back();
        fChildren.pop_back();
        child->fParent = nullptr;
        delete child;
    }
}

void BView::Draw(BRect) {}
void BView::MouseDown(BPoint) {}
void BView::MouseUp(BPoint) {}
void BView::MouseMoved(BPoint, uint32, const BMessage*) {}
void BView::KeyDown(const char*, int32) {}
void BView::FrameResized(float, float) {}
void BView::FrameMoved(BPoint) {}

void BView::MakeFocus(bool focus) {
    if (!fWindow)
        return;
    BView* previous = fWindow->CurrentFocus();
    fWindow->_SetFocus(focus ? this : (previous == this ? nullptr : previous));
    if (previous && previous != this)
        previous->Invalidate();
    Invalidate();
}

bool BView::IsFocus() const {
    return fWindow && fWindow->CurrentFocus() == this;
}

void BView::MessageReceived(BMessage* message) {
    // What a view does not handle goes up its chain: its parent, and from the top view the
    // window (a wheel turned over a tile scrolls the column the window keeps).
    BHandler::MessageReceived(message);
}

void BView::AddChild(BView* child, BView* before) {
    if (!child || child->fParent || child == this)
        return;
    auto at = std::find(fChildren.begin(), fChildren.end(), before);
    fChildren.insert(at, child);
    child->fParent = this;
    // A view's change is one of its window's own (of everything, in no window).
    ChangeClock::AdvanceOwn(fWindow ? fWindow->_Changes() : nullptr);
    if (!fWindow && !fBitmap)
        return;
    BWindow::UpdateMarks marks;
    if (fWindow)
        marks = fWindow->_Marks();
    child->_Attach(fWindow, fBitmap);
    if (!fWindow)
        return;
    // A view added only to record a picture and removed before the window's next update is
    // never seen; when the only thing that happened meanwhile was its own attachment asking
    // for it to be drawn, removing it leaves the window as it was.
    size_t views = 0;
    std::vector<const BView*> pending{child};
    while (!pending.empty()) {
        const BView* view = pending.back();
        pending.pop_back();
        views++;
        pending.insert(pending.end(), view->fChildren.begin(), view->fChildren.end());
    }
    BWindow::UpdateMarks after = fWindow->_Marks();
    child->fUnseen =
        after.paints == marks.paints && after.invalidations - marks.invalidations == views;
    child->fInvalidBeforeAttach = marks.invalid;
    child->fAttachInvalidations = after.invalidations;
    child->fAttachPaints = after.paints;
}

bool BView::RemoveChild(BView* child) {
    auto it = std::find(fChildren.begin(), fChildren.end(), child);
    if (!child || it == fChildren.end())
        return false;
    if (fWindow) {
        BWindow::UpdateMarks now = fWindow->_Marks();
        if (child->fUnseen && now.invalidations == child->fAttachInvalidations &&
            now.paints == child->fAttachPaints)
            fWindow->_RestoreInvalid(child->fInvalidBeforeAttach);
        else
            fWindow->_InvalidateRect(
                child->ConvertToScreen(child->Bounds())
                    .OffsetByCopy(-fWindow->Frame().left, -fWindow->Frame().top));
    }
    child->fUnseen = false;
    child->_Detach();
    fChildren.erase(it);
    child->fParent = nullptr;
    ChangeClock::AdvanceOwn(fWindow ? fWindow->_Changes() : nullptr);
    return true;
}

bool BView::RemoveSelf() {
    return fParent ? fParent->RemoveChild(this) : false;
}

BView* BView::ChildAt(int32 index) const {
    if (index < 0 || size_t(index) >= fChildren.size())
        return nullptr;
    return fChildren[size_t(index)];
}

BView* BView::FindView(const char* name) const {
    if (!name)
        return nullptr;
    for (BView* child : fChildren) {
        if (strcmp(child->Name(), name) == 0)
            return child;
        if (BView* found = child->FindView(name))
            return found;
    }
    return nullptr;
}

void BView::_Attach(BWindow* window, BBitmap* bitmap) {
    fWindow = window;
    fBitmap = bitmap;
    SetNextHandler(fParent ? static_cast<BHandler*>(fParent) : window);
    if (window)
        window->AddHandler(this);
    for (BView* child : fChildren)
        child->_Attach(window, bitmap);
    if (window)
        Invalidate();
    AttachedToWindow();
}

void BView::_Detach() {
    DetachedFromWindow();
    for (BView* child : fChildren)
        child->_Detach();
    if (fWindow) {
        fWindow->_ForgetView(this);
        fWindow->RemoveHandler(this);
    }
    fWindow = nullptr;
    fBitmap = nullptr;
    SetNextHandler(nullptr);
}

BRect BView::Bounds() const {
    return BRect(0, 0, fFrame.Width(), fFrame.Height());
}

void BView::MoveTo(BPoint where) {
    if (where == fFrame.LeftTop())
        return;
    Invalidate();
    fFrame.OffsetTo(where);
    Invalidate();
    ChangeClock::AdvanceOwn(fWindow ? fWindow->_Changes() : nullptr);
    if (fFlags & B_FRAME_EVENTS)
        FrameMoved(where);
}

void BView::ResizeTo(float width, float height) {
    float dw = width - fFrame.Width(), dh = height - fFrame.Height();
    if (dw == 0 && dh == 0)
        return;
    Invalidate();
    fFrame.right = fFrame.left + width;
    fFrame.bottom = fFrame.top + height;
    ChangeClock::AdvanceOwn(fWindow ? fWindow->_Changes() : nullptr);
    for (BView* child : fChildren)
        child->_ParentResized(dw, dh);
    Invalidate();
    if (fFlags & B_FRAME_EVENTS)
        FrameResized(width, height);
}

void BView::_ParentResized(float dw, float dh) {
    BRect f = fFrame;
    auto follow = [](float& low, float& high, float delta, bool keepLow, bool keepHigh,
                     bool centre) {
        if (centre) {
            low += delta / 2;
            high += delta / 2;
        } else if (keepLow && keepHigh) {
            high += delta;
        } else if (keepHigh) {
            low += delta;
            high += delta;
        }
    };
    uint32 m = fResizingMode;
    follow(f.left, f.right, dw, m & B_FOLLOW_LEFT, m & B_FOLLOW_RIGHT, m & B_FOLLOW_H_CENTER);
    follow(f.top, f.bottom, dh, m & B_FOLLOW_TOP, m & B_FOLLOW_BOTTOM, m & B_FOLLOW_V_CENTER);
    MoveTo(f.LeftTop());
    ResizeTo(f.Width(), f.Height());
}

void BView::SetFlags(uint32 flags) {
    fFlags = flags;
}

BPoint BView::OffsetInTarget() const {
    BPoint offset(0, 0);
    for (const BView* view = this; view; view = view->fParent)
        offset += view->fFrame.LeftTop();
    // The window's top view sits at (0, 0); a bitmap's children start at their frame.
    return offset;
}

BPoint BView::ConvertToScreen(BPoint p) const {
    BPoint q = p + OffsetInTarget();
    if (fWindow)
        q += fWindow->Frame().LeftTop();
    return q;
}

BPoint BView::ConvertFromScreen(BPoint p) const {
    BPoint q = p - OffsetInTarget();
    if (fWindow)
        q -= fWindow->Frame().LeftTop();
    return q;
}

BRect BView::ConvertToScreen(BRect r) const {
    return BRect(ConvertToScreen(r.LeftTop()), ConvertToScreen(r.RightBottom()));
}

BRect BView::ConvertFromScreen(BRect r) const {
    return BRect(ConvertFromScreen(r.LeftTop()), ConvertFromScreen(r.RightBottom()));
}

BPoint BView::ConvertToParent(BPoint p) const {
    return p + fFrame.LeftTop();
}
BPoint BView::ConvertFromParent(BPoint p) const {
    return p - fFrame.LeftTop();
}

void BView::GetMouse(BPoint* location, uint32* buttons, bool checkQueue) {
    BPoint where;
    uint32 held = 0;
    // The display is asked in any case: it learns that the window looked at the pointer.
    if (DisplayBackend* display = DisplayBackend::Current())
        display->GetPointer(&where, &held);
    if (checkQueue && fWindow)
        fWindow->_PointerFromQueue(&where, &held);
    if (location)
        *location = ConvertFromScreen(where);
    if (buttons)
        *buttons = held;
}

bool BView::LockLooper() {
    return fWindow && fWindow->Lock();
}

void BView::UnlockLooper() {
    if (fWindow)
        fWindow->Unlock();
}

status_t BView::SetMouseEventMask(uint32 mask, uint32) {
    fEventMask = mask;
    return B_OK;
}

void BView::SetViewColor(rgb_color c) {
    fViewColor = c;
    Invalidate();
}

void BView::SetDrawingMode(drawing_mode mode) {
    fState.mode = mode;
    Record([mode](PaintContext& x) { x.state.mode = mode; });
}

void BView::SetBlendingMode(source_alpha sourceAlpha, alpha_function alphaFunction) {
    fState.sourceAlpha = sourceAlpha;
    fState.alphaFunction = alphaFunction;
    Record([sourceAlpha, alphaFunction](PaintContext& x) {
        x.state.sourceAlpha = sourceAlpha;
        x.state.alphaFunction = alphaFunction;
    });
}

void BView::SetPenSize(float size) {
    fState.penSize = size;
    Record([size](PaintContext& x) { x.state.penSize = size; });
}

void BView::SetFont(const BFont* font, uint32 mask) {
    if (!font)
        return;
    if (mask & B_FONT_FAMILY_AND_STYLE) {
        fFont.SetFamilyAndStyle(font->Family(), nullptr);
        fFont.SetFace(font->Face());
    }
    if (mask & B_FONT_FACE)
        fFont.SetFace(font->Face());
    if (mask & B_FONT_FLAGS)
        fFont.SetFlags(font->Flags());
    if (mask & B_FONT_SIZE)
        fFont.SetSize(font->Size());
    BString family = fFont.Family();
    float size = fFont.Size();
    bool bold = (fFont.Face() & B_BOLD_FACE) != 0;
    fState.fontFamily = family;
    fState.fontSize = size;
    fState.fontBold = bold;
    Record([family, size, bold](PaintContext& x) {
        x.state.fontFamily = family;
        x.state.fontSize = size;
        x.state.fontBold = bold;
    });
}

void BView::GetFont(BFont* font) const {
    if (font)
        *font = fFont;
}

void BView::SetFontSize(float size) {
    BFont font(fFont);
    font.SetSize(size);
    SetFont(&font, B_FONT_SIZE);
}

DrawingTarget* BView::_Target() const {
    if (fBitmap)
        return fBitmap->_Target();
    if (fWindow)
        return fWindow->_DrawingTarget();
    return nullptr;
}

void BView::Record(PaintOp op) {
    if (fPicture)
        fPicture->_AppendState(std::move(op));
}

void BView::Paint(PaintOp op, BRect touched) {
    if (fPicture) {
        fPicture->_Append(std::move(op));
        return;
    }
    DrawingTarget* target = _Target();
    cairo_surface_t* surface = target ? target->Surface() : nullptr;
    if (!surface)
        return;
    cairo_t* cr = cairo_create(surface);
    BPoint origin = OffsetInTarget();
    cairo_translate(cr, origin.x, origin.y);
    BRect clip = Bounds();
    if (fUpdateClip)
        clip = clip & *fUpdateClip;
    // The view draws on whole pixels of its target, its clip's edges rounded as a filled
    // rectangle's are: a view of a fractional size owns its last column and row instead of
    // sharing them with what is drawn under it, which its copies and fills would leave a part
    // of (the window's grey along a resized icon's edge).
    double left = std::round(origin.x + clip.left) - origin.x;
    double top = std::round(origin.y + clip.top) - origin.y;
    double width = std::round(origin.x + clip.right) + 1 - origin.x - left;
    double height = std::round(origin.y + clip.bottom) + 1 - origin.y - top;
    cairo_rectangle(cr, left, top, width, height);
    cairo_clip(cr);
    PaintContext ctx{cr, fState, Painter::RectangleBox(cr, left, top, width, height)};
    op(ctx);
    StackRelease::NoteDeepUse();
    fState.pen = ctx.state.pen;
    cairo_destroy(cr);
    BRect area = (touched.IsValid() ? touched & clip : clip).OffsetByCopy(origin);
    // Antialiased edges reach one pixel further than the rectangle's rounded edges.
    area.InsetBy(-1, -1);
    target->Touched(area);
}

void BView::FillRect(BRect rect, const pattern& p) {
    Paint([rect, p](PaintContext& x) { Painter::FillRect(x, rect, p); }, rect);
}
void BView::StrokeRect(BRect rect, const pattern& p) {
    Paint([rect, p](PaintContext& x) { Painter::StrokeRect(x, rect, p); }, rect);
}
void BView::FillRoundRect(BRect rect, float rx, float ry, const pattern& p) {
    Paint([=](PaintContext& x) { Painter::FillRoundRect(x, rect, rx, ry, p); }, rect);
}
void BView::StrokeRoundRect(BRect rect, float rx, float ry, const pattern& p) {
    Paint([=](PaintContext& x) { Painter::StrokeRoundRect(x, rect, rx, ry, p); }, rect);
}
void BView::FillEllipse(BRect rect, const pattern& p) {
    Paint([rect, p](PaintContext& x) { Painter::FillEllipse(x, rect, p); }, rect);
}
void BView::StrokeEllipse(BRect rect, const pattern& p) {
    Paint([rect, p](PaintContext& x) { Painter::StrokeEllipse(x, rect, p); }, rect);
}
void BView::StrokeLine(BPoint from, BPoint to, const pattern& p) {
    BRect area(std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x),
               std::max(from.y, to.y));
    area.InsetBy(-fState.penSize, -fState.penSize);
    Paint([from, to, p](PaintContext& x) { Painter::StrokeLine(x, from, to, p); }, area);
    fState.pen = to;
}

void BView::DrawBitmap(const BBitmap* bitmap) {
    if (bitmap)
        DrawBitmap(bitmap, bitmap->Bounds(), bitmap->Bounds());
}

void BView::DrawBitmap(const BBitmap* bitmap, BPoint where) {
    if (bitmap)
        DrawBitmap(bitmap, bitmap->Bounds(), bitmap->Bounds().OffsetToCopy(where));
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect dst) {
    if (bitmap)
        DrawBitmap(bitmap, bitmap->Bounds(), dst);
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect src, BRect dst) {
    if (!bitmap || !bitmap->IsValid())
        return;
    src.OffsetBy(-bitmap->Bounds().left, -bitmap->Bounds().top);
    if (!fPicture) {
        // Painted at once, while the caller still has the bitmap as it is now.
        Paint([bitmap, src, dst](PaintContext& x) { Painter::DrawBitmap(x, *bitmap, src, dst); },
              dst);
        return;
    }
    // The bitmap may change or go after the call, and a picture plays later: keep its pixels
    // as they are now, converted for the state the picture will draw them in.
    Painter::BitmapSnapshot snapshot = Painter::SnapshotOf(*bitmap, fPicture->_State());
    Paint([snapshot, src, dst](PaintContext& x) { Painter::DrawBitmap(x, snapshot, src, dst); },
          dst);
}

void BView::DrawString(const char* text) {
    DrawString(text, fState.pen);
}

void BView::DrawString(const char* text, BPoint where) {
    if (!text)
        return;
    std::string copy(text);
    // The touched area is generous: the exact extent is known only while painting.
    float size = fState.fontSize;
    BRect area(where.x - 2, where.y - size * 1.5f, where.x + size * float(copy.size()) + 2,
               where.y + size * 0.5f);
    Paint([copy, where](PaintContext& x) { Painter::DrawString(x, copy.c_str(), where); }, area);
}

void BView::DrawPicture(const BPicture* picture, BPoint where) {
    if (!picture)
        return;
    BPicture copy(*picture);
    Paint(
        [copy, where](PaintContext& x) {
            cairo_save(x.cr);
            cairo_translate(x.cr, where.x, where.y);
            copy.Play(x.cr);
            cairo_restore(x.cr);
        },
        BRect());
}

void BView::DragMessage(BMessage* message, BBitmap* image, drawing_mode, BPoint offset,
                        BHandler* replyTo) {
    std::shared_ptr<BBitmap> owned(image);
    DisplayBackend* display = DisplayBackend::Current();
    if (!message || !display)
        return;
    DragInfo drag;
    drag.message = *message;
    drag.image = owned;
    drag.offset = offset;
    if (replyTo && replyTo->Looper())
        drag.replyTo = BMessenger(replyTo);
    drag.sourceWindow = fWindow ? fWindow->_ServerWindow() : -1;
    display->BeginDrag(std::move(drag));
}

void BView::DragMessage(BMessage* message, BRect outline, BHandler* replyTo) {
    DisplayBackend* display = DisplayBackend::Current();
    if (!message || !display)
        return;
    DragInfo drag;
    drag.message = *message;
    drag.outline = ConvertToScreen(outline);
    BPoint pointer;
    uint32 buttons;
    display->GetPointer(&pointer, &buttons);
    drag.offset = pointer - drag.outline.LeftTop();
    if (replyTo && replyTo->Looper())
        drag.replyTo = BMessenger(replyTo);
    drag.sourceWindow = fWindow ? fWindow->_ServerWindow() : -1;
    display->BeginDrag(std::move(drag));
}

void BView::BeginPicture(BPicture* picture) {
    if (!picture)
        return;
    picture->_Clear();
    fPicture = picture;
}

BPicture* BView::EndPicture() {
    BPicture* picture = fPicture;
    fPicture = nullptr;
    return picture;
}

void BView::Invalidate() {
    Invalidate(Bounds());
}

void BView::Invalidate(BRect rect) {
    if (fWindow)
        fWindow->_InvalidateRect(rect.OffsetByCopy(OffsetInTarget()));
}

void BView::Flush() {
    if (fWindow)
        fWindow->Flush();
}

void BView::Sync() {
    if (fWindow)
        fWindow->Sync();
    else if (fBitmap)
        fBitmap->_Sync();
}

BView* BView::_ViewAt(BPoint pointInParent) {
    if (fHidden || !fFrame.Contains(pointInParent))
        return nullptr;
    BPoint local = ConvertFromParent(pointInParent);
    // The last child is drawn last and so is on top.
    for (auto it = fChildren.rbegin(); it != fChildren.rend(); ++it)
        if (BView* hit = (*it)->_ViewAt(local))
            return hit;
    return this;
}

void BView::_DrawTree(BRect update) {
    BRect area = update & Bounds();
    if (fHidden || !area.IsValid())
        return;
    // An update paints the window; it never becomes part of a picture being recorded.
    BPicture* recording = fPicture;
    fPicture = nullptr;
    if (fViewColor != B_TRANSPARENT_COLOR && !_ChildCoversFill(area)) {
        rgb_color color = fViewColor;
        drawing_mode saved = fState.mode;
        fState.mode = B_OP_COPY;
        fUpdateClip = &area;
        Paint(
            [color, area](PaintContext& x) {
                x.state.high = color;
                Painter::FillRect(x, area, B_SOLID_HIGH);
            },
            area);
        fState.mode = saved;
    }
    if (fFlags & B_WILL_DRAW) {
        fUpdateClip = &area;
        Draw(area);
    }
    fUpdateClip = nullptr;
    fPicture = recording;
    for (BView* child : fChildren)
        child->_DrawTree(BRect(area).OffsetBy(-child->fFrame.left, -child->fFrame.top));
}

namespace {

// The whole pixels of the target (left, top, right, bottom, the last two one past) that the
// update's fill of a view's colour covers: the fill's rectangle and its clip, each rounded as
// the fill rounds it. Exact only for a view on whole pixels of a target at its own scale.
std::array<double, 4> ColorFillPixels(BPoint origin, BRect area) {
    double l = std::max(std::round(origin.x + area.left), origin.x + std::round(area.left));
    double t = std::max(std::round(origin.y + area.top), origin.y + std::round(area.top));
    double r = std::min(std::round(origin.x + area.right), origin.x + std::round(area.right)) + 1;
    double b = std::min(std::round(origin.y + area.bottom), origin.y + std::round(area.bottom)) + 1;
    return {l, t, r, b};
}

bool OnWholePixels(BPoint p) {
    return p.x == std::floor(p.x) && p.y == std::floor(p.y);
}

} // namespace

// Whether a child's fill of its own colour replaces every pixel this view's fill of its colour
// would: the child is drawn after this view and fills in copy mode, so that fill is never seen
// (an icon's view over the whole window, which the top view would fill first, at every
// resize). Only where both fills cover whole pixels, so each pixel is replaced whole.
bool BView::_ChildCoversFill(BRect area) const {
    if (fChildren.empty())
        return false;
    DrawingTarget* target = _Target();
    cairo_surface_t* surface = target ? target->Surface() : nullptr;
    if (!surface)
        return false;
    double sx, sy;
    cairo_surface_get_device_scale(surface, &sx, &sy);
    BPoint origin = OffsetInTarget();
    if (sx != 1 || sy != 1 || !OnWholePixels(origin))
        return false;
    std::array<double, 4> own = ColorFillPixels(origin, area);
    // A fill of no whole pixel changes nothing either.
    if (own[0] >= own[2] || own[1] >= own[3])
        return true;
    for (const BView* child : fChildren) {
        if (child->fHidden || child->fViewColor == B_TRANSPARENT_COLOR)
            continue;
        BPoint at = origin + child->fFrame.LeftTop();
        BRect childArea =
            BRect(area).OffsetBy(-child->fFrame.left, -child->fFrame.top) & child->Bounds();
        if (!OnWholePixels(at) || !childArea.IsValid())
            continue;
        std::array<double, 4> theirs = ColorFillPixels(at, childArea);
        if (theirs[0] <= own[0] && theirs[1] <= own[1] && theirs[2] >= own[2] &&
            theirs[3] >= own[3])
            return true;
    }
    return false;
}

void BView::_PulseTree() {
    if (fFlags & B_PULSE_NEEDED)
        Pulse();
    for (size_t i = 0; i < fChildren.size(); i++)
        fChildren[i]->_PulseTree();
}

bool pointer_press_is_ours() {
    DisplayBackend* display = DisplayBackend::Current();
    return display && display->PressIsOurs();
}
