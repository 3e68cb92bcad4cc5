// Where views draw: a window's backing image or a bitmap's bits.
#pragma once

#include <cairo.h>

#include "../support/Rect.h"

class DrawingTarget {
public:
    virtual ~DrawingTarget() = default;
    // The premultiplied ARGB surface drawing goes to, or null when there is none.
    virtual cairo_surface_t* Surface() = 0;
    // A rectangle of the target (its own coordinates) was painted.
    virtual void Touched(BRect rect) = 0;
};
