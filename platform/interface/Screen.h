// A screen of the display. There is one: the main screen.
#pragma once

#include "../support/Errors.h"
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

    // A new B_RGB32 bitmap of the screen over bounds (the whole screen when null), clipped to
    // the screen; the caller owns it. The pointer is never drawn into it.
    status_t GetBitmap(BBitmap** bitmap, bool drawCursor = false, BRect* bounds = nullptr);
    // The same of another program's window (its window server token) over bounds: its own
    // pixels where the display keeps them apart from what covers it (a compositing X server),
    // read once a window just shown or brought back has drawn; the screen's otherwise.
    status_t GetWindowBitmap(int32 windowToken, BBitmap** bitmap, BRect* bounds);
};
