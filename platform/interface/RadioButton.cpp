/*
 * Draws a round button with its label and turns off its siblings under the same parent when it is
 * turned on. A click or an accepted key goes through Choose, which sets the value before invoking
 * the message, so the group has already changed when Invoke runs.
 */
#include "RadioButton.h"

#include "Window.h"

namespace {

constexpr float kDiameter = 10;

} // namespace

BRadioButton::BRadioButton(BRect frame, const char* name, const char* label, BMessage* message,
                           uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags) {}

void BRadioButton::AttachedToWindow() {
    BControl::AttachedToWindow();
    // The button sits on its parent's background, whatever colour the parent has.
    if (BView* parent = Parent()) {
        SetViewColor(parent->ViewColor());
        SetLowColor(parent->ViewColor());
    }
}

void BRadioButton::SetValue(int32 value) {
    // Anything but B_CONTROL_ON counts as off, and turning off leaves the siblings alone, so a
    // group can end up with none on.
    value = value == B_CONTROL_ON ? B_CONTROL_ON : B_CONTROL_OFF;
    if (value == B_CONTROL_ON)
        if (BView* parent = Parent())
            for (int32 i = 0; i < parent->CountChildren(); i++) {
                auto* sibling = dynamic_cast<BRadioButton*>(parent->ChildAt(i));
                // Children of other kinds make the cast yield null and are skipped; this button is
                // left out because its own value is set after the loop.
                if (sibling && sibling != this && sibling->Value() != B_CONTROL_OFF)
                    sibling->BControl::SetValue(B_CONTROL_OFF);
            }
    BControl::SetValue(value);
}

void BRadioButton::Choose() {
    SetValue(B_CONTROL_ON);
    Invoke();
}

void BRadioButton::MouseDown(BPoint) {
    if (!IsEnabled())
        return;
    if (TrackPress())
        Choose();
}

void BRadioButton::KeyDown(const char* bytes, int32 numBytes) {
    if (numBytes == 1 && (bytes[0] == B_ENTER || bytes[0] == B_SPACE) && IsEnabled()) {
        Choose();
        return;
    }
    BControl::KeyDown(bytes, numBytes);
}

void BRadioButton::Draw(BRect) {
    BRect b = Bounds();
    font_height fh;
    GetFontHeight(&fh);
    float middle = b.Height() / 2;
    // With bounds 20 high, middle is 10 and the circle spans 1 to 11 across and 5 to 15 down.
    BRect circle(1, middle - kDiameter / 2, 1 + kDiameter, middle + kDiameter / 2);
    SetDrawingMode(B_OP_COPY);
    SetHighColor(fPressed ? make_color(190, 190, 200) : make_color(250, 250, 250));
    FillEllipse(circle);
    SetHighColor(IsEnabled() ? make_color(90, 90, 90) : make_color(160, 160, 160));
    StrokeEllipse(circle);
    if (Value() == B_CONTROL_ON) {
        SetHighColor(IsEnabled() ? make_color(30, 30, 30) : make_color(140, 140, 140));
        FillEllipse(circle.InsetByCopy(3, 3));
    }
    float x = circle.right + 5;
    // Centres the text's height on the circle: with middle 10, ascent 9 and descent 3 the baseline
    // is 13.
    float baseline = middle + (fh.ascent - fh.descent) / 2;
    SetHighColor(IsEnabled() ? make_color(0, 0, 0) : make_color(140, 140, 140));
    SetDrawingMode(B_OP_OVER);
    DrawString(Label(), BPoint(x, baseline));
    if (IsFocus()) {
        // The focus mark: the label underlined in the platform's keyboard blue.
        SetHighColor(make_color(50, 100, 200));
        SetDrawingMode(B_OP_COPY);
        float width = StringWidth(Label());
        StrokeLine(BPoint(x, baseline + 2), BPoint(x + width, baseline + 2));
    }
}
