// Our windows' pixels and the frames that take them, with places, sizes and shapes, to the server.
#include "X11DisplayImpl.h"

// Pixels

bool X11Display::Impl::FastPixels(const Win& w) const {
    // Our words are the server's pixels when its visual is 8-bit-per-channel RGB in 32-bit
    // pixels; anything else is converted pixel by pixel.
    if (w.visual->red_mask != 0xff0000 || w.visual->green_mask != 0xff00 ||
        w.visual->blue_mask != 0xff)
        return false;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool fast = false;
    for (int i = 0; i < count; i++)
        if (formats[i].depth == w.depth)
            fast = formats[i].bits_per_pixel == 32;
    if (formats)
        XFree(formats);
    return fast;
}

void X11Display::Impl::ReleaseImage(Win& w) {
    if (w.image) {
        // The pixels are not the image's to free: they are the segment or our vector.
        w.image->data = nullptr;
        XDestroyImage(w.image);
        w.image = nullptr;
    }
    if (w.shmAttached) {
        XShmDetach(display, &w.shm);
        shmdt(w.shm.shmaddr);
        w.shmAttached = false;
        w.shmCapacity = 0;
    }
    w.pixels.clear();
    w.pixels.shrink_to_fit();
    w.imageWidth = w.imageHeight = 0;
}

bool X11Display::Impl::AttachShm(XShmSegmentInfo* shm, size_t bytes) {
    int shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shmId < 0)
        return false;
    void* address = shmat(shmId, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(shmId, IPC_RMID, nullptr);
        return false;
    }
    *shm = {};
    shm->shmid = shmId;
    shm->shmaddr = static_cast<char*>(address);
    shm->readOnly = False;
    int error;
    {
        ErrorTrap trap(display);
        XShmAttach(display, shm);
        error = trap.Error();
    }
    // Marked for removal at once, so the segment goes with the last of us and the server
    // even if the program dies.
    shmctl(shmId, IPC_RMID, nullptr);
    if (error) {
        shmdt(address);
        return false;
    }
    return true;
}

bool X11Display::Impl::AllocateShm(Win& w, size_t pixelCount) {
    if (w.shmAttached && pixelCount <= w.shmCapacity)
        return true;
    if (w.shmAttached) {
        XShmDetach(display, &w.shm);
        shmdt(w.shm.shmaddr);
        w.shmAttached = false;
    }
    // Room to grow: a magnified icon grows a little at a time.
    size_t capacity = pixelCount + pixelCount / 4 + 1024;
    if (!AttachShm(&w.shm, capacity * 4))
        return false;
    w.shmAttached = true;
    w.shmCapacity = capacity;
    w.lastPutSerial = 0;
    return true;
}

void X11Display::Impl::WaitForPut(Win& w) {
    if (w.shmAttached && w.lastPutSerial && LastKnownRequestProcessed(display) < w.lastPutSerial)
        XSync(display, False);
}

bool X11Display::Impl::EnsureImage(Win& w, int32 width, int32 height) {
    if (w.image && w.imageWidth == width && w.imageHeight == height)
        return true;
    WaitForPut(w);
    if (w.image) {
        w.image->data = nullptr;
        XDestroyImage(w.image);
        w.image = nullptr;
    }
    w.imageWidth = w.imageHeight = 0;
    bool fast = FastPixels(w);
    size_t count = size_t(width) * size_t(height);
    if (fast && hasShm && AllocateShm(w, count)) {
        w.image = XShmCreateImage(display, w.visual, unsigned(w.depth), ZPixmap, w.shm.shmaddr,
                                  &w.shm, unsigned(width), unsigned(height));
        if (w.image && w.image->bytes_per_line != width * 4) {
            w.image->data = nullptr;
            XDestroyImage(w.image);
            w.image = nullptr;
        }
        if (w.image) {
            w.pixels.clear();
            w.pixels.shrink_to_fit();
        }
    }
    if (!w.image) {
        if (w.shmAttached) {
            XShmDetach(display, &w.shm);
            shmdt(w.shm.shmaddr);
            w.shmAttached = false;
            w.shmCapacity = 0;
        }
        w.pixels.assign(count, 0);
        if (fast) {
            w.image = XCreateImage(display, w.visual, unsigned(w.depth), ZPixmap, 0,
                                   reinterpret_cast<char*>(w.pixels.data()), unsigned(width),
                                   unsigned(height), 32, width * 4);
            // Our words are in the host's order; Xlib swaps them for a server of the other.
            if (w.image)
                w.image->byte_order = HostIsLittleEndian() ? LSBFirst : MSBFirst;
        } else {
            // The server's own format; filled by conversion at every put.
            w.image = XCreateImage(display, w.visual, unsigned(w.depth), ZPixmap, 0, nullptr,
                                   unsigned(width), unsigned(height), 32, 0);
            if (w.image) {
                w.image->data =
                    static_cast<char*>(calloc(size_t(w.image->bytes_per_line), size_t(height)));
                if (!w.image->data) {
                    XDestroyImage(w.image);
                    w.image = nullptr;
                }
            }
        }
    }
    if (!w.image)
        return false;
    w.imageWidth = width;
    w.imageHeight = height;
    return true;
}

void X11Display::Impl::CopyPixels(Win& w, const PixelBuffer& source, int32 x0, int32 y0, int32 x1,
                                  int32 y1) {
    int32 count = x1 - x0 + 1;
    if (w.shmAttached || !w.pixels.empty()) {
        uint32* base = w.shmAttached ? reinterpret_cast<uint32*>(w.shm.shmaddr) : w.pixels.data();
        for (int32 y = y0; y <= y1; y++)
            memcpy(base + size_t(y) * size_t(w.imageWidth) + x0,
                   source.pixels + size_t(y) * size_t(source.stride) + x0, size_t(count) * 4);
        return;
    }
    // Another format: each premultiplied pixel is spread over the visual's masks.
    auto channel = [](uint32 value, unsigned long mask) -> unsigned long {
        if (!mask)
            return 0;
        int shift = __builtin_ctzl(mask);
        unsigned long top = mask >> shift;
        return ((value * top + 127) / 255) << shift;
    };
    for (int32 y = y0; y <= y1; y++) {
        for (int32 x = x0; x <= x1; x++) {
            uint32 p = source.pixels[size_t(y) * size_t(source.stride) + size_t(x)];
            unsigned long pixel = channel((p >> 16) & 0xff, w.visual->red_mask) |
                                  channel((p >> 8) & 0xff, w.visual->green_mask) |
                                  channel(p & 0xff, w.visual->blue_mask);
            XPutPixel(w.image, x, y, pixel);
        }
    }
}

bool X11Display::Impl::NarrowToChanges(const Win& w, const PixelBuffer& source, int32 x0, int32* y0,
                                       int32 x1, int32* y1) const {
    // Our copy holds what the server was last given (or will be given when the window is
    // mapped): rows that equal it change nothing on the screen and are not sent again. A
    // window redrawn with what it shows already sends nothing at all.
    if (!w.shmAttached && w.pixels.empty())
        return true;
    const uint32* base =
        w.shmAttached ? reinterpret_cast<const uint32*>(w.shm.shmaddr) : w.pixels.data();
    size_t bytes = size_t(x1 - x0 + 1) * 4;
    auto same = [&](int32 y) {
        return memcmp(base + size_t(y) * size_t(w.imageWidth) + x0,
                      source.pixels + size_t(y) * size_t(source.stride) + x0, bytes) == 0;
    };
    while (*y0 <= *y1 && same(*y0))
        (*y0)++;
    while (*y1 >= *y0 && same(*y1))
        (*y1)--;
    return *y0 <= *y1;
}

GC X11Display::Impl::GcFor(Win& w) {
    auto it = gcs.find(w.depth);
    if (it != gcs.end())
        return it->second;
    XGCValues values = {};
    values.graphics_exposures = False;
    GC gc = XCreateGC(display, w.xid, GCGraphicsExposures, &values);
    gcs[w.depth] = gc;
    return gc;
}

void X11Display::Impl::Put(Win& w, int32 x, int32 y, int32 width, int32 height) {
    if (!w.image || !w.mapped)
        return;
    int32 x1 = std::min(x + width, w.imageWidth), y1 = std::min(y + height, w.imageHeight);
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (x >= x1 || y >= y1)
        return;
    GC gc = GcFor(w);
    w.drawnSerial = NextRequest(display);
    w.drawn = PixelRect{x, y, x1 - x, y1 - y};
    if (w.shmAttached) {
        // No completion event: whatever the server sends after it has read the segment (the
        // pointer's next move, while the row sweeps) tells it has, and the next write into the
        // segment waits for a round trip only when nothing came (WaitForPut). An event a frame
        // only to say so woke the event thread once more at every frame.
        XShmPutImage(display, w.xid, gc, w.image, x, y, x, y, unsigned(x1 - x), unsigned(y1 - y),
                     False);
        w.lastPutSerial = w.drawnSerial;
    } else {
        XPutImage(display, w.xid, gc, w.image, x, y, x, y, unsigned(x1 - x), unsigned(y1 - y));
    }
}

void X11Display::Impl::OwePut(Win& w, int32 x, int32 y, int32 width, int32 height) {
    if (width <= 0 || height <= 0)
        return;
    int32 right = x + width - 1, bottom = y + height - 1;
    if (w.owesPut) {
        w.owedLeft = std::min(w.owedLeft, x);
        w.owedTop = std::min(w.owedTop, y);
        w.owedRight = std::max(w.owedRight, right);
        w.owedBottom = std::max(w.owedBottom, bottom);
    } else {
        w.owesPut = true;
        w.owedLeft = x;
        w.owedTop = y;
        w.owedRight = right;
        w.owedBottom = bottom;
    }
    ScheduleFrame();
}

void X11Display::Impl::ScheduleFrame() {
    if (frameDue)
        return;
    // At the next refresh, on a clock of whole refreshes: what is drawn together in one
    // pass of the tracker lands in one frame.
    frameDue = (system_time() / refreshPeriod + 1) * refreshPeriod;
    // The event thread sleeps without a timeout while nothing is owed: the timer wakes it
    // for the frame, or without one it is told to wake and time it, unless it is the one
    // asking.
    if (frameTimer >= 0)
        ArmFrameTimer();
    else if (std::this_thread::get_id() != eventThread.get_id())
        Wake();
}

void X11Display::Impl::ArmFrameTimer() {
    itimerspec at{};
    at.it_value.tv_sec = time_t(frameDue / 1000000);
    at.it_value.tv_nsec = long(frameDue % 1000000) * 1000;
    frameTimerArmed = timerfd_settime(frameTimer, TFD_TIMER_ABSTIME, &at, nullptr) == 0;
    if (!frameTimerArmed && std::this_thread::get_id() != eventThread.get_id())
        Wake();
}

void X11Display::Impl::DisarmFrameTimer() {
    // Setting it anew also forgets an expiry not read yet, so a frame sent before its time
    // (for a capture) or as it fires leaves the timer nothing to wake anyone for.
    itimerspec off{};
    timerfd_settime(frameTimer, 0, &off, nullptr);
    frameTimerArmed = false;
}

void X11Display::Impl::SendGeometry(Win& w) {
    if (!w.owesGeometry || IsComposed(w.role))
        return;
    w.owesGeometry = false;
    XMoveResizeWindow(display, w.xid, Pixel(w.frame.left) - w.role.borderWidth,
                      Pixel(w.frame.top) - w.role.borderWidth,
                      unsigned(PixelExtent(w.frame.Width())),
                      unsigned(PixelExtent(w.frame.Height())));
}

void X11Display::Impl::SendShape(Win& w) {
    if (!w.owesShape || IsComposed(w.role))
        return;
    w.owesShape = false;
    if (!hasShape)
        return;
    if (!w.hasShape) {
        XShapeCombineMask(display, w.xid, ShapeBounding, 0, 0, 0, ShapeSet);
        XShapeCombineMask(display, w.xid, ShapeInput, 0, 0, 0, ShapeSet);
        return;
    }
    std::vector<XRectangle> rectangles;
    for (const ShapeRectangle& r : ShapeRectangles(w.shape)) {
        if (r.x > 32767 || r.y > 32767)
            continue;
        rectangles.push_back({short(r.x), short(r.y), (unsigned short)(std::min(r.width, 65535)),
                              (unsigned short)(std::min(r.height, 65535))});
    }
    // The same region bounds what is seen and what takes the pointer, as on the simulator.
    for (int kind : {ShapeBounding, ShapeInput})
        XShapeCombineRectangles(display, w.xid, kind, 0, 0, rectangles.data(),
                                int(rectangles.size()), ShapeSet, YXBanded);
}

void X11Display::Impl::PresentFrame(std::vector<Outgoing>* out) {
    frameDue = 0;
    if (frameTimerArmed)
        DisarmFrameTimer();
    framesSent++;
    // The surfaces first: their windows' changes become one place, one shape and one area
    // of pixels each.
    for (int i = 0; i < 2; i++) {
        Surface& s = surfaces[i];
        if (s.owesLayout || s.raise || !s.damage.Empty())
            ComposeSurface(s, i);
    }
    std::vector<Win*> puts;
    for (auto& [id, w] : windows) {
        // The place, size and shape first, so the pixels go to the window as it now is.
        SendGeometry(w);
        SendShape(w);
        if (!w.owesPut)
            continue;
        w.owesPut = false;
        if (w.image && w.mapped)
            puts.push_back(&w);
    }
    for (Surface& s : surfaces) {
        if (!s.win.owesPut)
            continue;
        s.win.owesPut = false;
        if (s.win.image && s.win.mapped)
            puts.push_back(&s.win);
    }
    for (Win* w : puts)
        Put(*w, w->owedLeft, w->owedTop, w->owedRight - w->owedLeft + 1,
            w->owedBottom - w->owedTop + 1);
    // What the windows under a still pointer are may have changed with the surfaces.
    if (out) {
        RecheckPointer(*out);
    } else {
        pointerRecheckDue = true;
        Wake();
    }
    if (!puts.empty())
        // New pixels on the screen are a change (what a capture would read).
        ChangeClock::Advance(ChangeClock::kScreenPixels);
}

bigtime_t X11Display::Impl::ReadRefreshPeriod() {
    if (!hasRandR)
        return kDefaultRefreshPeriod;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources)
        return kDefaultRefreshPeriod;
    // The mode of the primary output's controller, or of the first one that shows anything.
    RRCrtc crtc = 0;
    if (RROutput primary = XRRGetOutputPrimary(display, root)) {
        if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, primary)) {
            crtc = output->crtc;
            XRRFreeOutputInfo(output);
        }
    }
    RRMode mode = 0;
    for (int i = 0; !mode && i < resources->ncrtc; i++) {
        if (crtc && resources->crtcs[i] != crtc)
            continue;
        if (XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, resources->crtcs[i])) {
            mode = info->mode;
            XRRFreeCrtcInfo(info);
        }
    }
    bigtime_t period = kDefaultRefreshPeriod;
    for (int i = 0; mode && i < resources->nmode; i++) {
        const XRRModeInfo& info = resources->modes[i];
        if (info.id != mode || !info.hTotal || !info.vTotal)
            continue;
        double lines = double(info.vTotal);
        if (info.modeFlags & RR_DoubleScan)
            lines *= 2;
        if (info.modeFlags & RR_Interlace)
            lines /= 2;
        double rate = double(info.dotClock) / (double(info.hTotal) * lines);
        // A rate outside what monitors do is a server that does not know it.
        if (rate >= 20 && rate <= 500)
            period = bigtime_t(1000000 / rate);
    }
    XRRFreeScreenResources(resources);
    return period;
}

namespace {

// Narrows the image's whole pixels (x0..x1, y0..y1) to those the dirty rectangle touches;
// false when it touches none.
bool PixelsTouched(BRect dirty, const PixelBuffer& image, int32* x0, int32* y0, int32* x1,
                   int32* y1) {
    if (!dirty.IsValid())
        return false;
    *x0 = std::max(0, int32(std::floor(dirty.left)));
    *y0 = std::max(0, int32(std::floor(dirty.top)));
    *x1 = std::min(image.width - 1, int32(std::ceil(dirty.right)));
    *y1 = std::min(image.height - 1, int32(std::ceil(dirty.bottom)));
    return *x0 <= *x1 && *y0 <= *y1;
}

} // namespace

void X11Display::Present(int32 id, const PixelBuffer& image, BRect dirty) {
    if (!image.pixels || image.width <= 0 || image.height <= 0 || image.stride < image.width)
        return;
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return;
    if (Impl::IsComposed(w->role)) {
        fImpl->PresentComposed(*w, image, dirty);
        return;
    }
    bool whole = w->imageWidth != image.width || w->imageHeight != image.height;
    if (!fImpl->EnsureImage(*w, image.width, image.height))
        return;
    int32 x0 = 0, y0 = 0, x1 = image.width - 1, y1 = image.height - 1;
    if (!whole && (!PixelsTouched(dirty, image, &x0, &y0, &x1, &y1) ||
                   !fImpl->NarrowToChanges(*w, image, x0, &y0, x1, &y1)))
        return;
    fImpl->WaitForPut(*w);
    fImpl->CopyPixels(*w, image, x0, y0, x1, y1);
    fImpl->OwePut(*w, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

void X11Display::Impl::PresentComposed(Win& w, const PixelBuffer& image, BRect dirty) {
    // A composed window's pixels are a plain copy; the surface takes the changed rows with
    // the next frame.
    bool whole = w.imageWidth != image.width || w.imageHeight != image.height ||
                 w.pixels.size() != size_t(image.width) * size_t(image.height);
    int32 x0 = 0, y0 = 0, x1 = image.width - 1, y1 = image.height - 1;
    if (whole) {
        // Every pixel is copied below, so the new size needs no clearing first.
        w.pixels.resize(size_t(image.width) * size_t(image.height));
        w.imageWidth = image.width;
        w.imageHeight = image.height;
    } else if (!PixelsTouched(dirty, image, &x0, &y0, &x1, &y1) ||
               !NarrowToChanges(w, image, x0, &y0, x1, &y1)) {
        return;
    }
    for (int32 y = y0; y <= y1; y++)
        memcpy(w.pixels.data() + size_t(y) * size_t(w.imageWidth) + x0,
               image.pixels + size_t(y) * size_t(image.stride) + x0, size_t(x1 - x0 + 1) * 4);
    if (w.mapped)
        DamageSurface(
            SurfaceFor(w),
            PixelRect{Pixel(w.frame.left) + x0, Pixel(w.frame.top) + y0, x1 - x0 + 1, y1 - y0 + 1},
            false);
}
