// Our windows on Wayland: borderless ones composed by stacking order into the layer surface,
// titled ones as xdg toplevels; the shm buffers both are shown in, and the frames that pace
// them.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "WaylandDisplayImpl.h"
#include "X11Hints.h"

namespace {

// The line of the bordered look, drawn outside the content as the X server's border is.
constexpr uint32 kBorderPixel = 0xff000000;
// The layer keeps at most this many owed areas apart; more are merged into one.
constexpr size_t kOwedAreas = 16;
// How many pixels along the bottom edge take the pointer while nothing of ours is there, so
// that a pointer pushed against the edge reaches the dock.
constexpr int32 kEdgeStrip = 2;

void BufferRelease(void* data, wl_buffer*) {
    static_cast<WlBuffer*>(data)->busy = false;
}

const wl_buffer_listener kBufferListener = {BufferRelease};

struct FrameDone {
    WaylandDisplay::Impl* impl;
    int32 window; // -1 for the layer
};

void FrameCallbackDone(void* data, wl_callback* callback, uint32) {
    auto* done = static_cast<FrameDone*>(data);
    WaylandDisplay::Impl* impl = done->impl;
    int32 window = done->window;
    delete done;
    wl_callback_destroy(callback);
    if (window < 0) {
        impl->layer.frame = nullptr;
        impl->CommitLayer();
        return;
    }
    if (WaylandDisplay::Impl::Win* w = impl->Find(window)) {
        w->top.frame = nullptr;
        impl->CommitToplevel(*w);
    }
}

const wl_callback_listener kFrameListener = {FrameCallbackDone};

void Grow(int32& left, int32& top, int32& right, int32& bottom, int32 l, int32 t, int32 r,
          int32 b) {
    if (r < l || b < t)
        return;
    if (right < left || bottom < top) {
        left = l, top = t, right = r, bottom = b;
        return;
    }
    left = std::min(left, l);
    top = std::min(top, t);
    right = std::max(right, r);
    bottom = std::max(bottom, b);
}

void ToplevelConfigure(void* data, xdg_toplevel*, int32, int32, wl_array*) {
    (void)data;
    // The kit decides a window's size; a size the compositor suggests is not taken.
}

struct ToplevelRef {
    WaylandDisplay::Impl* impl;
    int32 window;
};

void ToplevelClose(void* data, xdg_toplevel*) {
    auto* ref = static_cast<ToplevelRef*>(data);
    if (WaylandDisplay::Impl::Win* w = ref->impl->Find(ref->window))
        ref->impl->outgoing.push_back({w->request.looperToken, QuitRequestedMessage()});
}

// Newer headers add events of versions we do not bind; they stay empty.
const xdg_toplevel_listener kToplevelListener = [] {
    xdg_toplevel_listener l{};
    l.configure = ToplevelConfigure;
    l.close = ToplevelClose;
    return l;
}();

void XdgSurfaceConfigure(void* data, xdg_surface* surface, uint32 serial) {
    auto* ref = static_cast<ToplevelRef*>(data);
    xdg_surface_ack_configure(surface, serial);
    if (WaylandDisplay::Impl::Win* w = ref->impl->Find(ref->window)) {
        w->top.configured = true;
        ref->impl->OweWindow(*w);
        ref->impl->CommitToplevel(*w);
    }
}

const xdg_surface_listener kXdgSurfaceListener = {XdgSurfaceConfigure};

void DecorationConfigure(void* data, zxdg_toplevel_decoration_v1*, uint32 mode) {
    auto* ref = static_cast<ToplevelRef*>(data);
    WaylandDisplay::Impl::Win* w = ref->impl->Find(ref->window);
    if (!w)
        return;
    int32 border = mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE ? 0 : 1;
    if (border == w->ownBorder)
        return;
    w->ownBorder = border;
    ref->impl->SetToplevelHints(*w);
    ref->impl->OweWindow(*w);
}

const zxdg_toplevel_decoration_v1_listener kDecorationListener = {DecorationConfigure};

void SurfaceEnter(void* data, wl_surface* surface, wl_output* output) {
    auto* impl = static_cast<WaylandDisplay::Impl*>(data);
    WlSurface* s = impl->SurfaceOf(surface);
    if (!s || std::find(s->outputs.begin(), s->outputs.end(), output) != s->outputs.end())
        return;
    s->outputs.push_back(output);
    impl->SurfaceScaleChanged(*s);
}

void SurfaceLeave(void* data, wl_surface* surface, wl_output* output) {
    auto* impl = static_cast<WaylandDisplay::Impl*>(data);
    WlSurface* s = impl->SurfaceOf(surface);
    if (!s)
        return;
    s->outputs.erase(std::remove(s->outputs.begin(), s->outputs.end(), output), s->outputs.end());
    impl->SurfaceScaleChanged(*s);
}

// Newer headers add events of versions we do not bind; they stay empty.
const wl_surface_listener kSurfaceListener = [] {
    wl_surface_listener l{};
    l.enter = SurfaceEnter;
    l.leave = SurfaceLeave;
    return l;
}();

void PreferredScale(void* data, wp_fractional_scale_v1* fractional, uint32 scale) {
    auto* impl = static_cast<WaylandDisplay::Impl*>(data);
    WlSurface* s = &impl->layer;
    if (s->fractional != fractional) {
        s = nullptr;
        for (auto& [id, w] : impl->windows)
            if (w.top.fractional == fractional)
                s = &w.top;
    }
    if (!s || scale == 0)
        return;
    s->preferred120 = scale;
    impl->SurfaceScaleChanged(*s);
}

const wp_fractional_scale_v1_listener kFractionalListener = {PreferredScale};

} // namespace

// Scales

void WaylandDisplay::Impl::WatchSurface(WlSurface& s) {
    wl_surface_add_listener(s.surface, &kSurfaceListener, this);
    // A fractional scale needs the viewport to show its buffer at the logical size.
    if (fractionalScales && viewporter) {
        s.fractional =
            wp_fractional_scale_manager_v1_get_fractional_scale(fractionalScales, s.surface);
        wp_fractional_scale_v1_add_listener(s.fractional, &kFractionalListener, this);
    }
}

void WaylandDisplay::Impl::UnwatchSurface(WlSurface& s) {
    if (s.fractional)
        wp_fractional_scale_v1_destroy(s.fractional);
    if (s.viewport)
        wp_viewport_destroy(s.viewport);
    s.fractional = nullptr;
    s.viewport = nullptr;
}

float WaylandDisplay::Impl::ScaleOf(const WlSurface& s) const {
    if (s.preferred120 > 0 && viewporter)
        return float(s.preferred120) / 120.0f;
    // An integer scale is a buffer scale, which the compositor takes from version 3.
    if (!compositor || wl_proxy_get_version(reinterpret_cast<wl_proxy*>(compositor)) < 3)
        return 1;
    int32 best = 0;
    for (wl_output* on : s.outputs)
        for (const auto& o : outputs)
            if (o->output == on)
                best = std::max(best, o->scale);
    if (best == 0 && outputs.size() == 1)
        best = outputs.front()->scale;
    return float(std::max(best, 1));
}

WlSurface* WaylandDisplay::Impl::SurfaceOf(wl_surface* surface) {
    if (!surface)
        return nullptr;
    if (layer.surface == surface)
        return &layer;
    for (auto& [id, w] : windows)
        if (w.top.surface == surface)
            return &w.top;
    return nullptr;
}

float WaylandDisplay::Impl::WindowScaleOf(const Win& w) const {
    return !Borderless(w) && w.toplevel ? w.top.scale : layer.scale;
}

void WaylandDisplay::Impl::SurfaceScaleChanged(WlSurface& s) {
    if (!s.surface)
        return;
    float scale = ScaleOf(s);
    if (scale == s.scale)
        return;
    s.scale = scale;
    BMessage changed(B_WINDOW_SCALE_CHANGED);
    if (&s == &layer) {
        // The layer's image is made anew at the new scale; the windows drawn on it (and the
        // titled ones not shown yet, which would show on the same output) redraw at it.
        if (layer.configured && layerWidth > 0 && MakeComposed()) {
            inputOwed = true;
            CommitLayer();
        }
        LoadCursor();
        for (auto& [id, w] : windows)
            if (Borderless(w) || !w.toplevel)
                outgoing.push_back({w.request.looperToken, changed});
    } else {
        for (auto& [id, w] : windows)
            if (&w.top == &s)
                outgoing.push_back({w.request.looperToken, changed});
    }
    // The event thread posts them (it may be this one, or asleep).
    Wake();
}

void WaylandDisplay::Impl::OutputScaleChanged() {
    SurfaceScaleChanged(layer);
    for (auto& [id, w] : windows)
        SurfaceScaleChanged(w.top);
}

void WaylandDisplay::Impl::OutputRemoved(uint32 name) {
    auto it = std::find_if(outputs.begin(), outputs.end(),
                           [name](const auto& o) { return o->name == name; });
    if (it == outputs.end())
        return;
    wl_output* gone = (*it)->output;
    auto forget = [gone](WlSurface& s) {
        s.outputs.erase(std::remove(s.outputs.begin(), s.outputs.end(), gone), s.outputs.end());
    };
    forget(layer);
    for (auto& [id, w] : windows)
        forget(w.top);
    wl_output_destroy(gone);
    outputs.erase(it);
    OutputScaleChanged();
}

void UnmapImage::operator()(uint32* p) const {
    if (p)
        munmap(p, bytes);
}

bool WaylandDisplay::Impl::MakeComposed() {
    int32 width = int32(std::lround(double(layerWidth) * layer.scale));
    int32 height = int32(std::lround(double(layerHeight) * layer.scale));
    composed.reset();
    size_t bytes = size_t(width) * size_t(height) * 4;
    void* mapped =
        bytes > 0 ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                  : MAP_FAILED;
    if (mapped != MAP_FAILED)
        composed =
            std::unique_ptr<uint32[], UnmapImage>(static_cast<uint32*>(mapped), UnmapImage{bytes});
    if (!composed) {
        composedWidth = composedHeight = 0;
        return false;
    }
    composedWidth = width;
    composedHeight = height;
    // What a new image needs is where our windows are: the rest is transparent already, in
    // the image and in the new buffers, and untouched memory stays the system's.
    for (const Win* w : Stacked())
        OweWindow(*w);
    return true;
}

void WaylandDisplay::Impl::ScaleSurface(WlSurface& s, float scale, int32 width, int32 height) {
    int32 whole = int32(std::lround(scale));
    if (std::fabs(scale - float(whole)) < 0.001f || !viewporter) {
        whole = std::max(whole, 1);
        if (s.viewport && s.viewWidth != -1) {
            wp_viewport_set_destination(s.viewport, -1, -1);
            s.viewWidth = s.viewHeight = -1;
        }
        if (whole != s.bufferScale) {
            wl_surface_set_buffer_scale(s.surface, whole);
            s.bufferScale = whole;
        }
        return;
    }
    // A fractional scale: a buffer of the logical size times the scale, shown at the
    // logical size.
    if (!s.viewport)
        s.viewport = wp_viewporter_get_viewport(viewporter, s.surface);
    if (s.bufferScale != 1) {
        wl_surface_set_buffer_scale(s.surface, 1);
        s.bufferScale = 1;
    }
    if (width != s.viewWidth || height != s.viewHeight) {
        wp_viewport_set_destination(s.viewport, width, height);
        s.viewWidth = width;
        s.viewHeight = height;
    }
}

float WaylandDisplay::WindowScale(int32 window) const {
    std::lock_guard<std::mutex> guard(fImpl->lock);
    auto it = fImpl->windows.find(window);
    return it == fImpl->windows.end() ? fImpl->layer.scale : fImpl->WindowScaleOf(it->second);
}

// Windows

WaylandDisplay::Impl::Win* WaylandDisplay::Impl::Find(int32 id) {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : &it->second;
}

bool WaylandDisplay::Impl::Borderless(const Win& w) {
    // A floating palette (the watcher's column against the right edge) is placed by the kit
    // to the pixel, which no toplevel can be on Wayland: it joins our layer, in a plain
    // border of ours where a window manager would give it a small title tab.
    return w.request.look == B_FLOATING_WINDOW_LOOK ||
           RoleFor(w.request.look, w.request.feel, w.request.flags, w.request.workspaces)
               .overrideRedirect;
}

int32 WaylandDisplay::Impl::BorderOf(const Win& w) {
    return w.request.look == B_BORDERED_WINDOW_LOOK || w.request.look == B_FLOATING_WINDOW_LOOK ? 1
                                                                                                : 0;
}

int32 WaylandDisplay::Impl::Pixel(float v) {
    return int32(std::lround(v));
}

void WaylandDisplay::Impl::Extent(const Win& w, int32* left, int32* top, int32* right,
                                  int32* bottom) const {
    int32 border = BorderOf(w);
    *left = Pixel(w.frame.left) - border;
    *top = Pixel(w.frame.top) - border;
    *right = Pixel(w.frame.left) + Pixel(w.frame.Width()) + border;
    *bottom = Pixel(w.frame.top) + Pixel(w.frame.Height()) + border;
}

int32 WaylandDisplay::Impl::IdOf(const Win& w) const {
    for (auto& [id, win] : windows)
        if (&win == &w)
            return id;
    return -1;
}

std::vector<const WaylandDisplay::Impl::Win*> WaylandDisplay::Impl::Stacked() const {
    std::vector<const Win*> out;
    for (auto& [id, w] : windows)
        if (w.shown && Borderless(w))
            out.push_back(&w);
    std::stable_sort(out.begin(), out.end(), [](const Win* a, const Win* b) {
        int32 ta = StackingTier(a->request.feel), tb = StackingTier(b->request.feel);
        return ta != tb ? ta < tb : a->raised < b->raised;
    });
    return out;
}

void WaylandDisplay::Impl::OweLayer(int32 left, int32 top, int32 right, int32 bottom) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, layerWidth - 1);
    bottom = std::min(bottom, layerHeight - 1);
    if (right < left || bottom < top)
        return;
    PixelRect area{left, top, right - left + 1, bottom - top + 1};
    // Areas that overlap become one (a window moved or resized a pixel owes its old and new
    // extents, which are composed once), so no pixel is composed twice.
    for (size_t i = 0; i < layer.owedAreas.size();) {
        if (layer.owedAreas[i].Intersect(area).Empty()) {
            i++;
            continue;
        }
        area = area.Union(layer.owedAreas[i]);
        layer.owedAreas.erase(layer.owedAreas.begin() + ptrdiff_t(i));
        i = 0;
    }
    layer.owedAreas.push_back(area);
    if (layer.owedAreas.size() > kOwedAreas) {
        PixelRect merged;
        for (const PixelRect& owed : layer.owedAreas)
            merged = merged.Union(owed);
        layer.owedAreas = {merged};
    }
    layer.owed = true;
}

void WaylandDisplay::Impl::OweWindow(const Win& w) {
    if (Borderless(w)) {
        int32 l, t, r, b;
        Extent(w, &l, &t, &r, &b);
        OweLayer(l, t, r, b);
        return;
    }
    Win& own = const_cast<Win&>(w);
    Grow(own.top.owedLeft, own.top.owedTop, own.top.owedRight, own.top.owedBottom, 0, 0,
         std::max(w.imageWidth, 1) - 1, std::max(w.imageHeight, 1) - 1);
    own.top.owed = true;
}

void WaylandDisplay::Impl::LayerChanged(const Win& w) {
    OweWindow(w);
    inputOwed = true;
    CommitLayer();
    Recross();
}

Composer WaylandDisplay::Impl::LayerStack() const {
    // A bordered window is two entries of the same id: its border's rectangle, which is
    // seen and hit but drawn by ComposeArea, then its content.
    Composer stack;
    for (const Win* w : Stacked()) {
        int32 id = IdOf(*w);
        int32 l, t, r, b;
        Extent(*w, &l, &t, &r, &b);
        if (BorderOf(*w) > 0) {
            ComposedWindow border;
            border.id = id;
            border.frame = PixelRect{l, t, r - l + 1, b - t + 1};
            stack.Add(border);
        }
        ComposedWindow content;
        content.id = id;
        content.frame = PixelRect{Pixel(w->frame.left), Pixel(w->frame.top),
                                  Pixel(w->frame.Width()) + 1, Pixel(w->frame.Height()) + 1};
        content.shape = w->hasShape ? &w->shape : nullptr;
        content.runs = w->hasShape ? &w->shapeRuns : nullptr;
        if (!w->pixels.empty()) {
            content.pixels = w->pixels.data();
            content.pixelsWidth = w->imageWidth;
            content.pixelsHeight = w->imageHeight;
            content.stride = w->imageWidth;
            content.scale = w->imageScale;
        }
        stack.Add(content);
    }
    return stack;
}

PixelRect WaylandDisplay::Impl::ComposeArea(int32 left, int32 top, int32 right, int32 bottom) {
    float scale = layer.scale;
    PixelRect area =
        Composer::Covering(PixelRect{left, top, right - left + 1, bottom - top + 1}, scale)
            .Intersect(PixelRect{0, 0, composedWidth, composedHeight});
    if (area.Empty())
        return area;
    uint32* out = composed.get() + size_t(area.y) * size_t(composedWidth) + size_t(area.x);
    for (int32 y = 0; y < area.height; y++)
        std::fill(out + size_t(y) * size_t(composedWidth),
                  out + size_t(y) * size_t(composedWidth) + size_t(area.width), 0u);
    // Each window in its turn, so that a border lies over what is below and under its own
    // content.
    Composer stack = LayerStack();
    int32 line = std::max(1, int32(std::lround(scale)));
    for (const ComposedWindow& w : stack.Stack()) {
        if (!w.pixels && !w.shape) {
            PixelRect ring = Composer::Scaled(w.frame, scale);
            Composer::Lay(area, out, composedWidth, ring, [&](int32 x, int32 y, uint32* p) {
                *p = kBorderPixel;
                return x < line || y < line || x >= ring.width - line || y >= ring.height - line;
            });
            continue;
        }
        Composer one;
        one.Add(w);
        one.Compose(area, out, composedWidth, scale);
    }
    return area;
}

WlBuffer* WaylandDisplay::Impl::FreeBuffer(WlSurface& s, int32 width, int32 height) {
    // Buffers of another size are of no more use: free ones go now, busy ones once the
    // compositor lets them go.
    for (auto it = s.buffers.begin(); it != s.buffers.end();) {
        WlBuffer* b = *it;
        if ((b->width != width || b->height != height) && !b->busy) {
            wl_buffer_destroy(b->buffer);
            munmap(b->data, b->bytes);
            delete b;
            it = s.buffers.erase(it);
        } else {
            ++it;
        }
    }
    for (WlBuffer* b : s.buffers)
        if (!b->busy && b->width == width && b->height == height)
            return b;
    // Two buffers let us draw while the compositor shows the other; a third covers a
    // compositor that holds one for a while.
    if (s.buffers.size() >= 3)
        return nullptr;
    size_t stride = size_t(width) * 4;
    size_t bytes = stride * size_t(height);
    int fd = memfd_create("velmora-buffer", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (ftruncate(fd, off_t(bytes)) != 0) {
        close(fd);
        return nullptr;
    }
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32(bytes));
    auto* b = new WlBuffer;
    b->buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, int32(stride), WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    b->data = static_cast<uint32*>(data);
    b->bytes = bytes;
    b->width = width;
    b->height = height;
    b->stale = {PixelRect{0, 0, width, height}};
    wl_buffer_add_listener(b->buffer, &kBufferListener, b);
    s.buffers.push_back(b);
    return b;
}

void WaylandDisplay::Impl::CancelFrame(WlSurface& s) {
    if (!s.frame)
        return;
    // Its listener's data is freed with it: the callback will not come.
    delete static_cast<FrameDone*>(wl_callback_get_user_data(s.frame));
    wl_callback_destroy(s.frame);
    s.frame = nullptr;
}

void WaylandDisplay::Impl::RequestFrame(WlSurface& s) {
    s.frame = wl_surface_frame(s.surface);
    int32 window = -1;
    if (&s != &layer)
        for (auto& [id, w] : windows)
            if (&w.top == &s)
                window = id;
    wl_callback_add_listener(s.frame, &kFrameListener, new FrameDone{this, window});
}

// Copies what changed into a free buffer and shows it: at most once a frame of the
// compositor's (the frame callback), and never into a buffer it still reads.
namespace {

// A buffer keeps at most this many stale areas; more are merged into one.
constexpr size_t kStaleAreas = 16;

void Show(WlSurface& s, WlBuffer* b, const uint32* source, int32 sourceStride, int32 l, int32 t,
          int32 r, int32 bottom) {
    PixelRect owed{l, t, r - l + 1, bottom - t + 1};
    PixelRect whole{0, 0, b->width, b->height};
    b->stale.push_back(owed);
    for (const PixelRect& area : b->stale) {
        PixelRect a = area.Intersect(whole);
        for (int32 y = a.y; y < a.Bottom(); y++)
            memcpy(b->data + size_t(y) * size_t(b->width) + size_t(a.x),
                   source + size_t(y) * size_t(sourceStride) + size_t(a.x), size_t(a.width) * 4);
    }
    b->stale.clear();
    b->fresh = false;
    for (WlBuffer* other : s.buffers) {
        if (other == b)
            continue;
        other->stale.push_back(owed);
        if (other->stale.size() > kStaleAreas) {
            PixelRect merged;
            for (const PixelRect& area : other->stale)
                merged = merged.Union(area);
            other->stale = {merged};
        }
    }
    wl_surface_attach(s.surface, b->buffer, 0, 0);
    wl_surface_damage_buffer(s.surface, l, t, r - l + 1, bottom - t + 1);
    b->busy = true;
}

} // namespace

void WaylandDisplay::Impl::CommitLayer() {
    if (!layer.configured || layer.frame || lost.load())
        return;
    if (!layer.owed && !inputOwed)
        return;
    if (inputOwed) {
        UpdateInputRegion();
        UpdateInteractivity();
        inputOwed = false;
    }
    if (layer.owed) {
        WlBuffer* b = FreeBuffer(layer, composedWidth, composedHeight);
        if (!b) {
            // Every buffer is on the screen; the first one released is drawn into. The input
            // region set above still needs its commit.
            wl_surface_commit(layer.surface);
            return;
        }
        std::vector<PixelRect> areas;
        for (const PixelRect& owed : layer.owedAreas) {
            PixelRect area = ComposeArea(owed.x, owed.y, owed.Right() - 1, owed.Bottom() - 1);
            if (!area.Empty())
                areas.push_back(area);
        }
        if (b->fresh) {
            // A new buffer is transparent, as the layer is away from our windows: only where
            // they are needs copying.
            b->stale.clear();
            Composer stack = LayerStack();
            for (const ComposedWindow& w : stack.Stack())
                b->stale.push_back(Composer::Covering(w.frame, layer.scale));
        }
        ScaleSurface(layer, layer.scale, layerWidth, layerHeight);
        for (const PixelRect& area : areas)
            Show(layer, b, composed.get(), composedWidth, area.x, area.y, area.Right() - 1,
                 area.Bottom() - 1);
        layer.owed = false;
        layer.owedAreas.clear();
        RequestFrame(layer);
        // New pixels on the screen are a change (what a capture would read).
        ChangeClock::Advance();
    }
    wl_surface_commit(layer.surface);
}

void WaylandDisplay::Impl::CommitToplevel(Win& w) {
    if (!w.toplevel || !w.top.configured || w.top.frame || !w.top.owed || lost.load())
        return;
    int32 logicalWidth = Pixel(w.frame.Width()) + 1, logicalHeight = Pixel(w.frame.Height()) + 1;
    if (w.imageWidth <= 0 || w.imageHeight <= 0) {
        // A window shown before it drew is mapped all the same, blank at its size, as a
        // server's window is: the compositor maps a toplevel only with a buffer.
        w.imageScale = w.top.scale;
        w.imageWidth = int32(std::lround(double(logicalWidth) * w.imageScale));
        w.imageHeight = int32(std::lround(double(logicalHeight) * w.imageScale));
        if (w.imageWidth <= 0 || w.imageHeight <= 0)
            return;
        w.pixels.assign(size_t(w.imageWidth) * size_t(w.imageHeight), 0);
        w.top.owedLeft = 0, w.top.owedTop = 0;
        w.top.owedRight = w.imageWidth - 1, w.top.owedBottom = w.imageHeight - 1;
    }
    // Our line is a logical pixel wide, as many of the image's pixels as its scale.
    int32 border = w.ownBorder * std::max(1, int32(std::lround(w.imageScale)));
    int32 width = w.imageWidth + 2 * border, height = w.imageHeight + 2 * border;
    WlBuffer* b = FreeBuffer(w.top, width, height);
    if (!b)
        return;
    ScaleSurface(w.top, w.imageScale, logicalWidth + 2 * w.ownBorder,
                 logicalHeight + 2 * w.ownBorder);
    int32 l = std::max(w.top.owedLeft, 0), t = std::max(w.top.owedTop, 0);
    int32 r = std::min(w.top.owedRight, w.imageWidth - 1);
    int32 bottom = std::min(w.top.owedBottom, w.imageHeight - 1);
    if (border == 0) {
        Show(w.top, b, w.pixels.data(), w.imageWidth, l, t, r, bottom);
    } else {
        // The content inside our line, the whole of it each time (a titled window is small
        // and seldom redrawn).
        w.framed.assign(size_t(width) * size_t(height), kBorderPixel);
        for (int32 y = 0; y < w.imageHeight; y++)
            memcpy(w.framed.data() + size_t(y + border) * size_t(width) + size_t(border),
                   w.pixels.data() + size_t(y) * size_t(w.imageWidth), size_t(w.imageWidth) * 4);
        Show(w.top, b, w.framed.data(), width, 0, 0, width - 1, height - 1);
    }
    w.top.owed = false;
    w.top.owedLeft = 0, w.top.owedTop = 0, w.top.owedRight = -1, w.top.owedBottom = -1;
    RequestFrame(w.top);
    wl_surface_commit(w.top.surface);
}

void WaylandDisplay::Impl::UpdateInputRegion() {
    wl_region* region = wl_compositor_create_region(compositor);
    bool popupShown = false;
    bandTop = layerHeight;
    for (const Win* w : Stacked()) {
        int32 l, t, r, b;
        Extent(*w, &l, &t, &r, &b);
        popupShown = popupShown || w->popup;
        // The row, its label and its bar are what sits in the screen's bottom third; while
        // the pointer is over our layer, their whole band takes it, as the dock's zone is.
        if (t >= layerHeight - layerHeight / 3 && t < bandTop)
            bandTop = t;
    }
    if (popupShown) {
        // An open menu takes every press, to close when one lands outside it.
        wl_region_add(region, 0, 0, layerWidth, layerHeight);
    } else {
        // What is seen of our windows takes the pointer.
        for (const PixelRect& r :
             LayerStack().UnionOfShapes(PixelRect{0, 0, layerWidth, layerHeight}))
            wl_region_add(region, r.x, r.y, r.width, r.height);
        wl_region_add(region, 0, layerHeight - kEdgeStrip, layerWidth, kEdgeStrip);
        if (pointerSurface == layer.surface && bandTop < layerHeight)
            wl_region_add(region, 0, bandTop, layerWidth, layerHeight - bandTop);
    }
    wl_surface_set_input_region(layer.surface, region);
    wl_region_destroy(region);
}

void WaylandDisplay::Impl::UpdateInteractivity() {
    // The layer takes the keyboard only while a window on it wants keys (an open menu, a
    // text field of ours); the row's icons avoid the focus and must not take it from the
    // program the user types into.
    uint32 wanted = ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
    for (const Win* w : Stacked())
        if (w->popup && !(w->request.flags & B_AVOID_FOCUS))
            wanted = layerShellVersion >= 4
                         ? uint32(ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND)
                         : uint32(ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    if (wanted != interactivity) {
        interactivity = wanted;
        zwlr_layer_surface_v1_set_keyboard_interactivity(layerSurface, wanted);
    }
}

void WaylandDisplay::Impl::MapToplevel(Win& w) {
    if (w.toplevel)
        return;
    w.top.surface = wl_compositor_create_surface(compositor);
    // The window drew at the layer's scale until now; where the compositor shows it decides
    // from here on (wl_surface.enter, or its preferred scale).
    w.top.scale = layer.scale;
    WatchSurface(w.top);
    w.xdgSurface = xdg_wm_base_get_xdg_surface(wmBase, w.top.surface);
    auto* ref = new ToplevelRef{this, 0};
    for (auto& [id, win] : windows)
        if (&win == &w)
            ref->window = id;
    xdg_surface_add_listener(w.xdgSurface, &kXdgSurfaceListener, ref);
    w.toplevel = xdg_surface_get_toplevel(w.xdgSurface);
    xdg_toplevel_add_listener(w.toplevel, &kToplevelListener, ref);
    xdg_toplevel_set_app_id(w.toplevel, kOurAppId);
    // Without the compositor's frame, until it says it draws one, the window has our line.
    w.ownBorder = 1;
    if (decorations) {
        w.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(decorations, w.toplevel);
        zxdg_toplevel_decoration_v1_add_listener(w.decoration, &kDecorationListener, ref);
        zxdg_toplevel_decoration_v1_set_mode(w.decoration,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    SetToplevelHints(w);
    w.top.configured = false;
    wl_surface_commit(w.top.surface);
    SurfaceScaleChanged(w.top);
}

void WaylandDisplay::Impl::SetToplevelHints(Win& w) {
    if (!w.toplevel)
        return;
    xdg_toplevel_set_title(w.toplevel, w.request.title.String());
    // The kit sizes its windows itself: the compositor is told the size is fixed, which also
    // makes a tiling compositor float the window (panels and alerts are dialogs).
    int32 width = Pixel(w.frame.Width()) + 1 + 2 * w.ownBorder;
    int32 height = Pixel(w.frame.Height()) + 1 + 2 * w.ownBorder;
    xdg_toplevel_set_min_size(w.toplevel, width, height);
    xdg_toplevel_set_max_size(w.toplevel, width, height);
}

void WaylandDisplay::Impl::UnmapToplevel(Win& w) {
    for (WlBuffer* b : w.top.buffers) {
        wl_buffer_destroy(b->buffer);
        munmap(b->data, b->bytes);
        delete b;
    }
    w.top.buffers.clear();
    CancelFrame(w.top);
    UnwatchSurface(w.top);
    ToplevelRef* ref =
        w.xdgSurface ? static_cast<ToplevelRef*>(xdg_surface_get_user_data(w.xdgSurface)) : nullptr;
    if (w.decoration)
        zxdg_toplevel_decoration_v1_destroy(w.decoration);
    if (w.toplevel)
        xdg_toplevel_destroy(w.toplevel);
    if (w.xdgSurface)
        xdg_surface_destroy(w.xdgSurface);
    if (w.top.surface)
        wl_surface_destroy(w.top.surface);
    delete ref;
    if (keyboardSurface == w.top.surface)
        keyboardSurface = nullptr;
    if (pointerSurface == w.top.surface)
        pointerSurface = nullptr;
    w.decoration = nullptr;
    w.toplevel = nullptr;
    w.xdgSurface = nullptr;
    w.top = WlSurface();
}

// The kit's calls.

int32 WaylandDisplay::CreateWindow(const WindowDescription& request) {
    std::lock_guard<std::mutex> guard(fImpl->lock);
    int32 id = fImpl->nextWindow++;
    Impl::Win& w = fImpl->windows[id];
    w.request = request;
    w.frame = request.frame;
    return id;
}

void WaylandDisplay::DestroyWindow(int32 window) {
    Impl& d = *fImpl;
    std::lock_guard<std::mutex> guard(d.lock);
    Impl::Win* w = d.Find(window);
    if (!w)
        return;
    if (w->shown && Impl::Borderless(*w)) {
        d.OweWindow(*w);
        d.inputOwed = true;
    }
    d.UnmapToplevel(*w);
    d.windows.erase(window);
    d.transits.Forget(window);
    if (d.captureWindow == window)
        d.captureWindow = -1;
    if (d.popupWindow == window)
        d.popupWindow = -1;
    if (d.focusWindow == window)
        d.focusWindow = -1;
    d.CommitLayer();
    d.Recross();
    d.Flush();
}

void WaylandDisplay::ShowWindow(int32 window) {
    Impl& d = *fImpl;
    std::lock_guard<std::mutex> guard(d.lock);
    Impl::Win* w = d.Find(window);
    if (!w || w->shown)
        return;
    w->shown = true;
    w->raised = ++d.raiseCount;
    if (Impl::Borderless(*w)) {
        d.LayerChanged(*w);
    } else {
        d.MapToplevel(*w);
    }
    d.Flush();
}

void WaylandDisplay::HideWindow(int32 window) {
    Impl& d = *fImpl;
    std::lock_guard<std::mutex> guard(d.lock);
    Impl::Win* w = d.Find(window);
    if (!w || !w->shown)
        return;
    if (Impl::Borderless(*w)) {
        d.OweWindow(*w);
        d.inputOwed = true;
        w->shown = false;
        d.CommitLayer();
        d.Recross();
    } else {
        w->shown = false;
        d.UnmapToplevel(*w);
    }
    d.Flush();
}

void WaylandDisplay::MoveWindow(int32 window, BPoint leftTop) {
    Impl& d = *fImpl;
    std::lock_guard<std::mutex> guard(d.lock);
    Impl::Win* w = d.Find(window);
    if (!w)
        return;
    bool seen = w->shown && Impl::Borderless(*w);
    if (seen)
        d.OweWindow(*w);
    w->frame.OffsetTo(leftTop);
    if (seen) {
        d.LayerChanged(*w);
        d.Flush();
    }
}

void WaylandDisplay::ResizeWindow(int32 window, float width, float height) {
    Impl& d = *fImpl;
    std::lock_guard<std::mutex> guard(d.lock);
    Impl::Win* w = d.Find(window);
    if (!w)
        return;
    bool seen = w->shown && Impl::Borderless(*w);
    if (seen)
        d.OweWindow(*w);
    w->frame.right = w->frame.left + width;
    w->frame.bottom = w->frame.top + height;
    if (seen) {
        d.LayerChanged(*w);
    } else if (w->toplevel) {
        d.SetToplevelHints(*w);
    }
    d.Flush();
}

void WaylandDisplay::SetLook(int32 window, window_look look) {
    Impl& d = *fImpl;
    std::lock_guard<std::mutex> guard(d.lock);
    Impl::Win* w = d.Find(window);
    if (!w || w->request.look == look)
        return;
    bool wasBorderless = Impl::Borderless(*w);
    if (w->shown && wasBorderless) {
        d.OweWindow(*w);
        d.inputOwed = true;
    }
    w->request.look = look;
    bool borderless = Impl::Borderless(*w);
    if (w->shown) {
        // A window that changes kind leaves the layer for a toplevel of its own, or back.
        if (wasBorderless && !borderless) {
            d.MapToplevel(*w);
        } else if (!wasBorderless && borderless) {
            d.UnmapToplevel(*w);
        }
        if (borderless) {
            d.OweWindow(*w);
            d.inputOwed = true;
        }
        d.CommitLayer();
        d.Recross();
    }
    d.Flush();
}

void WaylandDisplay::SetFeel(int32 window, window_feel feel) {
    Impl& d = *fImpl;
    std::lock_guard<std::mutex> guard(d.lock);
    Impl::Win* w = d.Find(window);
    if (!w || w->request.feel == feel)
        return;
    w->request.feel = feel;
    if (w->shown && Impl::Borderless(*w)) {
        d.LayerChanged(*w);
        d.Flush();
    }
}

void WaylandDisplay::SetFlags(int32 window, uint32 flags) {
    Impl& d = *fImpl;
    std::lock_guard<std::mutex> guard(d.lock);
    if (Impl::Win* w = d.Find(window)) {
        w->request.flags = flags;
        d.inputOwed = true;
    }
}

void WaylandDisplay::SetTitle(int32 window, const char* title) {
    Impl& d = *fImpl;
    std::lock_guard<std::mutex> guard(d.lock);
    Impl::Win* w = d.Find(window);
    if (!w)
        return;
    w->request.title = title ? title : "";
    if (w->toplevel) {
        xdg_toplevel_set_title(w->toplevel, w->request.title.String());
        d.Flush();
    }
}

void WaylandDisplay::SetWorkspaces(int32 window, uint32 workspaces) {
    std::lock_guard<std::mutex> guard(fImpl->lock);
    if (Impl::Win* w = fImpl->Find(window))
        w->request.workspaces = workspaces;
}

void WaylandDisplay::Activate(int32 window) {
    Impl& d = *fImpl;
    std::lock_guard<std::mutex> guard(d.lock);
    Impl::Win* w = d.Find(window);
    if (!w || !w->shown)
        return;
    // Raising is ours on the layer. A toplevel cannot raise itself on Wayland: the
    // compositor decides, and only an activation token of a user's action could ask.
    w->raised = ++d.raiseCount;
    if (Impl::Borderless(*w)) {
        d.LayerChanged(*w);
        d.Flush();
    }
}

void WaylandDisplay::SetPopup(int32 window, bool popup) {
    Impl& d = *fImpl;
    std::lock_guard<std::mutex> guard(d.lock);
    Impl::Win* w = d.Find(window);
    if (!w || w->popup == popup)
        return;
    w->popup = popup;
    if (popup)
        d.popupWindow = window;
    else if (d.popupWindow == window)
        d.popupWindow = -1;
    d.inputOwed = true;
    d.CommitLayer();
    d.Recross();
    d.Flush();
}

void WaylandDisplay::SetShape(int32 window, const ShapeMask* shape) {
    Impl& d = *fImpl;
    std::lock_guard<std::mutex> guard(d.lock);
    Impl::Win* w = d.Find(window);
    if (!w)
        return;
    if (!shape && !w->hasShape)
        return;
    if (shape && w->hasShape && w->shape == *shape)
        return;
    w->hasShape = shape != nullptr;
    w->shape = shape ? *shape : ShapeMask();
    w->shapeRuns = shape ? ShapeRuns::Of(w->shape) : ShapeRuns();
    if (w->shown && Impl::Borderless(*w)) {
        d.LayerChanged(*w);
        d.Flush();
    }
}

void WaylandDisplay::Present(int32 window, const PixelBuffer& image, BRect dirty) {
    Impl& d = *fImpl;
    if (!image.pixels || image.width <= 0 || image.height <= 0)
        return;
    std::lock_guard<std::mutex> guard(d.lock);
    Impl::Win* w = d.Find(window);
    if (!w)
        return;
    float scale = image.scale > 0 ? image.scale : 1;
    int32 x0 = 0, y0 = 0, x1 = image.width - 1, y1 = image.height - 1;
    if (w->imageWidth == image.width && w->imageHeight == image.height && w->imageScale == scale &&
        dirty.IsValid()) {
        // The dirty rectangle is logical: the image's pixels it touches at all.
        x0 = std::max(0, int32(std::floor(dirty.left * scale)));
        y0 = std::max(0, int32(std::floor(dirty.top * scale)));
        x1 = std::min(image.width - 1, int32(std::ceil((dirty.right + 1) * scale)) - 1);
        y1 = std::min(image.height - 1, int32(std::ceil((dirty.bottom + 1) * scale)) - 1);
        if (x1 < x0 || y1 < y0)
            return;
    } else {
        w->imageWidth = image.width;
        w->imageHeight = image.height;
        w->imageScale = scale;
        size_t count = size_t(image.width) * size_t(image.height);
        // A window back from a bigger scale lets its bigger copy go; sizes that change a
        // pixel at a time (a magnified icon) keep theirs.
        if (w->pixels.capacity() / 2 > count)
            std::vector<uint32>().swap(w->pixels);
        w->pixels.assign(count, 0);
    }
    bool same = true;
    for (int32 y = y0; y <= y1; y++) {
        uint32* to = w->pixels.data() + size_t(y) * size_t(w->imageWidth) + size_t(x0);
        const uint32* from = image.pixels + size_t(y) * size_t(image.stride) + size_t(x0);
        size_t bytes = size_t(x1 - x0 + 1) * 4;
        if (same && memcmp(to, from, bytes) == 0)
            continue;
        same = false;
        memcpy(to, from, bytes);
    }
    // A window redrawn with what it already shows costs the compositor nothing.
    if (same)
        return;
    if (!w->shown)
        return;
    if (Impl::Borderless(*w)) {
        int32 cl = Impl::Pixel(w->frame.left), ct = Impl::Pixel(w->frame.top);
        // The layer owes logical pixels: those the image's changed pixels fall in.
        d.OweLayer(cl + int32(std::floor(x0 / scale)), ct + int32(std::floor(y0 / scale)),
                   cl + int32(std::ceil((x1 + 1) / scale)) - 1,
                   ct + int32(std::ceil((y1 + 1) / scale)) - 1);
        d.CommitLayer();
    } else {
        Grow(w->top.owedLeft, w->top.owedTop, w->top.owedRight, w->top.owedBottom, x0, y0, x1, y1);
        w->top.owed = true;
        d.CommitToplevel(*w);
    }
    d.Flush();
}

bool WaylandDisplay::FrameOwed() const {
    std::lock_guard<std::mutex> guard(fImpl->lock);
    return fImpl->layer.owed || fImpl->inputOwed;
}
