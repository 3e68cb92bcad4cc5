// Our windows on the server: making them, their roles, mapping, stacking, place, size and shape.
#include "X11DisplayImpl.h"

// Windows

void X11Display::Impl::SendToRoot(::Window window, Atom type, long l0, long l1, long l2, long l3) {
    SendRootMessage(display, root, window, type, l0, l1, l2, l3);
}

void X11Display::Impl::SetNormalHints(Win& w) {
    XSizeHints hints = {};
    // Static gravity puts the content, not the frame around it, where the kit says, so the
    // window manager's decorations need no arithmetic of ours.
    hints.flags = PPosition | USPosition | PWinGravity;
    hints.x = Pixel(w.frame.left);
    hints.y = Pixel(w.frame.top);
    hints.win_gravity = StaticGravity;
    if (!w.role.resizableH || !w.role.resizableV) {
        hints.flags |= PMinSize | PMaxSize;
        int32 width = PixelExtent(w.frame.Width()), height = PixelExtent(w.frame.Height());
        hints.min_width = w.role.resizableH ? 1 : width;
        hints.max_width = w.role.resizableH ? 32767 : width;
        hints.min_height = w.role.resizableV ? 1 : height;
        hints.max_height = w.role.resizableV ? 32767 : height;
    }
    XSetWMNormalHints(display, w.xid, &hints);
}

void X11Display::Impl::SetWmState(Win& w, const X11WindowRole* old) {
    // A window the window manager has taken changes its state by asking it; before that,
    // and for windows it never takes, the property is the state.
    if (w.mapped && !w.role.overrideRedirect && windowManager && old) {
        for (const std::string& state : old->states)
            if (std::find(w.role.states.begin(), w.role.states.end(), state) == w.role.states.end())
                SendToRoot(w.xid, netWmState, 0, long(AtomNamed(state)), 0, 1);
        for (const std::string& state : w.role.states)
            if (std::find(old->states.begin(), old->states.end(), state) == old->states.end())
                SendToRoot(w.xid, netWmState, 1, long(AtomNamed(state)), 0, 1);
        return;
    }
    std::vector<long> values;
    for (const std::string& state : w.role.states)
        values.push_back(long(AtomNamed(state)));
    XChangeProperty(display, w.xid, netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(values.data()), int(values.size()));
}

void X11Display::Impl::SetDesktop(Win& w) {
    long desktop = 0xFFFFFFFF;
    if (!w.role.allWorkspaces) {
        desktop = 0;
        while (desktop < 31 && !(w.workspaces & (1u << desktop)))
            desktop++;
    }
    if (w.mapped && !w.role.overrideRedirect && windowManager) {
        SendToRoot(w.xid, netWmDesktop, desktop, 1, 0, 0);
        return;
    }
    XChangeProperty(display, w.xid, netWmDesktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&desktop), 1);
}

void X11Display::Impl::SetProgramProperties(::Window xid) {
    XClassHint classHint;
    std::string instance = program_invocation_short_name;
    std::string className = instance;
    if (!className.empty())
        className[0] = char(toupper(uint8(className[0])));
    classHint.res_name = instance.data();
    classHint.res_class = className.data();
    XSetClassHint(display, xid, &classHint);
    long pid = long(getpid());
    XChangeProperty(display, xid, netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        XChangeProperty(display, xid, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<unsigned char*>(host), int(strlen(host)));
    // Other programs may drop files on any of our windows.
    long xdndVersion = kXdndVersion;
    XChangeProperty(display, xid, xdndAware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&xdndVersion), 1);
}

void X11Display::Impl::SetTitleProperties(Win& w) {
    const char* title = w.request.title.String();
    size_t length = strlen(title);
    bool ascii = std::all_of(title, title + length, [](char c) { return uint8(c) < 0x80; });
    XChangeProperty(display, w.xid, XA_WM_NAME, ascii ? XA_STRING : utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), int(length));
    XChangeProperty(display, w.xid, netWmName, utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), int(length));
}

void X11Display::Impl::PlaceWindow(Win& w) {
    XMoveWindow(display, w.xid, Pixel(w.frame.left) - w.role.borderWidth,
                Pixel(w.frame.top) - w.role.borderWidth);
}

void X11Display::Impl::ApplyRole(Win& w, const X11WindowRole* old) {
    // What the window owes the server goes first, under the role it was asked under.
    SendGeometry(w);
    SendShape(w);
    bool remap = false;
    bool wasComposed = old && IsComposed(*old), composed = IsComposed(w.role);
    if (old && wasComposed && w.mapped &&
        (!composed || SurfaceIndex(*old) != SurfaceIndex(w.role))) {
        // It leaves its surface: what it covered there is composed again.
        X11WindowRole now = w.role;
        w.role = *old;
        DamageWindow(w, true);
        w.role = now;
        if (composed) {
            DamageWindow(w, true);
        } else {
            w.mapped = false;
            remap = true;
        }
    } else if (old && !wasComposed && composed && w.mapped && old->overrideRedirect) {
        // An unmanaged window of its own (a menu's tier) becomes one of a surface's.
        XUnmapWindow(display, w.xid);
        w.mapped = false;
        remap = true;
    }
    if (old && wasComposed != composed) {
        ChangeStorage(w, composed);
        // Its own X window was never told where the window is while it was composed.
        if (!composed)
            w.owesGeometry = w.owesShape = true;
    }
    if (old && old->overrideRedirect != w.role.overrideRedirect) {
        // The server reads override-redirect when a window is mapped: it changes only with
        // the window off the screen.
        if (w.mapped) {
            if (old->overrideRedirect)
                XUnmapWindow(display, w.xid);
            else
                XWithdrawWindow(display, w.xid, screen);
            w.mapped = false;
            remap = true;
        }
        XSetWindowAttributes attributes = {};
        attributes.override_redirect = w.role.overrideRedirect;
        attributes.event_mask = kWindowEvents | (w.role.overrideRedirect ? 0 : StructureNotifyMask);
        XChangeWindowAttributes(display, w.xid, CWOverrideRedirect | CWEventMask, &attributes);
    }
    // A new window is made with its border. A window the manager may take has its
    // configuration sent to the manager, which applies it later, perhaps after the window
    // became ours; so nothing is configured that does not change.
    if (old && old->borderWidth != w.role.borderWidth) {
        XSetWindowBorderWidth(display, w.xid, unsigned(w.role.borderWidth));
        PlaceWindow(w);
    }
    Atom type = AtomNamed(w.role.windowType);
    XChangeProperty(display, w.xid, netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    SetWmState(w, remap ? nullptr : old);
    SetDesktop(w);

    long motif[5] = {long(kMotifHintsFunctions | kMotifHintsDecorations),
                     long(w.role.motifFunctions), long(w.role.motifDecorations), 0, 0};
    XChangeProperty(display, w.xid, motifWmHints, motifWmHints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motif), 5);

    XWMHints wmHints = {};
    wmHints.flags = InputHint | StateHint;
    wmHints.input = w.role.acceptsFocus && !w.role.overrideRedirect;
    wmHints.initial_state = NormalState;
    XSetWMHints(display, w.xid, &wmHints);
    SetNormalHints(w);

    std::vector<Atom> protocols = {wmDeleteWindow, netWmPing};
    if (w.role.acceptsFocus)
        protocols.push_back(wmTakeFocus);
    XSetWMProtocols(display, w.xid, protocols.data(), int(protocols.size()));
    if (!remap)
        return;
    if (old && !old->overrideRedirect && windowManager) {
        // The manager still holds the window in its frame; mapped there, it would stay a
        // child of a frame that is going away. It is mapped once the manager has put it back
        // on the root.
        ::Window rootReturn, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, w.xid, &rootReturn, &parent, &children, &count) && children)
            XFree(children);
        if (parent && parent != root) {
            w.awaitingRelease = true;
            return;
        }
    }
    UpdateMapping(w);
}

void X11Display::Impl::UpdateMapping(Win& w) {
    if (w.awaitingRelease)
        return;
    if (IsComposed(w.role)) {
        // On its surface or off it, with the next frame; a window shown comes to the front of
        // its group, as a mapped window does.
        bool wanted = w.shown && OnCurrentWorkspace(w);
        if (wanted == w.mapped)
            return;
        if (!wanted)
            DamageWindow(w, true);
        w.mapped = wanted;
        if (wanted) {
            DamageWindow(w, true);
            SurfaceFor(w).raise = true;
        }
        return;
    }
    // The window manager keeps managed windows to their workspaces; ours we keep ourselves.
    bool wanted = w.shown && (!w.role.overrideRedirect || OnCurrentWorkspace(w));
    if (wanted == w.mapped)
        return;
    w.mapped = wanted;
    if (wanted) {
        // A window comes up where and as it now is.
        SendGeometry(w);
        SendShape(w);
        if (!w.role.overrideRedirect)
            SetNormalHints(w);
        XMapRaised(display, w.xid);
        if (w.imageWidth > 0)
            OwePut(w, 0, 0, w.imageWidth, w.imageHeight);
        RestackOurs();
    } else if (w.role.overrideRedirect) {
        XUnmapWindow(display, w.xid);
    } else {
        XWithdrawWindow(display, w.xid, screen);
    }
}

void X11Display::Impl::RestackOurs() {
    // Our floating-all windows are above every other window. The window manager does not
    // stack unmanaged windows, so we raise them again whenever something may have covered
    // them, in the order the kits give: by tier, then by when they were raised. The surface
    // of the floating-all group holds that tier's windows.
    struct Entry {
        int32 tier;
        uint64 raised;
        ::Window xid;
    };
    std::vector<Entry> floating;
    for (auto& [id, w] : windows)
        if (w.mapped && w.role.overrideRedirect && !IsComposed(w.role) && w.role.tier >= 2)
            floating.push_back({w.role.tier, w.raised, w.xid});
    if (surfaces[1].win.mapped)
        floating.push_back({2, ~uint64(0), surfaces[1].win.xid});
    if (floating.empty())
        return;
    std::sort(floating.begin(), floating.end(), [](const Entry& a, const Entry& b) {
        return a.tier != b.tier ? a.tier > b.tier : a.raised > b.raised;
    });
    std::vector<::Window> order;
    for (const Entry& e : floating)
        order.push_back(e.xid);
    XRaiseWindow(display, order.front());
    if (order.size() > 1)
        XRestackWindows(display, order.data(), int(order.size()));
}

int32 X11Display::CreateWindow(const WindowDescription& request) {
    Impl::Locked lock(fImpl.get());
    if (lock.Lost())
        return -1;
    Impl& x = *fImpl;
    Impl::Win w;
    w.request = request;
    w.frame = request.frame;
    w.workspaces =
        request.workspaces == B_CURRENT_WORKSPACE ? (1u << x.workspace) : request.workspaces;
    w.role = RoleFor(request.look, request.feel, request.flags, w.workspaces);
    w.raised = ++x.raiseCounter;

    // Translucent pixels show the desktop through them only where a compositor blends
    // windows; without one, the default visual draws them opaque and the shapes hide the
    // transparent corners.
    x.compositor = x.CompositorRunning();
    x.UpdateCapabilities();
    bool argb = x.compositor && x.argbVisual;
    w.visual = argb ? x.argbVisual : x.defaultVisual;
    w.depth = argb ? 32 : x.defaultDepth;

    XSetWindowAttributes attributes = {};
    attributes.background_pixmap = 0;
    attributes.border_pixel = argb ? 0xff000000 : BlackPixel(x.display, x.screen);
    attributes.colormap = argb ? x.argbColormap : DefaultColormap(x.display, x.screen);
    attributes.override_redirect = w.role.overrideRedirect;
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = kWindowEvents | (w.role.overrideRedirect ? 0 : StructureNotifyMask);
    unsigned long mask =
        CWBackPixmap | CWBorderPixel | CWColormap | CWOverrideRedirect | CWBitGravity | CWEventMask;
    w.xid = XCreateWindow(x.display, x.root, Pixel(w.frame.left) - w.role.borderWidth,
                          Pixel(w.frame.top) - w.role.borderWidth,
                          unsigned(PixelExtent(w.frame.Width())),
                          unsigned(PixelExtent(w.frame.Height())), unsigned(w.role.borderWidth),
                          w.depth, InputOutput, w.visual, mask, &attributes);

    x.SetProgramProperties(w.xid);
    x.SetTitleProperties(w);
    x.ApplyRole(w, nullptr);

    int32 id = x.nextId++;
    x.byXid[w.xid] = id;
    x.windows[id] = std::move(w);
    return id;
}

void X11Display::DestroyWindow(int32 id) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return;
    if (Impl::IsComposed(w->role) && w->mapped)
        fImpl->DamageWindow(*w, true);
    fImpl->ReleaseImage(*w);
    XDestroyWindow(fImpl->display, w->xid);
    fImpl->byXid.erase(w->xid);
    fImpl->windows.erase(id);
    fImpl->transits.Forget(id);
    if (fImpl->captureWindow == id)
        fImpl->captureWindow = -1;
}

void X11Display::ShowWindow(int32 id) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return;
    w->shown = true;
    w->raised = ++fImpl->raiseCounter;
    fImpl->UpdateMapping(*w);
}

void X11Display::HideWindow(int32 id) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return;
    w->shown = false;
    fImpl->UpdateMapping(*w);
}

void X11Display::MoveWindow(int32 id, BPoint leftTop) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return;
    int32 oldLeft = Pixel(w->frame.left), oldTop = Pixel(w->frame.top);
    if (Impl::IsComposed(w->role)) {
        // Composed with the next frame, where it was and where it is.
        if (w->mapped)
            fImpl->DamageWindow(*w, true);
        w->frame.OffsetTo(leftTop);
        if (w->mapped && (Pixel(w->frame.left) != oldLeft || Pixel(w->frame.top) != oldTop))
            fImpl->DamageWindow(*w, true);
        return;
    }
    w->frame.OffsetTo(leftTop);
    // Sub-pixel moves change nothing on the screen and are not sent. An unmanaged window
    // on the screen moves with the frame, together with its new size and pixels.
    if (Pixel(w->frame.left) == oldLeft && Pixel(w->frame.top) == oldTop)
        return;
    if (w->role.overrideRedirect && w->mapped) {
        w->owesGeometry = true;
        fImpl->ScheduleFrame();
    } else if (w->owesGeometry) {
        fImpl->SendGeometry(*w);
    } else {
        fImpl->PlaceWindow(*w);
    }
}

void X11Display::ResizeWindow(int32 id, float width, float height) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return;
    int32 oldWidth = PixelExtent(w->frame.Width()), oldHeight = PixelExtent(w->frame.Height());
    PixelRect before = Impl::OuterFrame(*w);
    w->frame.right = w->frame.left + width;
    w->frame.bottom = w->frame.top + height;
    int32 newWidth = PixelExtent(w->frame.Width()), newHeight = PixelExtent(w->frame.Height());
    if (newWidth == oldWidth && newHeight == oldHeight)
        return;
    if (Impl::IsComposed(w->role)) {
        if (w->mapped) {
            fImpl->DamageSurface(fImpl->SurfaceFor(*w), before, true);
            fImpl->DamageWindow(*w, true);
        }
        return;
    }
    if (w->role.overrideRedirect && w->mapped) {
        w->owesGeometry = true;
        fImpl->ScheduleFrame();
        return;
    }
    if (!w->role.overrideRedirect && (!w->role.resizableH || !w->role.resizableV))
        fImpl->SetNormalHints(*w);
    if (w->owesGeometry)
        fImpl->SendGeometry(*w);
    else
        XResizeWindow(fImpl->display, w->xid, unsigned(newWidth), unsigned(newHeight));
}

void X11Display::SetLook(int32 id, window_look look) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w || w->request.look == look)
        return;
    w->request.look = look;
    X11WindowRole old = w->role;
    w->role = RoleFor(w->request.look, w->request.feel, w->request.flags, w->workspaces);
    fImpl->ApplyRole(*w, &old);
}

void X11Display::SetFeel(int32 id, window_feel feel) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return;
    // A change of feel raises the window within its new tier, as on the simulated display.
    w->raised = ++fImpl->raiseCounter;
    if (w->request.feel != feel) {
        w->request.feel = feel;
        X11WindowRole old = w->role;
        w->role = RoleFor(w->request.look, w->request.feel, w->request.flags, w->workspaces);
        fImpl->ApplyRole(*w, &old);
        fImpl->UpdateMapping(*w);
    }
    if (w->mapped && Impl::IsComposed(w->role)) {
        fImpl->DamageWindow(*w, true);
        fImpl->SurfaceFor(*w).raise = true;
    } else if (w->mapped && w->role.overrideRedirect) {
        XRaiseWindow(fImpl->display, w->xid);
        fImpl->RestackOurs();
    }
}

void X11Display::SetFlags(int32 id, uint32 flags) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w || w->request.flags == flags)
        return;
    w->request.flags = flags;
    X11WindowRole old = w->role;
    w->role = RoleFor(w->request.look, w->request.feel, w->request.flags, w->workspaces);
    fImpl->ApplyRole(*w, &old);
}

void X11Display::SetTitle(int32 id, const char* title) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return;
    w->request.title = title ? title : "";
    fImpl->SetTitleProperties(*w);
}

void X11Display::SetWorkspaces(int32 id, uint32 workspaces) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return;
    w->workspaces = workspaces == B_CURRENT_WORKSPACE ? (1u << fImpl->workspace) : workspaces;
    X11WindowRole old = w->role;
    w->role = RoleFor(w->request.look, w->request.feel, w->request.flags, w->workspaces);
    fImpl->ApplyRole(*w, &old);
    fImpl->UpdateMapping(*w);
}

void X11Display::Activate(int32 id) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return;
    w->raised = ++fImpl->raiseCounter;
    if (!w->mapped)
        return;
    if (Impl::IsComposed(w->role)) {
        fImpl->DamageWindow(*w, true);
        fImpl->SurfaceFor(*w).raise = true;
    } else if (w->role.overrideRedirect) {
        XRaiseWindow(fImpl->display, w->xid);
        fImpl->RestackOurs();
    } else if (fImpl->windowManager) {
        fImpl->SendToRoot(w->xid, fImpl->netActiveWindow, 1, CurrentTime, 0, 0);
    } else {
        XRaiseWindow(fImpl->display, w->xid);
        if (w->role.acceptsFocus)
            XSetInputFocus(fImpl->display, w->xid, RevertToParent, CurrentTime);
        fImpl->RestackOurs();
    }
}

void X11Display::SetPopup(int32 id, bool popup) {
    // A pop-up takes the pointer and the keyboard while it is open, so a press anywhere
    // reaches it (and closes it when outside) and its keys work without a window manager's
    // focus. The server lets the grab go by itself when the window disappears. A window just
    // shown may not be viewable yet, so the grab is tried a few times.
    for (int attempt = 0; attempt < 40; attempt++) {
        {
            Impl::Locked lock(fImpl.get());
            Impl::Win* w = fImpl->Find(id);
            if (!w)
                return;
            if (!popup) {
                XUngrabPointer(fImpl->display, CurrentTime);
                XUngrabKeyboard(fImpl->display, CurrentTime);
                XFlush(fImpl->display);
                return;
            }
            if (w->mapped) {
                // Not owner events: every press, on any window, is reported to the pop-up.
                int result = XGrabPointer(fImpl->display, w->xid, False,
                                          ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                          GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
                if (result == GrabSuccess) {
                    XGrabKeyboard(fImpl->display, w->xid, False, GrabModeAsync, GrabModeAsync,
                                  CurrentTime);
                    XFlush(fImpl->display);
                    return;
                }
            }
        }
        snooze(5000);
    }
}

void X11Display::SetShape(int32 id, const ShapeMask* shape) {
    Impl::Locked lock(fImpl.get());
    Impl::Win* w = fImpl->Find(id);
    if (!w)
        return;
    // The server is told of a shape only once: an equal shape changes nothing.
    if (!shape ? !w->hasShape : (w->hasShape && w->shape == *shape))
        return;
    w->hasShape = shape != nullptr;
    w->shape = shape ? *shape : ShapeMask();
    w->shapeArea = w->shape.Area();
    w->shapeRuns = shape ? ShapeRuns::Of(w->shape) : ShapeRuns();
    if (Impl::IsComposed(w->role)) {
        if (w->mapped)
            fImpl->DamageWindow(*w, true);
        return;
    }
    w->owesShape = true;
    // An unmanaged window takes its new shape with its new size and pixels at the frame.
    if (w->role.overrideRedirect && w->mapped)
        fImpl->ScheduleFrame();
    else
        fImpl->SendShape(*w);
}
