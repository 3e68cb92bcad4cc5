/*
 * Answers questions about the display and captures its pixels into new bitmaps. Both capture calls
 * share CaptureBitmap, which checks the arguments, clips the area, runs the caller's capture and
 * hands the raw pixels to BitmapOf for copying. No screen state is kept here: each call asks
 * DisplayBackend for the current display.
 */
#include "Screen.h"

#include <cmath>
#include <vector>

#include "../server/DisplayBackend.h"
#include "Bitmap.h"

BScreen::BScreen(screen_id) {}
BScreen::BScreen(BWindow*) {}

bool BScreen::IsValid() const {
    return DisplayBackend::Current() != nullptr;
}

BRect BScreen::Frame() const {
    DisplayBackend* display = DisplayBackend::Current();
    return display ? display->ScreenFrame() : BRect();
}

namespace {

// The screen's area that bounds ask for (the whole screen when null), in whole pixels.
BRect AreaOf(DisplayBackend* display, const BRect* bounds) {
    BRect screen = display->ScreenFrame();
    // Bounds that miss the screen leave an invalid rectangle, which CaptureBitmap turns into
    // B_BAD_VALUE.
    BRect area = bounds ? (*bounds & screen) : screen;
    return BRect(std::floor(area.left), std::floor(area.top), std::floor(area.right),
                 std::floor(area.bottom));
}

// A new opaque bitmap of what a display capture read.
status_t BitmapOf(bool captured, const std::vector<uint32>& pixels, int32 width, int32 height,
                  BBitmap** bitmap) {
    // A short pixel buffer is refused because the loop reads width times height values; widening
    // to size_t first keeps that product from overflowing int32.
    if (!captured || width <= 0 || height <= 0 || pixels.size() < size_t(width) * size_t(height))
        return B_ERROR;
    // Rectangle edges are inclusive, so a width of 100 needs a right edge of 99.
    BBitmap* result = new BBitmap(BRect(0, 0, width - 1, height - 1), B_RGB32);
    for (int32 y = 0; y < height; y++) {
        // Bitmap rows are stepped by BytesPerRow, which need not equal width times four, while the
        // source rows are packed.
        uint32* row = reinterpret_cast<uint32*>(static_cast<uint8*>(result->Bits()) +
                                                size_t(y) * size_t(result->BytesPerRow()));
        const uint32* source = pixels.data() + size_t(y) * size_t(width);
        for (int32 x = 0; x < width; x++)
            row[x] = source[x] | 0xff000000u;
    }
    *bitmap = result;
    return B_OK;
}

} // namespace

namespace {

// A new bitmap of what capture reads of the display over bounds.
template <typename Capture>
status_t CaptureBitmap(BBitmap** bitmap, const BRect* bounds, Capture capture) {
    if (!bitmap)
        return B_BAD_VALUE;
    *bitmap = nullptr;
    DisplayBackend* display = DisplayBackend::Current();
    if (!display)
        return B_NO_INIT;
    BRect area = AreaOf(display, bounds);
    if (!area.IsValid())
        return B_BAD_VALUE;
    std::vector<uint32> pixels;
    int32 width = 0, height = 0;
    bool captured = capture(display, area, &pixels, &width, &height);
    return BitmapOf(captured, pixels, width, height, bitmap);
}

} // namespace

status_t BScreen::GetBitmap(BBitmap** bitmap, bool, BRect* bounds) {
    return CaptureBitmap(bitmap, bounds, [](DisplayBackend* display, BRect area, auto... out) {
        return display->CaptureScreen(area, out...);
    });
}

status_t BScreen::GetWindowBitmap(int32 windowToken, BBitmap** bitmap, BRect* bounds) {
    return CaptureBitmap(bitmap, bounds,
                         [windowToken](DisplayBackend* display, BRect area, auto... out) {
                             return display->CaptureClientWindow(windowToken, area, out...);
                         });
}
