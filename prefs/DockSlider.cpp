/*
 * Sets up a Be slider with a block thumb and a red fill, then replaces the thumb's drawing with
 * three ellipses painted from the outside in, into the slider's offscreen view.
 */
#include "DockSlider.h"

DockSlider::DockSlider(BMessage* message, int32 minValue, int32 maxValue, int keyIncrement,
                       const char* minLabel, const char* maxLabel)
    : BSlider(BRect(5, 10, 150, 25), "", nullptr, message, minValue, maxValue, B_BLOCK_THUMB,
              B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE) {
    rgb_color red = make_color(255, 0, 0, 255);
    UseFillColor(true, &red);
    SetKeyIncrementValue(keyIncrement);
    SetLimitLabels(minLabel, maxLabel);
}

DockSlider::~DockSlider() = default;

void DockSlider::DrawThumb() {
    BRect r = ThumbFrame();
    BView* view = OffscreenView();
    view->SetHighColor(make_color(0, 0, 0, 255));
    // This outline reaches one pixel further right and down than the grey one, so black stays
    // visible mainly along those edges.
    view->StrokeEllipse(BRect(r.left + 1, r.top + 1, r.right, r.bottom), B_SOLID_HIGH);
    view->SetHighColor(make_color(100, 100, 100, 255));
    view->StrokeEllipse(BRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1), B_SOLID_HIGH);
    view->SetHighColor(make_color(80, 157, 205, 255));
    view->FillEllipse(BRect(r.left + 2, r.top + 2, r.right - 2, r.bottom - 2), B_SOLID_HIGH);
}
