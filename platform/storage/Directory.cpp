/*
 * Lists a folder through a host directory stream and makes or looks up entries by path. SetTo
 * first sets the node and then opens the stream, which stays open until Unset. The stream holds a
 * single read position, shared by GetNextEntry, GetNextRef, Rewind and CountEntries. The methods
 * that take a path leave the stream alone: they resolve the path against the folder's platform
 * path and go to the host from there.
 */
#include "Directory.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "BootMapping.h"
#include "Entry.h"
#include "File.h"

BDirectory::BDirectory(const char* path) {
    SetTo(path);
}

BDirectory::BDirectory(const entry_ref* ref) {
    SetTo(ref);
}

BDirectory::BDirectory(const BEntry* entry) {
    SetTo(entry);
}

BDirectory::~BDirectory() {
    Unset();
}

status_t BDirectory::SetTo(const char* path) {
    status_t status = BNode::SetTo(path);
    return status == B_OK ? OpenStream() : status;
}

status_t BDirectory::SetTo(const entry_ref* ref) {
    status_t status = BNode::SetTo(ref);
    return status == B_OK ? OpenStream() : status;
}

status_t BDirectory::SetTo(const BEntry* entry) {
    if (!entry || entry->InitCheck() != B_OK) {
        // The status is set after Unset so that the reason for the failure is what InitCheck
        // reports.
        Unset();
        SetStatus(B_BAD_VALUE);
        return B_BAD_VALUE;
    }
    // A folder's node is what a link to it leads to.
    status_t status = SetToPlatformPath(entry->_PlatformPath(), true);
    return status == B_OK ? OpenStream() : status;
}

status_t BDirectory::OpenStream() {
    fStream = opendir(_HostPath().c_str());
    if (!fStream) {
        // errno is read before Unset runs, because later calls may change it.
        status_t status = status_from_errno(errno);
        Unset();
        SetStatus(status);
        return status;
    }
    return B_OK;
}

void BDirectory::Unset() {
    if (fStream)
        closedir(fStream);
    // Cleared so that a second Unset, such as the destructor's, does not close the stream twice.
    fStream = nullptr;
    BNode::Unset();
}

// ".." is resolved as text, so the result can lie outside the folder: "../x" in "/boot/home" gives
// "/boot/x". Contains tests for that itself.
std::string BDirectory::Resolve(const char* path) const {
    if (path[0] == '/')
        return NormalizePath(path);
    return NormalizePath(_PlatformPath() + "/" + path);
}

status_t BDirectory::GetEntry(BEntry* entry) const {
    if (!entry)
        return B_BAD_VALUE;
    if (InitCheck() != B_OK)
        return InitCheck();
    return entry->SetTo(_PlatformPath().c_str());
}

status_t BDirectory::GetNextEntry(BEntry* entry, bool traverse) {
    if (!entry)
        return B_BAD_VALUE;
    if (!fStream)
        return InitCheck() != B_OK ? InitCheck() : B_NO_INIT;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        struct dirent* next = readdir(fStream);
        if (!next) {
            entry->Unset();
            return errno ? status_from_errno(errno) : B_ENTRY_NOT_FOUND;
        }
        if (strcmp(next->d_name, ".") == 0 || strcmp(next->d_name, "..") == 0)
            continue;
        std::string folder = _PlatformPath();
        return entry->SetTo((folder == "/" ? "/" : folder + "/").append(next->d_name).c_str(),
                            traverse);
    }
}

status_t BDirectory::GetNextRef(entry_ref* ref) {
    if (!ref)
        return B_BAD_VALUE;
    BEntry entry;
    status_t status = GetNextEntry(&entry);
    if (status != B_OK)
        return status;
    return entry.GetRef(ref);
}

status_t BDirectory::Rewind() {
    if (!fStream)
        return InitCheck() != B_OK ? InitCheck() : B_NO_INIT;
    rewinddir(fStream);
    return B_OK;
}

// Counting moves the shared read position, so a listing in progress starts again from the first
// entry afterwards.
int32 BDirectory::CountEntries() {
    status_t status = Rewind();
    if (status != B_OK)
        return status;
    int32 count = 0;
    BEntry entry;
    while (GetNextEntry(&entry) == B_OK)
        count++;
    Rewind();
    return count;
}

bool BDirectory::Contains(const char* path, int32 nodeFlags) const {
    if (!path || !path[0] || InitCheck() != B_OK)
        return false;
    std::string target = Resolve(path);
    // The folder does not contain itself, and an absolute path or ".." that leads out of it is
    // refused before the host is asked.
    if (target == _PlatformPath() || !PathIsWithin(target, _PlatformPath()))
        return false;
    struct stat info;
    // lstat looks at the entry itself, so a link to a folder matches B_SYMLINK_NODE and not
    // B_DIRECTORY_NODE.
    if (lstat(ToHostPath(target.c_str()).c_str(), &info) != 0)
        return false;
    // Pipes, sockets and devices count as files for this question.
    uint32 flavor = S_ISLNK(info.st_mode)   ? B_SYMLINK_NODE
                    : S_ISDIR(info.st_mode) ? B_DIRECTORY_NODE
                                            : B_FILE_NODE;
    return (flavor & uint32(nodeFlags)) != 0;
}

status_t BDirectory::FindEntry(const char* path, BEntry* entry, bool traverse) const {
    if (!path || !path[0] || !entry)
        return B_BAD_VALUE;
    if (InitCheck() != B_OK)
        return InitCheck();
    status_t status = entry->SetTo(Resolve(path).c_str(), traverse);
    // SetTo accepts a path where nothing exists, so existence is checked here. A link with a
    // missing target is found without traverse, but not with it, as the entry is then the target.
    if (status == B_OK && !entry->Exists()) {
        entry->Unset();
        return B_ENTRY_NOT_FOUND;
    }
    return status;
}

status_t BDirectory::CreateDirectory(const char* path, BDirectory* directory) {
    if (!path || !path[0])
        return B_BAD_VALUE;
    if (InitCheck() != B_OK)
        return InitCheck();
    std::string target = Resolve(path);
    // Makes one level only: a missing parent is an error. The process's umask may narrow the mode.
    if (mkdir(ToHostPath(target.c_str()).c_str(), 0755) != 0)
        return status_from_errno(errno);
    return directory ? directory->SetTo(target.c_str()) : B_OK;
}

status_t BDirectory::CreateFile(const char* path, BFile* file, bool failIfExists) {
    if (!path || !path[0])
        return B_BAD_VALUE;
    if (InitCheck() != B_OK)
        return InitCheck();
    std::string target = Resolve(path);
    // An existing file is opened and emptied, unless failIfExists turns that case into an error.
    uint32 mode = B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE |
                  (failIfExists ? uint32(B_FAIL_IF_EXISTS) : 0u);
    // Stands in when the caller wants no file object; the file is still created, and closed on
    // return.
    BFile local;
    BFile* opened = file ? file : &local;
    return opened->SetTo(target.c_str(), mode);
}
