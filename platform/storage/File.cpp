/*
 * Gives a byte stream over one open host file. The SetTo overloads check their argument and end in
 * Open, which opens the file, has BNode record its path and only then stores the descriptor, here
 * and in the node, so that attribute calls act on the open file. Reading, writing, seeking and
 * sizing return B_NO_INIT without that descriptor, and the access bits of the stored mode decide
 * whether data may be read or changed. Unset closes the descriptor and resets both halves, so one
 * object can be opened again and again.
 */
#include "File.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "BootMapping.h"
#include "Entry.h"

// A constructor cannot return an error, so a failed open shows only in the status that SetTo
// leaves behind.
BFile::BFile(const char* path, uint32 openMode) {
    SetTo(path, openMode);
}

BFile::BFile(const entry_ref* ref, uint32 openMode) {
    SetTo(ref, openMode);
}

BFile::BFile(const BEntry* entry, uint32 openMode) {
    SetTo(entry, openMode);
}

// The base destructor closes nothing, so the descriptor has to go here.
BFile::~BFile() {
    Unset();
}

status_t BFile::SetTo(const char* path, uint32 openMode) {
    if (!path || !path[0]) {
        // Unset leaves the status at B_NO_INIT, so the real reason must be stored after it, not
        // before.
        Unset();
        SetStatus(B_BAD_VALUE);
        return B_BAD_VALUE;
    }
    return Open(NormalizePath(AbsolutePlatformPath(path)), openMode);
}

status_t BFile::SetTo(const entry_ref* ref, uint32 openMode) {
    if (!ref || !ref->IsValid()) {
        Unset();
        SetStatus(B_BAD_VALUE);
        return B_BAD_VALUE;
    }
    return SetTo(ref->path.String(), openMode);
}

status_t BFile::SetTo(const BEntry* entry, uint32 openMode) {
    if (!entry || entry->InitCheck() != B_OK) {
        Unset();
        SetStatus(B_BAD_VALUE);
        return B_BAD_VALUE;
    }
    // The entry's path is used as it stands. A link is still followed, since Open passes no
    // O_NOFOLLOW and binds the node with followLinks true.
    return Open(entry->_PlatformPath(), openMode);
}

status_t BFile::Open(const std::string& platformPath, uint32 openMode) {
    Unset();
    // O_CLOEXEC keeps the descriptor out of programs we start; O_NOCTTY keeps a terminal from
    // becoming ours before the file type is checked below.
    int flags = O_CLOEXEC | O_NOCTTY;
    // Access is a field with exclusive values, not a set of flags, hence the mask and the switch.
    // An unknown value fails before the host is touched.
    switch (openMode & B_ACCESS_MODE_MASK) {
    case B_READ_ONLY:
        flags |= O_RDONLY;
        break;
    case B_WRITE_ONLY:
        flags |= O_WRONLY;
        break;
    case B_READ_WRITE:
        flags |= O_RDWR;
        break;
    default:
        SetStatus(B_BAD_VALUE);
        return B_BAD_VALUE;
    }
    if (openMode & B_CREATE_FILE)
        flags |= O_CREAT;
    // O_EXCL needs O_CREAT to have a defined meaning, so this flag creates the file even when
    // B_CREATE_FILE is not given.
    if (openMode & B_FAIL_IF_EXISTS)
        flags |= O_CREAT | O_EXCL;
    if (openMode & B_ERASE_FILE)
        flags |= O_TRUNC;
    if (openMode & B_OPEN_AT_END)
        flags |= O_APPEND;

    std::string host = ToHostPath(platformPath.c_str());
    int fd;
    do {
        // The mode counts only when the file is created, and the process's umask can still take
        // bits away from it.
        fd = open(host.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        status_t status = status_from_errno(errno);
        SetStatus(status);
        return status;
    }
    // Only regular files are files: a folder opens read-only on the host, a pipe or device
    // would make reads block or mean something else.
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        status_t status = fstat(fd, &info) != 0   ? status_from_errno(errno)
                          : S_ISDIR(info.st_mode) ? B_IS_A_DIRECTORY
                                                  : B_NOT_ALLOWED;
        // The status is worked out before this call, because close may change errno.
        close(fd);
        SetStatus(status);
        return status;
    }
    // This calls Unset, which is virtual and lands in BFile::Unset. The new descriptor must
    // therefore still be in the local fd: stored in fFd earlier, it would be closed here. From
    // here back, each failure has to close fd itself.
    status_t status = SetToPlatformPath(platformPath, true);
    if (status != B_OK) {
        close(fd);
        return status;
    }
    fFd = fd;
    fMode = openMode;
    // Comes after SetToPlatformPath, whose Unset puts the node's descriptor back to -1.
    SetDescriptor(fd);
    return B_OK;
}

// Closes before the base forgets its copy of the descriptor. The -1 makes a second call harmless,
// as when Open starts on an object already unset.
void BFile::Unset() {
    if (fFd >= 0)
        close(fFd);
    fFd = -1;
    fMode = 0;
    BNode::Unset();
}

bool BFile::IsReadable() const {
    uint32 access = fMode & B_ACCESS_MODE_MASK;
    return fFd >= 0 && (access == B_READ_ONLY || access == B_READ_WRITE);
}

bool BFile::IsWritable() const {
    uint32 access = fMode & B_ACCESS_MODE_MASK;
    return fFd >= 0 && (access == B_WRITE_ONLY || access == B_READ_WRITE);
}

// Loops until the buffer is full or the file ends, as the host may hand over less than asked. With
// 500 bytes left and a size of 4096, it returns 500, and the next call returns 0.
ssize_t BFile::Read(void* buffer, size_t size) {
    if (fFd < 0)
        return B_NO_INIT;
    if (!IsReadable())
        return B_NOT_ALLOWED;
    if (!buffer && size > 0)
        return B_BAD_VALUE;
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fFd, static_cast<uint8*>(buffer) + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Bytes already read have moved the file position, so their count wins over the error; a
        // caller sees the error only if a later call meets it again.
        if (n < 0)
            return done > 0 ? ssize_t(done) : status_from_errno(errno);
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

ssize_t BFile::Write(const void* buffer, size_t size) {
    if (fFd < 0)
        return B_NO_INIT;
    if (!IsWritable())
        return B_NOT_ALLOWED;
    if (!buffer && size > 0)
        return B_BAD_VALUE;
    // A short write continues behind the bytes already taken: after 3000 of 8000, the next call
    // offers the remaining 5000.
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fFd, static_cast<const uint8*>(buffer) + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done > 0 ? ssize_t(done) : status_from_errno(errno);
        done += size_t(n);
    }
    return ssize_t(done);
}

ssize_t BFile::ReadAt(off_t position, void* buffer, size_t size) {
    if (fFd < 0)
        return B_NO_INIT;
    if (!IsReadable())
        return B_NOT_ALLOWED;
    if (position < 0 || (!buffer && size > 0))
        return B_BAD_VALUE;
    size_t done = 0;
    while (done < size) {
        // pread does not move the position, so each round must add what is done: from 100, after
        // 40 bytes, it goes on at 140.
        ssize_t n =
            pread(fFd, static_cast<uint8*>(buffer) + done, size - done, position + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done > 0 ? ssize_t(done) : status_from_errno(errno);
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

// Checks and partial results work as in Write, but each round names its own offset.
ssize_t BFile::WriteAt(off_t position, const void* buffer, size_t size) {
    if (fFd < 0)
        return B_NO_INIT;
    if (!IsWritable())
        return B_NOT_ALLOWED;
    if (position < 0 || (!buffer && size > 0))
        return B_BAD_VALUE;
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fFd, static_cast<const uint8*>(buffer) + done, size - done,
                           position + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done > 0 ? ssize_t(done) : status_from_errno(errno);
        done += size_t(n);
    }
    return ssize_t(done);
}

off_t BFile::Seek(off_t position, uint32 seekMode) {
    if (fFd < 0)
        return B_NO_INIT;
    // An unknown mode becomes -1, which is none of the host's three values, and is refused before
    // lseek.
    int whence = seekMode == SEEK_SET   ? SEEK_SET
                 : seekMode == SEEK_CUR ? SEEK_CUR
                 : seekMode == SEEK_END ? SEEK_END
                                        : -1;
    if (whence < 0)
        return B_BAD_VALUE;
    off_t result = lseek(fFd, position, whence);
    return result < 0 ? off_t(status_from_errno(errno)) : result;
}

off_t BFile::Position() const {
    if (fFd < 0)
        return B_NO_INIT;
    // Moving by 0 from the current place reports the position without changing it.
    off_t result = lseek(fFd, 0, SEEK_CUR);
    return result < 0 ? off_t(status_from_errno(errno)) : result;
}

status_t BFile::SetSize(off_t size) {
    if (fFd < 0)
        return B_NO_INIT;
    if (!IsWritable())
        return B_NOT_ALLOWED;
    if (size < 0)
        return B_BAD_VALUE;
    // Growing fills the new part with zeros. The file position stays put, so after shrinking to 10
    // bytes it may still be at 50.
    return ftruncate(fFd, size) == 0 ? B_OK : status_from_errno(errno);
}

status_t BFile::GetSize(off_t* size) const {
    if (fFd < 0)
        return B_NO_INIT;
    if (!size)
        return B_BAD_VALUE;
    struct stat info;
    // Asks the host each time, so changes made through other descriptors count too. On failure the
    // caller's size is left untouched.
    if (fstat(fFd, &info) != 0)
        return status_from_errno(errno);
    *size = info.st_size;
    return B_OK;
}
