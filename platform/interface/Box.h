// A labelled frame that groups other views: a bevelled (fancy) or flat (plain) border, or
// none, with its label drawn over the top edge.
#pragma once

#include "View.h"

enum border_style : uint32 { B_PLAIN_BORDER = 0, B_FANCY_BORDER = 1, B_NO_BORDER = 2 };

class BBox : public BView {
public:
    BBox(BRect frame, const char* name = nullptr,
         uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
         uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP,
         border_style border = B_FANCY_BORDER);

    void AttachedToWindow() override;
    void Draw(BRect updateRect) override;

    void SetLabel(const char* label);
    const char* Label() const { return fLabel.IsEmpty() ? nullptr : fLabel.String(); }
    void SetBorder(border_style border);
    border_style Border() const { return fBorder; }

private:
    BString fLabel;
    border_style fBorder;
};
