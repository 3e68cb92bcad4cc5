// A regular file, open for reading and/or writing, and a byte stream. The file is closed when
// the object goes; its attributes are reached through the open file.
#pragma once

#include "../support/DataIO.h"
#include "Node.h"
#include "StorageDefs.h"

class BEntry;

class BFile : public BNode, public BPositionIO {
public:
    BFile() = default;
    BFile(const char* path, uint32 openMode);
    BFile(const entry_ref* ref, uint32 openMode);
    BFile(const BEntry* entry, uint32 openMode);
    ~BFile() override;

    // Symbolic links are followed. Opening a folder is B_IS_A_DIRECTORY.
    status_t SetTo(const char* path, uint32 openMode);
    status_t SetTo(const entry_ref* ref, uint32 openMode);
    status_t SetTo(const BEntry* entry, uint32 openMode);
    void Unset() override;

    bool IsReadable() const;
    bool IsWritable() const;

    // Read and Write move the file position; ReadAt and WriteAt leave it alone. With
    // B_OPEN_AT_END every write goes to the end of the file, WriteAt's too, as on the host.
    ssize_t Read(void* buffer, size_t size) override;
    ssize_t Write(const void* buffer, size_t size) override;
    ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
    ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
    off_t Seek(off_t position, uint32 seekMode) override;
    off_t Position() const override;
    status_t SetSize(off_t size) override;
    status_t GetSize(off_t* size) const override;

private:
    status_t Open(const std::string& platformPath, uint32 openMode);

    int fFd = -1;
    uint32 fMode = 0;
};
