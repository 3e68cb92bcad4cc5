// A small modal window that asks the user to choose one of up to three buttons.
#pragma once

#include <memory>

#include "Window.h"

class BButton;
class BInvoker;

enum alert_type {
    B_EMPTY_ALERT = 0,
    B_INFO_ALERT,
    B_IDEA_ALERT,
    B_WARNING_ALERT,
    B_STOP_ALERT,
};

enum button_width { B_WIDTH_AS_USUAL, B_WIDTH_FROM_WIDEST, B_WIDTH_FROM_LABEL };

class BAlert : public BWindow {
public:
    BAlert(const char* title, const char* text, const char* button0, const char* button1 = nullptr,
           const char* button2 = nullptr, button_width width = B_WIDTH_AS_USUAL,
           alert_type type = B_INFO_ALERT);
    ~BAlert() override;

    // Shows the alert and waits for the choice; the alert is gone when this returns.
    int32 Go();
    // Shows the alert and returns at once; the invoker's message, with the choice in
    // "which", is sent when the user chooses. A null invoker just shows it.
    status_t Go(BInvoker* invoker);

    void MessageReceived(BMessage* message) override;
    BButton* ButtonAt(int32 index) const;
    int32 CountButtons() const { return fButtonCount; }
    const char* Text() const { return fText.String(); }
    alert_type Type() const { return fType; }

    struct Wait;

private:
    void Answer(int32 which);
    void Open();

    BString fText;
    alert_type fType;
    BButton* fButtons[3] = {};
    int32 fButtonCount = 0;
    int32 fRecord = -1;
    std::shared_ptr<Wait> fWait;
    BInvoker* fInvoker = nullptr;
};
