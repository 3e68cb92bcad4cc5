// Reading and writing our bitmap stream format (docs/bitmap-format.md), for every translator
// that produces or consumes it.
#pragma once

#include <vector>

#include "../support/DataIO.h"
#include "../support/Errors.h"
#include "TranslatorFormats.h"

class BBitmap;

// The most pixel data a picture may have: 32 megapixels of 32 bits (8192 x 4096), which
// every decoder checks in the header before it allocates anything. Larger pictures are
// refused, quickly, rather than taking seconds and hundreds of megabytes for a picture
// that ends up 96 pixels wide.
constexpr uint32 kMaxBitsDataSize = 128u << 20;
// The widest and tallest image, as for BBitmap.
constexpr int32 kMaxBitsDimension = 32768;

// The header bytes as they go into a stream.
void FlattenBitsHeader(const TranslatorBitmap& header,
                       uint8 bytes[B_TRANSLATOR_BITMAP_HEADER_SIZE]);
// Parses and checks a header: B_NO_TRANSLATOR when the magic is not ours, B_ILLEGAL_DATA when
// any field is unusable.
status_t UnflattenBitsHeader(const uint8 bytes[B_TRANSLATOR_BITMAP_HEADER_SIZE],
                             TranslatorBitmap* header);
// Checks the fields of a header: known colour space, whole and sane bounds, enough bytes per
// row for the width, data size equal to bytes per row times rows and within the limit.
status_t ValidateBitsHeader(const TranslatorBitmap& header);

// The pixel size of a header's bounds; call only on a valid header.
int32 BitsWidth(const TranslatorBitmap& header);
int32 BitsHeight(const TranslatorBitmap& header);
// The bytes a row of this width needs in this colour space, without padding; 0 when the
// colour space is not one the format carries.
uint32 BitsMinimumRowBytes(color_space space, int32 width);

// A header describing a bitmap's bits as they are.
TranslatorBitmap BitsHeaderFor(const BBitmap& bitmap);

// Reads a header from the current position; B_NO_TRANSLATOR when too short or not ours.
status_t ReadBitsHeader(BPositionIO* source, TranslatorBitmap* header);
// Reads a whole stream from the current position: header and all of its data.
status_t ReadBitsStream(BPositionIO* source, TranslatorBitmap* header, std::vector<uint8>* data);
status_t WriteBitsStream(BPositionIO* destination, const TranslatorBitmap& header,
                         const void* data);

// A bitmap holding a stream's pixels (rows are repacked when the stream's padding differs
// from the bitmap's); null when memory is short. The header must be valid and data hold
// header.dataSize bytes.
BBitmap* BitmapFromBits(const TranslatorBitmap& header, const uint8* data);
