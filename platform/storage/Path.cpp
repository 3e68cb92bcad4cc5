/*
 * Builds and takes apart absolute platform paths as text. The constructors and the other SetTo
 * forms, as well as Append and GetParent, end up in the SetTo that takes a path and a leaf, or
 * copy a path already built. Failures show in fStatus, and Path() and Leaf() then give null.
 */
#include "Path.h"

#include <cstring>

#include "BootMapping.h"
#include "Entry.h"

BPath::BPath(const char* path, const char* leaf, bool normalize) {
    SetTo(path, leaf, normalize);
}

BPath::BPath(const entry_ref* ref) {
    SetTo(ref);
}

BPath::BPath(const BEntry* entry) {
    SetTo(entry);
}

status_t BPath::SetTo(const char* path, const char* leaf, bool normalize) {
    Unset();
    if (!path || !path[0] || (leaf && leaf[0] == '/'))
        return fStatus = B_BAD_VALUE;
    std::string full = AbsolutePlatformPath(path);
    if (leaf && leaf[0]) {
        full += '/';
        full += leaf;
    }
    if (normalize) {
        full = NormalizePath(full);
    } else {
        // Stops at one character so that "/" itself survives.
        while (full.size() > 1 && full.back() == '/')
            full.pop_back();
    }
    fPath = std::move(full);
    return fStatus = B_OK;
}

status_t BPath::SetTo(const entry_ref* ref) {
    if (!ref || !ref->IsValid()) {
        Unset();
        return fStatus = B_BAD_VALUE;
    }
    return SetTo(ref->path.String());
}

status_t BPath::SetTo(const BEntry* entry) {
    if (!entry) {
        Unset();
        return fStatus = B_BAD_VALUE;
    }
    // Filled separately so that the entry's own error can be kept in fStatus; on success the
    // assignment copies text and status together.
    BPath path;
    status_t status = entry->GetPath(&path);
    if (status != B_OK) {
        Unset();
        return fStatus = status;
    }
    *this = path;
    return B_OK;
}

void BPath::Unset() {
    fPath.clear();
    fStatus = B_NO_INIT;
}

const char* BPath::Path() const {
    return fStatus == B_OK ? fPath.c_str() : nullptr;
}

const char* BPath::Leaf() const {
    if (fStatus != B_OK)
        return nullptr;
    if (fPath == "/")
        return fPath.c_str() + 1;
    // The pointer leads into fPath and is good only until this path changes.
    return fPath.c_str() + fPath.rfind('/') + 1;
}

status_t BPath::GetParent(BPath* parent) const {
    if (!parent)
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return fStatus;
    // Normalised first, so that a ".." or doubled slash doesn't pass for a component. From
    // "/boot/home" the last slash is at 5, giving "/boot"; from "/boot" it is at 0, giving "/".
    std::string normal = NormalizePath(fPath);
    if (normal == "/") {
        parent->Unset();
        return B_ENTRY_NOT_FOUND;
    }
    size_t slash = normal.rfind('/');
    return parent->SetTo(slash == 0 ? "/" : normal.substr(0, slash).c_str());
}

status_t BPath::Append(const char* leaf, bool normalize) {
    if (fStatus != B_OK)
        return fStatus;
    if (!leaf || leaf[0] == '/')
        return B_BAD_VALUE;
    // A copy is needed because SetTo clears fPath before it reads its argument.
    std::string current = fPath;
    return SetTo(current.c_str(), leaf, normalize);
}

bool BPath::operator==(const BPath& other) const {
    return fStatus == other.fStatus && fPath == other.fPath;
}

// Compares the text as stored, so "/a/../b" differs from "/b". An uninitialised path equals null
// only.
bool BPath::operator==(const char* path) const {
    if (fStatus != B_OK)
        return path == nullptr;
    return path && fPath == path;
}
