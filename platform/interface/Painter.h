// Drawing with cairo under the kit's drawing modes. Every view drawing call becomes one
// PaintOp; a view runs it at once on its target, or keeps it in a picture while recording.
#pragma once

#include <cairo.h>

#include <functional>
#include <memory>

#include "../support/GraphicsDefs.h"
#include "../support/Rect.h"
#include "../support/String.h"
#include "Font.h"
#include "InterfaceDefs.h"

class BBitmap;

struct DrawState {
    rgb_color high = B_DEFAULT_HIGH_COLOR;
    rgb_color low = B_DEFAULT_LOW_COLOR;
    drawing_mode mode = B_OP_COPY;
    source_alpha sourceAlpha = B_PIXEL_ALPHA;
    alpha_function alphaFunction = B_ALPHA_OVERLAY;
    float penSize = 1;
    BPoint pen;
    float fontSize = kPlainFontSize;
    BString fontFamily = kPlainFontFamily;
    bool fontBold = false;
};

// A rectangle as cairo keeps a clip made of one: in device space, in 256ths of a pixel.
struct ClipBox {
    bool known = false;
    int64 left = 0, top = 0, right = 0, bottom = 0;
};

struct PaintContext {
    cairo_t* cr;
    DrawState state;
    // The context's whole clip when its maker knows it is one rectangle.
    ClipBox clip = {};
};

using PaintOp = std::function<void(PaintContext&)>;

namespace Painter {

// The box cairo clips to for cairo_rectangle(cr, x, y, width, height) under the current
// transformation; unknown unless that is a plain translation.
ClipBox RectangleBox(cairo_t* cr, double x, double y, double width, double height);

// A pixel-exact fill: the rectangle's edges are inclusive, as the kit's rectangles are.
void FillRect(PaintContext& ctx, BRect rect, const pattern& p);
void StrokeRect(PaintContext& ctx, BRect rect, const pattern& p);
void FillRoundRect(PaintContext& ctx, BRect rect, float rx, float ry, const pattern& p);
void StrokeRoundRect(PaintContext& ctx, BRect rect, float rx, float ry, const pattern& p);
void FillEllipse(PaintContext& ctx, BRect rect, const pattern& p);
void StrokeEllipse(PaintContext& ctx, BRect rect, const pattern& p);
void StrokeLine(PaintContext& ctx, BPoint from, BPoint to, const pattern& p);
// Draws src of the bitmap scaled into dst (both inclusive).
void DrawBitmap(PaintContext& ctx, const BBitmap& bitmap, BRect src, BRect dst);

// A bitmap's pixels as they were when a drawing of it was recorded, converted for the
// drawing state the recording will play it in. The conversion is shared with the pictures
// kept for drawing, so recording the same bitmap again (an icon's shape, at every resize)
// neither copies it nor reads it twice.
struct Converted;
struct BitmapSnapshot {
    std::shared_ptr<const Converted> picture;
};
BitmapSnapshot SnapshotOf(const BBitmap& bitmap, const DrawState& state);
void DrawBitmap(PaintContext& ctx, const BitmapSnapshot& snapshot, BRect src, BRect dst);

// How many scaled drawings were taken from the same drawing made before into clear pixels.
int64 ScaledDrawingsReused();
// Draws text with its baseline starting at the pen; returns the advance.
float DrawString(PaintContext& ctx, const char* text, BPoint baseline);

// Converts a bitmap to premultiplied ARGB as the current mode wants it drawn.
cairo_surface_t* SurfaceForBitmap(const BBitmap& bitmap, const DrawState& state);

} // namespace Painter
