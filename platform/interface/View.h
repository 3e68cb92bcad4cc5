// A rectangle of a window (or of a bitmap) that draws and takes the pointer's events.
// Views form a tree; a view's frame is in its parent's coordinates and its bounds start at
// (0, 0). Drawing calls paint into the window's backing image at once (or into the picture
// being recorded); the window hands what changed to the display when a message is done.
#pragma once

#include <vector>

#include "../app/Handler.h"
#include "../app/Message.h"
#include "../support/GraphicsDefs.h"
#include "../support/Rect.h"
#include "Font.h"
#include "InterfaceDefs.h"
#include "Painter.h"

class BBitmap;
class BPicture;
class BWindow;
class DrawingTarget;

class BView : public BHandler {
public:
    BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
    ~BView() override;

    // Hooks.
    virtual void AttachedToWindow() {}
    virtual void DetachedFromWindow() {}
    virtual void Draw(BRect updateRect);
    virtual void MouseDown(BPoint where);
    virtual void MouseUp(BPoint where);
    virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
    virtual void KeyDown(const char* bytes, int32 numBytes);
    virtual void Pulse() {}
    virtual void FrameResized(float newWidth, float newHeight);
    virtual void FrameMoved(BPoint newPosition);
    // Keys go to the focused view of a window.
    virtual void MakeFocus(bool focus = true);
    bool IsFocus() const;
    void MessageReceived(BMessage* message) override;

    // The tree.
    void AddChild(BView* child, BView* before = nullptr);
    bool RemoveChild(BView* child);
    bool RemoveSelf();
    BView* Parent() const { return fParent; }
    BWindow* Window() const { return fWindow; }
    // Locks the window the view is in; false when it is in none.
    bool LockLooper();
    void UnlockLooper();
    int32 CountChildren() const { return int32(fChildren.size()); }
    BView* ChildAt(int32 index) const;
    BView* FindView(const char* name) const;

    // Geometry.
    BRect Frame() const { return fFrame; }
    BRect Bounds() const;
    void MoveTo(BPoint where);
    void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
    void MoveBy(float dx, float dy) { MoveTo(fFrame.left + dx, fFrame.top + dy); }
    void ResizeTo(float width, float height);
    void ResizeBy(float dw, float dh) { ResizeTo(fFrame.Width() + dw, fFrame.Height() + dh); }
    uint32 ResizingMode() const { return fResizingMode; }
    void SetResizingMode(uint32 mode) { fResizingMode = mode; }
    uint32 Flags() const { return fFlags; }
    void SetFlags(uint32 flags);
    BPoint ConvertToScreen(BPoint p) const;
    BPoint ConvertFromScreen(BPoint p) const;
    BRect ConvertToScreen(BRect r) const;
    BRect ConvertFromScreen(BRect r) const;
    BPoint ConvertToParent(BPoint p) const;
    BPoint ConvertFromParent(BPoint p) const;
    // This view's origin in its window's (or bitmap's) coordinates.
    BPoint OffsetInTarget() const;

    // The pointer in this view's coordinates, and the buttons held. Reads the display's
    // current state; with checkQueue the platform would first look at queued moves, and
    // the current state is always at least as new as those.
    void GetMouse(BPoint* location, uint32* buttons, bool checkQueue = true);

    // Drawing state.
    void SetHighColor(rgb_color c) {
        fState.high = c;
        Record([c](PaintContext& x) { x.state.high = c; });
    }
    void SetHighColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) {
        SetHighColor(make_color(r, g, b, a));
    }
    void SetLowColor(rgb_color c) {
        fState.low = c;
        Record([c](PaintContext& x) { x.state.low = c; });
    }
    void SetLowColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) {
        SetLowColor(make_color(r, g, b, a));
    }
    rgb_color HighColor() const { return fState.high; }
    rgb_color LowColor() const { return fState.low; }
    void SetViewColor(rgb_color c);
    void SetViewColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) {
        SetViewColor(make_color(r, g, b, a));
    }
    rgb_color ViewColor() const { return fViewColor; }

    // With B_POINTER_EVENTS the view also gets every move and release its window receives,
    // wherever the pointer is (a release outside the window included, as the window keeps a
    // held press). Options are accepted; history is never kept, so B_NO_POINTER_HISTORY is
    // what every view gets.
    status_t SetMouseEventMask(uint32 mask, uint32 options = 0);
    uint32 EventMask() const { return fEventMask; }
    void SetDrawingMode(drawing_mode mode);
    drawing_mode DrawingMode() const { return fState.mode; }
    void SetBlendingMode(source_alpha sourceAlpha, alpha_function alphaFunction);
    void SetPenSize(float size);
    float PenSize() const { return fState.penSize; }
    void MovePenTo(BPoint p) { fState.pen = p; }
    void MovePenTo(float x, float y) { MovePenTo(BPoint(x, y)); }
    void MovePenBy(float dx, float dy) { fState.pen += BPoint(dx, dy); }
    BPoint PenLocation() const { return fState.pen; }
    // Every view draws into a backing image already, so any buffering asked for is given.
    void SetDoubleBuffering(uint32 updateTypes) { fDoubleBuffering = updateTypes; }
    uint32 DoubleBuffering() const { return fDoubleBuffering; }
    const DrawState& _DrawState() const { return fState; }

    // Text.
    void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
    void GetFont(BFont* font) const;
    float StringWidth(const char* text) const { return fFont.StringWidth(text); }
    void GetFontHeight(font_height* height) const { fFont.GetHeight(height); }
    void SetFontSize(float size);

    // Drawing.
    void FillRect(BRect rect, const pattern& p = B_SOLID_HIGH);
    void StrokeRect(BRect rect, const pattern& p = B_SOLID_HIGH);
    void FillRoundRect(BRect rect, float rx, float ry, const pattern& p = B_SOLID_HIGH);
    void StrokeRoundRect(BRect rect, float rx, float ry, const pattern& p = B_SOLID_HIGH);
    void FillEllipse(BRect rect, const pattern& p = B_SOLID_HIGH);
    void StrokeEllipse(BRect rect, const pattern& p = B_SOLID_HIGH);
    void StrokeLine(BPoint from, BPoint to, const pattern& p = B_SOLID_HIGH);
    void StrokeLine(BPoint to, const pattern& p = B_SOLID_HIGH) { StrokeLine(fState.pen, to, p); }
    void DrawBitmap(const BBitmap* bitmap);
    void DrawBitmap(const BBitmap* bitmap, BPoint where);
    void DrawBitmap(const BBitmap* bitmap, BRect dst);
    void DrawBitmap(const BBitmap* bitmap, BRect src, BRect dst);
    void DrawBitmapAsync(const BBitmap* bitmap) { DrawBitmap(bitmap); }
    void DrawBitmapAsync(const BBitmap* bitmap, BPoint where) { DrawBitmap(bitmap, where); }
    void DrawBitmapAsync(const BBitmap* bitmap, BRect dst) { DrawBitmap(bitmap, dst); }
    void DrawBitmapAsync(const BBitmap* bitmap, BRect src, BRect dst) {
        DrawBitmap(bitmap, src, dst);
    }
    void DrawString(const char* text);
    void DrawString(const char* text, BPoint where);
    void DrawPicture(const BPicture* picture, BPoint where = B_ORIGIN);

    // Drags: the message is offered where the press that is being held is released. The
    // image (the platform takes it over) follows the pointer, held at offset.
    void DragMessage(BMessage* message, BBitmap* image, drawing_mode mode, BPoint offset,
                     BHandler* replyTo = nullptr);
    void DragMessage(BMessage* message, BRect outline, BHandler* replyTo = nullptr);

    // Pictures: drawing between these calls is recorded instead of painted.
    void BeginPicture(BPicture* picture);
    BPicture* EndPicture();
    bool IsRecording() const { return fPicture != nullptr; }

    void Invalidate();
    void Invalidate(BRect rect);
    // Everything drawn so far reaches the display.
    void Flush();
    void Sync();

    // Kit internals.
    void _Attach(BWindow* window, BBitmap* bitmap);
    void _Detach();
    void _ParentResized(float dw, float dh);
    // The deepest visible child (or this view) containing the point, in this view's
    // parent coordinates.
    BView* _ViewAt(BPoint pointInParent);
    // Draws this view and its children where they meet the update rectangle, given in
    // this view's coordinates.
    void _DrawTree(BRect update);
    bool _ChildCoversFill(BRect area) const;
    void _PulseTree();
    DrawingTarget* _Target() const;
    bool _IsHidden() const { return fHidden; }

private:
    void Record(PaintOp op);
    void Paint(PaintOp op, BRect touched);

    BRect fFrame;
    uint32 fResizingMode;
    uint32 fFlags;
    uint32 fEventMask = 0;
    BView* fParent = nullptr;
    BWindow* fWindow = nullptr;
    BBitmap* fBitmap = nullptr;
    std::vector<BView*> fChildren;
    DrawState fState;
    BFont fFont;
    rgb_color fViewColor = B_DEFAULT_VIEW_COLOR;
    uint32 fDoubleBuffering = 0;
    BPicture* fPicture = nullptr;
    bool fHidden = false;
    // While Draw runs: the update rectangle in view coordinates, which clips drawing.
    const BRect* fUpdateClip = nullptr;
    // Attached to a window with nothing done to the window since but asking for this view to
    // be drawn: what was waiting to be redrawn before, and the window's marks just after.
    bool fUnseen = false;
    BRect fInvalidBeforeAttach;
    uint64 fAttachInvalidations = 0;
    uint64 fAttachPaints = 0;
};

// Whether the buttons that GetMouse reports held were pressed on one of the program's own
// windows (a press or a drag of its own), rather than for another program's press or drag.
bool pointer_press_is_ours();
