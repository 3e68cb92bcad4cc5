// A recording of drawing operations, replayed later into a view or into a window's shape.
#pragma once

#include <vector>

#include "Painter.h"

class BPicture {
public:
    BPicture() = default;
    BPicture(const BPicture& other) = default;
    BPicture& operator=(const BPicture& other) = default;
    virtual ~BPicture() = default;

    int32 CountOperations() const { return int32(fOps.size()); }
    // Plays the operations back from a fresh drawing state.
    void Play(cairo_t* cr) const;

    void _Append(PaintOp op) { fOps.push_back(std::move(op)); }
    void _Clear() { fOps.clear(); }

private:
    std::vector<PaintOp> fOps;
};
