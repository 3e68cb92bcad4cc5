// A node of the file system: a file, a folder or a symbolic link, and its attributes.
//
// Attributes are the host's extended attributes in the "user." namespace: attribute
// "BEOS:TYPE" is "user.BEOS:TYPE", its value stored as given. The type code of an attribute
// is kept beside it in "user.velmora-type:NAME" (four bytes, big-endian) so that it survives;
// attributes that other programs wrote have none and read as B_RAW_TYPE. Where the host's
// file system refuses extended attributes the calls fail with B_NOT_SUPPORTED; callers fall
// back to what they can find out otherwise.
#pragma once

#include <sys/stat.h>

#include <string>

#include "../support/Errors.h"
#include "EntryRef.h"

class BEntry;

struct attr_info {
    type_code type;
    off_t size;
};

class BNode {
public:
    BNode() = default;
    // These two follow a symbolic link to its target.
    BNode(const entry_ref* ref);
    BNode(const char* path);
    // The entry's node as it is: a symbolic link entry gives the link itself.
    BNode(const BEntry* entry);
    BNode(const BNode&) = delete;
    BNode& operator=(const BNode&) = delete;
    virtual ~BNode();

    status_t SetTo(const entry_ref* ref);
    status_t SetTo(const char* path);
    status_t SetTo(const BEntry* entry);
    virtual void Unset();
    status_t InitCheck() const { return fStatus; }

    status_t GetStat(struct stat* info) const;

    // Reads up to size bytes of an attribute from offset on; returns the number read.
    ssize_t ReadAttr(const char* name, type_code type, off_t offset, void* buffer,
                     size_t size) const;
    // Writing at offset 0 replaces the whole value; at a later offset the value is patched
    // (and grown with zero bytes if needed). Returns the number written.
    ssize_t WriteAttr(const char* name, type_code type, off_t offset, const void* buffer,
                      size_t size);
    status_t RemoveAttr(const char* name);
    status_t GetAttrInfo(const char* name, attr_info* info) const;
    // Names of the attributes one by one into a buffer of B_ATTR_NAME_LENGTH bytes;
    // B_ENTRY_NOT_FOUND after the last.
    status_t GetNextAttrName(char* buffer);
    status_t RewindAttrs();

    // Where the node is; empty while not initialised.
    const std::string& _PlatformPath() const { return fPlatformPath; }
    const std::string& _HostPath() const { return fHostPath; }
    // Whether a symbolic link at the path was followed when the node was opened.
    bool _FollowsLinks() const { return fFollowLinks; }

protected:
    // Takes a platform path made absolute and normalised.
    status_t SetToPlatformPath(const std::string& platformPath, bool followLinks);
    // Used by subclasses that hold the node open: attributes then go through it.
    void SetDescriptor(int fd) { fDescriptor = fd; }
    int Descriptor() const { return fDescriptor; }
    void SetStatus(status_t status) { fStatus = status; }

private:
    ssize_t GetRaw(const std::string& name, void* buffer, size_t size) const;
    int SetRaw(const std::string& name, const void* buffer, size_t size, int flags);
    int RemoveRaw(const std::string& name);
    status_t ReadWhole(const std::string& name, std::string* value) const;

    std::string fPlatformPath;
    std::string fHostPath;
    bool fFollowLinks = true;
    int fDescriptor = -1;
    status_t fStatus = B_NO_INIT;
    size_t fAttrCursor = 0;
};
