// Where views draw: a window's backing image or a bitmap's bits. Defined fully by the
// drawing code; bitmaps only own one.
#pragma once

class DrawingTarget {
public:
    virtual ~DrawingTarget() = default;
};
