// A bitmap seen as a stream in our bitmap format: reading it gives the header and the pixel
// rows; writing a stream into it builds the bitmap. Data bytes can only be written once the
// 32 header bytes are complete; writes past the end the header gives are cut off.
#pragma once

#include "../support/DataIO.h"
#include "TranslatorFormats.h"

class BBitmap;

class BBitmapStream : public BPositionIO {
public:
    // Takes ownership of the bitmap, which may be null for a stream to be written.
    BBitmapStream(BBitmap* bitmap = nullptr);
    BBitmapStream(const BBitmapStream&) = delete;
    BBitmapStream& operator=(const BBitmapStream&) = delete;
    // Deletes the bitmap unless it was detached.
    ~BBitmapStream() override;

    ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
    ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
    off_t Seek(off_t position, uint32 seekMode) override;
    off_t Position() const override { return fPosition; }
    // The size is what the header says; it cannot be changed.
    status_t SetSize(off_t size) override;
    status_t GetSize(off_t* size) const override;

    // Hands the bitmap to the caller, who then owns it; the stream is empty afterwards.
    status_t DetachBitmap(BBitmap** outBitmap);

private:
    status_t TakeHeader();
    // Where a data byte of the stream is in the bitmap's bits.
    size_t BitsOffset(size_t dataOffset) const;

    BBitmap* fBitmap = nullptr;
    bool fDetached = false;
    uint8 fHeaderBytes[B_TRANSLATOR_BITMAP_HEADER_SIZE] = {};
    uint32 fHeaderWritten = 0;
    bool fHeaderValid = false;
    TranslatorBitmap fHeader = {};
    off_t fPosition = 0;
    off_t fSize = 0;
};
