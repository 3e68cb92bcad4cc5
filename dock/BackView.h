// The dock bar's tracking view: two pixels high along the bar's bottom edge. Its top edge is
// the line from which the pointer tracker measures the pointer's height.
#pragma once

#include "View.h"

class BackView : public BView {
public:
    explicit BackView(BRect frame);
    void AttachedToWindow() override;
};
