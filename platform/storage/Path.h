// An absolute platform path. Relative paths are made absolute against the working directory;
// trailing slashes are dropped. Anything more (".", "..", "//") is only resolved when asked
// for, and then lexically, without looking at the disk.
#pragma once

#include <string>

#include "../support/Errors.h"
#include "EntryRef.h"

class BEntry;

class BPath {
public:
    BPath() = default;
    BPath(const char* path, const char* leaf = nullptr, bool normalize = false);
    BPath(const entry_ref* ref);
    BPath(const BEntry* entry);
    BPath(const BPath& other) = default;
    BPath& operator=(const BPath& other) = default;

    status_t SetTo(const char* path, const char* leaf = nullptr, bool normalize = false);
    status_t SetTo(const entry_ref* ref);
    status_t SetTo(const BEntry* entry);
    void Unset();
    status_t InitCheck() const { return fStatus; }

    // Null while the path is not initialised.
    const char* Path() const;
    // The last component; empty for "/".
    const char* Leaf() const;
    // The folder holding this path (lexically); B_ENTRY_NOT_FOUND for "/".
    status_t GetParent(BPath* parent) const;
    // Adds a relative component; an absolute leaf is B_BAD_VALUE.
    status_t Append(const char* leaf, bool normalize = false);

    bool operator==(const BPath& other) const;
    bool operator!=(const BPath& other) const { return !(*this == other); }
    bool operator==(const char* path) const;
    bool operator!=(const char* path) const { return !(*this == path); }

private:
    std::string fPath;
    status_t fStatus = B_NO_INIT;
};
