#include "Box.h"

#include <cmath>

#include "Font.h"

BBox::BBox(BRect frame, const char* name, uint32 resizingMode, uint32 flags, border_style border)
    : BView(frame, name ? name : "", resizingMode, flags), fBorder(border) {
    SetViewColor(B_PANEL_BACKGROUND_COLOR);
    SetLowColor(B_PANEL_BACKGROUND_COLOR);
    // A box's title is in the bold font, as the frames around it were drawn for.
    SetFont(be_bold_font);
}

void BBox::AttachedToWindow() {
    // A box is part of the panel it sits on, so it takes its parent's colour.
    if (BView* parent = Parent()) {
        SetViewColor(parent->ViewColor());
        SetLowColor(parent->ViewColor());
    }
}

void BBox::SetLabel(const char* label) {
    fLabel = label ? label : "";
    Invalidate();
}

void BBox::SetBorder(border_style border) {
    fBorder = border;
    Invalidate();
}

void BBox::Draw(BRect) {
    BRect b = Bounds();
    font_height fh;
    GetFontHeight(&fh);
    // With a label the frame's top edge runs through the middle of the label's line.
    float top = fLabel.IsEmpty() ? 0 : std::floor((fh.ascent + fh.descent) / 2);
    BRect frame(b.left, top, b.right, b.bottom);
    rgb_color base = ViewColor();
    auto shade = [&](int delta) {
        auto clamp = [](int v) { return uint8(v < 0 ? 0 : v > 255 ? 255 : v); };
        return make_color(clamp(base.red + delta), clamp(base.green + delta),
                          clamp(base.blue + delta));
    };
    SetDrawingMode(B_OP_COPY);
    if (fBorder == B_FANCY_BORDER) {
        // A groove: a dark line with a light one inside it, so the frame looks cut in.
        SetHighColor(shade(-70));
        StrokeRect(BRect(frame.left, frame.top, frame.right - 1, frame.bottom - 1));
        SetHighColor(shade(+50));
        StrokeRect(BRect(frame.left + 1, frame.top + 1, frame.right, frame.bottom));
    } else if (fBorder == B_PLAIN_BORDER) {
        SetHighColor(shade(-70));
        StrokeRect(frame);
    }
    if (fLabel.IsEmpty())
        return;
    float width = StringWidth(fLabel.String());
    SetHighColor(base);
    FillRect(BRect(6, 0, 6 + width + 4, fh.ascent + fh.descent));
    SetHighColor(0, 0, 0);
    SetDrawingMode(B_OP_OVER);
    DrawString(fLabel.String(), BPoint(8, fh.ascent));
}
