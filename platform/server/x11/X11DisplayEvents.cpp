// The event thread: what the server says, routed to our windows as the kits' messages.
#include "X11DisplayImpl.h"

// Events

PointerState X11Display::Impl::PointerFor(const Win& w, BPoint screenWhere, uint32 held,
                                          unsigned int state) const {
    PointerState pointer;
    pointer.where = screenWhere - w.frame.LeftTop();
    pointer.screenWhere = screenWhere;
    pointer.buttons = held;
    pointer.modifiers = ModifiersFor(state);
    return pointer;
}

void X11Display::Impl::PostMoves(const std::vector<PointerTransits::Delivery>& moves,
                                 BPoint screenWhere, uint32 held, unsigned int state,
                                 std::vector<Outgoing>& out) {
    for (const PointerTransits::Delivery& move : moves) {
        Win* w = Find(move.window);
        if (!w)
            continue;
        out.push_back({w->request.looperToken,
                       MouseMovedMessage(PointerFor(*w, screenWhere, held, state), move.transit)});
        lastMovedWindow = move.window;
        lastMovedPoint = screenWhere;
    }
}

void X11Display::Impl::PostToAll(const BMessage& message, std::vector<Outgoing>& out) const {
    for (auto& [id, w] : windows)
        out.push_back({w.request.looperToken, message});
}

void X11Display::Impl::SetPointer(BPoint where, uint32 held, bool pressOnOurs) {
    bool changed;
    {
        std::lock_guard<std::mutex> state(stateLock);
        changed = where != pointer || held != buttons;
        pointer = where;
        buttons = held;
        pressOurs = held != 0 && (pressOurs || pressOnOurs);
    }
    // Everything that polls the pointer sleeps until it changes; a held button keeps
    // them all polling.
    ChangeClock::SetButtonsHeld(held != 0);
    if (changed)
        ChangeClock::Advance(ChangeClock::kPointer);
}

void X11Display::Impl::QueryPointer() {
    ::Window rootReturn, child;
    int rootX, rootY, winX, winY;
    unsigned int mask;
    lastPointerQuery = system_time();
    if (XQueryPointer(display, root, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask))
        SetPointer(BPoint(float(rootX), float(rootY)), ButtonsFromState(mask));
}

bool X11Display::Impl::PostButton(Win* w, int32 target, const XButtonEvent& b, bool press,
                                  std::vector<Outgoing>& out, uint32* heldAfter) {
    BPoint where(float(b.x_root), float(b.y_root));
    if (b.button >= 4 && b.button <= 7) {
        // The wheel's steps arrive as presses of buttons 4 to 7; each is one step.
        if (!press || !w)
            return false;
        float dy = b.button == 4 ? -1.0f : b.button == 5 ? 1.0f : 0.0f;
        float dx = b.button == 6 ? -1.0f : b.button == 7 ? 1.0f : 0.0f;
        out.push_back(
            {w->request.looperToken,
             WheelMessage(PointerFor(*w, where, ButtonsFromState(b.state), b.state), dx, dy)});
        return false;
    }
    uint32 bit = ButtonBit(b.button);
    if (!bit)
        return false;
    // The state is the buttons before the event; the message tells those after it.
    uint32 before = ButtonsFromState(b.state);
    uint32 held = press ? before | bit : before & ~bit;
    SetPointer(where, held, press && w);
    if (!w)
        return false;
    PointerState pointer = PointerFor(*w, where, held, b.state);
    if (press) {
        if (before == 0)
            captureWindow = target;
        out.push_back(
            {w->request.looperToken,
             MouseDownMessage(pointer, clickSeries.Press(target, bit, where, system_time()))});
    } else {
        if (held == 0)
            captureWindow = -1;
        out.push_back({w->request.looperToken, MouseUpMessage(pointer)});
    }
    *heldAfter = held;
    return true;
}

void X11Display::Impl::HandleSurfacePointer(Surface& s, XEvent& event, std::vector<Outgoing>& out) {
    // The surface is one X window for all the windows composed on it: the server tells its
    // crossings, and which kit window the pointer is in is the composer's hit test.
    switch (event.type) {
    case MotionNotify: {
        BPoint where(float(event.xmotion.x_root), float(event.xmotion.y_root));
        uint32 held = ButtonsFromState(event.xmotion.state);
        SetPointer(where, held);
        lastPointerState = event.xmotion.state;
        int32 under = SurfaceHit(s, where);
        if (under == lastMovedWindow && where == lastMovedPoint)
            return;
        PostMoves(transits.Moved(under, captureWindow), where, held, event.xmotion.state, out);
        break;
    }
    case EnterNotify:
    case LeaveNotify: {
        BPoint where(float(event.xcrossing.x_root), float(event.xcrossing.y_root));
        uint32 held = ButtonsFromState(event.xcrossing.state);
        SetPointer(where, held);
        lastPointerState = event.xcrossing.state;
        if (event.type == EnterNotify) {
            s.pointerInside = true;
        } else {
            s.pointerInside = false;
            // A leave the windows were told of already (a press's grab ending) says nothing.
            Win* inside = Find(transits.Inside());
            if (!inside || !IsComposed(inside->role) || &SurfaceFor(*inside) != &s)
                return;
        }
        int32 under = SurfaceHit(s, where);
        PostMoves(transits.Crossed(under, captureWindow), where, held, event.xcrossing.state, out);
        break;
    }
    case ButtonPress:
    case ButtonRelease: {
        XButtonEvent& b = event.xbutton;
        BPoint where(float(b.x_root), float(b.y_root));
        lastPointerState = b.state;
        int32 target = captureWindow >= 0 ? captureWindow : SurfaceHit(s, where);
        bool press = event.type == ButtonPress;
        uint32 held = 0;
        // When the press ended, the window now under the pointer is entered, which the server
        // does not tell within one surface. A drag's drop comes first.
        if (PostButton(Find(target), target, b, press, out, &held) && !press && held == 0 &&
            !drag.active)
            PostMoves(transits.Crossed(SurfaceHit(s, where), -1), where, held, b.state, out);
        break;
    }
    default:
        break;
    }
}

void X11Display::Impl::HandlePointer(XEvent& event, std::vector<Outgoing>& out) {
    // A burst of motion is one move: only the last of those already read is posted.
    if (event.type == MotionNotify && XEventsQueued(display, QueuedAlready) > 0) {
        XEvent next;
        XPeekEvent(display, &next);
        if (next.type == MotionNotify && next.xmotion.window == event.xmotion.window)
            return;
    }
    if (Surface* s = SurfaceOf(event.xany.window)) {
        HandleSurfacePointer(*s, event, out);
        return;
    }
    int32 id = IdOf(event.xany.window);
    Win* w = Find(id);
    if (!w)
        return;
    switch (event.type) {
    case MotionNotify: {
        BPoint where(float(event.xmotion.x_root), float(event.xmotion.y_root));
        uint32 held = ButtonsFromState(event.xmotion.state);
        SetPointer(where, held);
        // The server tells a move into a window as a crossing and then a motion at the same
        // point; the crossing told it already.
        if (id == lastMovedWindow && where == lastMovedPoint)
            return;
        // Without a press held, the motion's window is the one under the pointer.
        int32 under = captureWindow >= 0 ? transits.Inside() : id;
        PostMoves(transits.Moved(under, captureWindow), where, held, event.xmotion.state, out);
        break;
    }
    case EnterNotify:
    case LeaveNotify: {
        // Crossings tell which window the pointer is in. While a press is held the server
        // tells only the window that took it; when the press ends, the window left hears of
        // leaving again (it was told already) and the one under the pointer of entering.
        BPoint where(float(event.xcrossing.x_root), float(event.xcrossing.y_root));
        uint32 held = ButtonsFromState(event.xcrossing.state);
        SetPointer(where, held);
        if (event.type == LeaveNotify && transits.Inside() != id)
            return;
        int32 under = event.type == EnterNotify ? id : -1;
        PostMoves(transits.Crossed(under, captureWindow), where, held, event.xcrossing.state, out);
        break;
    }
    case ButtonPress:
    case ButtonRelease: {
        uint32 held = 0;
        PostButton(w, id, event.xbutton, event.type == ButtonPress, out, &held);
        break;
    }
    default:
        break;
    }
}

void X11Display::Impl::HandleKey(XEvent& event, std::vector<Outgoing>& out) {
    Win* w = Find(IdOf(event.xkey.window));
    if (Surface* s = SurfaceOf(event.xkey.window)) {
        // A surface given the keyboard hands the keys to the window the pointer is in, else
        // to its frontmost window.
        Win* inside = Find(transits.Inside());
        if (inside && IsComposed(inside->role) && &SurfaceFor(*inside) == s) {
            w = inside;
        } else {
            Composer composer = ComposerFor(*s);
            w = composer.Stack().empty() ? nullptr : Find(composer.Stack().back().id);
        }
    }
    if (!w)
        return;
    char typed[32] = {};
    KeySym keysym = 0;
    int length = XLookupString(&event.xkey, typed, sizeof typed - 1, &keysym, nullptr);
    std::string bytes = KeyBytesFor(keysym, std::string(typed, size_t(std::max(length, 0))));
    // Modifier keys alone type nothing and send no key message.
    if (bytes.empty())
        return;
    XKeyEvent plain = event.xkey;
    plain.state = 0;
    char rawTyped[32] = {};
    KeySym rawKeysym = 0;
    int rawLength = XLookupString(&plain, rawTyped, sizeof rawTyped - 1, &rawKeysym, nullptr);
    std::string raw = KeyBytesFor(rawKeysym, std::string(rawTyped, size_t(std::max(rawLength, 0))));

    out.push_back(
        {w->request.looperToken,
         KeyMessage(event.type == KeyPress, keyCodes.KeyFor(event.xkey.keycode), bytes,
                    raw.empty() ? 0 : int32(uint8(raw[0])), ModifiersFor(event.xkey.state))});
}

void X11Display::Impl::HandleClientMessage(XClientMessageEvent& event, std::vector<Outgoing>& out) {
    if (event.format == 32 &&
        (event.message_type == xdndEnter || event.message_type == xdndPosition ||
         event.message_type == xdndLeave || event.message_type == xdndDrop)) {
        HandleXdnd(event, out);
        return;
    }
    if (event.format == 32 && event.window == dndWindow && dndWindow &&
        (event.message_type == xdndStatus || event.message_type == xdndFinished)) {
        HandleXdndReply(event);
        return;
    }
    if (event.message_type != wmProtocols || event.format != 32)
        return;
    Atom protocol = Atom(event.data.l[0]);
    if (protocol == netWmPing) {
        // The window manager asks whether we still answer; the question goes back to it.
        XEvent reply;
        reply.xclient = event;
        reply.xclient.window = root;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &reply);
        return;
    }
    Win* w = Find(IdOf(event.window));
    if (!w)
        return;
    if (protocol == wmDeleteWindow) {
        out.push_back({w->request.looperToken, QuitRequestedMessage()});
    } else if (protocol == wmTakeFocus && w->role.acceptsFocus) {
        XSetInputFocus(display, w->xid, RevertToParent, Time(event.data.l[1]));
    }
}

void X11Display::Impl::HandleRootProperty(XPropertyEvent& event, std::vector<Outgoing>& out) {
    if (event.atom == netCurrentDesktop) {
        int32 now = ReadCurrentDesktop();
        if (now == workspace)
            return;
        workspace = now;
        {
            std::lock_guard<std::mutex> state(stateLock);
            cachedWorkspace = now;
        }
        ChangeClock::Advance(ChangeClock::kOtherPrograms);
        for (auto& [id, w] : windows)
            UpdateMapping(w);
        PostToAll(WorkspaceActivatedMessage(now), out);
    } else if (event.atom == netActiveWindow) {
        activeChanged = true;
    } else if (event.atom == netNumberOfDesktops || event.atom == netSupportingWmCheck) {
        ReadWindowManager();
        UpdateCapabilities();
    }
}

void X11Display::Impl::Handle(XEvent& event, std::vector<Outgoing>& out) {
    NoteTime(event);
    if (clients->Handle(event))
        return;
    switch (event.type) {
    case Expose: {
        Win* w = Find(IdOf(event.xexpose.window));
        if (Surface* s = SurfaceOf(event.xexpose.window))
            w = s->win.mapped ? &s->win : nullptr;
        if (!w)
            return;
        // An exposure made before the server came to our last put, inside what it put, is
        // answered by that put: the shape a frame sends first exposes the area it grew by,
        // and the frame's pixels follow it.
        const XExposeEvent& e = event.xexpose;
        PixelRect exposed{e.x, e.y, e.width, e.height};
        if (w->drawnSerial && e.serial < w->drawnSerial && w->drawn.Intersect(exposed) == exposed)
            return;
        // Answered from the window's image with the frame, once for all of its exposures.
        OwePut(*w, e.x, e.y, e.width, e.height);
        return;
    }
    case MotionNotify:
    case EnterNotify:
    case LeaveNotify:
    case ButtonPress:
    case ButtonRelease:
        HandlePointer(event, out);
        return;
    case KeyPress:
    case KeyRelease:
        HandleKey(event, out);
        return;
    case FocusIn:
    case FocusOut: {
        XFocusChangeEvent& f = event.xfocus;
        if (f.mode == NotifyGrab || f.mode == NotifyUngrab || f.detail == NotifyInferior ||
            f.detail == NotifyPointer || f.detail == NotifyPointerRoot ||
            f.detail == NotifyDetailNone)
            return;
        Win* w = Find(IdOf(f.window));
        if (!w)
            return;
        out.push_back({w->request.looperToken, WindowActivatedMessage(event.type == FocusIn)});
        return;
    }
    case ClientMessage:
        HandleClientMessage(event.xclient, out);
        return;
    case SelectionNotify:
        HandleSelectionNotify(event.xselection, out);
        return;
    case SelectionRequest:
        HandleSelectionRequest(event.xselectionrequest);
        return;
    case PropertyNotify:
        if (event.xproperty.window == root)
            HandleRootProperty(event.xproperty, out);
        return;
    case MapNotify:
        // A managed window coming up may cover our floating ones. Unmanaged windows of
        // others (menus, tooltips) are left above us: they are short-lived and asked for.
        if (event.xmap.event == root && IdOf(event.xmap.window) < 0 &&
            !event.xmap.override_redirect)
            restackNeeded = true;
        return;
    case ConfigureNotify: {
        XConfigureEvent& c = event.xconfigure;
        if (c.event != root || IdOf(c.window) >= 0 || c.override_redirect)
            return;
        // Only a change of the sibling below tells of a restack; moves keep it.
        auto it = foreignAbove.find(c.window);
        if (it == foreignAbove.end() || it->second != c.above) {
            foreignAbove[c.window] = c.above;
            restackNeeded = true;
        }
        return;
    }
    case CirculateNotify:
        if (event.xcirculate.event == root && IdOf(event.xcirculate.window) < 0)
            restackNeeded = true;
        return;
    case ReparentNotify:
        if (event.xreparent.parent == root) {
            Win* w = Find(IdOf(event.xreparent.window));
            if (w && w->awaitingRelease) {
                w->awaitingRelease = false;
                UpdateMapping(*w);
            }
        }
        return;
    case DestroyNotify:
        if (event.xdestroywindow.event == root)
            foreignAbove.erase(event.xdestroywindow.window);
        return;
    case MappingNotify:
        if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier)
            XRefreshKeyboardMapping(&event.xmapping);
        if (event.xmapping.request == MappingKeyboard)
            keyCodes.Load(display);
        return;
    case GenericEvent:
        if (event.xcookie.extension == xiOpcode && XGetEventData(display, &event.xcookie)) {
            if (event.xcookie.evtype == XI_Motion) {
                const XIDeviceEvent* motion = static_cast<XIDeviceEvent*>(event.xcookie.data);
                uint32 held = 0;
                auto pressed = [&](int button) {
                    return motion->buttons.mask_len > button / 8 &&
                           XIMaskIsSet(motion->buttons.mask, button);
                };
                for (unsigned int button : {1u, 2u, 3u})
                    if (pressed(int(button)))
                        held |= ButtonBit(button);
                SetPointer(
                    BPoint(float(std::lround(motion->root_x)), float(std::lround(motion->root_y))),
                    held);
            } else {
                // Raw events tell that the pointer moved or a button changed anywhere on
                // the screen, but not where the pointer is: that is asked once for the
                // whole burst.
                pointerQueryDue = true;
            }
            XFreeEventData(display, &event.xcookie);
        }
        return;
    default:
        break;
    }
    if (hasRandR && event.type == randrEventBase + RRScreenChangeNotify) {
        XRRUpdateConfiguration(&event);
        screenCheckNeeded = true;
    } else if (hasRandR && event.type == randrEventBase + RRNotify) {
        screenCheckNeeded = true;
    }
}

void X11Display::Impl::FinishBatch(std::vector<Outgoing>& out, int* timeout) {
    clients->Update();
    if (drag.active)
        TrackDrag(out);
    if (screenCheckNeeded) {
        screenCheckNeeded = false;
        BRect frame = ComputeScreenFrame();
        bool changed;
        {
            std::lock_guard<std::mutex> state(stateLock);
            changed = frame != screenFrame;
            screenFrame = frame;
        }
        if (changed) {
            ChangeClock::Advance(ChangeClock::kOtherPrograms);
            PostToAll(ScreenChangedMessage(frame), out);
        }
        refreshPeriod = ReadRefreshPeriod();
    }
    if (pointerRecheckDue) {
        pointerRecheckDue = false;
        RecheckPointer(out);
    }
    if (activeChanged) {
        activeChanged = false;
        LowerNormalBelowActive();
    }
    if (restackNeeded) {
        restackNeeded = false;
        RestackOurs();
    }
    bigtime_t now = system_time();
    if (!hasXI2) {
        if (now - lastPointerQuery >= kPointerPollPeriod)
            QueryPointer();
        *timeout = int((lastPointerQuery + kPointerPollPeriod - system_time()) / 1000) + 1;
    } else if (pointerQueryDue) {
        if (now - lastPointerQuery >= kPointerQueryPeriod) {
            pointerQueryDue = false;
            QueryPointer();
        } else {
            *timeout = int((lastPointerQuery + kPointerQueryPeriod - now) / 1000) + 1;
        }
    }
    if (incoming.converting) {
        // A program that never hands the files over is told the drop failed.
        if (now >= incoming.deadline) {
            EndIncoming(false);
        } else {
            int due = int((incoming.deadline - now) / 1000) + 1;
            if (*timeout < 0 || due < *timeout)
                *timeout = due;
        }
    }
    ExpireStartups(timeout);
    if (drag.active && drag.grabPending && (*timeout < 0 || *timeout > kGrabRetryMs))
        *timeout = kGrabRetryMs;
    if (frameDue) {
        now = system_time();
        if (now >= frameDue) {
            PresentFrame(&out);
        } else if (!frameTimerArmed) {
            int due = int((frameDue - now + 999) / 1000);
            if (*timeout < 0 || due < *timeout)
                *timeout = due;
        }
    }
}

void X11Display::Impl::EventLoop() {
    std::vector<Outgoing> out;
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard<std::mutex> guard(xLock);
            if (quitting)
                return;
            while (!lost && XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                Handle(event, out);
            }
            if (lost) {
                // The program ends as at a logout: the application quits, saving first.
                be_app_messenger.SendMessage(B_QUIT_REQUESTED);
                return;
            }
            FinishBatch(out, &timeout);
            XFlush(display);
            // A question asked above may have brought events in with its answer.
            if (XEventsQueued(display, QueuedAlready) > 0)
                timeout = 0;
        }
        // Posting happens without the connection held, so no window thread waits on it.
        for (Outgoing& o : out)
            BLooper::_PostTo(o.token, o.handler, o.message, o.replyTo);
        out.clear();
        clients->Announce();
        pollfd fds[3] = {{xFd, POLLIN, 0}, {wakeRead, POLLIN, 0}, {frameTimer, POLLIN, 0}};
        int ready = poll(fds, frameTimer >= 0 ? 3 : 2, timeout);
        CountKitWakeUp();
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            char drain[64];
            while (read(wakeRead, drain, sizeof drain) > 0) {
            }
        }
        // Woken by the frame's timer, the next batch finds the frame due by the clock and
        // disarms the timer as it sends it.
    }
}
