/*
 * Implements the shared helpers of the support code: the clock, error translation, colour mixing,
 * the text class, the pointer list and the byte streams. The pieces are largely independent, and
 * bad arguments are mostly answered with a status, false, null or an unchanged object rather than
 * an exception. In the streams, Read and Write are built on ReadAt and WriteAt plus Seek, so a
 * concrete stream supplies positioned access and its own position. Both memory streams share
 * SeekWithin for the arithmetic of a seek.
 */
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "DataIO.h"
#include "Errors.h"
#include "GraphicsDefs.h"
#include "List.h"
#include "String.h"

bigtime_t system_time() {
    using namespace std::chrono;
    // The steady clock does not jump when the wall clock is set, so differences are usable as
    // durations; the value itself is no calendar time.
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Takes the error number as an argument, so it also serves calls that return it instead of setting
// errno, such as posix_spawn. Numbers without a case become B_IO_ERROR.
status_t status_from_errno(int err) {
    switch (err) {
    case 0:
        return B_OK;
    case ENOMEM:
        return B_NO_MEMORY;
    case EACCES:
    case EPERM:
        return B_PERMISSION_DENIED;
    case ENOENT:
        return B_ENTRY_NOT_FOUND;
    case EEXIST:
        return B_FILE_EXISTS;
    case ENOTDIR:
        return B_NOT_A_DIRECTORY;
    case EISDIR:
        return B_IS_A_DIRECTORY;
    case ENOTEMPTY:
        return B_DIRECTORY_NOT_EMPTY;
    case ENOSPC:
        return B_DEVICE_FULL;
    case EROFS:
        return B_READ_ONLY_DEVICE;
    case ENAMETOOLONG:
        return B_NAME_TOO_LONG;
    case ELOOP:
        return B_LINK_LIMIT;
    case EINVAL:
        return B_BAD_VALUE;
    case EINTR:
        return B_INTERRUPTED;
    case EBUSY:
        return B_BUSY;
    case ENOTSUP:
    case ENOSYS:
        return B_NOT_SUPPORTED;
    // EWOULDBLOCK has this same value on Linux, so giving it a case of its own would not compile
    // there.
    case EAGAIN:
        return B_WOULD_BLOCK;
    case ETIMEDOUT:
        return B_TIMED_OUT;
    default:
        return B_IO_ERROR;
    }
}

// Returns string literals, so the caller must not free or change them. A status without a case
// reads "error".
const char* strerror_status(status_t status) {
    switch (status) {
    case B_OK:
        return "no error";
    case B_NO_MEMORY:
        return "out of memory";
    case B_PERMISSION_DENIED:
        return "permission denied";
    case B_BAD_INDEX:
        return "index out of range";
    case B_BAD_TYPE:
        return "wrong type";
    case B_BAD_VALUE:
        return "invalid argument";
    case B_NAME_NOT_FOUND:
        return "name not found";
    case B_TIMED_OUT:
        return "timed out";
    case B_NO_INIT:
        return "not initialised";
    case B_BAD_DATA:
        return "malformed data";
    case B_ENTRY_NOT_FOUND:
        return "no such file or folder";
    case B_FILE_EXISTS:
        return "file exists";
    case B_NOT_A_DIRECTORY:
        return "not a folder";
    case B_IS_A_DIRECTORY:
        return "is a folder";
    case B_DEVICE_FULL:
        return "no space left on the volume";
    case B_READ_ONLY_DEVICE:
        return "read-only volume";
    case B_NO_TRANSLATOR:
        return "no translator for this data";
    case B_ILLEGAL_DATA:
        return "illegal data";
    case B_NOT_SUPPORTED:
        return "not supported";
    case B_NOT_ALLOWED:
        return "operation not allowed";
    case B_IO_ERROR:
        return "input/output error";
    case B_NAME_TOO_LONG:
        return "name too long";
    case B_LINK_LIMIT:
        return "too many symbolic links";
    case B_BUFFER_OVERFLOW:
        return "buffer too small";
    case B_DIRECTORY_NOT_EMPTY:
        return "folder not empty";
    case B_BAD_HANDLER:
        return "target is gone";
    default:
        return "error";
    }
}

// Weights a by amount and b by the rest, alpha included: 255 gives a, 0 gives b.
rgb_color blend_color(rgb_color a, rgb_color b, uint8 amount) {
    auto mix = [amount](uint8 x, uint8 y) {
        // Adding 127 rounds to the nearest value. With x 100, y 101 and amount 127 the sum is
        // 25628; 25755 / 255 gives 101, where plain division would give 100. The int arithmetic
        // keeps the products from wrapping at 8 bits.
        return uint8((int(x) * amount + int(y) * (255 - amount) + 127) / 255);
    };
    return rgb_color{mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue),
                     mix(a.alpha, b.alpha)};
}

// BString

BString::BString(const char* text, int32 maxLength) {
    SetTo(text, maxLength);
}

BString& BString::SetTo(const char* text) {
    fText = text ? text : "";
    return *this;
}

BString& BString::SetTo(const char* text, int32 maxLength) {
    if (!text || maxLength <= 0) {
        fText.clear();
        return *this;
    }
    // strnlen stops at the limit, so the source needs no NUL within maxLength bytes: "abcdef" with
    // 3 gives "abc", "ab" with 3 gives "ab".
    fText.assign(text, strnlen(text, size_t(maxLength)));
    return *this;
}

BString& BString::operator+=(const char* text) {
    if (text)
        fText += text;
    return *this;
}

BString& BString::operator+=(char c) {
    fText += c;
    return *this;
}

BString& BString::operator<<(int32 value) {
    return *this += std::to_string(value).c_str();
}
BString& BString::operator<<(uint32 value) {
    return *this += std::to_string(value).c_str();
}
BString& BString::operator<<(int64 value) {
    return *this += std::to_string(value).c_str();
}

BString& BString::operator<<(float value) {
    // The largest float has 39 digits before the point, so sign, ".00" and NUL still fit in 64
    // bytes.
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%.2f", double(value));
    return *this += buffer;
}

BString& BString::Append(const char* text, int32 length) {
    if (text && length > 0)
        fText.append(text, strnlen(text, size_t(length)));
    return *this;
}

BString& BString::Prepend(const char* text) {
    if (text)
        fText.insert(0, text);
    return *this;
}

// Only ever shortens; a length at or beyond the current one, or a negative one, changes nothing.
BString& BString::Truncate(int32 newLength) {
    if (newLength >= 0 && size_t(newLength) < fText.size())
        fText.resize(size_t(newLength));
    return *this;
}

// A length that runs past the end removes just what is there: Remove(3, 10) on "abcde" leaves
// "abc".
BString& BString::Remove(int32 from, int32 length) {
    if (from >= 0 && length > 0 && size_t(from) < fText.size())
        fText.erase(size_t(from), size_t(length));
    return *this;
}

BString& BString::ReplaceAll(const char* from, const char* to) {
    // An empty pattern is found at every position, so the loop below would never run out of
    // matches.
    if (!from || !*from)
        return *this;
    std::string replacement = to ? to : "";
    size_t fromLength = strlen(from);
    // The search resumes behind the inserted text, so replacing "a" with "aa" turns "aba" into
    // "aabaa" and ends, instead of matching its own output.
    for (size_t at = fText.find(from); at != std::string::npos;
         at = fText.find(from, at + replacement.size()))
        fText.replace(at, fromLength, replacement);
    return *this;
}

// Changes ASCII letters only and ignores the locale, so the bytes of multi-byte UTF-8 characters
// stay intact.
BString& BString::ToLower() {
    for (char& c : fText)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return *this;
}

// An offset past the end finds nothing and gives B_ERROR; an empty text is found at fromOffset
// itself as long as that is within the length.
int32 BString::FindFirst(const char* text, int32 fromOffset) const {
    if (!text || fromOffset < 0)
        return B_ERROR;
    size_t at = fText.find(text, size_t(fromOffset));
    return at == std::string::npos ? B_ERROR : int32(at);
}

int32 BString::FindFirst(char c, int32 fromOffset) const {
    if (fromOffset < 0)
        return B_ERROR;
    size_t at = fText.find(c, size_t(fromOffset));
    return at == std::string::npos ? B_ERROR : int32(at);
}

int32 BString::FindLast(const char* text) const {
    if (!text)
        return B_ERROR;
    size_t at = fText.rfind(text);
    return at == std::string::npos ? B_ERROR : int32(at);
}

int32 BString::FindLast(char c) const {
    size_t at = fText.rfind(c);
    return at == std::string::npos ? B_ERROR : int32(at);
}

// An offset equal to the length is allowed and gives an empty copy, and a length beyond the end is
// cut. substr builds a separate string first, so into may be this same object.
BString& BString::CopyInto(BString& into, int32 fromOffset, int32 length) const {
    if (fromOffset < 0 || size_t(fromOffset) > fText.size() || length < 0)
        into.SetTo("");
    else
        into.fText = fText.substr(size_t(fromOffset), size_t(length));
    return into;
}

bool BString::StartsWith(const char* prefix) const {
    // compare cuts its range to the text, so a text shorter than the prefix simply compares
    // unequal.
    return prefix && fText.compare(0, strlen(prefix), prefix) == 0;
}

bool BString::EndsWith(const char* suffix) const {
    if (!suffix)
        return false;
    size_t n = strlen(suffix);
    // The length test must come first: with a longer suffix the unsigned subtraction would wrap
    // and compare would throw.
    return n <= fText.size() && fText.compare(fText.size() - n, n, suffix) == 0;
}

int BString::Compare(const char* text) const {
    return fText.compare(text ? text : "");
}

int BString::ICompare(const char* text) const {
    return strcasecmp(fText.c_str(), text ? text : "");
}

BString operator+(const BString& a, const char* b) {
    BString result(a);
    result += b;
    return result;
}

// BList

bool BList::AddItem(void* item) {
    fItems.push_back(item);
    return true;
}

bool BList::AddItem(void* item, int32 index) {
    // An index equal to the count is valid and appends.
    if (index < 0 || index > CountItems())
        return false;
    fItems.insert(fItems.begin() + index, item);
    return true;
}

// Removes the first entry with this pointer; further duplicates stay in the list.
bool BList::RemoveItem(void* item) {
    int32 index = IndexOf(item);
    if (index < 0)
        return false;
    fItems.erase(fItems.begin() + index);
    return true;
}

// Hands the pointer back without deleting what it points to.
void* BList::RemoveItem(int32 index) {
    if (index < 0 || index >= CountItems())
        return nullptr;
    void* item = fItems[size_t(index)];
    fItems.erase(fItems.begin() + index);
    return item;
}

bool BList::RemoveItems(int32 index, int32 count) {
    if (index < 0 || count < 0 || index + count > CountItems())
        return false;
    fItems.erase(fItems.begin() + index, fItems.begin() + index + count);
    return true;
}

// The comparison gets the addresses of two entries, as with qsort, so it must read a void* through
// each argument to reach the item. Entries that compare equal keep their order.
void BList::SortItems(int (*compare)(const void*, const void*)) {
    if (!compare)
        return;
    std::stable_sort(fItems.begin(), fItems.end(),
                     [compare](void* a, void* b) { return compare(&a, &b) < 0; });
}

bool BList::ReplaceItem(int32 index, void* item) {
    if (index < 0 || index >= CountItems())
        return false;
    fItems[size_t(index)] = item;
    return true;
}

bool BList::SwapItems(int32 a, int32 b) {
    if (a < 0 || b < 0 || a >= CountItems() || b >= CountItems())
        return false;
    std::swap(fItems[size_t(a)], fItems[size_t(b)]);
    return true;
}

// The target is the index the item has afterwards. Moving 0 to 2 in A B C D first leaves B C D,
// then gives B C A D.
bool BList::MoveItem(int32 from, int32 to) {
    if (from < 0 || to < 0 || from >= CountItems() || to >= CountItems())
        return false;
    void* item = fItems[size_t(from)];
    fItems.erase(fItems.begin() + from);
    fItems.insert(fItems.begin() + to, item);
    return true;
}

void* BList::ItemAt(int32 index) const {
    if (index < 0 || index >= CountItems())
        return nullptr;
    return fItems[size_t(index)];
}

// Compares pointers, not the things they point to; -1 means the item is absent.
int32 BList::IndexOf(void* item) const {
    auto it = std::find(fItems.begin(), fItems.end(), item);
    return it == fItems.end() ? -1 : int32(it - fItems.begin());
}

// Streams

ssize_t BPositionIO::Read(void* buffer, size_t size) {
    // The position advances by the bytes really read, so a short read continues in the right place
    // and an error or end of data leaves it alone.
    ssize_t n = ReadAt(Position(), buffer, size);
    if (n > 0)
        Seek(n, SEEK_CUR);
    return n;
}

ssize_t BPositionIO::Write(const void* buffer, size_t size) {
    ssize_t n = WriteAt(Position(), buffer, size);
    if (n > 0)
        Seek(n, SEEK_CUR);
    return n;
}

status_t BPositionIO::GetSize(off_t* size) const {
    // Measuring needs a seek to the end, which changes the object for a moment; hence the cast.
    BPositionIO* self = const_cast<BPositionIO*>(this);
    off_t here = Position();
    off_t end = self->Seek(0, SEEK_END);
    // The old position is restored before the result is checked, so a failed seek does not lose it
    // either. On failure *size is left untouched.
    self->Seek(here, SEEK_SET);
    if (end < 0)
        return status_t(end);
    *size = end;
    return B_OK;
}

// Turns a seek request into an absolute position, and an unknown mode or a result below zero into
// B_BAD_VALUE. With length 10, SEEK_END and -3 give 7. Positions past the end are allowed. Callers
// recognise failure by its negative sign.
static off_t SeekWithin(off_t current, off_t length, off_t position, uint32 mode) {
    off_t target = mode == SEEK_SET   ? position
                   : mode == SEEK_CUR ? current + position
                   : mode == SEEK_END ? length + position
                                      : -1;
    return target < 0 ? off_t(B_BAD_VALUE) : target;
}

ssize_t BMallocIO::ReadAt(off_t position, void* buffer, size_t size) {
    if (position < 0)
        return B_BAD_VALUE;
    if (size_t(position) >= fData.size())
        return 0;
    size_t n = std::min(size, fData.size() - size_t(position));
    memcpy(buffer, fData.data() + position, n);
    return ssize_t(n);
}

ssize_t BMallocIO::WriteAt(off_t position, const void* buffer, size_t size) {
    if (position < 0)
        return B_BAD_VALUE;
    // Grows the buffer before copying; when the position lies past the old end, the gap is filled
    // with zero bytes.
    if (size_t(position) + size > fData.size())
        fData.resize(size_t(position) + size);
    // A zero-length write may come with a null buffer, which memcpy does not allow.
    if (size)
        memcpy(fData.data() + position, buffer, size);
    return ssize_t(size);
}

off_t BMallocIO::Seek(off_t position, uint32 mode) {
    off_t target = SeekWithin(fPosition, off_t(fData.size()), position, mode);
    if (target >= 0)
        fPosition = target;
    return target;
}

// Leaves the position where it was; if that is now past the end, reads there give 0.
status_t BMallocIO::SetSize(off_t size) {
    if (size < 0)
        return B_BAD_VALUE;
    fData.resize(size_t(size));
    return B_OK;
}

// Keeps the caller's pointer without copying, so the memory must outlive the stream.
BMemoryIO::BMemoryIO(void* data, size_t length)
    : fData(static_cast<uint8*>(data)), fLength(length), fReadOnly(false) {}

// The cast only allows one field to serve both constructors; fReadOnly makes WriteAt refuse before
// it touches the bytes.
BMemoryIO::BMemoryIO(const void* data, size_t length)
    : fData(static_cast<uint8*>(const_cast<void*>(data))), fLength(length), fReadOnly(true) {}

ssize_t BMemoryIO::ReadAt(off_t position, void* buffer, size_t size) {
    if (position < 0)
        return B_BAD_VALUE;
    if (size_t(position) >= fLength)
        return 0;
    size_t n = std::min(size, fLength - size_t(position));
    memcpy(buffer, fData + position, n);
    return ssize_t(n);
}

ssize_t BMemoryIO::WriteAt(off_t position, const void* buffer, size_t size) {
    if (fReadOnly)
        return B_NOT_ALLOWED;
    if (position < 0)
        return B_BAD_VALUE;
    if (size_t(position) >= fLength)
        return 0;
    // The block cannot grow, so a write is cut at the end: 10 bytes at position 6 of 8 store 2 and
    // return 2.
    size_t n = std::min(size, fLength - size_t(position));
    memcpy(fData + position, buffer, n);
    return ssize_t(n);
}

off_t BMemoryIO::Seek(off_t position, uint32 mode) {
    off_t target = SeekWithin(fPosition, off_t(fLength), position, mode);
    if (target >= 0)
        fPosition = target;
    return target;
}

// Can only lower the length, and the old one is not kept: after going from 100 to 40, a request
// for 60 is refused.
status_t BMemoryIO::SetSize(off_t size) {
    if (size < 0 || size_t(size) > fLength)
        return B_NOT_ALLOWED;
    fLength = size_t(size);
    return B_OK;
}
