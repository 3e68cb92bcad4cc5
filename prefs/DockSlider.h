// The slider of the preferences window's numeric settings: words at both ends of the bar,
// a red fill from the minimum up to the thumb, and a round blue thumb of its own.
#pragma once

#include "Slider.h"

class DockSlider : public BSlider {
public:
    // Takes the message over; the maker sets the value and the target.
    DockSlider(BMessage* message, int32 minValue, int32 maxValue, int keyIncrement,
               const char* minLabel, const char* maxLabel);
    ~DockSlider() override;

    void DrawThumb() override;
};
