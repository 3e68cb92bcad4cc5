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
    // A change of the drawing state: kept, and followed here, so that what is recorded next
    // knows the state it will be played in.
    void _AppendState(PaintOp op) {
        PaintContext x{nullptr, fState};
        op(x);
        fState = x.state;
        fOps.push_back(std::move(op));
    }
    // The state the next operation recorded will be played in.
    const DrawState& _State() const { return fState; }
    void _Clear() {
        fOps.clear();
        fState = DrawState();
    }

private:
    std::vector<PaintOp> fOps;
    DrawState fState;
};
