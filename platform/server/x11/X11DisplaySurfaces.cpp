// The surfaces our borderless windows are composed onto, and the routing of what happens on
// them to the kit window under the point.
#include "X11DisplayImpl.h"

namespace {

// Adds an area (the surface's coordinates) to what the frame being sent puts.
void AddOwed(X11Display::Impl::Win& w, const PixelRect& r) {
    if (r.Empty())
        return;
    int32 right = r.Right() - 1, bottom = r.Bottom() - 1;
    if (w.owesPut) {
        w.owedLeft = std::min(w.owedLeft, r.x);
        w.owedTop = std::min(w.owedTop, r.y);
        w.owedRight = std::max(w.owedRight, right);
        w.owedBottom = std::max(w.owedBottom, bottom);
    } else {
        w.owesPut = true;
        w.owedLeft = r.x;
        w.owedTop = r.y;
        w.owedRight = right;
        w.owedBottom = bottom;
    }
}

} // namespace

void X11Display::Impl::DamageSurface(Surface& s, const PixelRect& area, bool layout) {
    s.damage = s.damage.Union(area);
    s.owesLayout = s.owesLayout || layout;
    ScheduleFrame();
}

void X11Display::Impl::DamageWindow(Win& w, bool layout) {
    DamageSurface(SurfaceFor(w), OuterFrame(w), layout);
}

Composer X11Display::Impl::ComposerFor(const Surface& s) {
    std::vector<std::pair<int32, const Win*>> stack;
    int32 widest = 0;
    for (auto& [id, w] : windows) {
        if (!w.mapped || !IsComposed(w.role) || &SurfaceFor(w) != &s)
            continue;
        stack.push_back({id, &w});
        if (w.role.borderWidth > 0)
            widest = std::max(widest, OuterFrame(w).width);
    }
    std::sort(stack.begin(), stack.end(), [](const auto& a, const auto& b) {
        const Win* wa = a.second;
        const Win* wb = b.second;
        return wa->role.tier != wb->role.tier ? wa->role.tier < wb->role.tier
                                              : wa->raised < wb->raised;
    });
    if (int32(borderRow.size()) < widest)
        borderRow.assign(size_t(widest), 0xff000000);
    Composer composer;
    for (const auto& [id, w] : stack) {
        if (w->role.borderWidth > 0) {
            // The bordered look's line, under the content: the same row on every line.
            ComposedWindow border;
            border.id = id;
            border.frame = OuterFrame(*w);
            border.pixels = borderRow.data();
            border.pixelsWidth = border.frame.width;
            border.pixelsHeight = border.frame.height;
            border.stride = 0;
            composer.Add(border);
        }
        ComposedWindow c;
        c.id = id;
        c.frame = PixelRect{Pixel(w->frame.left), Pixel(w->frame.top),
                            PixelExtent(w->frame.Width()), PixelExtent(w->frame.Height())};
        c.shape = w->hasShape ? &w->shape : nullptr;
        c.runs = w->hasShape ? &w->shapeRuns : nullptr;
        if (w->imageWidth > 0 && !w->pixels.empty()) {
            c.pixels = w->pixels.data();
            c.pixelsWidth = w->imageWidth;
            c.pixelsHeight = w->imageHeight;
            c.stride = w->imageWidth;
        }
        composer.Add(c);
    }
    return composer;
}

int32 X11Display::Impl::SurfaceHit(Surface& s, BPoint where) {
    if (!s.pointerInside)
        return -1;
    return ComposerFor(s).WindowAt(int32(std::lround(where.x)), int32(std::lround(where.y)));
}

bool X11Display::Impl::EnsureSurface(Surface& s, int index) {
    if (s.win.xid)
        return true;
    compositor = CompositorRunning();
    UpdateCapabilities();
    // With a compositor the surface is a 32-bit window that is not cut to its windows'
    // shapes: the compositor blends the anti-aliased edges and translucent pixels over what
    // is below. Without one, the shape is what hides the transparent corners.
    s.argb = compositor && argbVisual;
    Win& w = s.win;
    w.visual = s.argb ? argbVisual : defaultVisual;
    w.depth = s.argb ? 32 : defaultDepth;
    w.role = RoleFor(B_NO_BORDER_WINDOW_LOOK,
                     index == 1 ? B_FLOATING_ALL_WINDOW_FEEL : B_NORMAL_WINDOW_FEEL, 0,
                     B_ALL_WORKSPACES);
    XSetWindowAttributes attributes = {};
    attributes.background_pixmap = 0;
    attributes.border_pixel = s.argb ? 0xff000000 : BlackPixel(display, screen);
    attributes.colormap = s.argb ? argbColormap : DefaultColormap(display, screen);
    attributes.override_redirect = True;
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = kWindowEvents;
    w.xid = XCreateWindow(display, root, 0, 0, 1, 1, 0, w.depth, InputOutput, w.visual,
                          CWBackPixmap | CWBorderPixel | CWColormap | CWOverrideRedirect |
                              CWBitGravity | CWEventMask,
                          &attributes);
    if (!w.xid)
        return false;
    SetProgramProperties(w.xid);
    w.request.title = index == 1 ? "velmora surface (above)" : "velmora surface";
    SetTitleProperties(w);
    Atom type = AtomNamed(w.role.windowType);
    XChangeProperty(display, w.xid, netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    std::vector<long> states;
    for (const std::string& state : w.role.states)
        states.push_back(long(AtomNamed(state)));
    XChangeProperty(display, w.xid, netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states.data()), int(states.size()));
    return true;
}

void X11Display::Impl::ReportSurface(Surface& s, const Composer& composer) {
    // What the kit windows on the surface are, for tools and tests that look at the server:
    // for each, bottom first, its own X window, the outer edge's place, the size inside the
    // border, the border, and its shape's pixels (-1: no shape).
    std::vector<long> report;
    for (const ComposedWindow& c : composer.Stack()) {
        Win* w = Find(c.id);
        if (!w || (w->role.borderWidth > 0 && c.pixels == borderRow.data()))
            continue;
        int32 b = w->role.borderWidth;
        long area = w->hasShape ? long(w->shapeArea) : -1;
        report.insert(report.end(), {long(w->xid), long(c.frame.x - b), long(c.frame.y - b),
                                     long(c.frame.width), long(c.frame.height), long(b), area});
    }
    if (report == s.report)
        return;
    s.report = report;
    XChangeProperty(display, s.win.xid, AtomNamed("_VELMORA_WINDOWS"), XA_INTEGER, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(report.data()),
                    int(report.size()));
}

void X11Display::Impl::ComposeSurface(Surface& s, int index) {
    Composer composer = ComposerFor(s);
    // What this frame shows, for ShowingWindowOf.
    for (auto& [id, w] : windows)
        if (IsComposed(w.role) && &SurfaceFor(w) == &s)
            w.onSurface = w.mapped;
    // Only what is on the root is composed: the label parks above the screen, the tucked row
    // hangs below it.
    PixelRect rootRect{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    PixelRect bounds;
    for (const ComposedWindow& c : composer.Stack())
        bounds = bounds.Union(c.frame.Intersect(rootRect));
    bool layout = s.owesLayout;
    PixelRect damage = s.damage;
    bool raise = s.raise;
    s.damage = PixelRect();
    s.owesLayout = false;
    s.raise = false;
    if (bounds.Empty()) {
        if (s.win.mapped) {
            XUnmapWindow(display, s.win.xid);
            s.win.mapped = false;
            s.pointerInside = false;
            s.win.owesPut = false;
            // Its image goes with it; the next windows shown may want another size.
            WaitForPut(s.win);
            ReleaseImage(s.win);
        }
        s.frame = PixelRect();
        s.shapeSent = false;
        if (s.win.xid)
            ReportSurface(s, composer);
        return;
    }
    if (!EnsureSurface(s, index))
        return;
    Win& w = s.win;
    // The surface keeps its place while its windows stay inside it with little room to
    // spare, so a sweep of the row, whose width changes every frame, neither moves nor
    // resizes it: only its shape and the pixels that changed go to the server.
    constexpr int32 kGrain = 16, kSlack = 64;
    PixelRect frame = s.frame;
    if (frame.Intersect(bounds) != bounds || frame.width > bounds.width + kSlack ||
        frame.height > bounds.height + kSlack) {
        int32 left = bounds.x - bounds.x % kGrain, top = bounds.y - bounds.y % kGrain;
        int32 right = (bounds.Right() + kGrain - 1) / kGrain * kGrain;
        int32 bottom = (bounds.Bottom() + kGrain - 1) / kGrain * kGrain;
        frame = PixelRect{left, top, right - left, bottom - top}.Intersect(rootRect);
    }
    bool moved = frame != s.frame;
    if (moved) {
        XMoveResizeWindow(display, w.xid, frame.x, frame.y, unsigned(frame.width),
                          unsigned(frame.height));
        s.frame = frame;
    }
    if ((layout || moved) && hasShape) {
        std::vector<PixelRect> shape = composer.UnionOfShapes(frame);
        for (PixelRect& r : shape) {
            r.x -= frame.x;
            r.y -= frame.y;
        }
        if (!s.shapeSent || shape != s.shape) {
            std::vector<XRectangle> rectangles;
            rectangles.reserve(shape.size());
            for (const PixelRect& r : shape)
                rectangles.push_back({short(r.x), short(r.y), (unsigned short)(r.width),
                                      (unsigned short)(r.height)});
            // What takes the pointer is the windows' shapes, as on the simulator; what is
            // seen is cut to them too unless a compositor blends the surface's alpha. A
            // window given no input region of its own takes the pointer inside its bounding
            // region only, so the one region serves for both, and the server works out the
            // changed outline once a frame instead of twice.
            XShapeCombineRectangles(display, w.xid, s.argb ? ShapeInput : ShapeBounding, 0, 0,
                                    rectangles.data(), int(rectangles.size()), ShapeSet, YXBanded);
            s.shape = std::move(shape);
            s.shapeSent = true;
        }
    }
    if (layout || moved)
        ReportSurface(s, composer);
    bool whole = moved || w.imageWidth != frame.width || w.imageHeight != frame.height;
    if (!EnsureImage(w, frame.width, frame.height))
        return;
    PixelRect area = whole ? frame : damage.Intersect(frame);
    if (!area.Empty()) {
        WaitForPut(w);
        bool direct = w.shmAttached || !w.pixels.empty();
        uint32* base;
        if (direct) {
            base = w.shmAttached ? reinterpret_cast<uint32*>(w.shm.shmaddr) : w.pixels.data();
        } else {
            s.canvas.resize(size_t(frame.width) * size_t(frame.height));
            base = s.canvas.data();
        }
        uint32* origin = base + ptrdiff_t(area.y - frame.y) * frame.width + (area.x - frame.x);
        for (int32 y = 0; y < area.height; y++)
            std::fill_n(origin + ptrdiff_t(y) * frame.width, area.width, 0u);
        composer.Compose(area, origin, frame.width);
        PixelRect local{area.x - frame.x, area.y - frame.y, area.width, area.height};
        if (!direct)
            CopyPixels(w, PixelBuffer{s.canvas.data(), frame.width, frame.height, frame.width},
                       local.x, local.y, local.Right() - 1, local.Bottom() - 1);
        AddOwed(w, local);
    }
    if (!w.mapped) {
        // Mapped once it has its place, shape and pixels, so it comes up whole.
        XMapWindow(display, w.xid);
        w.mapped = true;
        raise = true;
    }
    if (raise) {
        if (index == 0)
            XRaiseWindow(display, w.xid);
        RestackOurs();
    }
}

void X11Display::Impl::RecheckPointer(std::vector<Outgoing>& out) {
    BPoint where;
    uint32 held;
    {
        std::lock_guard<std::mutex> state(stateLock);
        where = pointer;
        held = buttons;
    }
    for (Surface& s : surfaces) {
        // A window the pointer was in that is no longer under it (hidden, moved away, or its
        // surface gone) is left; one that came under it is entered.
        int32 under = SurfaceHit(s, where);
        Win* inside = Find(transits.Inside());
        if (under < 0 && !(inside && IsComposed(inside->role) && &SurfaceFor(*inside) == &s))
            continue;
        PostMoves(transits.Crossed(under, captureWindow), where, held, lastPointerState, out);
    }
}

void X11Display::Impl::ChangeStorage(Win& w, bool composed) {
    int32 width = w.imageWidth, height = w.imageHeight;
    if (width <= 0 || height <= 0)
        return;
    std::vector<uint32> copy;
    if (composed) {
        // The composed copy is plain words; a visual of another format keeps no words to take.
        if (w.shmAttached)
            copy.assign(reinterpret_cast<const uint32*>(w.shm.shmaddr),
                        reinterpret_cast<const uint32*>(w.shm.shmaddr) + size_t(width) * height);
        else if (!w.pixels.empty())
            copy = w.pixels;
        else
            copy.assign(size_t(width) * size_t(height), 0);
        WaitForPut(w);
        ReleaseImage(w);
        w.pixels = std::move(copy);
        w.imageWidth = width;
        w.imageHeight = height;
        return;
    }
    copy = std::move(w.pixels);
    w.pixels.clear();
    w.imageWidth = w.imageHeight = 0;
    if (copy.size() < size_t(width) * size_t(height) || !EnsureImage(w, width, height))
        return;
    CopyPixels(w, PixelBuffer{copy.data(), width, height, width}, 0, 0, width - 1, height - 1);
    OwePut(w, 0, 0, width, height);
}

void X11Display::Impl::LowerNormalBelowActive() {
    Surface& normal = surfaces[0];
    if (!normal.win.mapped)
        return;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window active = 0;
    if (XGetWindowProperty(display, root, netActiveWindow, 0, 1, False, XA_WINDOW, &type, &format,
                           &items, &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && items == 1 && data)
        active = ::Window(*reinterpret_cast<const long*>(data));
    if (data)
        XFree(data);
    if (!active || IdOf(active) >= 0 || SurfaceOf(active))
        return;
    // The window manager's frame of it, the root's child, is what stacks.
    ::Window top = active;
    for (int depth = 0; depth < 8; depth++) {
        ::Window rootReturn, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, top, &rootReturn, &parent, &children, &count))
            return;
        if (children)
            XFree(children);
        if (!parent || parent == root)
            break;
        top = parent;
    }
    XWindowChanges changes = {};
    changes.sibling = top;
    changes.stack_mode = Below;
    XConfigureWindow(display, normal.win.xid, CWSibling | CWStackMode, &changes);
}
