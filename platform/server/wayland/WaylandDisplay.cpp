// The Wayland display: connection and setup, the event thread, and the questions any thread
// asks without the connection.
#include "WaylandDisplayImpl.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AppDefs.h"
#include "Application.h"
#include "Looper.h"

namespace {

// The versions we speak at most; the compositor may offer less.
constexpr uint32 kCompositorVersion = 4;
constexpr uint32 kShmVersion = 1;
constexpr uint32 kSeatVersion = 5;
// 2: the scale event, which is all we read of an output.
constexpr uint32 kOutputVersion = 2;
constexpr uint32 kWmBaseVersion = 2;
constexpr uint32 kLayerShellVersion = 4;

// Binding above the offered version is a protocol error, so the smaller of the two is taken: with
// 4 wanted, an offer of 6 binds 4 and an offer of 3 binds 3.
template <typename T>
T* Bind(wl_registry* registry, uint32 name, const wl_interface* interface, uint32 offered,
        uint32 wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

void RegistryGlobal(void* data, wl_registry*, uint32 name, const char* interface, uint32 version) {
    static_cast<WaylandDisplay::Impl*>(data)->BindGlobal(name, interface, version);
}

// The registry gives only the global's number, whatever its kind. For an output it is the one
// BindGlobal kept in Output::name.
void RegistryGlobalRemove(void* data, wl_registry*, uint32 name) {
    static_cast<WaylandDisplay::Impl*>(data)->OutputRemoved(name);
}

const wl_registry_listener kRegistryListener = {RegistryGlobal, RegistryGlobalRemove};

// The pong must carry the ping's own serial; a compositor may treat a client that leaves pings
// unanswered as hung.
void WmBasePing(void*, xdg_wm_base* base, uint32 serial) {
    xdg_wm_base_pong(base, serial);
}

const xdg_wm_base_listener kWmBaseListener = {WmBasePing};

// The compositor's answer to MakeLayer's bare commit, and to later changes of the output. It
// acknowledges, takes over the size, tells the windows if the screen changed, makes a new image if
// the pixel size differs, and commits. Connect waits for the first of these.
void LayerConfigure(void* data, zwlr_layer_surface_v1* surface, uint32 serial, uint32 width,
                    uint32 height) {
    auto* impl = static_cast<WaylandDisplay::Impl*>(data);
    // The acknowledgement must come before the commit that answers this configure, which
    // CommitLayer makes at the end.
    zwlr_layer_surface_v1_ack_configure(surface, serial);
    bool resized = int32(width) != impl->layerWidth || int32(height) != impl->layerHeight;
    impl->layer.configured = true;
    // A width or height of 0 names no size, so the size we have stays.
    if (resized && width > 0 && height > 0) {
        impl->layerWidth = int32(width);
        impl->layerHeight = int32(height);
        // A BRect includes its right and bottom edges: 1920 by 1080 becomes (0, 0, 1919, 1079).
        BRect frame(0, 0, float(width) - 1, float(height) - 1);
        bool changed;
        {
            std::lock_guard<std::mutex> state(impl->stateLock);
            // The first configure replaces a frame that is not valid yet, so it posts no change:
            // nobody has worked with an older size.
            changed = impl->screen != frame && impl->screen.IsValid();
            impl->screen = frame;
        }
        // Posted after stateLock is released, so that a window asking for ScreenFrame meanwhile
        // does not wait on us.
        if (changed)
            impl->PostToAll(ScreenChangedMessage(frame));
    }
    impl->inputOwed = true;
    // A layer made anew may be on an output of another scale: its windows hear of it.
    impl->SurfaceScaleChanged(impl->layer);
    // A new size (or a first) needs a new image.
    int32 imageWidth = int32(std::lround(double(impl->layerWidth) * impl->layer.scale));
    int32 imageHeight = int32(std::lround(double(impl->layerHeight) * impl->layer.scale));
    // The image is counted in pixels, the layer in logical units: 1920 at scale 1.25 needs 2400. A
    // new scale therefore needs a new image even when the layer's size is unchanged.
    if (impl->layerWidth > 0 && (!impl->composed || impl->composedWidth != imageWidth ||
                                 impl->composedHeight != imageHeight)) {
        if (!impl->MakeComposed()) {
            // Without an image the size is forgotten. Connect then sees a width of 0 and fails,
            // and a later configure of the same size counts as resized and tries again.
            impl->layerWidth = impl->layerHeight = 0;
            return;
        }
    }
    impl->CommitLayer();
}

void LayerClosed(void* data, zwlr_layer_surface_v1*) {
    // The compositor took our output away (unplugged, or turned off): the dock asks for a
    // new layer, which the compositor puts on an output it still has.
    static_cast<WaylandDisplay::Impl*>(data)->RemakeLayer();
}

const zwlr_layer_surface_v1_listener kLayerListener = {LayerConfigure, LayerClosed};

void OutputGeometry(void*, wl_output*, int32, int32, int32, int32, int32, const char*, const char*,
                    int32) {}
void OutputMode(void*, wl_output*, uint32, int32, int32, int32) {}

// Null for an output that is not in our list; both callers then ignore the event.
WaylandDisplay::Impl::Output* OutputOf(WaylandDisplay::Impl* impl, wl_output* output) {
    for (auto& o : impl->outputs)
        if (o->output == output)
            return o.get();
    return nullptr;
}

// Only noted here. The scale takes effect in OutputDone, since the compositor sends an output's
// properties one by one and ends them with done.
void OutputScale(void* data, wl_output* output, int32 factor) {
    if (auto* o = OutputOf(static_cast<WaylandDisplay::Impl*>(data), output))
        o->pendingScale = std::clamp(factor, 1, 16);
}

// Done also follows changes of geometry or mode, so an unchanged scale returns early and the
// windows are not bothered.
void OutputDone(void* data, wl_output* output) {
    auto* impl = static_cast<WaylandDisplay::Impl*>(data);
    auto* o = OutputOf(impl, output);
    if (!o || o->scale == o->pendingScale)
        return;
    o->scale = o->pendingScale;
    impl->OutputScaleChanged();
}

// Newer headers add events of versions we do not bind; they stay empty.
const wl_output_listener kOutputListener = [] {
    wl_output_listener l{};
    l.geometry = OutputGeometry;
    l.mode = OutputMode;
    l.done = OutputDone;
    l.scale = OutputScale;
    return l;
}();

} // namespace

// Runs for each global during Connect's first round trip, and again for one that appears later,
// such as an output plugged in. Globals are known by their interface name; one that matches
// nothing here is left unbound. Only the first seat is taken, while each output gets an entry of
// its own.
void WaylandDisplay::Impl::BindGlobal(uint32 id, const char* interface, uint32 version) {
    std::string which = interface;
    if (which == wl_compositor_interface.name)
        compositor = Bind<wl_compositor>(registry, id, &wl_compositor_interface, version,
                                         kCompositorVersion);
    else if (which == wl_shm_interface.name)
        shm = Bind<wl_shm>(registry, id, &wl_shm_interface, version, kShmVersion);
    else if (which == wl_seat_interface.name && !seat) {
        // The same minimum that Bind works out, kept because requests and events newer than the
        // bound version must not be counted on.
        seatVersion = std::min(version, kSeatVersion);
        seat = Bind<wl_seat>(registry, id, &wl_seat_interface, version, kSeatVersion);
    } else if (which == wl_output_interface.name) {
        auto o = std::make_unique<Output>();
        o->output = Bind<wl_output>(registry, id, &wl_output_interface, version, kOutputVersion);
        // Kept so that RegistryGlobalRemove's number can be matched to this output.
        o->name = id;
        wl_output_add_listener(o->output, &kOutputListener, this);
        outputs.push_back(std::move(o));
    } else if (which == wp_fractional_scale_manager_v1_interface.name)
        fractionalScales = Bind<wp_fractional_scale_manager_v1>(
            registry, id, &wp_fractional_scale_manager_v1_interface, version, 1);
    else if (which == wp_viewporter_interface.name)
        viewporter = Bind<wp_viewporter>(registry, id, &wp_viewporter_interface, version, 1);
    else if (which == xdg_wm_base_interface.name)
        wmBase = Bind<xdg_wm_base>(registry, id, &xdg_wm_base_interface, version, kWmBaseVersion);
    else if (which == zwlr_layer_shell_v1_interface.name) {
        layerShellVersion = std::min(version, kLayerShellVersion);
        layerShell = Bind<zwlr_layer_shell_v1>(registry, id, &zwlr_layer_shell_v1_interface,
                                               version, kLayerShellVersion);
    } else if (which == zxdg_decoration_manager_v1_interface.name)
        decorations = Bind<zxdg_decoration_manager_v1>(
            registry, id, &zxdg_decoration_manager_v1_interface, version, 1);
    else if (which == xdg_activation_v1_interface.name)
        activation =
            Bind<xdg_activation_v1>(registry, id, &xdg_activation_v1_interface, version, 1);
    else if (which == zwlr_foreign_toplevel_manager_v1_interface.name)
        toplevelManager = Bind<zwlr_foreign_toplevel_manager_v1>(
            registry, id, &zwlr_foreign_toplevel_manager_v1_interface, version, 3);
    else if (which == org_kde_plasma_window_management_interface.name)
        // Version 8: the window events up to the process id, which is all we read.
        plasmaWindows = Bind<org_kde_plasma_window_management>(
            registry, id, &org_kde_plasma_window_management_interface, version, 8);
    else if (which == zwlr_screencopy_manager_v1_interface.name)
        screencopy = Bind<zwlr_screencopy_manager_v1>(
            registry, id, &zwlr_screencopy_manager_v1_interface, version, 3);
}

// Makes the surface, gives it the layer role and commits it with no buffer. The protocol wants
// that empty commit first: no image may be attached until the compositor has sent a configure, so
// the rest of the work is LayerConfigure's.
void WaylandDisplay::Impl::MakeLayer() {
    layer.surface = wl_compositor_create_surface(compositor);
    WatchSurface(layer);
    // Null output: the compositor puts it on the output it finds best (the focused one).
    layerSurface = zwlr_layer_shell_v1_get_layer_surface(layerShell, layer.surface, nullptr,
                                                         ZWLR_LAYER_SHELL_V1_LAYER_TOP, "velmora");
    zwlr_layer_surface_v1_add_listener(layerSurface, &kLayerListener, this);
    // The whole output, under nobody's exclusive zone and reserving none: the row sits at
    // the screen's very bottom edge, over the other programs' windows, as it does on X11.
    zwlr_layer_surface_v1_set_anchor(
        layerSurface, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                          ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // 0 by 0 leaves the size to the compositor. That is allowed only because the layer is anchored
    // to all four edges; a zero side without both its edges anchored is a protocol error.
    zwlr_layer_surface_v1_set_size(layerSurface, 0, 0);
    zwlr_layer_surface_v1_set_exclusive_zone(layerSurface, -1);
    // No keyboard focus at the start. DropLayer sets interactivity back to 0 to agree with this.
    zwlr_layer_surface_v1_set_keyboard_interactivity(layerSurface, 0);
    // Nothing takes the pointer until the first input region says what does.
    wl_region* none = wl_compositor_create_region(compositor);
    wl_surface_set_input_region(layer.surface, none);
    // The surface has its own copy of the region, so ours can go at once.
    wl_region_destroy(none);
    wl_surface_commit(layer.surface);
}

// Takes down the layer with all that hangs on it and leaves the fields ready for MakeLayer. The
// layer's size is kept, so a new layer of the same size posts no screen change.
void WaylandDisplay::Impl::DropLayer() {
    // Each buffer owns its proxy, its mapping and its own record, and all three go together.
    for (WlBuffer* b : layer.buffers) {
        wl_buffer_destroy(b->buffer);
        munmap(b->data, b->bytes);
        delete b;
    }
    layer.buffers.clear();
    CancelFrame(layer);
    UnwatchSurface(layer);
    // The role object goes before its wl_surface, the order the protocol asks for.
    if (layerSurface)
        zwlr_layer_surface_v1_destroy(layerSurface);
    if (layer.surface)
        wl_surface_destroy(layer.surface);
    // These two only point at the surface. Left alone they would name a destroyed one, and
    // LoadCursor would take the pointer to be still over us.
    if (pointerSurface == layer.surface)
        pointerSurface = nullptr;
    if (keyboardSurface == layer.surface)
        keyboardSurface = nullptr;
    // What the windows drew at until a new layer says otherwise.
    float scale = layer.scale;
    // This also clears the configured flag, so the new layer counts as unconfigured until its own
    // first configure.
    layer = WlSurface();
    layer.scale = scale;
    layerSurface = nullptr;
    interactivity = 0;
}

// The new surface starts with MakeLayer's empty input region, so the real one is owed again.
void WaylandDisplay::Impl::RemakeLayer() {
    DropLayer();
    MakeLayer();
    inputOwed = true;
}

void WaylandDisplay::Impl::LoadCursor() {
    // The cursor's image at the layer's output's scale (a whole one: a fractional scale takes
    // the next, which the compositor makes smaller), so that it is as sharp as our windows.
    int32 scale = std::max(1, int32(std::ceil(layer.scale - 0.001f)));
    // The small amount taken off before rounding up keeps a float just above a whole number from
    // asking for the next size: 2.0004 still gives 2, while 1.25 gives 2. The same scale again
    // needs no work once a theme is loaded.
    if (cursorTheme && scale == cursorScale)
        return;
    const char* sizeText = getenv("XCURSOR_SIZE");
    int size = sizeText ? atoi(sizeText) : 24;
    // atoi gives 0 for text that is no number, so that too ends at 24.
    if (size <= 0 || size > 256)
        size = 24;
    // The theme is loaded in pixels: size 24 at scale 2 asks for 48. With no XCURSOR_THEME the
    // null name stands for the default theme.
    wl_cursor_theme* theme = wl_cursor_theme_load(getenv("XCURSOR_THEME"), size * scale, shm);
    if (!theme)
        return;
    // Themes differ in what they call the plain arrow, so both usual names are tried.
    wl_cursor* cursor = wl_cursor_theme_get_cursor(theme, "left_ptr");
    if (!cursor)
        cursor = wl_cursor_theme_get_cursor(theme, "default");
    wl_cursor_image* image = cursor && cursor->image_count > 0 ? cursor->images[0] : nullptr;
    wl_buffer* buffer = image ? wl_cursor_image_get_buffer(image) : nullptr;
    // A buffer scale needs a size it divides; a theme without one keeps the image we have.
    if (!buffer || image->width % uint32(scale) != 0 || image->height % uint32(scale) != 0) {
        // Only the new theme is dropped. The old theme, surface and scale have not been touched
        // yet and go on working.
        wl_cursor_theme_destroy(theme);
        return;
    }
    if (!cursorSurface)
        cursorSurface = wl_compositor_create_surface(compositor);
    wl_surface_attach(cursorSurface, buffer, 0, 0);
    // The buffer scale stays with the surface from commit to commit, so it is sent only when it
    // changes. It goes in the same commit as the new image, so the two never disagree on screen.
    if (scale != cursorScale)
        wl_surface_set_buffer_scale(cursorSurface, scale);
    wl_surface_damage_buffer(cursorSurface, 0, 0, int32(image->width), int32(image->height));
    wl_surface_commit(cursorSurface);
    // The cursor's buffers belong to their theme. The old theme is freed only now that the surface
    // has been given a buffer of the new one.
    if (cursorTheme)
        wl_cursor_theme_destroy(cursorTheme);
    cursorTheme = theme;
    cursorScale = scale;
    // The theme gives the hot spot in image pixels, the pointer wants surface units: 10 in an
    // image of scale 2 becomes 5.
    cursorHotX = int32(image->hotspot_x) / scale;
    cursorHotY = int32(image->hotspot_y) / scale;
    // Over one of our surfaces now: its hot spot may have moved.
    if (pointerDevice && pointerSurface)
        wl_pointer_set_cursor(pointerDevice, pointerSerial, cursorSurface, cursorHotX, cursorHotY);
}

// Sets up the connection in the order its parts need one another. On failure it returns at once
// and leaves what it has made; Open hands the half-made Impl to a WaylandDisplay, whose destructor
// frees it.
bool WaylandDisplay::Impl::Connect(const char* displayName, std::string* error,
                                   OpenFailure* failure) {
    // Both out parameters may be null. It returns false so that each failing step can be a single
    // return.
    auto fail = [&](OpenFailure kind, const std::string& why) {
        if (error)
            *error = why;
        if (failure)
            *failure = kind;
        return false;
    };
    const char* named = displayName ? displayName : getenv("WAYLAND_DISPLAY");
    // libwayland would fall back to a default name here; we count a missing or empty name as no
    // compositor. The name is kept for the messages and for Claim's lock file.
    if (!named || !*named)
        return fail(kNoCompositor, "WAYLAND_DISPLAY is not set");
    name = named;
    display = wl_display_connect(displayName);
    if (!display)
        return fail(kNoCompositor, "cannot connect to the Wayland compositor at \"" + name + "\"");
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, this);
    // When this returns, the compositor's globals have gone through BindGlobal, so the checks
    // below see what it offers.
    if (wl_display_roundtrip(display) < 0)
        return fail(kNoCompositor, "the Wayland compositor at \"" + name + "\" does not answer");
    if (!layerShell)
        return fail(kNoLayerShell, "the Wayland compositor offers no layer shell "
                                   "(zwlr_layer_shell_v1), so a dock cannot place itself on it");
    if (!compositor || !shm || !wmBase)
        return fail(kMissingGlobals, "the Wayland compositor lacks wl_compositor, wl_shm or "
                                     "xdg_wm_base");
    xdg_wm_base_add_listener(wmBase, &kWmBaseListener, this);
    xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // These need the globals checked above: the cursor is loaded from shm, and both its surface
    // and the layer's come from the compositor.
    SetupSeat();
    SetupClients();
    LoadCursor();
    MakeLayer();
    // The seat's devices, the other programs' windows, and the layer's first configure,
    // which says how big the output is.
    for (int i = 0; i < 3 && !layer.configured; i++)
        if (wl_display_roundtrip(display) < 0)
            break;
    // The width is also 0 when LayerConfigure could not make its image, so a configured layer
    // alone is not enough.
    if (!layer.configured || layerWidth <= 0)
        return fail(kMissingGlobals, "the Wayland compositor did not give the dock a surface");
    int fds[2];
    // Neither end may block: Wake is called from threads that must not stall, and the event loop
    // drains the pipe until a read finds it empty.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(kMissingGlobals, std::string("cannot make a pipe: ") + strerror(errno));
    wakeRead = fds[0];
    wakeWrite = fds[1];
    return true;
}

// Makes the event thread's poll return. It needs no lock, and does nothing before the pipe exists.
void WaylandDisplay::Impl::Wake() {
    if (wakeWrite >= 0) {
        char byte = 1;
        // A failed write can be ignored when the pipe is full: the bytes already in it will wake
        // the thread.
        ssize_t n = write(wakeWrite, &byte, 1);
        (void)n;
    }
}

void WaylandDisplay::Impl::Flush() {
    // A full socket leaves the rest to the event thread, which flushes before it sleeps.
    if (wl_display_flush(display) < 0 && errno == EAGAIN)
        Wake();
}

// Delivers what was queued under the lock, then lets Sync's callers go. The order is the promise
// Sync makes: syncDone moves only after the messages queued before the answer have been posted.
void WaylandDisplay::Impl::PostOutgoing() {
    std::vector<Outgoing> out;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Swapped out so that posting happens without the lock; a receiver may then call into the
        // display without waiting for the whole batch.
        out.swap(outgoing);
    }
    for (Outgoing& o : out)
        BLooper::_PostTo(o.token, o.handler, o.message, o.replyTo);
    TellTeams();
    std::lock_guard<std::mutex> sync(syncLock);
    if (syncDone != syncAnswered) {
        syncDone = syncAnswered;
        syncPosted.notify_all();
    }
}

// The event thread. Each round dispatches what is queued, flushes, posts, sleeps in poll without
// the lock, then reads and dispatches with it held. Listeners called from here thus run under the
// lock, and they queue their messages for PostOutgoing instead of sending them.
void WaylandDisplay::Impl::EventLoop() {
    int fd = wl_display_get_fd(display);
    while (!quitting.load()) {
        {
            std::lock_guard<std::mutex> guard(lock);
            // prepare_read refuses while events wait undispatched, so these go first. Once it
            // succeeds, it must be paired with exactly one read_events or cancel_read, which the
            // block after poll sees to.
            while (wl_display_prepare_read(display) != 0)
                wl_display_dispatch_pending(display);
            wl_display_flush(display);
        }
        // The dispatch above may have queued messages; posted only after the sleep, they could
        // wait for as long as the compositor stays quiet.
        PostOutgoing();
        int timeout;
        {
            std::lock_guard<std::mutex> guard(lock);
            timeout = RepeatTimeout();
        }
        // Asleep until the compositor or a kit thread has something, or a held key's next
        // repeat is due.
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        // Other threads can take the lock and send requests while this one sleeps.
        int n = poll(fds, 2, timeout);
        bool failed = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            // Hang-ups and errors go to read_events too, which reports the loss. On a timeout or
            // an interrupted poll nothing is read.
            if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                if (wl_display_read_events(display) < 0)
                    failed = true;
            } else {
                // Gives up the read announced by prepare_read; otherwise another thread reading
                // this display would wait for us forever.
                wl_display_cancel_read(display);
            }
            if (fds[1].revents & POLLIN) {
                char drain[64];
                // Many wakes become one round: the pipe is emptied, and the read that finds
                // nothing ends the loop.
                while (read(wakeRead, drain, sizeof drain) > 0) {
                }
            }
            if (!failed && wl_display_dispatch_pending(display) < 0)
                failed = true;
            Repeat();
        }
        // Posted before a failure is looked at, so that messages from the last events still
        // arrive.
        PostOutgoing();
        if (failed) {
            if (!quitting.load()) {
                fprintf(stderr,
                        "velmora: the connection to the Wayland compositor was lost "
                        "(%s).\n",
                        strerror(wl_display_get_error(display)));
                // Set before the quit message goes out, so whoever handles it already gets true
                // from Lost, and Sync no longer waits for an answer.
                lost = true;
                be_app_messenger.SendMessage(B_QUIT_REQUESTED);
            }
            return;
        }
    }
}

namespace {

// Made by Sync and freed by SyncDone, since a caller that timed out may be gone before the answer
// comes.
struct SyncAnswer {
    WaylandDisplay::Impl* impl;
    uint64 number;
};

// Records that the compositor has answered but does not release the waiter: messages from events
// before the answer may still be queued. PostOutgoing does that once they are posted.
void SyncDone(void* data, wl_callback* callback, uint32) {
    auto* answer = static_cast<SyncAnswer*>(data);
    wl_callback_destroy(callback);
    {
        std::lock_guard<std::mutex> sync(answer->impl->syncLock);
        answer->impl->syncAnswered = std::max(answer->impl->syncAnswered, answer->number);
    }
    delete answer;
}

const wl_callback_listener kSyncListener = {SyncDone};

} // namespace

// Waits until the compositor has handled all requests sent so far and the messages that came of
// them are posted. False means a lost connection or that the timeout, in microseconds, ran out. On
// the event thread it could only time out, as that thread is the one that brings the answer.
bool WaylandDisplay::Sync(bigtime_t timeout) {
    Impl& d = *fImpl;
    uint64 number;
    {
        std::lock_guard<std::mutex> guard(d.lock);
        if (d.lost.load())
            return false;
        {
            std::lock_guard<std::mutex> sync(d.syncLock);
            // Numbered while the display lock is held, so the numbers follow the order of the
            // requests. The locks are taken in the same order as when SyncDone runs: lock first,
            // then syncLock.
            number = ++d.syncAsked;
        }
        wl_callback* callback = wl_display_sync(d.display);
        // The event thread dispatches under the same lock, so the answer cannot arrive before its
        // listener is in place.
        wl_callback_add_listener(callback, &kSyncListener, new SyncAnswer{&d, number});
        d.Flush();
    }
    // By now the display lock is released; held through the wait, it would stop the event thread
    // from dispatching the answer. A later number will do as well: with syncDone at 7, a caller
    // waiting for 6 goes on.
    std::unique_lock<std::mutex> sync(d.syncLock);
    return d.syncPosted.wait_for(sync, std::chrono::microseconds(timeout),
                                 [&] { return d.syncDone >= number; });
}

// The display itself.

WaylandDisplay::WaylandDisplay(std::unique_ptr<Impl> impl) : fImpl(std::move(impl)) {}

std::unique_ptr<WaylandDisplay> WaylandDisplay::Open(const char* name, std::string* error,
                                                     OpenFailure* failure) {
    if (failure)
        *failure = kNoFailure;
    auto impl = std::make_unique<Impl>();
    if (!impl->Connect(name, error, failure)) {
        // The destructor copes with a half-made Impl: no thread to join, and each member looked at
        // before it is freed.
        std::unique_ptr<WaylandDisplay> cleanup(new WaylandDisplay(std::move(impl)));
        return nullptr;
    }
    Impl* raw = impl.get();
    std::unique_ptr<WaylandDisplay> display(new WaylandDisplay(std::move(impl)));
    // The windows that were there before us are told to the roster before Open returns, so
    // a program listing them as it starts finds them.
    raw->TellTeams();
    // Started last, when setup no longer touches the connection. The raw pointer stays good
    // because the destructor joins the thread before the Impl goes.
    raw->eventThread = std::thread([raw] { raw->EventLoop(); });
    return display;
}

// Stops the thread first, then frees the objects from the dependent ones to the globals that made
// them, and closes the connection last.
WaylandDisplay::~WaylandDisplay() {
    Impl& d = *fImpl;
    // Set before Wake, so that the woken thread finds it and leaves its loop instead of going back
    // to sleep.
    d.quitting = true;
    if (d.eventThread.joinable()) {
        d.Wake();
        d.eventThread.join();
    }
    if (d.display) {
        std::lock_guard<std::mutex> guard(d.lock);
        // Windows go before wmBase: destroying an xdg_wm_base that still has surfaces is a
        // protocol error.
        for (auto& [id, w] : d.windows)
            d.UnmapToplevel(w);
        d.DestroyClients();
        d.DropLayer();
        if (d.cursorSurface)
            wl_surface_destroy(d.cursorSurface);
        if (d.cursorTheme)
            wl_cursor_theme_destroy(d.cursorTheme);
        d.ReleaseSeat();
        // The globals' proxies are ours to free; disconnecting frees none.
        if (d.decorations)
            zxdg_decoration_manager_v1_destroy(d.decorations);
        if (d.activation)
            xdg_activation_v1_destroy(d.activation);
        if (d.screencopy)
            zwlr_screencopy_manager_v1_destroy(d.screencopy);
        if (d.toplevelManager)
            zwlr_foreign_toplevel_manager_v1_destroy(d.toplevelManager);
        if (d.layerShell)
            zwlr_layer_shell_v1_destroy(d.layerShell);
        if (d.wmBase)
            xdg_wm_base_destroy(d.wmBase);
        if (d.seat)
            wl_seat_destroy(d.seat);
        for (auto& o : d.outputs)
            wl_output_destroy(o->output);
        if (d.fractionalScales)
            wp_fractional_scale_manager_v1_destroy(d.fractionalScales);
        if (d.viewporter)
            wp_viewporter_destroy(d.viewporter);
        if (d.shm)
            wl_shm_destroy(d.shm);
        if (d.compositor)
            wl_compositor_destroy(d.compositor);
        if (d.registry)
            wl_registry_destroy(d.registry);
        // Sends the destroy requests still in the buffer while there is a connection to carry
        // them.
        wl_display_flush(d.display);
        wl_display_disconnect(d.display);
    }
    if (d.xkb)
        xkb_context_unref(d.xkb);
    if (d.wakeRead >= 0)
        close(d.wakeRead);
    if (d.wakeWrite >= 0)
        close(d.wakeWrite);
    // Closing the descriptor gives up the lock, so another process can then make the claim.
    if (d.claimFd >= 0)
        close(d.claimFd);
}

bool WaylandDisplay::Lost() const {
    return fImpl->lost.load();
}

uint32 WaylandDisplay::Capabilities() const {
    // Our layer is composed with alpha and its windows are cut to their shapes; workspaces
    // are the compositor's own business, which no common protocol tells.
    return B_DISPLAY_SHAPES | B_DISPLAY_TRANSLUCENCY;
}

// Uses stateLock, not the connection's lock, so the caller does not wait while the event thread
// dispatches.
BRect WaylandDisplay::ScreenFrame() const {
    std::lock_guard<std::mutex> state(fImpl->stateLock);
    return fImpl->screen;
}

int32 WaylandDisplay::CurrentWorkspace() const {
    return 0;
}

// Either argument may be null. Both values are read under one lock, so the buttons belong to the
// position given with them.
void WaylandDisplay::GetPointer(BPoint* where, uint32* buttons) const {
    std::lock_guard<std::mutex> state(fImpl->stateLock);
    if (where)
        *where = fImpl->pointer;
    if (buttons)
        *buttons = fImpl->buttons;
}

// A negative token means none. With neither set the arguments are left as they were; with one set,
// the other is still written, as a negative number.
bool WaylandDisplay::FocusedWindow(int32* looperToken, int32* clientToken) const {
    std::lock_guard<std::mutex> state(fImpl->stateLock);
    if (fImpl->focusedLooper < 0 && fImpl->focusedClient < 0)
        return false;
    if (looperToken)
        *looperToken = fImpl->focusedLooper;
    if (clientToken)
        *clientToken = fImpl->focusedClient;
    return true;
}

// One holder for each claim name and compositor, kept by a file lock until the display is
// destroyed. Once a claim is held, further calls return true whatever name they give.
bool WaylandDisplay::Claim(const char* claimName) {
    Impl& d = *fImpl;
    if (d.claimFd >= 0)
        return true;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime && *runtime ? runtime : "/tmp";
    // The socket's name may be a path; only its last part names the lock.
    std::string socket = d.name.substr(d.name.rfind('/') + 1);
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole name is used. Both
    // "wayland-1" and "/run/user/1000/wayland-1" give "wayland-1", and a claim "dock" ends in
    // "dock-wayland-1.lock".
    std::string path = folder + "/" + claimName + "-" + socket + ".lock";
    // Closed on exec, because a program we start would otherwise inherit the descriptor and keep
    // the lock after we are gone. The file itself may stay behind: the lock is the claim, not the
    // file.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return true; // nowhere to keep the claim: nothing to say another holds it
    // Does not wait: a lock held elsewhere fails at once, and the caller learns that another has
    // the claim.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    d.claimFd = fd;
    return true;
}

std::string WaylandDisplay::Name() const {
    return fImpl->name;
}
