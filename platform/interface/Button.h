// A push button: invokes its message when clicked, or when it is the default button and
// Enter is pressed in its window.
#pragma once

#include "Control.h"

class BButton : public BControl {
public:
    BButton(BRect frame, const char* name, const char* label, BMessage* message,
            uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
            uint32 flags = B_WILL_DRAW | B_NAVIGABLE);

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void MakeDefault(bool isDefault);
    bool IsDefault() const { return fDefault; }
    // The width the label needs.
    float PreferredWidth() const;

private:
    bool fDefault = false;
};
