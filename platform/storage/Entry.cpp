/*
 * Keeps a normalised platform path and a status, and asks the host afresh for each question, so
 * answers follow changes made by others. Setting an entry does not check that anything exists
 * there. The tests and the size and time getters go through GetStat, which translates the path and
 * uses lstat. Changes work on the host path as well, and a successful Rename, also used by MoveTo,
 * makes the entry follow its node to the new path.
 */
#include "Entry.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "BootMapping.h"
#include "Directory.h"
#include "Path.h"
#include "StorageDefs.h"

#include "../tracker/DesktopApplications.h"

namespace {

// As many links as the host itself would follow before giving up.
constexpr int kMaxLinkDepth = 40;

// Follows hostPath while it is a symbolic link; the result may not exist.
status_t ResolveLinks(std::string& hostPath) {
    // Each pass follows one link. Links that form a loop never reach a plain node, so they run out
    // of passes and end in B_LINK_LIMIT.
    for (int depth = 0; depth < kMaxLinkDepth; depth++) {
        struct stat info;
        // A failing lstat ends the search with success, leaving hostPath at the place that could
        // not be examined, such as a missing target.
        if (lstat(hostPath.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return B_OK;
        // Some file systems report size 0 for a link, hence the fallback of 255. The extra byte
        // reveals truncation, which readlink does not report: a link of size 10 gets 11 bytes, and
        // a read that fills all 11 may have been cut.
        std::vector<char> target(size_t(info.st_size > 0 ? info.st_size : 255) + 1);
        ssize_t length = readlink(hostPath.c_str(), target.data(), target.size());
        if (length < 0)
            return status_from_errno(errno);
        if (size_t(length) >= target.size())
            return B_NAME_TOO_LONG;
        std::string link(target.data(), size_t(length));
        if (link.empty())
            return B_ENTRY_NOT_FOUND;
        // A relative target counts from the link's own folder: "b/c" read from "/home/u/a" becomes
        // "/home/u/b/c".
        if (link[0] != '/')
            link = hostPath.substr(0, hostPath.rfind('/') + 1) + link;
        hostPath = NormalizePath(link);
    }
    return B_LINK_LIMIT;
}

// renameat2 with RENAME_NOREPLACE where the host has it, otherwise a check and a rename.
int RenameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    // Only a file system or kernel without the flag leads to the fallback. Other errors, EEXIST
    // among them, are final, with errno left for the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
#endif
    struct stat info;
    // lstat also finds a link whose target is missing, so such a link counts as existing.
    if (lstat(to, &info) == 0) {
        // Rename reads errno after a failure, so it must hold the same error the kernel would have
        // given.
        errno = EEXIST;
        return -1;
    }
    return rename(from, to);
}

} // namespace

BEntry::BEntry(const char* path, bool traverse) {
    SetTo(path, traverse);
}

BEntry::BEntry(const entry_ref* ref, bool traverse) {
    SetTo(ref, traverse);
}

status_t BEntry::SetTo(const char* path, bool traverse) {
    Unset();
    if (!path || !path[0])
        return fStatus = B_BAD_VALUE;
    std::string platform = NormalizePath(AbsolutePlatformPath(path));
    if (traverse) {
        // Links are followed on the host and the result is mapped back, so the entry may get a
        // quite different platform path, or a plain host path if no rule covers the target.
        std::string host = ToHostPath(platform.c_str());
        status_t status = ResolveLinks(host);
        if (status != B_OK)
            return fStatus = status;
        platform = ToPlatformPath(host.c_str());
    }
    fPath = std::move(platform);
    return fStatus = B_OK;
}

status_t BEntry::SetTo(const entry_ref* ref, bool traverse) {
    if (!ref || !ref->IsValid()) {
        Unset();
        return fStatus = B_BAD_VALUE;
    }
    return SetTo(ref->path.String(), traverse);
}

void BEntry::Unset() {
    fPath.clear();
    fStatus = B_NO_INIT;
}

std::string BEntry::_HostPath() const {
    return fStatus == B_OK ? ToHostPath(fPath.c_str()) : std::string();
}

status_t BEntry::GetStat(struct stat* info) const {
    if (!info)
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return fStatus;
    // lstat, not stat: a link to a folder has to answer as a link here.
    if (lstat(_HostPath().c_str(), info) != 0)
        return status_from_errno(errno);
    return B_OK;
}

bool BEntry::Exists() const {
    struct stat info;
    return GetStat(&info) == B_OK;
}

bool BEntry::IsFile() const {
    struct stat info;
    return GetStat(&info) == B_OK && S_ISREG(info.st_mode);
}

bool BEntry::IsDirectory() const {
    struct stat info;
    return GetStat(&info) == B_OK && S_ISDIR(info.st_mode);
}

bool BEntry::IsSymLink() const {
    struct stat info;
    return GetStat(&info) == B_OK && S_ISLNK(info.st_mode);
}

// size is written only on success; on an error the caller's value stays as it was.
status_t BEntry::GetSize(off_t* size) const {
    if (!size)
        return B_BAD_VALUE;
    struct stat info;
    status_t status = GetStat(&info);
    if (status == B_OK)
        *size = info.st_size;
    return status;
}

status_t BEntry::GetModificationTime(time_t* when) const {
    if (!when)
        return B_BAD_VALUE;
    struct stat info;
    status_t status = GetStat(&info);
    if (status == B_OK)
        *when = info.st_mtime;
    return status;
}

status_t BEntry::GetPath(BPath* path) const {
    if (!path)
        return B_BAD_VALUE;
    if (fStatus != B_OK) {
        path->Unset();
        return fStatus;
    }
    return path->SetTo(fPath.c_str());
}

status_t BEntry::GetRef(entry_ref* ref) const {
    if (!ref)
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return fStatus;
    ref->path.SetTo(fPath.c_str());
    return B_OK;
}

status_t BEntry::GetName(char* buffer) const {
    if (!buffer)
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return fStatus;
    // An application's name on the desktop is the Name= of its desktop entry, in the user's
    // language, not the entry's file name.
    std::string shown;
    if (DesktopApplications::ShownName(_HostPath(), &shown)) {
        size_t length = std::min(shown.size(), size_t(B_FILE_NAME_LENGTH) - 1);
        // A cut inside a UTF-8 character moves back to its first byte, dropping it whole: if the
        // cut falls on the third byte of e2 82 ac, length steps back twice and stops at e2, which
        // is left out. A name that fits is not touched.
        while (length > 0 && length < shown.size() && (uint8(shown[length]) & 0xc0) == 0x80)
            length--;
        memcpy(buffer, shown.data(), length);
        buffer[length] = '\0';
        return B_OK;
    }
    // The root has no part after its slash, so it is shown as "/" instead of an empty name.
    const char* leaf = fPath == "/" ? "/" : fPath.c_str() + fPath.rfind('/') + 1;
    size_t length = strlen(leaf);
    // Unlike a shown name, a leaf is refused when too long, since a shortened one would name a
    // different entry.
    if (length >= size_t(B_FILE_NAME_LENGTH))
        return B_NAME_TOO_LONG;
    memcpy(buffer, leaf, length + 1);
    return B_OK;
}

status_t BEntry::GetParent(BEntry* parent) const {
    if (!parent)
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return fStatus;
    if (fPath == "/")
        return B_ENTRY_NOT_FOUND;
    // The parent is taken from the platform path, so that of "/boot/home" is "/boot";
    // PlatformParentPath goes by the host folder instead. For "/boot" the cut would leave an empty
    // string, which SetTo rejects.
    size_t slash = fPath.rfind('/');
    return parent->SetTo(slash == 0 ? "/" : fPath.substr(0, slash).c_str());
}

status_t BEntry::GetParent(BDirectory* parent) const {
    if (!parent)
        return B_BAD_VALUE;
    BEntry entry;
    status_t status = GetParent(&entry);
    if (status != B_OK)
        return status;
    return parent->SetTo(&entry);
}

status_t BEntry::Remove() {
    if (fStatus != B_OK)
        return fStatus;
    std::string host = _HostPath();
    struct stat info;
    if (lstat(host.c_str(), &info) != 0)
        return status_from_errno(errno);
    // Because of lstat, a link to a folder is unlinked and the folder itself stays. The entry
    // keeps its path and status after removal; only Exists turns false.
    int result = S_ISDIR(info.st_mode) ? rmdir(host.c_str()) : unlink(host.c_str());
    return result == 0 ? B_OK : status_from_errno(errno);
}

status_t BEntry::Rename(const char* path, bool clobber) {
    if (!path || !path[0])
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return fStatus;
    std::string target;
    if (path[0] == '/') {
        target = NormalizePath(path);
    } else {
        size_t slash = fPath.rfind('/');
        // A relative path replaces the last part: "b" turns "/boot/home/a" into "/boot/home/b".
        target = NormalizePath(fPath.substr(0, slash) + "/" + path);
    }
    // Without this, renaming an entry to its own name would fail as already existing when clobber
    // is off.
    if (target == fPath)
        return B_OK;
    std::string from = _HostPath();
    std::string to = ToHostPath(target.c_str());
    // rename does not copy, so a move between two file systems fails; two folders under /boot may
    // well lie on different ones.
    int result =
        clobber ? rename(from.c_str(), to.c_str()) : RenameNoReplace(from.c_str(), to.c_str());
    if (result != 0)
        return status_from_errno(errno);
    // Changed only after the host has succeeded, so a failed rename leaves the entry where it was.
    fPath = std::move(target);
    return B_OK;
}

status_t BEntry::MoveTo(const BDirectory* directory, const char* name, bool clobber) {
    // A slash in name would lead to some other folder than the one given, so it is refused.
    if (!directory || directory->InitCheck() != B_OK || (name && strchr(name, '/')))
        return B_BAD_VALUE;
    if (fStatus != B_OK)
        return fStatus;
    std::string leaf = name && name[0] ? name : fPath.substr(fPath.rfind('/') + 1);
    std::string folder = directory->_PlatformPath();
    // The path is built absolute because Rename would take a bare leaf as a new name in the
    // entry's present folder.
    return Rename((folder == "/" ? "/" + leaf : folder + "/" + leaf).c_str(), clobber);
}

// Compares status and path text, not nodes: two hard links to one file are different entries, and
// two entries that were never set are equal.
bool BEntry::operator==(const BEntry& other) const {
    return fStatus == other.fStatus && fPath == other.fPath;
}

status_t get_ref_for_path(const char* path, entry_ref* ref) {
    if (!path || !path[0] || !ref)
        return B_BAD_VALUE;
    // The path is stored absolute but not normalised; BEntry::SetTo does that when the reference
    // is used.
    ref->path.SetTo(AbsolutePlatformPath(path).c_str());
    return B_OK;
}
