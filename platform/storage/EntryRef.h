// A reference to a file system entry. Ours names the entry by its absolute path in the
// platform's namespace ("/boot/home/..." or any other absolute path of the host), so a
// reference stays meaningful when it is flattened into a message or a file.
#pragma once

#include "../support/String.h"

struct entry_ref {
    entry_ref() = default;
    explicit entry_ref(const char* absolutePath) : path(absolutePath) {}

    // The leaf name: what follows the last '/'.
    const char* name() const;
    bool IsValid() const { return path.Length() > 0; }

    bool operator==(const entry_ref& o) const { return path == o.path; }
    bool operator!=(const entry_ref& o) const { return !(*this == o); }

    BString path;
};
