// Other programs' windows, and captures of the screen and of windows.
#include "X11DisplayImpl.h"

// Other programs' windows

std::vector<int32> X11Display::ClientWindowTokens(team_id team) const {
    return fImpl->clients->Tokens(team);
}

bool X11Display::GetClientWindow(int32 token, ClientWindowRecord* record) const {
    return fImpl->clients->Record(token, record);
}

void X11Display::ClientWindowAction(int32 token, int32 action, BRect, bool) {
    Impl::Locked lock(fImpl.get());
    if (lock.Lost())
        return;
    fImpl->clients->Act(token, action, fImpl->windowManager);
}

void X11Display::CloseClientWindow(int32 token) {
    Impl::Locked lock(fImpl.get());
    if (lock.Lost())
        return;
    fImpl->clients->Close(token);
}

void X11Display::ActivateClientTeam(team_id team) {
    int32 topmost = fImpl->clients->Topmost(team);
    if (topmost >= 0)
        ClientWindowAction(topmost, B_CLIENT_BRING_TO_FRONT, BRect(), false);
}

bool X11Display::FocusedWindow(int32* looperToken, int32* clientToken) const {
    return fImpl->clients->Focused(looperToken, clientToken);
}

// Captures

void X11Display::Impl::ReleaseCapture() {
    if (!captureCapacity)
        return;
    XShmDetach(display, &captureShm);
    shmdt(captureShm.shmaddr);
    captureCapacity = 0;
}

XImage* X11Display::Impl::CaptureShared(int x, int y, int width, int height) {
    size_t bytes = size_t(width) * size_t(height) * 4;
    if (captureCapacity < bytes) {
        ReleaseCapture();
        // Room to spare: a preview is captured again and again at about the same size.
        size_t capacity = bytes + bytes / 4 + 4096;
        if (!AttachShm(&captureShm, capacity))
            return nullptr;
        captureCapacity = capacity;
    }
    XImage* image =
        XShmCreateImage(display, defaultVisual, unsigned(defaultDepth), ZPixmap, captureShm.shmaddr,
                        &captureShm, unsigned(width), unsigned(height));
    if (!image)
        return nullptr;
    if (size_t(image->bytes_per_line) * size_t(height) > captureCapacity ||
        !XShmGetImage(display, root, image, x, y, AllPlanes)) {
        image->data = nullptr;
        XDestroyImage(image);
        return nullptr;
    }
    return image;
}

bool X11Display::Impl::Capture(int x, int y, int width, int height, std::vector<uint32>* pixels) {
    XImage* image = hasShm ? CaptureShared(x, y, width, height) : nullptr;
    bool shared = image != nullptr;
    if (!image)
        image =
            XGetImage(display, root, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    pixels->resize(size_t(width) * size_t(height));
    ImageToWords(image, defaultVisual->red_mask, defaultVisual->green_mask,
                 defaultVisual->blue_mask, width, height, pixels->data());
    // The segment's memory is ours to keep, not the image's to free.
    if (shared)
        image->data = nullptr;
    XDestroyImage(image);
    return true;
}

namespace {

// The area's pixels within the root (which bounds what can be read; the kits' screen is
// within it), or false when none is.
bool ClipToRoot(Display* display, int screen, BRect area, int* left, int* top, int* width,
                int* height) {
    *left = std::max(Pixel(area.left), 0);
    *top = std::max(Pixel(area.top), 0);
    int right = std::min(Pixel(area.right), DisplayWidth(display, screen) - 1);
    int bottom = std::min(Pixel(area.bottom), DisplayHeight(display, screen) - 1);
    *width = right - *left + 1;
    *height = bottom - *top + 1;
    return *width > 0 && *height > 0;
}

} // namespace

bool X11Display::CaptureScreen(BRect area, std::vector<uint32>* pixels, int32* width,
                               int32* height) const {
    if (!pixels || !width || !height || !area.IsValid())
        return false;
    Impl::Locked lock(fImpl.get());
    if (lock.Lost())
        return false;
    Impl& x = *fImpl;
    // The screen read has the latest pixels of our own windows, not the last frame's.
    if (x.frameDue)
        x.PresentFrame();
    int left, top, w, h;
    if (!ClipToRoot(x.display, x.screen, area, &left, &top, &w, &h) ||
        !x.Capture(left, top, w, h, pixels))
        return false;
    *width = w;
    *height = h;
    return true;
}

bool X11Display::CaptureClientWindow(int32 token, BRect area, std::vector<uint32>* pixels,
                                     int32* width, int32* height) const {
    if (!pixels || !width || !height || !area.IsValid())
        return false;
    // A window just brought back is black, or shows what was there before, until its
    // program has drawn it again.
    fImpl->clients->WaitDrawn(token, 500000);
    {
        Impl::Locked lock(fImpl.get());
        if (lock.Lost())
            return false;
        Impl& x = *fImpl;
        int left, top, w, h;
        if (!ClipToRoot(x.display, x.screen, area, &left, &top, &w, &h))
            return false;
        // Under a compositor the root shows only the wallpaper; the window's own picture is
        // what the screen shows of it, and right even where something covers it.
        if (x.clients->CaptureOwnPicture(token, left, top, w, h, pixels)) {
            *width = w;
            *height = h;
            return true;
        }
    }
    return CaptureScreen(area, pixels, width, height);
}
