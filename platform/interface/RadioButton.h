// A radio button: one of a group, the radio buttons that share a parent. Turning one on
// turns its siblings off; it invokes its message when the user turns it on with a click, or
// with Space or Enter while it has the focus.
#pragma once

#include "Control.h"

class BRadioButton : public BControl {
public:
    BRadioButton(BRect frame, const char* name, const char* label, BMessage* message,
                 uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
                 uint32 flags = B_WILL_DRAW | B_NAVIGABLE);

    void AttachedToWindow() override;
    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    // B_CONTROL_ON turns the siblings off; any other value means off.
    void SetValue(int32 value) override;

private:
    void Choose();
};
