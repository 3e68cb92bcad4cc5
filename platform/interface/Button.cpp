/*
 * Draws a push button and turns a click, Enter or Space into an invocation. MouseDown blocks in
 * the inherited TrackPress, which changes fPressed and repaints as the pointer leaves and
 * re-enters, so Draw only has to read the state. A disabled button ignores clicks and hands its
 * keys on to BControl.
 */
#include "Button.h"

#include "Window.h"

BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message,
                 uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags) {}

float BButton::PreferredWidth() const {
    return StringWidth(Label()) + 24;
}

void BButton::Draw(BRect) {
    BRect b = Bounds();
    SetDrawingMode(B_OP_COPY);
    SetHighColor(B_PANEL_BACKGROUND_COLOR);
    FillRect(b);
    // The default button's outline is twice as thick, so its face is inset further to keep the
    // stroke within the bounds.
    BRect face = b.InsetByCopy(fDefault ? 2 : 1, fDefault ? 2 : 1);
    SetHighColor(fPressed ? make_color(150, 150, 160) : make_color(242, 242, 242));
    FillRoundRect(face, 4, 4);
    SetHighColor(IsFocus() ? make_color(50, 100, 200) : make_color(120, 120, 120));
    SetPenSize(fDefault ? 2 : 1);
    StrokeRoundRect(face, 4, 4);
    SetPenSize(1);
    font_height fh;
    GetFontHeight(&fh);
    float w = StringWidth(Label());
    SetHighColor(IsEnabled() ? make_color(0, 0, 0) : make_color(140, 140, 140));
    SetDrawingMode(B_OP_OVER);
    // Centres the text vertically by its baseline: height 24, ascent 10 and descent 2 put it at
    // 16.
    DrawString(Label(), BPoint((b.Width() - w) / 2, (b.Height() + fh.ascent - fh.descent) / 2));
}

void BButton::MouseDown(BPoint) {
    if (!IsEnabled())
        return;
    if (TrackPress())
        Invoke();
}

void BButton::KeyDown(const char* bytes, int32 numBytes) {
    if (numBytes == 1 && (bytes[0] == B_ENTER || bytes[0] == B_SPACE) && IsEnabled()) {
        Invoke();
        return;
    }
    BControl::KeyDown(bytes, numBytes);
}

void BButton::MakeDefault(bool isDefault) {
    fDefault = isDefault;
    Invalidate();
}
