// A horizontal slider: a bar between two limits, a thumb the user drags or moves with the
// arrow keys, an optional label above the bar and two limit labels under its ends. The
// slider sends its message when the user lets go of the thumb and on every arrow key; while
// the thumb is dragged it sends its modification message, if it has one.
#pragma once

#include "Control.h"

enum orientation : uint32 { B_HORIZONTAL = 0, B_VERTICAL = 1 };
enum thumb_style : uint32 { B_BLOCK_THUMB = 0, B_TRIANGLE_THUMB = 1 };

class BSlider : public BControl {
public:
    BSlider(BRect frame, const char* name, const char* label, BMessage* message, int32 minValue,
            int32 maxValue, thumb_style thumbType = B_BLOCK_THUMB,
            uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
            uint32 flags = B_NAVIGABLE | B_WILL_DRAW | B_FRAME_EVENTS);
    ~BSlider() override;

    void AttachedToWindow() override;
    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void SetLabel(const char* label) override;
    // Keeps the value inside the limits.
    void SetValue(int32 value) override;

    // The parts, drawn in this order by Draw; a subclass may paint any of them itself.
    virtual void DrawBar();
    virtual void DrawFocusMark();
    virtual void DrawText();
    virtual void DrawThumb();
    virtual BRect BarFrame() const;
    virtual BRect ThumbFrame() const;
    // Where the slider draws: this view, whose window keeps every drawing in its backing
    // image until the update is shown.
    BView* OffscreenView() { return this; }

    void SetLimits(int32 minValue, int32 maxValue);
    void GetLimits(int32* minValue, int32* maxValue) const;
    void SetKeyIncrementValue(int32 increment);
    int32 KeyIncrementValue() const { return fKeyIncrement; }
    void SetLimitLabels(const char* minLabel, const char* maxLabel);
    const char* MinLimitLabel() const { return fMinLabel.String(); }
    const char* MaxLimitLabel() const { return fMaxLabel.String(); }
    // Fills the bar from the minimum end to the thumb with the colour, or stops filling.
    void UseFillColor(bool useFill, const rgb_color* color = nullptr);
    bool FillColor(rgb_color* color) const;
    void SetBarColor(rgb_color color);
    rgb_color BarColor() const { return fBarColor; }
    // Takes the message over; sent while the thumb is dragged, at every change of value.
    void SetModificationMessage(BMessage* message);
    BMessage* ModificationMessage() const { return fModificationMessage; }
    orientation Orientation() const { return B_HORIZONTAL; }
    thumb_style Style() const { return fStyle; }

    // The value the thumb has when its centre is at the point's x.
    int32 ValueForPoint(BPoint point) const;
    // The height the label, the bar and the limit labels need.
    float PreferredHeight() const;

private:
    float TextLineHeight() const;
    float BarTop() const;

    int32 fMin;
    int32 fMax;
    int32 fKeyIncrement = 1;
    thumb_style fStyle;
    BString fMinLabel;
    BString fMaxLabel;
    bool fUseFill = false;
    rgb_color fFillColor = {0, 0, 0, 255};
    rgb_color fBarColor = {160, 160, 168, 255};
    BMessage* fModificationMessage = nullptr;
};
