// A named place in the file system, which may or may not hold a node. The entry keeps its
// normalised platform path; every question goes to the host through the /boot mapping.
#pragma once

#include <sys/stat.h>

#include <string>

#include "../support/Errors.h"
#include "EntryRef.h"

class BDirectory;
class BPath;

class BEntry {
public:
    BEntry() = default;
    // With traverse, a symbolic link is followed (on the host, to any depth) and the entry
    // becomes its target.
    BEntry(const char* path, bool traverse = false);
    BEntry(const entry_ref* ref, bool traverse = false);
    BEntry(const BEntry& other) = default;
    BEntry& operator=(const BEntry& other) = default;

    status_t SetTo(const char* path, bool traverse = false);
    status_t SetTo(const entry_ref* ref, bool traverse = false);
    void Unset();
    status_t InitCheck() const { return fStatus; }

    bool Exists() const;
    // These look at the entry itself: a symbolic link is neither file nor folder.
    bool IsFile() const;
    bool IsDirectory() const;
    bool IsSymLink() const;
    status_t GetStat(struct stat* info) const;
    status_t GetSize(off_t* size) const;
    status_t GetModificationTime(time_t* when) const;

    status_t GetPath(BPath* path) const;
    status_t GetRef(entry_ref* ref) const;
    // Copies the entry's name into a buffer of B_FILE_NAME_LENGTH bytes: the leaf of its path,
    // except for a desktop entry (a ".desktop" file), whose name is the one the desktop shows,
    // its Name= in the user's language (DesktopApplications::ShownName).
    status_t GetName(char* buffer) const;
    status_t GetParent(BEntry* parent) const;
    status_t GetParent(BDirectory* parent) const;

    // Removes the node: a file or link is unlinked, a folder removed if empty.
    status_t Remove();
    // Renames within the same folder when path is a leaf, or moves to an absolute platform
    // path. Without clobber an existing entry there is B_FILE_EXISTS.
    status_t Rename(const char* path, bool clobber = false);
    // Moves into a folder, keeping the name unless one is given.
    status_t MoveTo(const BDirectory* directory, const char* name = nullptr, bool clobber = false);

    bool operator==(const BEntry& other) const;
    bool operator!=(const BEntry& other) const { return !(*this == other); }

    // The platform path, and where it is on the host; empty while not initialised.
    const std::string& _PlatformPath() const { return fPath; }
    std::string _HostPath() const;

private:
    std::string fPath;
    status_t fStatus = B_NO_INIT;
};

// A reference to the entry at a path, which need not exist. The path is made absolute
// against the working directory.
status_t get_ref_for_path(const char* path, entry_ref* ref);
