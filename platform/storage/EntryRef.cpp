/*
 * Gets an entry's leaf name as a pointer into its own path.
 */
#include "EntryRef.h"

const char* entry_ref::name() const {
    int32 slash = path.FindLast('/');
    return path.String() + (slash < 0 ? 0 : slash + 1);
}
