// Pixels read back from the X server, as the kits hold them.
#pragma once

#include "../../support/SupportDefs.h"

struct _XImage;

// The first width × height pixels of a ZPixmap image, row after row, as opaque 0xAARRGGBB
// words; the masks are those of the image's visual. Images in the common 32-bit layout
// are copied a row at a time, others pixel by pixel.
void ImageToWords(_XImage* image, unsigned long redMask, unsigned long greenMask,
                  unsigned long blueMask, int width, int height, uint32* out);
