// A view that the user operates and that invokes its message when operated.
#pragma once

#include "Invoker.h"
#include "View.h"

enum : int32 { B_CONTROL_OFF = 0, B_CONTROL_ON = 1 };

class BControl : public BView, public BInvoker {
public:
    BControl(BRect frame, const char* name, const char* label, BMessage* message,
             uint32 resizingMode, uint32 flags);

    void AttachedToWindow() override;
    virtual void SetLabel(const char* label);
    const char* Label() const { return fLabel.String(); }
    virtual void SetValue(int32 value);
    int32 Value() const { return fValue; }
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const { return fEnabled; }
    status_t Invoke(BMessage* message = nullptr) override;

protected:
    // Tracks a press of the primary button until it is released; true when it was released
    // inside the control.
    bool TrackPress();
    bool fPressed = false;

private:
    BString fLabel;
    int32 fValue = 0;
    bool fEnabled = true;
};
