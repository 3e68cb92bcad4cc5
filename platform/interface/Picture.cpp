/*
 * Replays the operations in order through one shared DrawState, saving and restoring cairo's own
 * state around each.
 */
#include "Picture.h"

#include "../app/StackRelease.h"

void BPicture::Play(cairo_t* cr) const {
    PaintContext ctx{cr, DrawState()};
    for (const PaintOp& op : fOps) {
        cairo_save(cr);
        op(ctx);
        cairo_restore(cr);
    }
    StackRelease::NoteDeepUse();
}
