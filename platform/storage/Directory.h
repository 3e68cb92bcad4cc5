// A folder: its entries one by one, and making new entries in it. Entries are reported by
// platform path, built from the folder's own path, so they stay under the name the folder
// was opened by.
#pragma once

#include <dirent.h>

#include "Node.h"
#include "StorageDefs.h"

class BEntry;
class BFile;

class BDirectory : public BNode {
public:
    BDirectory() = default;
    // Symbolic links to folders are followed.
    BDirectory(const char* path);
    BDirectory(const entry_ref* ref);
    BDirectory(const BEntry* entry);
    ~BDirectory() override;

    status_t SetTo(const char* path);
    status_t SetTo(const entry_ref* ref);
    status_t SetTo(const BEntry* entry);
    void Unset() override;

    status_t GetEntry(BEntry* entry) const;

    // The next entry, without "." and ".."; B_ENTRY_NOT_FOUND after the last.
    status_t GetNextEntry(BEntry* entry, bool traverse = false);
    status_t GetNextRef(entry_ref* ref);
    status_t Rewind();
    // Counts the entries and rewinds; -1 or an error status on failure.
    int32 CountEntries();

    // Whether an entry of one of the flavours exists at path: relative to this folder, or
    // an absolute platform path that must lie inside it.
    bool Contains(const char* path, int32 nodeFlags = B_ANY_NODE) const;
    status_t FindEntry(const char* path, BEntry* entry, bool traverse = false) const;

    // A relative path is taken inside this folder. The new folder is made with mode 0755;
    // it is B_FILE_EXISTS if something is already there.
    status_t CreateDirectory(const char* path, BDirectory* directory);
    status_t CreateFile(const char* path, BFile* file, bool failIfExists = false);

private:
    status_t OpenStream();
    std::string Resolve(const char* path) const;

    DIR* fStream = nullptr;
};
