// Drags of ours, onto our windows and other programs' (XDND), and other programs' drops on ours.
#include "X11DisplayImpl.h"

// Drag and drop

namespace {

// The pixel value of an opaque colour in a true-colour visual.
unsigned long PixelFor(const Visual* visual, uint32 argb) {
    auto channel = [](unsigned long mask, uint32 value) {
        if (!mask)
            return 0ul;
        int shift = 0;
        while (!(mask & 1)) {
            mask >>= 1;
            shift++;
        }
        int bits = 0;
        while (mask & 1) {
            mask >>= 1;
            bits++;
        }
        unsigned long scaled = bits >= 8 ? (value << (bits - 8)) : (value >> (8 - bits));
        return scaled << shift;
    };
    return channel(visual->red_mask, (argb >> 16) & 0xff) |
           channel(visual->green_mask, (argb >> 8) & 0xff) |
           channel(visual->blue_mask, argb & 0xff);
}

} // namespace

void X11Display::BeginDrag(DragInfo info) {
    std::vector<Outgoing> out;
    {
        Impl::Locked lock(fImpl.get());
        if (lock.Lost())
            return;
        Impl& x = *fImpl;
        // A drag that is still going on when another starts ends without a drop.
        if (x.drag.active) {
            if (x.drag.image)
                XDestroyWindow(x.display, x.drag.image);
            x.drag = Impl::OwnDrag();
        }
        // The release must reach us wherever it happens, over other programs too; a grab
        // without owner events sends it to the source window, as the press's own grab did.
        bool grabbed = x.GrabForDrag(info.sourceWindow);
        // Asked after the grab: a press that ended before it would otherwise go unseen.
        ::Window rootReturn, child;
        int rootX = 0, rootY = 0, winX, winY;
        unsigned int mask = 0;
        XQueryPointer(x.display, x.root, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask);
        BPoint where{float(rootX), float(rootY)};
        uint32 held = ButtonsFromState(mask);
        x.SetPointer(where, held);
        x.drag.active = true;
        x.drag.grabbed = grabbed;
        x.drag.grabPending = !grabbed && held != 0;
        x.drag.info = std::move(info);
        x.OfferToOthers(x.drag.info.message);
        if (held == 0) {
            // The press already ended: the drop happens where the pointer is.
            x.FinishDrag(where, out);
        } else {
            x.ShowDragImage(x.drag.info, where);
            // The event thread follows the pointer from now on.
            x.Wake();
        }
    }
    for (Outgoing& o : out)
        BLooper::_PostTo(o.token, o.handler, o.message, o.replyTo);
}

void X11Display::Impl::SetBackgroundPicture(
    ::Window window, Visual* visual, int depth, int32 width, int32 height,
    const std::function<unsigned long(int32, int32)>& pixel) {
    Pixmap pixmap =
        XCreatePixmap(display, window, unsigned(width), unsigned(height), unsigned(depth));
    XImage* image = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, nullptr,
                                 unsigned(width), unsigned(height), 32, 0);
    if (image) {
        image->data = static_cast<char*>(calloc(size_t(image->bytes_per_line), size_t(height)));
        for (int32 y = 0; y < height; y++)
            for (int32 x = 0; x < width; x++)
                XPutPixel(image, x, y, pixel(x, y));
        GC gc = XCreateGC(display, pixmap, 0, nullptr);
        XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
        XFreeGC(display, gc);
        XDestroyImage(image);
        XSetWindowBackgroundPixmap(display, window, pixmap);
    }
    XFreePixmap(display, pixmap);
}

void X11Display::Impl::ShowDragImage(const DragInfo& info, BPoint where) {
    // Without a compositor the image is drawn opaque and cut to its shape (where its alpha is
    // at least half). An outline is a one-pixel frame.
    int32 width = 0, height = 0;
    const BBitmap* bitmap = info.image.get();
    if (bitmap) {
        width = PixelExtent(bitmap->Bounds().Width());
        height = PixelExtent(bitmap->Bounds().Height());
    } else if (info.outline.IsValid()) {
        width = PixelExtent(info.outline.Width());
        height = PixelExtent(info.outline.Height());
    }
    if (width <= 0 || height <= 0 || width > kDragImageLimit || height > kDragImageLimit)
        return;
    BPoint at(where.x - info.offset.x, where.y - info.offset.y);
    ::Window window;
    if (bitmap && CompositorRunning() && argbVisual) {
        // A compositor blends a 32-bit window: the image shows with its own alpha (a drag
        // image drawn at half opacity is half seen) and anti-aliased edges, uncut.
        XSetWindowAttributes argb = {};
        argb.override_redirect = True;
        argb.background_pixel = 0;
        argb.border_pixel = 0;
        argb.colormap = argbColormap;
        window =
            XCreateWindow(display, root, Pixel(at.x), Pixel(at.y), unsigned(width),
                          unsigned(height), 0, 32, InputOutput, argbVisual,
                          CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWColormap, &argb);
        SetBackgroundPicture(window, argbVisual, 32, width, height,
                             [&](int32 x, int32 y) -> unsigned long {
                                 uint32 p = bitmap->PixelAt(x, y), a = p >> 24;
                                 return a << 24 | ((p >> 16 & 0xff) * a / 255) << 16 |
                                        ((p >> 8 & 0xff) * a / 255) << 8 | ((p & 0xff) * a / 255);
                             });
    } else {
        XSetWindowAttributes attributes = {};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(display, screen);
        attributes.save_under = True;
        window = XCreateWindow(display, root, Pixel(at.x), Pixel(at.y), unsigned(width),
                               unsigned(height), 0, defaultDepth, InputOutput, defaultVisual,
                               CWOverrideRedirect | CWBackPixel | CWSaveUnder, &attributes);
        ShapeMask shape;
        shape.width = width;
        shape.height = height;
        shape.bits.assign(size_t(width) * size_t(height), 0);
        if (bitmap) {
            SetBackgroundPicture(window, defaultVisual, defaultDepth, width, height,
                                 [&](int32 x, int32 y) -> unsigned long {
                                     uint32 argb = bitmap->PixelAt(x, y);
                                     shape.bits[size_t(y * width + x)] = (argb >> 24) >= 0x80;
                                     return PixelFor(defaultVisual, argb);
                                 });
        } else {
            for (int32 y = 0; y < height; y++)
                for (int32 x = 0; x < width; x++)
                    shape.bits[size_t(y * width + x)] =
                        x == 0 || y == 0 || x == width - 1 || y == height - 1;
        }
        if (hasShape) {
            std::vector<XRectangle> rectangles;
            for (const ShapeRectangle& r : ShapeRectangles(shape))
                rectangles.push_back({short(r.x), short(r.y), (unsigned short)(r.width),
                                      (unsigned short)(r.height)});
            XShapeCombineRectangles(display, window, ShapeBounding, 0, 0, rectangles.data(),
                                    int(rectangles.size()), ShapeSet, YXBanded);
        }
    }
    // The image never takes the pointer, so what is under it is what the drop finds.
    if (hasShape)
        XShapeCombineRectangles(display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, YXBanded);
    XMapRaised(display, window);
    drag.image = window;
    drag.imageAt = at;
}

void X11Display::Impl::TrackDrag(std::vector<Outgoing>& out) {
    BPoint where;
    uint32 held;
    {
        std::lock_guard<std::mutex> state(stateLock);
        where = pointer;
        held = buttons;
    }
    if (held == 0) {
        FinishDrag(where, out);
        return;
    }
    if (drag.grabPending && GrabForDrag(drag.info.sourceWindow)) {
        drag.grabPending = false;
        drag.grabbed = true;
    }
    BPoint at(where.x - drag.info.offset.x, where.y - drag.info.offset.y);
    if (drag.image && at != drag.imageAt) {
        XMoveWindow(display, drag.image, Pixel(at.x), Pixel(at.y));
        drag.imageAt = at;
    }
    if (!offeredUris.empty() && where != drag.lastWhere) {
        drag.lastWhere = where;
        int32 ours = -1;
        ::Window foreign = 0;
        FindDropTarget(where, &ours, &foreign);
        TrackForeignTarget(where, foreign);
    }
}

Bool X11Display::Impl::IsXdndStatus(Display*, XEvent* event, XPointer impl) {
    return event->type == ClientMessage &&
           event->xclient.message_type == reinterpret_cast<Impl*>(impl)->xdndStatus;
}

bool X11Display::Impl::GrabForDrag(int32 sourceWindow) {
    // The source hears the pointer leave and come back, as it does while any press is held.
    Win* source = Find(sourceWindow);
    ::Window grabbing = source ? source->xid : 0;
    if (source && IsComposed(source->role))
        grabbing = SurfaceFor(*source).win.mapped ? SurfaceFor(*source).win.xid : 0;
    return source && source->mapped && grabbing &&
           XGrabPointer(display, grabbing, False,
                        ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                            LeaveWindowMask,
                        GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
}

void X11Display::Impl::FinishDrag(BPoint where, std::vector<Outgoing>& out) {
    if (drag.image)
        XDestroyWindow(display, drag.image);
    if (drag.grabbed)
        XUngrabPointer(display, CurrentTime);
    int32 target = -1;
    ::Window foreign = 0;
    FindDropTarget(where, &target, &foreign);
    if (!offeredUris.empty()) {
        TrackForeignTarget(where, foreign);
        // The other program decides on the last position it was shown; released before its
        // answer came, the drag waits for it (a short while) rather than guess.
        for (int i = 0; i < 100 && drag.xdndTarget && drag.statusAwaited; i++) {
            XEvent answer;
            XSync(display, False);
            if (XCheckIfEvent(display, &answer, IsXdndStatus, reinterpret_cast<XPointer>(this)))
                HandleXdndReply(answer.xclient);
            else
                usleep(5000);
        }
        if (drag.xdndTarget && drag.accepted) {
            // The other program asks for the files once it has the drop.
            SendXdnd(drag.xdndTarget, xdndDrop, long(dndWindow), 0, long(CurrentTime), 0, 0);
        } else if (drag.xdndTarget) {
            SendXdnd(drag.xdndTarget, xdndLeave, long(dndWindow), 0, 0, 0, 0);
        }
    }
    DragInfo info = std::move(drag.info);
    drag = OwnDrag();
    Win* w = Find(target);
    if (w)
        out.push_back({w->request.looperToken,
                       DroppedMessage(info.message, where, info.offset, info.replyTo),
                       BLooper::kDropTargetToken, info.replyTo});
    // After the drop the window under the pointer is entered; within a surface the server
    // does not tell it.
    if (captureWindow < 0)
        RecheckPointer(out);
}

bool X11Display::Impl::IsXdndAware(::Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool aware = XGetWindowProperty(display, window, xdndAware, 0, 1, False, XA_ATOM, &type,
                                    &format, &items, &after, &data) == Success &&
                 type == XA_ATOM && format == 32 && items == 1;
    if (data)
        XFree(data);
    return aware;
}

void X11Display::Impl::FindDropTarget(BPoint where, int32* ours, ::Window* foreign) {
    *ours = -1;
    *foreign = 0;
    ::Window rootReturn = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count))
        return;
    int px = int(std::lround(where.x)), py = int(std::lround(where.y));
    // The topmost window under the pointer takes the drop; the query lists the bottom first.
    for (unsigned int i = count; i-- > 0;) {
        ::Window top = children[i];
        if (top == drag.image)
            continue;
        if (Surface* s = SurfaceOf(top)) {
            // Where no window of the surface is, the drop falls through to what is below.
            int32 hit = s->win.mapped ? ComposerFor(*s).WindowAt(px, py) : -1;
            if (hit < 0)
                continue;
            *ours = hit;
            break;
        }
        int32 id = IdOf(top);
        if (Win* w = Find(id)) {
            if (!w->mapped)
                continue;
            int left = Pixel(w->frame.left), topEdge = Pixel(w->frame.top);
            int x = px - left, y = py - topEdge;
            if (x < 0 || y < 0 || x >= PixelExtent(w->frame.Width()) ||
                y >= PixelExtent(w->frame.Height()))
                continue;
            // Where an icon is cut away, the drop falls through to what is below.
            if (w->hasShape && !w->shape.Contains(x, y))
                continue;
            *ours = id;
            break;
        }
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, top, &a) || a.map_state != IsViewable ||
            a.c_class == InputOnly)
            continue;
        if (px < a.x || py < a.y || px >= a.x + a.width + 2 * a.border_width ||
            py >= a.y + a.height + 2 * a.border_width)
            continue;
        // A manager's frame holds the client window, ours or another program's, further in.
        ::Window at = top;
        for (int depth = 0; at && depth < 8; depth++) {
            int32 inner = IdOf(at);
            if (inner >= 0) {
                *ours = inner;
                break;
            }
            if (IsXdndAware(at)) {
                *foreign = at;
                break;
            }
            int dx, dy;
            ::Window child = 0;
            if (!XTranslateCoordinates(display, root, at, px, py, &dx, &dy, &child))
                break;
            at = child;
        }
        break;
    }
    if (children)
        XFree(children);
}

void X11Display::Impl::SendXdnd(::Window to, Atom type, long l0, long l1, long l2, long l3,
                                long l4) {
    SendClientMessage(display, to, to, type, NoEventMask, {l0, l1, l2, l3, l4});
}

void X11Display::Impl::EndIncoming(bool accepted) {
    if (incoming.source && incoming.xid)
        SendXdnd(incoming.source, xdndFinished, long(incoming.xid), accepted ? 1 : 0,
                 accepted ? long(incoming.action) : 0, 0, 0);
    incoming = ForeignDrag();
}

void X11Display::Impl::HandleXdnd(XClientMessageEvent& event, std::vector<Outgoing>&) {
    // On a surface the window the files go to is the one under the last position.
    Surface* surface = SurfaceOf(event.window);
    int32 id = surface ? incoming.window : IdOf(event.window);
    if (surface && event.message_type == xdndPosition) {
        unsigned long packed = (unsigned long)(event.data.l[2]);
        id = ComposerFor(*surface).WindowAt(int16(packed >> 16), int16(packed & 0xffff));
    }
    Win* w = Find(id);
    if (!w && !surface)
        return;
    ::Window xid = event.window;
    ::Window source = ::Window(event.data.l[0]);
    if (event.message_type == xdndEnter) {
        // A new drag while files of the last drop are on the way: the new one waits.
        if (incoming.converting)
            return;
        incoming = ForeignDrag();
        incoming.source = source;
        incoming.version = int((unsigned long)(event.data.l[1]) >> 24);
        incoming.window = id;
        incoming.xid = xid;
        std::vector<Atom> types;
        if (event.data.l[1] & 1) {
            // More than three types: the source lists them on its window.
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, source, xdndTypeList, 0, 256, False, XA_ATOM, &type,
                                   &format, &items, &after, &data) == Success &&
                type == XA_ATOM && format == 32 && data) {
                const long* list = reinterpret_cast<const long*>(data);
                for (unsigned long i = 0; i < items; i++)
                    types.push_back(Atom(list[i]));
            }
            if (data)
                XFree(data);
        } else {
            for (int i = 2; i <= 4; i++)
                types.push_back(Atom(event.data.l[i]));
        }
        incoming.offersUris = std::find(types.begin(), types.end(), uriListType) != types.end();
        return;
    }
    if (source == 0 || source != incoming.source)
        return;
    if (event.message_type == xdndPosition) {
        if (incoming.converting)
            return;
        unsigned long packed = (unsigned long)(event.data.l[2]);
        incoming.where = BPoint(float(int16(packed >> 16)), float(int16(packed & 0xffff)));
        incoming.window = id;
        incoming.xid = xid;
        Atom asked = Atom(event.data.l[4]);
        incoming.action = asked == xdndActionLink ? xdndActionLink : xdndActionCopy;
        // Bit 1: positions are wanted everywhere, not only outside a rectangle.
        bool accepting = incoming.offersUris && w;
        SendXdnd(source, xdndStatus, long(xid), accepting ? 3 : 2, 0, 0,
                 accepting ? long(incoming.action) : 0);
    } else if (event.message_type == xdndLeave) {
        if (!incoming.converting)
            incoming = ForeignDrag();
    } else if (event.message_type == xdndDrop) {
        if (incoming.converting)
            return;
        incoming.window = id;
        incoming.xid = xid;
        if (!incoming.offersUris || !w) {
            EndIncoming(false);
            return;
        }
        // The files are asked for; the answer comes as an event, and the event thread goes
        // on meanwhile.
        XDeleteProperty(display, xid, xdndTransfer);
        XConvertSelection(display, xdndSelection, uriListType, xdndTransfer, xid,
                          Time((unsigned long)(event.data.l[2])));
        incoming.converting = true;
        incoming.deadline = system_time() + kXdndTransferTime;
    }
}

void X11Display::Impl::HandleSelectionNotify(XSelectionEvent& event, std::vector<Outgoing>& out) {
    if (!incoming.converting || event.requestor != incoming.xid || event.selection != xdndSelection)
        return;
    std::vector<std::string> paths;
    if (event.property != 0) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // A list of a megabyte is thousands of files; anything longer is not taken.
        if (XGetWindowProperty(display, incoming.xid, event.property, 0, 1 << 18, True,
                               AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
            format == 8 && data && after == 0) {
            char host[256] = {};
            gethostname(host, sizeof host - 1);
            paths = ParseUriList(reinterpret_cast<const char*>(data), size_t(items), host);
        }
        if (data)
            XFree(data);
    }
    Win* w = Find(incoming.window);
    if (w && !paths.empty()) {
        std::vector<entry_ref> refs;
        for (const std::string& path : paths) {
            entry_ref ref;
            if (get_ref_for_path(ToPlatformPath(path.c_str()).c_str(), &ref) == B_OK)
                refs.push_back(ref);
        }
        out.push_back({w->request.looperToken, FilesDroppedMessage(refs, incoming.where),
                       BLooper::kDropTargetToken, BMessenger()});
    }
    EndIncoming(w && !paths.empty());
}

void X11Display::Impl::OfferToOthers(const BMessage& message) {
    // Other programs understand files, as a URI list: the drag's refs, or the path its
    // clipping names.
    offeredUris.clear();
    entry_ref ref;
    for (int32 i = 0; message.FindRef("refs", i, &ref) == B_OK; i++) {
        std::string host = ToHostPath(ref.path.String());
        if (!host.empty())
            offeredUris += FileUri(host) + "\r\n";
    }
    const char* clip = nullptr;
    if (offeredUris.empty() && message.FindString("be:clip_name", &clip) == B_OK && clip &&
        clip[0] == '/') {
        std::string host = ToHostPath(clip);
        if (!host.empty())
            offeredUris = FileUri(host) + "\r\n";
    }
    if (offeredUris.empty())
        return;
    if (!dndWindow) {
        XSetWindowAttributes attributes = {};
        attributes.override_redirect = True;
        dndWindow = XCreateWindow(display, root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                  CWOverrideRedirect, &attributes);
        Atom offered = uriListType;
        XChangeProperty(display, dndWindow, xdndTypeList, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&offered), 1);
    }
    XSetSelectionOwner(display, xdndSelection, dndWindow, CurrentTime);
}

void X11Display::Impl::TrackForeignTarget(BPoint where, ::Window foreign) {
    if (foreign != drag.xdndTarget) {
        if (drag.xdndTarget)
            SendXdnd(drag.xdndTarget, xdndLeave, long(dndWindow), 0, 0, 0, 0);
        drag.xdndTarget = 0;
        drag.accepted = false;
        drag.statusAwaited = false;
        drag.positionDue = false;
        long version = 0;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (foreign &&
            XGetWindowProperty(display, foreign, xdndAware, 0, 1, False, XA_ATOM, &type, &format,
                               &items, &after, &data) == Success &&
            data && format == 32 && items == 1)
            version = *reinterpret_cast<long*>(data);
        if (data)
            XFree(data);
        // Versions before 3 differ in ways nobody speaks any more.
        if (version >= 3) {
            drag.xdndTarget = foreign;
            drag.xdndVersion = int(std::min(version, kXdndVersion));
            SendXdnd(foreign, xdndEnter, long(dndWindow), long(drag.xdndVersion) << 24,
                     long(uriListType), 0, 0);
        }
    }
    if (!drag.xdndTarget)
        return;
    // One position at a time: the next waits for the answer to the last.
    if (drag.statusAwaited) {
        drag.positionDue = true;
        return;
    }
    SendPosition(where);
}

void X11Display::Impl::SendPosition(BPoint where) {
    long x = std::clamp<long>(std::lround(where.x), 0, 0xffff);
    long y = std::clamp<long>(std::lround(where.y), 0, 0xffff);
    SendXdnd(drag.xdndTarget, xdndPosition, long(dndWindow), 0, (x << 16) | y, long(CurrentTime),
             long(xdndActionLink));
    drag.statusAwaited = true;
    drag.positionDue = false;
}

void X11Display::Impl::HandleXdndReply(XClientMessageEvent& event) {
    // Finished needs no answer: the files were handed over when asked for.
    if (event.message_type != xdndStatus || !drag.active ||
        ::Window(event.data.l[0]) != drag.xdndTarget || !drag.xdndTarget)
        return;
    drag.accepted = event.data.l[1] & 1;
    drag.statusAwaited = false;
    if (drag.positionDue)
        SendPosition(drag.lastWhere);
}

void X11Display::Impl::HandleSelectionRequest(XSelectionRequestEvent& event) {
    XEvent reply = {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = event.requestor;
    reply.xselection.selection = event.selection;
    reply.xselection.target = event.target;
    reply.xselection.time = event.time;
    reply.xselection.property = 0;
    // Old clients name no property; the target's name is then the one to use.
    Atom property = event.property ? event.property : event.target;
    if (event.owner == dndWindow && dndWindow && event.selection == xdndSelection &&
        !offeredUris.empty()) {
        Atom targets = AtomNamed("TARGETS");
        if (event.target == uriListType) {
            XChangeProperty(display, event.requestor, property, uriListType, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offeredUris.data()),
                            int(offeredUris.size()));
            reply.xselection.property = property;
        } else if (event.target == targets) {
            Atom list[2] = {targets, uriListType};
            XChangeProperty(display, event.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list), 2);
            reply.xselection.property = property;
        }
    }
    XSendEvent(display, event.requestor, False, NoEventMask, &reply);
}
