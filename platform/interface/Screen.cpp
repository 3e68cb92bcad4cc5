#include "Screen.h"

#include "../server/DisplayBackend.h"

BScreen::BScreen(screen_id) {}
BScreen::BScreen(BWindow*) {}

bool BScreen::IsValid() const {
    return DisplayBackend::Current() != nullptr;
}

BRect BScreen::Frame() const {
    DisplayBackend* display = DisplayBackend::Current();
    return display ? display->ScreenFrame() : BRect();
}
