#include "Control.h"

#include "Window.h"

BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
                   uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags), BInvoker(message, nullptr), fLabel(label) {
    SetViewColor(B_PANEL_BACKGROUND_COLOR);
    SetLowColor(B_PANEL_BACKGROUND_COLOR);
}

void BControl::AttachedToWindow() {
    // Without a target of its own a control speaks to its window, as the platform's do.
    if (!Messenger().IsValid() && Window())
        SetTarget(Window());
}

void BControl::SetLabel(const char* label) {
    fLabel = label;
    Invalidate();
}

void BControl::SetValue(int32 value) {
    if (value == fValue)
        return;
    fValue = value;
    Invalidate();
}

void BControl::SetEnabled(bool enabled) {
    if (enabled == fEnabled)
        return;
    fEnabled = enabled;
    Invalidate();
}

status_t BControl::Invoke(BMessage* message) {
    BMessage* base = message ? message : Message();
    if (!base)
        return B_BAD_VALUE;
    BMessage copy(*base);
    copy.AddPointer("source", this);
    copy.AddInt32("be:value", fValue);
    return BInvoker::Invoke(&copy);
}

bool BControl::TrackPress() {
    fPressed = true;
    Invalidate();
    Window()->UpdateIfNeeded();
    BPoint where;
    uint32 buttons = B_PRIMARY_MOUSE_BUTTON;
    bool inside = true;
    // The press is followed by polling the pointer until it is released, the way the
    // platform's controls track synchronously.
    while (buttons != 0) {
        GetMouse(&where, &buttons, true);
        bool nowInside = Bounds().Contains(where);
        if (nowInside != inside) {
            inside = nowInside;
            fPressed = inside;
            Invalidate();
            Window()->UpdateIfNeeded();
        }
        if (buttons != 0)
            snooze(10000);
    }
    fPressed = false;
    Invalidate();
    return inside;
}
