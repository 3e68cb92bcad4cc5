/*
 * Presents a BBitmap as a byte stream: 32 header bytes, then pixel data in rows of
 * fHeader.rowBytes. A stream built on a usable bitmap can be read at once; otherwise WriteAt
 * collects header bytes until TakeHeader can parse them, allocates the bitmap and sets the size,
 * and only then are data bytes accepted. Reading and writing both turn a stream offset into a
 * place in the bitmap through BitsOffset, since the two row lengths may differ. After
 * DetachBitmap, ReadAt and WriteAt return B_NO_INIT.
 */
#include "BitmapStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "../interface/Bitmap.h"
#include "BitsFormat.h"

namespace {

// Bit i of fHeaderWritten stands for header byte i, so all 32 bits set means that the header is
// complete.
constexpr uint32 kAllHeaderBytes = 0xffffffffu;
static_assert(B_TRANSLATOR_BITMAP_HEADER_SIZE == 32, "one bit per header byte");

} // namespace

// A null bitmap or one that failed InitCheck leaves the stream empty with size 0, waiting for a
// header; a failed one is still owned and deleted later. With a good bitmap the header counts as
// fully written, so a later write to any header byte is parsed again.
BBitmapStream::BBitmapStream(BBitmap* bitmap) : fBitmap(bitmap) {
    if (!fBitmap || fBitmap->InitCheck() != B_OK)
        return;
    TranslatorBitmap header = BitsHeaderFor(*fBitmap);
    FlattenBitsHeader(header, fHeaderBytes);
    fHeaderWritten = kAllHeaderBytes;
    fHeader = header;
    fHeaderValid = true;
    fSize = off_t(B_TRANSLATOR_BITMAP_HEADER_SIZE) + off_t(header.dataSize);
}

BBitmapStream::~BBitmapStream() {
    if (!fDetached)
        delete fBitmap;
}

// Needs a valid header, as it divides by the stream's row length. With stream rows of 10 bytes and
// bitmap rows of 12, data offset 25 is row 2, column 5, which gives 2 * 12 + 5 = 29.
size_t BBitmapStream::BitsOffset(size_t dataOffset) const {
    size_t row = dataOffset / fHeader.rowBytes;
    size_t column = dataOffset % fHeader.rowBytes;
    return row * size_t(fBitmap->BytesPerRow()) + column;
}

ssize_t BBitmapStream::ReadAt(off_t position, void* buffer, size_t size) {
    if (fDetached)
        return B_NO_INIT;
    if (position < 0 || (!buffer && size > 0))
        return B_BAD_VALUE;
    if (position >= fSize || size == 0)
        return 0;
    // Cut to what is left, so a read across the end returns a short count. Before the header is
    // valid, fSize reaches only to the last header byte written.
    size = size_t(std::min<off_t>(off_t(size), fSize - position));
    uint8* out = static_cast<uint8*>(buffer);
    size_t done = 0;
    while (done < size) {
        off_t at = position + off_t(done);
        if (at < off_t(B_TRANSLATOR_BITMAP_HEADER_SIZE)) {
            size_t n = std::min(size - done, size_t(B_TRANSLATOR_BITMAP_HEADER_SIZE - at));
            memcpy(out + done, fHeaderBytes + at, n);
            done += n;
            continue;
        }
        if (!fHeaderValid || !fBitmap)
            break;
        // Copy up to the end of the current stream row. Bytes the stream's rows have beyond
        // the bitmap's read as zero.
        size_t dataOffset = size_t(at) - B_TRANSLATOR_BITMAP_HEADER_SIZE;
        size_t column = dataOffset % fHeader.rowBytes;
        size_t n = std::min(size - done, size_t(fHeader.rowBytes) - column);
        size_t inBitmap = column < size_t(fBitmap->BytesPerRow())
                              ? std::min(n, size_t(fBitmap->BytesPerRow()) - column)
                              : 0;
        const uint8* bits = static_cast<const uint8*>(fBitmap->Bits());
        if (inBitmap > 0)
            memcpy(out + done, bits + BitsOffset(dataOffset), inBitmap);
        memset(out + done + inBitmap, 0, n - inBitmap);
        done += n;
    }
    return ssize_t(done);
}

// Expects all 32 header bytes to be present. An unchanged header keeps the bitmap, so writing the
// same header again does not lose the pixels.
status_t BBitmapStream::TakeHeader() {
    TranslatorBitmap header;
    status_t status = UnflattenBitsHeader(fHeaderBytes, &header);
    if (status != B_OK) {
        fHeaderValid = false;
        return status == B_NO_TRANSLATOR ? B_BAD_VALUE : status;
    }
    if (fHeaderValid && fBitmap && memcmp(&header, &fHeader, sizeof header) == 0)
        return B_OK;
    // A new picture: the bitmap gets rows at least as long as the stream's, so every data
    // byte has a place; the minimum padding of BBitmap applies when the stream has less.
    int32 rowBytes =
        std::max(int32(header.rowBytes), BBitmap::RowBytesFor(header.colors, BitsWidth(header)));
    BBitmap* bitmap;
    try {
        bitmap = new BBitmap(header.bounds, 0, header.colors, rowBytes);
    } catch (const std::bad_alloc&) {
        fHeaderValid = false;
        return B_NO_MEMORY;
    }
    if (bitmap->InitCheck() != B_OK) {
        status = bitmap->InitCheck();
        delete bitmap;
        fHeaderValid = false;
        return status;
    }
    // The old bitmap goes only after the new one has passed its check; on the failures above
    // fBitmap still points to a live object that the destructor can delete.
    delete fBitmap;
    fBitmap = bitmap;
    fHeader = header;
    fHeaderValid = true;
    fSize = off_t(B_TRANSLATOR_BITMAP_HEADER_SIZE) + off_t(header.dataSize);
    return B_OK;
}

ssize_t BBitmapStream::WriteAt(off_t position, const void* buffer, size_t size) {
    if (fDetached)
        return B_NO_INIT;
    if (position < 0 || (!buffer && size > 0))
        return B_BAD_VALUE;
    if (size == 0)
        return 0;
    const uint8* in = static_cast<const uint8*>(buffer);
    size_t done = 0;
    if (position < off_t(B_TRANSLATOR_BITMAP_HEADER_SIZE)) {
        size_t n = std::min(size, size_t(B_TRANSLATOR_BITMAP_HEADER_SIZE - position));
        memcpy(fHeaderBytes + position, in, n);
        // Header bytes may arrive in pieces and in any order: 4 bytes written at position 8 set
        // bits 8 to 11.
        for (size_t i = 0; i < n; i++)
            fHeaderWritten |= 1u << (size_t(position) + i);
        done = n;
        if (!fHeaderValid)
            fSize = std::max(fSize, position + off_t(n));
        if (fHeaderWritten == kAllHeaderBytes) {
            status_t status = TakeHeader();
            if (status != B_OK)
                return status;
        }
    }
    while (done < size) {
        // An error is returned only when nothing was stored. With a header for one B_RGBA32 pixel
        // (4 data bytes), writing 40 bytes at position 0 returns 36, and the next write at 36
        // returns B_BAD_VALUE.
        if (!fHeaderValid || !fBitmap)
            return done > 0 ? ssize_t(done) : ssize_t(B_NO_INIT);
        off_t at = position + off_t(done);
        if (at >= fSize)
            return done > 0 ? ssize_t(done) : ssize_t(B_BAD_VALUE);
        size_t dataOffset = size_t(at) - B_TRANSLATOR_BITMAP_HEADER_SIZE;
        size_t column = dataOffset % fHeader.rowBytes;
        size_t n = std::min(size - done, size_t(fHeader.rowBytes) - column);
        uint8* bits = static_cast<uint8*>(fBitmap->Bits());
        memcpy(bits + BitsOffset(dataOffset), in + done, n);
        done += n;
    }
    return ssize_t(done);
}

// Positions past the end are accepted. An unknown mode or a negative target gives B_BAD_VALUE and
// leaves the position as it was.
off_t BBitmapStream::Seek(off_t position, uint32 seekMode) {
    off_t target = seekMode == SEEK_SET   ? position
                   : seekMode == SEEK_CUR ? fPosition + position
                   : seekMode == SEEK_END ? fSize + position
                                          : -1;
    if (target < 0)
        return B_BAD_VALUE;
    fPosition = target;
    return target;
}

status_t BBitmapStream::SetSize(off_t size) {
    if (size < 0)
        return B_BAD_VALUE;
    return size == fSize ? B_OK : B_NOT_ALLOWED;
}

status_t BBitmapStream::GetSize(off_t* size) const {
    if (!size)
        return B_BAD_VALUE;
    *size = fSize;
    return B_OK;
}

status_t BBitmapStream::DetachBitmap(BBitmap** outBitmap) {
    if (!outBitmap)
        return B_BAD_VALUE;
    if (fDetached || !fBitmap)
        return B_ERROR;
    *outBitmap = fBitmap;
    // Clearing the pointer and the flags together keeps the destructor from deleting a bitmap the
    // caller now owns, and makes a second call return B_ERROR.
    fBitmap = nullptr;
    fDetached = true;
    fHeaderValid = false;
    fSize = 0;
    return B_OK;
}
