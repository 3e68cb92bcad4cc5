/*
 * Binds a node to a host path and keeps typed attributes on it as extended attributes.
 * SetToPlatformPath fills in the path state that the other methods check through fStatus. GetRaw,
 * SetRaw and RemoveRaw choose the way to the node: the open descriptor if there is one, otherwise
 * the path, with or without following a link. An attribute takes up to two host entries, one for
 * its value and one for its four-byte type code, so writing, removing and listing must treat the
 * two together.
 */
#include "Node.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "../support/TypeConstants.h"
#include "BootMapping.h"
#include "Entry.h"
#include "StorageDefs.h"

namespace {

// Linux lets ordinary programs keep attributes of their own under "user." only.
const char kUserPrefix[] = "user.";
// This begins with kUserPrefix too, so a listing has to filter out type entries explicitly.
const char kTypePrefix[] = "user.velmora-type:";
// The longest name the host takes for an extended attribute.
constexpr size_t kMaxHostNameLength = 255;
// Attribute values we handle at most; the host's own limit is lower still.
constexpr size_t kMaxValueLength = 1 << 20;

// Maps the errors that mean something particular for attributes. WriteAttr relies on ENODATA
// becoming B_ENTRY_NOT_FOUND to tell a new attribute from a failed read.
status_t AttrError(int err) {
    if (err == ENODATA)
        return B_ENTRY_NOT_FOUND;
    if (err == ENOTSUP)
        return B_NOT_SUPPORTED;
    if (err == E2BIG || err == ERANGE)
        return B_BUFFER_OVERFLOW;
    return status_from_errno(err);
}

bool HostName(const char* name, std::string* hostName) {
    if (!name || !name[0])
        return false;
    *hostName = std::string(kUserPrefix) + name;
    // The limit covers the prefix: "user." takes 5 of the 255 bytes, leaving 250 for the name.
    return hostName->size() <= kMaxHostNameLength;
}

} // namespace

BNode::BNode(const entry_ref* ref) {
    SetTo(ref);
}

BNode::BNode(const char* path) {
    SetTo(path);
}

BNode::BNode(const BEntry* entry) {
    SetTo(entry);
}

BNode::~BNode() = default;

status_t BNode::SetTo(const entry_ref* ref) {
    if (!ref || !ref->IsValid()) {
        Unset();
        return fStatus = B_BAD_VALUE;
    }
    return SetTo(ref->path.String());
}

status_t BNode::SetTo(const char* path) {
    if (!path || !path[0]) {
        Unset();
        return fStatus = B_BAD_VALUE;
    }
    return SetToPlatformPath(NormalizePath(AbsolutePlatformPath(path)), true);
}

status_t BNode::SetTo(const BEntry* entry) {
    if (!entry || entry->InitCheck() != B_OK) {
        Unset();
        return fStatus = B_BAD_VALUE;
    }
    // Links are not followed here, so an entry that is a link gives the link's own node, unlike
    // the path overloads.
    return SetToPlatformPath(entry->_PlatformPath(), false);
}

status_t BNode::SetToPlatformPath(const std::string& platformPath, bool followLinks) {
    // Old state goes first, so a failed call leaves empty paths and an error status, never the
    // previous node.
    Unset();
    std::string host = ToHostPath(platformPath.c_str());
    struct stat info;
    int result = followLinks ? stat(host.c_str(), &info) : lstat(host.c_str(), &info);
    if (result != 0)
        return fStatus = status_from_errno(errno);
    fPlatformPath = platformPath;
    fHostPath = std::move(host);
    fFollowLinks = followLinks;
    return fStatus = B_OK;
}

void BNode::Unset() {
    fPlatformPath.clear();
    fHostPath.clear();
    fFollowLinks = true;
    // Only forgotten, not closed: the descriptor belongs to the derived class that set it.
    fDescriptor = -1;
    fAttrCursor = 0;
    fStatus = B_NO_INIT;
}

status_t BNode::GetStat(struct stat* info) const {
    if (!info)
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return fStatus;
    // The descriptor comes first because it stays with the open file even when its path is renamed
    // or replaced.
    int result = fDescriptor >= 0 ? fstat(fDescriptor, info)
                 : fFollowLinks   ? stat(fHostPath.c_str(), info)
                                  : lstat(fHostPath.c_str(), info);
    return result == 0 ? B_OK : status_from_errno(errno);
}

// Returns the host's result as it is: -1 with errno set on failure and, for a size of 0, the
// length of the value without copying it.
ssize_t BNode::GetRaw(const std::string& name, void* buffer, size_t size) const {
    if (fDescriptor >= 0)
        return fgetxattr(fDescriptor, name.c_str(), buffer, size);
    if (fFollowLinks)
        return getxattr(fHostPath.c_str(), name.c_str(), buffer, size);
    return lgetxattr(fHostPath.c_str(), name.c_str(), buffer, size);
}

int BNode::SetRaw(const std::string& name, const void* buffer, size_t size, int flags) {
    if (fDescriptor >= 0)
        return fsetxattr(fDescriptor, name.c_str(), buffer, size, flags);
    if (fFollowLinks)
        return setxattr(fHostPath.c_str(), name.c_str(), buffer, size, flags);
    return lsetxattr(fHostPath.c_str(), name.c_str(), buffer, size, flags);
}

int BNode::RemoveRaw(const std::string& name) {
    if (fDescriptor >= 0)
        return fremovexattr(fDescriptor, name.c_str());
    if (fFollowLinks)
        return removexattr(fHostPath.c_str(), name.c_str());
    return lremovexattr(fHostPath.c_str(), name.c_str());
}

// The value may change between asking for its size and reading it; then we ask again.
status_t BNode::ReadWhole(const std::string& name, std::string* value) const {
    for (int attempt = 0; attempt < 4; attempt++) {
        ssize_t size = GetRaw(name, nullptr, 0);
        if (size < 0)
            return AttrError(errno);
        if (size_t(size) > kMaxValueLength)
            return B_BUFFER_OVERFLOW;
        // The second call may return less than was announced: if 10 bytes shrink to 6, the resize
        // below drops the 4 spare zeros.
        value->assign(size_t(size), '\0');
        ssize_t got = GetRaw(name, value->data(), value->size());
        if (got >= 0) {
            value->resize(size_t(got));
            return B_OK;
        }
        // ERANGE means the value outgrew the buffer, so its size is asked again. Four such rounds
        // give B_BUSY.
        if (errno != ERANGE)
            return AttrError(errno);
    }
    return B_BUSY;
}

// The host reads a value only as a whole, so this fetches all of it and copies out the part
// wanted. The type argument is ignored; GetAttrInfo reports the stored type.
ssize_t BNode::ReadAttr(const char* name, type_code, off_t offset, void* buffer,
                        size_t size) const {
    if (fStatus != B_OK)
        return fStatus;
    std::string hostName;
    if (!HostName(name, &hostName) || offset < 0 || (!buffer && size > 0))
        return B_BAD_VALUE;
    std::string value;
    status_t status = ReadWhole(hostName, &value);
    if (status != B_OK)
        return status;
    // An offset at or past the end is the end of the data, not an error.
    if (uint64(offset) >= value.size())
        return 0;
    // Of a 10-byte value, offset 6 with size 8 gives 4 bytes.
    size_t count = std::min(size, value.size() - size_t(offset));
    if (count > 0)
        memcpy(buffer, value.data() + offset, count);
    return ssize_t(count);
}

ssize_t BNode::WriteAttr(const char* name, type_code type, off_t offset, const void* buffer,
                         size_t size) {
    if (fStatus != B_OK)
        return fStatus;
    std::string hostName;
    if (!HostName(name, &hostName))
        return B_NAME_TOO_LONG;
    if (offset < 0 || (!buffer && size > 0) || uint64(offset) + size > kMaxValueLength)
        return B_BAD_VALUE;
    std::string value;
    // The host replaces values whole, so a write further in merges with the old value. Writing 2
    // bytes at 6 into a 4-byte value gives 8 bytes, with zeros at 4 and 5; writing 1 byte at 2
    // keeps the length at 4. A missing attribute starts out empty.
    if (offset > 0) {
        status_t status = ReadWhole(hostName, &value);
        if (status != B_OK && status != B_ENTRY_NOT_FOUND)
            return status;
        if (value.size() < size_t(offset) + size)
            value.resize(size_t(offset) + size, '\0');
    } else {
        // A write at 0 replaces the value and drops any longer old tail, so a value sent in pieces
        // must start with the piece at 0.
        value.resize(size);
    }
    if (size > 0)
        memcpy(value.data() + offset, buffer, size);
    if (SetRaw(hostName, value.data(), value.size(), 0) != 0)
        return AttrError(errno);

    // The type is a convenience: losing it only makes the attribute read as raw data.
    std::string typeName = kTypePrefix + std::string(name);
    // The type prefix is 18 bytes long, so a name over 237 bytes can hold a value but no type.
    if (typeName.size() <= kMaxHostNameLength) {
        // The highest byte goes first whatever the machine's byte order: 0x01020304 is stored as
        // 1, 2, 3, 4. GetAttrInfo puts it together the same way.
        uint8 code[4] = {uint8(type >> 24), uint8(type >> 16), uint8(type >> 8), uint8(type)};
        SetRaw(typeName, code, sizeof code, 0);
    }
    return ssize_t(size);
}

status_t BNode::RemoveAttr(const char* name) {
    if (fStatus != B_OK)
        return fStatus;
    std::string hostName;
    if (!HostName(name, &hostName))
        return B_BAD_VALUE;
    // The value goes first: if that fails, the type entry is kept and the attribute stays whole.
    if (RemoveRaw(hostName) != 0)
        return AttrError(errno);
    std::string typeName = kTypePrefix + std::string(name);
    // The result is ignored, since an attribute need not have a type entry.
    if (typeName.size() <= kMaxHostNameLength)
        RemoveRaw(typeName);
    return B_OK;
}

status_t BNode::GetAttrInfo(const char* name, attr_info* info) const {
    if (fStatus != B_OK)
        return fStatus;
    std::string hostName;
    if (!HostName(name, &hostName) || !info)
        return B_BAD_VALUE;
    ssize_t size = GetRaw(hostName, nullptr, 0);
    if (size < 0)
        return AttrError(errno);
    info->size = off_t(size);
    // Stays raw unless a type entry of exactly four bytes is found; a longer one fails with
    // ERANGE, a shorter one misses the size test.
    info->type = B_RAW_TYPE;
    std::string typeName = kTypePrefix + std::string(name);
    uint8 code[4];
    if (typeName.size() <= kMaxHostNameLength &&
        GetRaw(typeName, code, sizeof code) == ssize_t(sizeof code))
        info->type = type_code(code[0]) << 24 | type_code(code[1]) << 16 | type_code(code[2]) << 8 |
                     type_code(code[3]);
    return B_OK;
}

// The buffer must have room for B_ATTR_NAME_LENGTH bytes. Call until B_ENTRY_NOT_FOUND;
// RewindAttrs starts over.
status_t BNode::GetNextAttrName(char* buffer) {
    if (fStatus != B_OK)
        return fStatus;
    if (!buffer)
        return B_BAD_VALUE;
    // The host lists every attribute as one block of NUL-separated names; we walk it
    // afresh each time, so attributes added or removed meanwhile do not confuse us.
    std::string names;
    // The list can grow between the two calls, which shows as ERANGE; it is tried four times at
    // most.
    for (int attempt = 0;; attempt++) {
        ssize_t size = fDescriptor >= 0 ? flistxattr(fDescriptor, nullptr, 0)
                       : fFollowLinks   ? listxattr(fHostPath.c_str(), nullptr, 0)
                                        : llistxattr(fHostPath.c_str(), nullptr, 0);
        if (size < 0)
            return AttrError(errno);
        names.assign(size_t(size), '\0');
        ssize_t got = fDescriptor >= 0 ? flistxattr(fDescriptor, names.data(), names.size())
                      : fFollowLinks   ? listxattr(fHostPath.c_str(), names.data(), names.size())
                                       : llistxattr(fHostPath.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(size_t(got));
            break;
        }
        if (errno != ERANGE || attempt >= 3)
            return AttrError(errno);
    }
    size_t index = 0;
    for (size_t at = 0; at < names.size();) {
        size_t end = names.find('\0', at);
        if (end == std::string::npos)
            end = names.size();
        std::string hostName = names.substr(at, end - at);
        at = end + 1;
        // Skips other namespaces, our type entries, and names that would not fit the caller's
        // buffer with their NUL.
        if (hostName.compare(0, strlen(kUserPrefix), kUserPrefix) != 0 ||
            hostName.compare(0, strlen(kTypePrefix), kTypePrefix) == 0 ||
            hostName.size() - strlen(kUserPrefix) >= size_t(B_ATTR_NAME_LENGTH))
            continue;
        // index counts only names that pass the filter, as fAttrCursor does: with the cursor at 2,
        // the first two are skipped and the third is returned.
        if (index++ < fAttrCursor)
            continue;
        std::string name = hostName.substr(strlen(kUserPrefix));
        memcpy(buffer, name.c_str(), name.size() + 1);
        fAttrCursor++;
        return B_OK;
    }
    // The cursor stays where it is, so calling again at the end gives the same answer while the
    // attributes do not change.
    return B_ENTRY_NOT_FOUND;
}

status_t BNode::RewindAttrs() {
    if (fStatus != B_OK)
        return fStatus;
    fAttrCursor = 0;
    return B_OK;
}
