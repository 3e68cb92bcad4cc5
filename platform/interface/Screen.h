// A screen of the display. There is one: the main screen.
#pragma once

#include "../support/Rect.h"
#include "InterfaceDefs.h"

class BBitmap;
class BWindow;

class BScreen {
public:
    explicit BScreen(screen_id id = B_MAIN_SCREEN_ID);
    explicit BScreen(BWindow* window);

    bool IsValid() const;
    BRect Frame() const;
    color_space ColorSpace() const { return B_RGB32; }
    screen_id ID() const { return B_MAIN_SCREEN_ID; }
};
