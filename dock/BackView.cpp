/*
 * A bare BView that stretches with its parent and draws nothing itself.
 */
#include "BackView.h"

BackView::BackView(BRect frame) : BView(frame, "", B_FOLLOW_ALL_SIDES, B_WILL_DRAW) {}

void BackView::AttachedToWindow() {}
