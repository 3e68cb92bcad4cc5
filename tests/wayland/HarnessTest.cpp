// The harness itself on a real sway: that sway speaks our descriptions of the wlroots
// protocols at their versions (each request and event is taken by a real round trip, so a
// wrong opcode or argument shows as a protocol error or a wrong value), and that the virtual
// pointer, the window list and screenshots do what the later tests will lean on, with real
// foot windows.
#include <array>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <gmock/gmock.h>

#include "WaylandHarness.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

// Colours are 0xRRGGBB without alpha; ShmBuffer adds the opaque top byte itself. The strongest
// channel differs in each of the three, so a sampled pixel tells which window or surface it came
// from.
constexpr uint32_t kRed = 0xc02010;
constexpr uint32_t kBlue = 0x1030c0;
constexpr uint32_t kGreen = 0x20a040;

// Titles are compared whole, so "harness" does not match "harness one".
bool HasWindow(const std::vector<Toplevel>& windows, const std::string& title) {
    for (const Toplevel& window : windows) {
        if (window.title == title)
            return true;
    }
    return false;
}

// The result points into the vector passed in, so it lives no longer than that vector and must not
// be kept past a change to it. With duplicate titles the first one wins.
const Toplevel* WindowTitled(const std::vector<Toplevel>& windows, const std::string& title) {
    for (const Toplevel& window : windows) {
        if (window.title == title)
            return &window;
    }
    return nullptr;
}

// A window that is not in the list counts as not activated. A negated check on a second window
// therefore also passes when that window is missing, so pair it with a check that something else
// is there.
bool IsActivated(const std::vector<Toplevel>& windows, const std::string& title) {
    const Toplevel* window = WindowTitled(windows, title);
    return window != nullptr && window->Activated();
}

// Text for failure messages, with the states as the raw protocol numbers: a foot window titled
// "harness one" that has the focus gives "[harness one foot states 2] ".
std::string Describe(const std::vector<Toplevel>& windows) {
    std::string text;
    for (const Toplevel& window : windows) {
        text += "[" + window.title + " " + window.appId + " states";
        for (uint32_t state : window.states)
            text += " " + std::to_string(state);
        text += "] ";
    }
    return text.empty() ? "no windows" : text;
}

// A shared memory buffer filled with one opaque colour.
class ShmBuffer {
public:
    // Any failure leaves fBuffer null and Buffer() returns that null. The size is four bytes a
    // pixel with no padding between rows: 100 by 40 takes 16000 bytes.
    ShmBuffer(wl_shm* shm, int width, int height, uint32_t colour)
        : fSize(size_t(width) * size_t(height) * 4) {
        int fd = memfd_create("velmora-test-buffer", MFD_CLOEXEC);
        // A new memfd has length zero. Without ftruncate the mapping would have no file behind it
        // and the first pixel written would raise SIGBUS.
        if (fd < 0 || ftruncate(fd, off_t(fSize)) != 0)
            return;
        fData = mmap(nullptr, fSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (fData == MAP_FAILED) {
            // MAP_FAILED is not a null pointer, so it is turned into one here; otherwise the
            // destructor's null check would let it through to munmap.
            fData = nullptr;
            close(fd);
            return;
        }
        auto* pixels = static_cast<uint32_t*>(fData);
        // The format given to the buffer below ignores the top byte, so setting it to 0xff does
        // not change the colour shown.
        for (size_t i = 0; i < fSize / 4; i++)
            pixels[i] = 0xff000000 | colour;
        // libwayland duplicates the descriptor when it queues the request, and a buffer keeps its
        // pool's memory alive in the compositor. That is why both the pool and the descriptor can
        // go as soon as the buffer has been created.
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int(fSize));
        fBuffer =
            wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        close(fd);
    }
    // The pixels stay mapped for the whole life of the object. The owner must keep it for as long
    // as the surface shows the buffer, and destroy it while the connection is still open.
    ~ShmBuffer() {
        if (fBuffer != nullptr)
            wl_buffer_destroy(fBuffer);
        if (fData != nullptr)
            munmap(fData, fSize);
    }
    wl_buffer* Buffer() const { return fBuffer; }

private:
    size_t fSize;
    void* fData = nullptr;
    wl_buffer* fBuffer = nullptr;
};

// A bar of one colour along the bottom of the screen, on the layer shell, with the pointer
// events it gets.
class BottomBar : public WaylandClient {
public:
    // Serves as both the height asked for and the exclusive zone, so the strip kept free of tiled
    // windows is exactly the strip the bar covers.
    static constexpr int kHeight = 40;

    // Filled by kPointerListener while events are dispatched and not reset between steps. Buttons,
    // wheel amounts and stops add up over the life of the bar, so a later check has to compare
    // with an earlier reading or count on the sum.
    struct PointerLog {
        bool entered = false;
        int enterX = -1, enterY = -1;
        int x = -1, y = -1;
        std::vector<std::pair<uint32_t, uint32_t>> buttons; // button, state
        double wheel = 0;
        int wheelSteps = 0;
        // Zero is a real source (the wheel), so all bits set stands for no source seen yet.
        uint32_t axisSource = ~0u;
        int axisStops = 0;
    };

    // Filled by kKeyboardListener. As in the pointer log, the key and modifier lists grow for as
    // long as the bar lives, while focused follows the latest enter or leave.
    struct KeyboardLog {
        uint32_t keymapFormat = ~0u;
        uint32_t keymapSize = 0;
        bool focused = false;
        std::vector<std::pair<uint32_t, uint32_t>> keys; // key, state
        // The depressed modifiers of each modifiers event.
        std::vector<uint32_t> modifiers;
    };

    explicit BottomBar(uint32_t colour,
                       uint32_t keyboard = ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND)
        : fColour(colour), fKeyboardInteractivity(keyboard) {
        // A global that could not be bound is held as null. Show() refuses to go on without the
        // compositor, the shm or the layer shell, while a missing seat just leaves the logs empty.
        fCompositor = static_cast<wl_compositor*>(Bind(&wl_compositor_interface, 4));
        fShm = static_cast<wl_shm*>(Bind(&wl_shm_interface, 1));
        // Version 5 brings the axis source, stop and discrete events that the log records. Binding
        // 8 or higher would make the compositor send axis_value120, whose entry in
        // kPointerListener is null, and libwayland aborts on a null listener entry.
        fSeat = static_cast<wl_seat*>(Bind(&wl_seat_interface, 5));
        fShell = static_cast<zwlr_layer_shell_v1*>(Bind(&zwlr_layer_shell_v1_interface, 4));
        if (fSeat != nullptr) {
            static const wl_seat_listener seatListener = {
                [](void* data, wl_seat* seat, uint32_t capabilities) {
                    auto* bar = static_cast<BottomBar*>(data);
                    // The capabilities event can come again whenever a device is added or removed.
                    // The null check keeps a repeat from making a second pointer and logging every
                    // event twice; the keyboard below is guarded the same way.
                    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) != 0 &&
                        bar->fPointer == nullptr) {
                        bar->fPointer = wl_seat_get_pointer(seat);
                        wl_pointer_add_listener(bar->fPointer, &kPointerListener, bar);
                    }
                    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0 &&
                        bar->fKeyboard == nullptr) {
                        bar->fKeyboard = wl_seat_get_keyboard(seat);
                        wl_keyboard_add_listener(bar->fKeyboard, &kKeyboardListener, bar);
                    }
                },
                [](void*, wl_seat*, const char*) {},
            };
            wl_seat_add_listener(fSeat, &seatListener, this);
        }
    }

    // Objects go in the reverse of the order they depend on each other: the popup before its
    // xdg_surface, that before its wl_surface, and the xdg_wm_base after the xdg surfaces made
    // from it. The xdg-shell protocol makes the wrong order an error. Each check allows for a bar
    // that was never shown or had no popup.
    ~BottomBar() override {
        if (fPopup != nullptr)
            xdg_popup_destroy(fPopup);
        if (fPopupXdgSurface != nullptr)
            xdg_surface_destroy(fPopupXdgSurface);
        if (fPopupSurface != nullptr)
            wl_surface_destroy(fPopupSurface);
        fPopupBuffer.reset();
        if (fWmBase != nullptr)
            xdg_wm_base_destroy(fWmBase);
        if (fLayerSurface != nullptr)
            zwlr_layer_surface_v1_destroy(fLayerSurface);
        if (fSurface != nullptr)
            wl_surface_destroy(fSurface);
        fBuffer.reset();
        if (fPointer != nullptr)
            wl_pointer_release(fPointer);
        if (fKeyboard != nullptr)
            wl_keyboard_release(fKeyboard);
        if (fShell != nullptr)
            zwlr_layer_shell_v1_destroy(fShell);
        if (fSeat != nullptr)
            wl_seat_destroy(fSeat);
        if (fShm != nullptr)
            wl_shm_destroy(fShm);
        if (fCompositor != nullptr)
            wl_compositor_destroy(fCompositor);
        // Sends the queued destroy requests and waits until the compositor has handled them, so
        // the surfaces are gone before the next step of a test. The base class is still whole
        // here, so the connection is still open.
        Roundtrip();
    }

    // Makes the surface, waits for the compositor's first configure, then shows the bar.
    bool Show() {
        if (fCompositor == nullptr || fShm == nullptr || fShell == nullptr)
            return false;
        fSurface = wl_compositor_create_surface(fCompositor);
        fLayerSurface = zwlr_layer_shell_v1_get_layer_surface(
            fShell, fSurface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_TOP, "velmora-test-bar");
        // libwayland stores the pointer to the listener and does not copy it, so the table has to
        // outlive this call; static storage sees to that.
        static const zwlr_layer_surface_v1_listener listener = {
            [](void* data, zwlr_layer_surface_v1* surface, uint32_t serial, uint32_t width,
               uint32_t height) {
                auto* bar = static_cast<BottomBar*>(data);
                bar->fConfigured = true;
                bar->fWidth = width;
                bar->fHeight = height;
                // A configure must be acknowledged before the commit that attaches a buffer for
                // it. Doing it in the handler means this is settled by the time DispatchUntil
                // returns.
                zwlr_layer_surface_v1_ack_configure(surface, serial);
            },
            [](void* data, zwlr_layer_surface_v1*) {
                static_cast<BottomBar*>(data)->fClosed = true;
            },
        };
        zwlr_layer_surface_v1_add_listener(fLayerSurface, &listener, this);
        // Stretched between the left and right edges, so the compositor picks the width.
        zwlr_layer_surface_v1_set_size(fLayerSurface, 0, kHeight);
        zwlr_layer_surface_v1_set_anchor(fLayerSurface, ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                            ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                            ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        // Keeps tiled windows out of the bar's strip: they are laid out in what is left above it.
        zwlr_layer_surface_v1_set_exclusive_zone(fLayerSurface, kHeight);
        zwlr_layer_surface_v1_set_margin(fLayerSurface, 0, 0, 0, 0);
        zwlr_layer_surface_v1_set_keyboard_interactivity(fLayerSurface, fKeyboardInteractivity);
        // This commit carries no buffer on purpose. It hands over the size, anchor and other
        // settings and asks for the first configure; attaching a buffer before that configure is
        // acknowledged is a protocol error.
        wl_surface_commit(fSurface);
        if (!DispatchUntil([this] { return fConfigured; }))
            return false;
        // The buffer takes the configured size, not the requested one, because the width was asked
        // for as 0 and is known only now.
        fBuffer = std::make_unique<ShmBuffer>(fShm, int(fWidth), int(fHeight), fColour);
        wl_surface_attach(fSurface, fBuffer->Buffer(), 0, 0);
        wl_surface_damage(fSurface, 0, 0, int(fWidth), int(fHeight));
        wl_surface_commit(fSurface);
        // Waits until the compositor has handled the commit, so a protocol error caused by any of
        // the requests above makes Show() fail here and not in some later step.
        return Roundtrip();
    }

    // An xdg popup of the given size above the bar, its anchor point at x along the bar's top
    // edge, given to the bar with get_popup. Where the compositor put it (in the bar's
    // coordinates) is PopupBox() once it is shown.
    bool ShowPopup(int x, int width, int height, uint32_t colour) {
        // Bound at version 2, so the repositioned event of version 3 cannot arrive. Show() must
        // have run first, since the popup needs the layer surface as its parent.
        fWmBase = static_cast<xdg_wm_base*>(Bind(&xdg_wm_base_interface, 2));
        if (fWmBase == nullptr || fLayerSurface == nullptr)
            return false;
        // A client that leaves a ping unanswered may be treated as hung, so the pong goes out from
        // the handler, whatever the test is waiting for.
        static const xdg_wm_base_listener wmListener = {
            [](void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); },
        };
        xdg_wm_base_add_listener(fWmBase, &wmListener, this);
        fPopupSurface = wl_compositor_create_surface(fCompositor);
        fPopupXdgSurface = xdg_wm_base_get_xdg_surface(fWmBase, fPopupSurface);
        static const xdg_surface_listener surfaceListener = {
            [](void* data, xdg_surface* surface, uint32_t serial) {
                xdg_surface_ack_configure(surface, serial);
                // The compositor sends the popup's own configure, with its box, before this
                // closing xdg_surface configure. Once this flag is set, fPopupBox therefore holds
                // the final place and size.
                static_cast<BottomBar*>(data)->fPopupConfigured = true;
            },
        };
        xdg_surface_add_listener(fPopupXdgSurface, &surfaceListener, this);
        xdg_positioner* positioner = xdg_wm_base_create_positioner(fWmBase);
        xdg_positioner_set_size(positioner, width, height);
        // The popup hangs from a one pixel rectangle at the bar's top edge. Anchor top and gravity
        // top centre it on x and let it grow upwards: x 400 with size 200 by 120 gives left 400 -
        // 100 = 300 and top 0 - 120 = -120.
        xdg_positioner_set_anchor_rect(positioner, x, 0, 1, 1);
        xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP);
        xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_TOP);
        // The parent is null because a layer surface is not an xdg_surface. The layer shell's
        // get_popup sets the parent instead, and that has to happen before the popup's first
        // commit.
        fPopup = xdg_surface_get_popup(fPopupXdgSurface, nullptr, positioner);
        // The compositor takes the positioner's values when the popup is created, so the
        // positioner is not needed after that.
        xdg_positioner_destroy(positioner);
        static const xdg_popup_listener popupListener = {
            // configure
            [](void* data, xdg_popup*, int32_t x, int32_t y, int32_t width, int32_t height) {
                static_cast<BottomBar*>(data)->fPopupBox = {x, y, width, height};
            },
            // popup_done
            [](void* data, xdg_popup*) { static_cast<BottomBar*>(data)->fPopupDone = true; },
            // repositioned (version 3; not bound)
            [](void*, xdg_popup*, uint32_t) {},
        };
        xdg_popup_add_listener(fPopup, &popupListener, this);
        zwlr_layer_surface_v1_get_popup(fLayerSurface, fPopup);
        wl_surface_commit(fPopupSurface);
        // The compositor may dismiss the popup instead of configuring it. Waiting for either event
        // ends the wait at once in that case, and the second check turns it into a failure.
        if (!DispatchUntil([this] { return fPopupConfigured || fPopupDone; }) || fPopupDone)
            return false;
        // The box in the configure counts, since the compositor may shrink or move a popup to make
        // it fit.
        fPopupBuffer = std::make_unique<ShmBuffer>(fShm, fPopupBox[2], fPopupBox[3], colour);
        wl_surface_attach(fPopupSurface, fPopupBuffer->Buffer(), 0, 0);
        wl_surface_damage(fPopupSurface, 0, 0, fPopupBox[2], fPopupBox[3]);
        wl_surface_commit(fPopupSurface);
        return Roundtrip();
    }

    // x, y, width, height.
    const std::array<int, 4>& PopupBox() const { return fPopupBox; }

    // The new layer is pending state and takes effect with the commit. The round trip then brings
    // back any protocol error, so true means that the compositor took the request.
    bool MoveToLayer(uint32_t layer) {
        zwlr_layer_surface_v1_set_layer(fLayerSurface, layer);
        wl_surface_commit(fSurface);
        return Roundtrip();
    }

    uint32_t Width() const { return fWidth; }
    uint32_t Height() const { return fHeight; }
    bool Closed() const { return fClosed; }
    const PointerLog& Pointer() const { return fLog; }
    const KeyboardLog& Keyboard() const { return fKeys; }

private:
    // Both tables are static because libwayland keeps their addresses for as long as the pointer
    // and the keyboard exist.
    static const wl_pointer_listener kPointerListener;
    static const wl_keyboard_listener kKeyboardListener;

    uint32_t fColour;
    uint32_t fKeyboardInteractivity;
    wl_keyboard* fKeyboard = nullptr;
    xdg_wm_base* fWmBase = nullptr;
    wl_surface* fPopupSurface = nullptr;
    xdg_surface* fPopupXdgSurface = nullptr;
    xdg_popup* fPopup = nullptr;
    std::unique_ptr<ShmBuffer> fPopupBuffer;
    bool fPopupConfigured = false;
    bool fPopupDone = false;
    // In the bar's coordinates, so a popup above the bar has a negative y.
    std::array<int, 4> fPopupBox = {0, 0, 0, 0};
    KeyboardLog fKeys;
    wl_compositor* fCompositor = nullptr;
    wl_shm* fShm = nullptr;
    wl_seat* fSeat = nullptr;
    wl_pointer* fPointer = nullptr;
    zwlr_layer_shell_v1* fShell = nullptr;
    wl_surface* fSurface = nullptr;
    zwlr_layer_surface_v1* fLayerSurface = nullptr;
    std::unique_ptr<ShmBuffer> fBuffer;
    bool fConfigured = false;
    bool fClosed = false;
    uint32_t fWidth = 0, fHeight = 0;
    PointerLog fLog;
};

// The entries are matched to events by position, so their order must stay that of the protocol.
// The data pointer is the bar that was given to wl_pointer_add_listener.
const wl_pointer_listener BottomBar::kPointerListener = {
    // enter
    [](void* data, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
        auto& log = static_cast<BottomBar*>(data)->fLog;
        log.entered = true;
        // Coordinates are relative to the surface, in fixed point with 8 fractional bits. The
        // conversion drops the fraction, so 305.5 is logged as 305.
        log.enterX = log.x = wl_fixed_to_int(x);
        log.enterY = log.y = wl_fixed_to_int(y);
    },
    // leave
    [](void* data, wl_pointer*, uint32_t, wl_surface*) {
        // The last position stays in x and y after a leave, so they mean something only while
        // entered is true.
        static_cast<BottomBar*>(data)->fLog.entered = false;
    },
    // motion
    [](void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
        auto& log = static_cast<BottomBar*>(data)->fLog;
        log.x = wl_fixed_to_int(x);
        log.y = wl_fixed_to_int(y);
    },
    // button
    [](void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
        static_cast<BottomBar*>(data)->fLog.buttons.emplace_back(button, state);
    },
    // axis
    [](void* data, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
        // Horizontal scrolling is left out of the sum. Positive values scroll down, and opposite
        // turns cancel each other out.
        if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL)
            static_cast<BottomBar*>(data)->fLog.wheel += wl_fixed_to_double(value);
    },
    // frame
    [](void*, wl_pointer*) {},
    // axis_source
    [](void* data, wl_pointer*, uint32_t source) {
        static_cast<BottomBar*>(data)->fLog.axisSource = source;
    },
    // axis_stop
    [](void* data, wl_pointer*, uint32_t, uint32_t axis) {
        if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL)
            static_cast<BottomBar*>(data)->fLog.axisStops++;
    },
    // axis_discrete
    [](void* data, wl_pointer*, uint32_t axis, int32_t discrete) {
        // Whole wheel clicks with their sign: 2 clicks down and then 3 up leave -1.
        if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL)
            static_cast<BottomBar*>(data)->fLog.wheelSteps += discrete;
    },
    // axis_value120 (seat version 8; not bound)
    nullptr,
};

const wl_keyboard_listener BottomBar::kKeyboardListener = {
    // keymap
    [](void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
        auto& log = static_cast<BottomBar*>(data)->fKeys;
        log.keymapFormat = format;
        log.keymapSize = size;
        // The descriptor belongs to the client once the event has arrived. The keymap text is not
        // read, but without the close every keymap event would leak one descriptor.
        close(fd);
    },
    // enter
    [](void* data, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {
        static_cast<BottomBar*>(data)->fKeys.focused = true;
    },
    // leave
    [](void* data, wl_keyboard*, uint32_t, wl_surface*) {
        static_cast<BottomBar*>(data)->fKeys.focused = false;
    },
    // key
    [](void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
        static_cast<BottomBar*>(data)->fKeys.keys.emplace_back(key, state);
    },
    // modifiers
    [](void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t, uint32_t, uint32_t) {
        // A modifiers event also comes along with keyboard focus, so the list can start with
        // entries that no key press caused. Checks should count from its end.
        static_cast<BottomBar*>(data)->fKeys.modifiers.push_back(depressed);
    },
    // repeat_info
    [](void*, wl_keyboard*, int32_t, int32_t) {},
};

// A copy of a rectangle of the output through zwlr_screencopy_manager_v1, into shared memory.
class ScreenCopy : public WaylandClient {
public:
    ScreenCopy() {
        fShm = static_cast<wl_shm*>(Bind(&wl_shm_interface, 1));
        fOutput = static_cast<wl_output*>(Bind(&wl_output_interface, 1));
        // Version 3 is needed because Copy() waits for buffer_done, which older versions do not
        // send.
        fManager = static_cast<zwlr_screencopy_manager_v1*>(
            Bind(&zwlr_screencopy_manager_v1_interface, 3));
    }
    ~ScreenCopy() override {
        if (fManager != nullptr)
            zwlr_screencopy_manager_v1_destroy(fManager);
        if (fOutput != nullptr)
            wl_output_destroy(fOutput);
        if (fShm != nullptr)
            wl_shm_destroy(fShm);
        Roundtrip();
    }

    // How a frame is taken: a rectangle of the output (width 0: all of it), copied at once
    // or once the output changes (then changeScreen is called after the copy is asked for).
    struct Request {
        // With width 0 the other three numbers are not used.
        int x = 0, y = 0, width = 0, height = 0;
        bool withDamage = false;
        std::function<void()> changeScreen;
    };

    // The frame's pixels (0xXXRRGGBB), or an empty picture with error set.
    ScreenPixels Copy(const Request& request, std::string* error) {
        ScreenPixels pixels;
        // One state serves every copy. Clearing it first keeps the flags of an earlier frame from
        // ending the waits below too soon, and makes Damaged() speak of the latest frame alone.
        fFrame = FrameState();
        if (fManager == nullptr || fShm == nullptr || fOutput == nullptr) {
            *error = "no screen copy manager, shm or output";
            return pixels;
        }
        // The 0 after the manager asks for no cursor to be laid over the picture. A cursor that
        // sway has already drawn into the output is still part of it.
        zwlr_screencopy_frame_v1* frame =
            request.width == 0
                ? zwlr_screencopy_manager_v1_capture_output(fManager, 0, fOutput)
                : zwlr_screencopy_manager_v1_capture_output_region(
                      fManager, 0, fOutput, request.x, request.y, request.width, request.height);
        static const zwlr_screencopy_frame_v1_listener listener = {
            // buffer
            [](void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width,
               uint32_t height, uint32_t stride) {
                FrameState& state = static_cast<ScreenCopy*>(data)->fFrame;
                state.format = format;
                state.width = width;
                state.height = height;
                state.stride = stride;
                // Kept apart from bufferDone: buffer_done just ends the list of offers, and that
                // list may hold no shared memory buffer at all.
                state.offered = true;
            },
            // flags
            [](void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
                static_cast<ScreenCopy*>(data)->fFrame.flags = flags;
            },
            // ready
            [](void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
                static_cast<ScreenCopy*>(data)->fFrame.ready = true;
            },
            // failed
            [](void* data, zwlr_screencopy_frame_v1*) {
                static_cast<ScreenCopy*>(data)->fFrame.failed = true;
            },
            // damage
            [](void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t width,
               uint32_t height) {
                if (width > 0 && height > 0)
                    static_cast<ScreenCopy*>(data)->fFrame.damaged++;
            },
            // linux_dmabuf
            [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},
            // buffer_done
            [](void* data, zwlr_screencopy_frame_v1*) {
                static_cast<ScreenCopy*>(data)->fFrame.bufferDone = true;
            },
        };
        zwlr_screencopy_frame_v1_add_listener(frame, &listener, this);
        // The listener writes to fFrame through the data pointer and this reference names the same
        // object, so the waits below see each event as it is dispatched.
        FrameState& state = fFrame;
        bool offered = DispatchUntil([&] { return state.bufferDone || state.failed; });
        // Four causes end here: the wait ran out, the compositor refused the frame, no shared
        // memory was offered, or the pixels are not of the two formats the rows below can be read
        // as, one uint32_t a pixel.
        if (!offered || state.failed || !state.offered ||
            (state.format != WL_SHM_FORMAT_XRGB8888 && state.format != WL_SHM_FORMAT_ARGB8888)) {
            *error = "no shared memory buffer of 32-bit pixels offered (format " +
                     std::to_string(state.format) + ") " + ConnectionError();
            zwlr_screencopy_frame_v1_destroy(frame);
            return pixels;
        }
        // The stride is the compositor's choice and may be longer than four bytes times the width,
        // so the size and the row offsets are worked out from it.
        size_t size = size_t(state.stride) * state.height;
        int fd = memfd_create("velmora-test-copy", MFD_CLOEXEC);
        // Starting from MAP_FAILED lets one check below catch a failed memfd_create, ftruncate or
        // mmap.
        void* data = MAP_FAILED;
        if (fd >= 0 && ftruncate(fd, off_t(size)) == 0)
            data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            *error = "cannot map a buffer";
            if (fd >= 0)
                close(fd);
            zwlr_screencopy_frame_v1_destroy(frame);
            return pixels;
        }
        wl_shm_pool* pool = wl_shm_create_pool(fShm, fd, int(size));
        wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, int(state.width), int(state.height),
                                                      int(state.stride), state.format);
        // The buffer keeps the pool's memory and the mapping does not need the descriptor, so both
        // can go before the copy is made.
        wl_shm_pool_destroy(pool);
        close(fd);
        if (request.withDamage) {
            zwlr_screencopy_frame_v1_copy_with_damage(frame, buffer);
            // The compositor holds a copy with damage back until the output changes. The round
            // trip makes sure it has the request before changeScreen acts, which may go through
            // another connection. Without it the change could be drawn first, and the copy would
            // wait for one that never comes.
            Roundtrip();
            if (request.changeScreen)
                request.changeScreen();
        } else {
            zwlr_screencopy_frame_v1_copy(frame, buffer);
        }
        // The pixels are read after ready, since until then the compositor may still be writing to
        // the buffer. A refusal and a wait that runs out both end in the error branch.
        if (DispatchUntil([&] { return state.ready || state.failed; }) && state.ready) {
            pixels.width = int(state.width);
            pixels.height = int(state.height);
            for (uint32_t row = 0; row < state.height; row++) {
                uint32_t from = (state.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0
                                    ? state.height - 1 - row
                                    : row;
                // The stride counts bytes, so the offset is added to a char pointer before the
                // cast. Just width pixels of each line are taken, which drops any padding.
                const auto* line = reinterpret_cast<const uint32_t*>(
                    static_cast<const char*>(data) + size_t(from) * state.stride);
                pixels.argb.insert(pixels.argb.end(), line, line + state.width);
            }
        } else {
            *error = "the copy failed " + ConnectionError();
        }
        // The rows are already copied into pixels, so the buffer, the frame and the mapping can
        // all be released here, on success and failure alike.
        wl_buffer_destroy(buffer);
        zwlr_screencopy_frame_v1_destroy(frame);
        munmap(data, size);
        return pixels;
    }

    // How many damaged rectangles the last frame reported.
    int Damaged() const { return fFrame.damaged; }

private:
    // What the listener has heard about the frame in progress. Both waits in Copy() test its
    // flags, and failed ends either of them.
    struct FrameState {
        uint32_t format = 0, width = 0, height = 0, stride = 0, flags = 0;
        bool offered = false, bufferDone = false, ready = false, failed = false;
        int damaged = 0;
    };

    wl_shm* fShm = nullptr;
    wl_output* fOutput = nullptr;
    zwlr_screencopy_manager_v1* fManager = nullptr;
    FrameState fFrame;
};

} // namespace

using WaylandHarness = WaylandTest;

TEST_F(WaylandHarness, SwayAdvertisesOurProtocolVersions) {
    WaylandClient client;
    ASSERT_TRUE(client.Connected()) << client.ConnectionError();
    const struct {
        const wl_interface* interface;
        uint32_t version;
    } ours[] = {
        {&zwlr_layer_shell_v1_interface, 4},
        {&zwlr_foreign_toplevel_manager_v1_interface, 3},
        {&zwlr_screencopy_manager_v1_interface, 3},
        {&zwlr_virtual_pointer_manager_v1_interface, 2},
    };
    for (const auto& protocol : ours) {
        // Two separate checks: that the interface built into the test has the version listed here,
        // and that sway offers at least that version. A sway that offers a newer one still passes.
        EXPECT_EQ(uint32_t(protocol.interface->version), protocol.version)
            << protocol.interface->name;
        EXPECT_GE(client.Advertised(protocol.interface->name), protocol.version)
            << protocol.interface->name;
    }
}

TEST_F(WaylandHarness, ListerSeesFootWindowsAndActivatesAndClosesThem) {
    Program* one = StartFoot("harness one", kRed);
    Program* two = StartFoot("harness two", kBlue);
    ASSERT_TRUE(one != nullptr && two != nullptr);
    ToplevelList list;
    ASSERT_TRUE(list.Ready()) << list.ConnectionError();
    // The windows appear when foot maps them, some time after the programs have started, hence the
    // long limit. Both must be listed before any request names them by title.
    ASSERT_TRUE(list.WaitFor(
        [](const std::vector<Toplevel>& windows) {
            return HasWindow(windows, "harness one") && HasWindow(windows, "harness two");
        },
        Milliseconds(10000)))
        << Describe(list.Windows()) << "\n"
        << one->Log();
    for (const Toplevel& window : list.Windows()) {
        EXPECT_EQ(window.appId, "foot") << window.title;
    }

    // Going back to the first window makes sure the focus really moves: whichever window had it at
    // the start, the second and third rounds each take it from the other one.
    for (const char* title : {"harness one", "harness two", "harness one"}) {
        ASSERT_TRUE(list.Activate(title));
        std::string other = std::string(title) == "harness one" ? "harness two" : "harness one";
        // Checking that the other window lost the state as well catches a list that adds activated
        // states but never takes them away.
        EXPECT_TRUE(list.WaitFor([&](const std::vector<Toplevel>& windows) {
            return IsActivated(windows, title) && !IsActivated(windows, other);
        })) << title
            << ": " << Describe(list.Windows());
    }

    ASSERT_TRUE(list.SetFullscreen("harness one", true));
    EXPECT_TRUE(list.WaitFor([](const std::vector<Toplevel>& windows) {
        const Toplevel* window = WindowTitled(windows, "harness one");
        return window != nullptr && window->Fullscreen();
    })) << Describe(list.Windows());
    // Fullscreen is taken back before the next steps, and the wait shows that the list also
    // follows the removal of a state.
    ASSERT_TRUE(list.SetFullscreen("harness one", false));
    EXPECT_TRUE(list.WaitFor([](const std::vector<Toplevel>& windows) {
        const Toplevel* window = WindowTitled(windows, "harness one");
        return window != nullptr && !window->Fullscreen();
    })) << Describe(list.Windows());
    // sway 1.7 neither minimizes nor maximizes on request; the requests must still be ones it
    // takes.
    ASSERT_TRUE(list.Minimize("harness two"));
    ASSERT_TRUE(list.Minimize("harness two", false));
    ASSERT_TRUE(list.Maximize("harness two", true));
    ASSERT_TRUE(list.Maximize("harness two", false));
    EXPECT_EQ(list.ConnectionError(), "");

    // The same through the command-line lister.
    std::string listed;
    // The tool runs as a process with its own connection, so its list is built independently of
    // the one above. Title and app id are separated by tabs.
    ASSERT_TRUE(RunToEnd({TOPLEVEL_TOOL, "list"}, Milliseconds(10000), &listed)) << listed;
    EXPECT_THAT(listed, ::testing::HasSubstr("harness one\tfoot\t"));
    EXPECT_THAT(listed, ::testing::HasSubstr("harness two\tfoot\t"));
    std::string refused;
    // A title that no window has must make the tool fail and say why; its output is captured even
    // though the run counts as failed.
    EXPECT_FALSE(
        RunToEnd({TOPLEVEL_TOOL, "close", "no such window"}, Milliseconds(10000), &refused));
    EXPECT_THAT(refused, ::testing::HasSubstr("no window is titled"));

    ASSERT_TRUE(list.Close("harness two"));
    EXPECT_TRUE(list.WaitFor([](const std::vector<Toplevel>& windows) {
        return !HasWindow(windows, "harness two") && HasWindow(windows, "harness one");
    })) << Describe(list.Windows());
    // Leaving the list shows that the window is gone; this shows that the close request also ended
    // the program behind it, while the other foot runs on.
    EXPECT_TRUE(two->WaitExit(Milliseconds(5000))) << "foot did not end when closed";
    EXPECT_TRUE(one->Running());
    EXPECT_FALSE(list.Activate("harness two")) << "a closed window is still listed";
    EXPECT_EQ(list.ConnectionError(), "");
}

TEST_F(WaylandHarness, ClickFocusesTheWindowUnderThePointerAndGrimShowsBoth) {
    VirtualPointer pointer;
    ASSERT_TRUE(pointer.Ready()) << pointer.ConnectionError();
    ASSERT_NE(StartFoot("harness left", kRed), nullptr);
    ToplevelList list;
    // The first window must be mapped and focused before the second one starts. Started together,
    // they could be tiled in either order, and left and right would be down to chance.
    ASSERT_TRUE(list.WaitFor(
        [](const std::vector<Toplevel>& windows) { return IsActivated(windows, "harness left"); },
        Milliseconds(10000)))
        << Describe(list.Windows());
    // sway tiles the second window to the right of the first and focuses it.
    ASSERT_NE(StartFoot("harness right", kBlue), nullptr);
    ASSERT_TRUE(list.WaitFor(
        [](const std::vector<Toplevel>& windows) {
            return IsActivated(windows, "harness right") && !IsActivated(windows, "harness left");
        },
        Milliseconds(10000)))
        << Describe(list.Windows());

    // The two windows share the width, so a quarter of it lies in the left window and three
    // quarters in the right one.
    ASSERT_TRUE(pointer.MoveTo(kScreenWidth / 4, kScreenHeight / 2));
    ASSERT_TRUE(pointer.Click(BTN_LEFT));
    EXPECT_TRUE(list.WaitFor([](const std::vector<Toplevel>& windows) {
        return IsActivated(windows, "harness left") && !IsActivated(windows, "harness right");
    })) << Describe(list.Windows());

    // Both windows are drawn once they are mapped; foot may still be drawing its first frame.
    // sway draws the pointer into the output's picture, which grim copies: the points looked
    // at are away from it.
    std::string error;
    uint32_t leftColour = 0, rightColour = 0;
    // The pointer was left at half the height, at the same x as the left sample. 200 pixels
    // further down, the sample does not catch the cursor's picture.
    const int y = kScreenHeight / 2 + 200;
    bool shown = WaitUntil(
        [&] {
            ScreenPixels left = Screenshot(kScreenWidth / 4, y, 1, 1, &error);
            ScreenPixels right = Screenshot(3 * kScreenWidth / 4, y, 1, 1, &error);
            // A failed screenshot gives an empty picture. It counts as not shown yet and is tried
            // again, and error keeps the reason for the message below.
            if (left.width != 1 || right.width != 1)
                return false;
            leftColour = left.At(0, 0);
            rightColour = right.At(0, 0);
            return SameColour(leftColour, kRed) && SameColour(rightColour, kBlue);
        },
        Milliseconds(10000));
    EXPECT_TRUE(shown) << error << std::hex << " left " << leftColour << ", right " << rightColour;
    ScreenPixels whole = Screenshot(0, 0, kScreenWidth, kScreenHeight, &error);
    ASSERT_EQ(whole.width, kScreenWidth) << error;
    EXPECT_EQ(whole.height, kScreenHeight);
}

TEST_F(WaylandHarness, LayerSurfaceIsShownCopiedAndGetsThePointer) {
    VirtualPointer pointer;
    ASSERT_TRUE(pointer.Ready()) << pointer.ConnectionError();
    BottomBar bar(kGreen);
    ASSERT_TRUE(bar.Show()) << bar.ConnectionError();
    EXPECT_EQ(bar.Width(), uint32_t(kScreenWidth));
    EXPECT_EQ(bar.Height(), uint32_t(BottomBar::kHeight));
    // The first row of the bar in output coordinates. The bar spans the full width, so output x
    // equals bar x, and output y is top plus bar y.
    const int top = kScreenHeight - BottomBar::kHeight;

    std::string error;
    EXPECT_TRUE(WaitUntil([&] {
        ScreenPixels shot = Screenshot(500, top + 10, 1, 1, &error);
        return shot.width == 1 && SameColour(shot.At(0, 0), kGreen);
    })) << "grim does not show the bar: "
        << error;

    ScreenCopy copy;
    ScreenCopy::Request region;
    region.y = top;
    region.width = 100;
    region.height = BottomBar::kHeight;
    ScreenPixels copied = copy.Copy(region, &error);
    ASSERT_EQ(copied.width, 100) << error;
    ASSERT_EQ(copied.height, BottomBar::kHeight);
    // Two opposite corners of the rectangle are checked, so a copy that is shifted or has the
    // wrong size would show something other than the bar in one of them.
    EXPECT_TRUE(SameColour(copied.At(0, 0), kGreen)) << std::hex << copied.At(0, 0);
    EXPECT_TRUE(SameColour(copied.At(99, BottomBar::kHeight - 1), kGreen))
        << std::hex << copied.At(99, BottomBar::kHeight - 1);
    // The whole output, once the pointer (which sway draws into it) has moved.
    ScreenCopy::Request whole;
    whole.withDamage = true;
    // The move is the change that lets the waiting copy finish. It runs on the pointer's own
    // connection, after Copy() has made sure its request has arrived.
    whole.changeScreen = [&] { pointer.MoveTo(700, 300); };
    ScreenPixels all = copy.Copy(whole, &error);
    ASSERT_EQ(all.width, kScreenWidth) << error;
    ASSERT_EQ(all.height, kScreenHeight);
    EXPECT_TRUE(SameColour(all.At(kScreenWidth - 1, kScreenHeight - 1), kGreen))
        << std::hex << all.At(kScreenWidth - 1, kScreenHeight - 1);
    EXPECT_GT(copy.Damaged(), 0);

    ASSERT_TRUE(pointer.MoveTo(300, top + 15));
    // The pointer's requests and the bar's events travel on different connections, so a successful
    // MoveTo does not mean that the bar has heard of it. Each step therefore dispatches the bar
    // until its log shows the change.
    EXPECT_TRUE(bar.DispatchUntil([&] { return bar.Pointer().entered; }))
        << "the pointer did not enter the bar";
    EXPECT_EQ(bar.Pointer().x, 300);
    EXPECT_EQ(bar.Pointer().y, 15);
    ASSERT_TRUE(pointer.MoveTo(310, top + 20));
    EXPECT_TRUE(bar.DispatchUntil([&] { return bar.Pointer().x == 310; }));
    EXPECT_EQ(bar.Pointer().y, 20);

    // 310 - 4.5 is 305.5, which the log cuts to 305, and 20 + 2 is 22. The fraction shows that
    // relative moves are not sent as whole pixels.
    ASSERT_TRUE(pointer.MoveBy(-4.5, 2));
    EXPECT_TRUE(bar.DispatchUntil([&] { return bar.Pointer().x < 310; }));
    EXPECT_EQ(bar.Pointer().x, 305);
    EXPECT_EQ(bar.Pointer().y, 22);

    ASSERT_TRUE(pointer.Click(BTN_LEFT));
    ASSERT_TRUE(pointer.Click(BTN_RIGHT));
    const std::vector<std::pair<uint32_t, uint32_t>> clicks = {
        {BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED},
        {BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED},
        {BTN_RIGHT, WL_POINTER_BUTTON_STATE_PRESSED},
        {BTN_RIGHT, WL_POINTER_BUTTON_STATE_RELEASED},
    };
    // The wait ends once enough events are there, and the comparison after it fails on a wrong
    // order, a wrong button or an extra event.
    EXPECT_TRUE(bar.DispatchUntil([&] { return bar.Pointer().buttons.size() >= clicks.size(); }));
    EXPECT_EQ(bar.Pointer().buttons, clicks);

    ASSERT_TRUE(pointer.Wheel(2));
    EXPECT_TRUE(bar.DispatchUntil([&] { return bar.Pointer().wheelSteps == 2; }))
        << "steps " << bar.Pointer().wheelSteps;
    EXPECT_GT(bar.Pointer().wheel, 0);
    ASSERT_TRUE(pointer.Wheel(-3));
    // The log adds up: 2 from the first turn and -3 from this one make -1.
    EXPECT_TRUE(bar.DispatchUntil([&] { return bar.Pointer().wheelSteps == -1; }))
        << "steps " << bar.Pointer().wheelSteps;

    EXPECT_EQ(bar.Pointer().axisSource, uint32_t(WL_POINTER_AXIS_SOURCE_WHEEL));
    // The wheel steps have already left a value in the log, so the scroll is measured from here.
    // The 7.5 comes through exact, because fixed point with 8 fractional bits holds it as 1920 /
    // 256.
    const double wheeled = bar.Pointer().wheel;
    ASSERT_TRUE(pointer.Scroll(7.5));
    // A finger scroll ends with a stop event, and waiting for that means the scroll's value and
    // source have arrived too.
    EXPECT_TRUE(bar.DispatchUntil([&] { return bar.Pointer().axisStops == 1; }))
        << "no axis stop after a scroll";
    EXPECT_DOUBLE_EQ(bar.Pointer().wheel - wheeled, 7.5);
    EXPECT_EQ(bar.Pointer().axisSource, uint32_t(WL_POINTER_AXIS_SOURCE_FINGER));

    ASSERT_TRUE(pointer.MoveTo(300, top - 100));
    EXPECT_TRUE(bar.DispatchUntil([&] { return !bar.Pointer().entered; }))
        << "the pointer did not leave the bar";

    // A popup of the bar's (a menu, say) opens above it, where the positioner asked.
    ASSERT_TRUE(bar.ShowPopup(400, 200, 120, kRed)) << bar.ConnectionError();
    // The bar's coordinates: 200 wide and centred on 400 starts at 300, and 120 high ending at the
    // bar's top edge starts at -120.
    const std::array<int, 4> expected = {300, -120, 200, 120};
    EXPECT_EQ(bar.PopupBox(), expected);
    EXPECT_TRUE(WaitUntil([&] {
        // On the output the popup covers x from 300 to 500 and the 120 rows above top, so this
        // point is its middle.
        ScreenPixels shot = Screenshot(400, top - 60, 1, 1, &error);
        return shot.width == 1 && SameColour(shot.At(0, 0), kRed);
    })) << "grim does not show the popup: "
        << error;

    // This shows that the request is accepted at the bound version and that sway keeps the surface
    // open; the picture is not looked at again.
    ASSERT_TRUE(bar.MoveToLayer(ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND));
    EXPECT_EQ(bar.ConnectionError(), "");
    EXPECT_FALSE(bar.Closed());
}

// A rectangle of negative size is one the compositor refuses with the protocol's own error,
// which shows the request reached it as set_rectangle with its arguments in place.
TEST_F(WaylandHarness, WindowRectanglesAreTakenAndBadOnesRefused) {
    ASSERT_NE(StartFoot("harness rectangle", kRed), nullptr);
    ToplevelList list;
    ASSERT_TRUE(list.WaitFor(
        [](const std::vector<Toplevel>& windows) {
            return HasWindow(windows, "harness rectangle");
        },
        Milliseconds(10000)))
        << Describe(list.Windows());
    ASSERT_TRUE(list.SetRectangle("harness rectangle", 10, 20, 48, 48));
    EXPECT_EQ(list.ConnectionError(), "");
    // A protocol error ends the whole Wayland connection, so this has to stay the last request
    // made through the list.
    EXPECT_FALSE(list.SetRectangle("harness rectangle", 10, 20, -1, 48));
    // The object's number follows the @ and differs from run to run, so just the part before it is
    // compared. The 0 is the code this interface gives to an invalid rectangle.
    EXPECT_THAT(list.ConnectionError(),
                ::testing::StartsWith("protocol error 0 on zwlr_foreign_toplevel_handle_v1@"));
}

// The keyboard's keymap, keys and modifiers reach a layer surface that takes the keyboard
// while it is shown.
TEST_F(WaylandHarness, VirtualKeyboardTypesIntoAnExclusiveLayerSurface) {
    VirtualKeyboard keyboard;
    ASSERT_TRUE(keyboard.Ready()) << keyboard.ConnectionError();
    BottomBar bar(kBlue, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    ASSERT_TRUE(bar.Show()) << bar.ConnectionError();
    // Keys go to whichever surface has the keyboard. Typing before the enter event has come could
    // send the first ones elsewhere and leave the log short.
    ASSERT_TRUE(bar.DispatchUntil([&] { return bar.Keyboard().focused; }))
        << "the bar did not get the keyboard " << bar.ConnectionError();
    EXPECT_EQ(bar.Keyboard().keymapFormat, uint32_t(WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1));
    // The exact size depends on the layout. The bound just tells a full XKB keymap text from an
    // empty or cut one.
    EXPECT_GT(bar.Keyboard().keymapSize, 1000u);

    // The argument is a mask of modifiers with shift as its lowest bit. It is set directly, with
    // no shift key pressed, so the key log below holds just A and Enter.
    ASSERT_TRUE(keyboard.Modifiers(1)); // shift
    ASSERT_TRUE(keyboard.Type(KEY_A));
    ASSERT_TRUE(keyboard.Modifiers(0));
    ASSERT_TRUE(keyboard.Type(KEY_ENTER));
    const std::vector<std::pair<uint32_t, uint32_t>> typed = {
        {KEY_A, WL_KEYBOARD_KEY_STATE_PRESSED},
        {KEY_A, WL_KEYBOARD_KEY_STATE_RELEASED},
        {KEY_ENTER, WL_KEYBOARD_KEY_STATE_PRESSED},
        {KEY_ENTER, WL_KEYBOARD_KEY_STATE_RELEASED},
    };
    // The modifiers were cleared before Enter was typed and events keep their order, so once all
    // four key events are here, both modifier changes are too.
    EXPECT_TRUE(bar.DispatchUntil([&] { return bar.Keyboard().keys.size() >= typed.size(); }));
    EXPECT_EQ(bar.Keyboard().keys, typed);
    // Shift held while A went down and up, then let go.
    std::vector<uint32_t> modifiers = bar.Keyboard().modifiers;
    // Guards the index below: with fewer than two entries, size() - 2 would wrap round to a huge
    // number. The last two are looked at because gaining the focus may have added earlier ones.
    ASSERT_GE(modifiers.size(), 2u);
    EXPECT_EQ(modifiers[modifiers.size() - 2], 1u);
    EXPECT_EQ(modifiers.back(), 0u);
    EXPECT_EQ(bar.ConnectionError(), "");
    EXPECT_EQ(keyboard.ConnectionError(), "");
}

// What a later test leans on to start Velmora: the program runs with the harness's
// environment, settings of the test's own added or replacing, and ends with the test.
TEST_F(WaylandHarness, ProgramsGetTheHarnessEnvironmentWithTheTestsSettings) {
    std::string output;
    Program program;
    // The shell expands the variables in the child, so the output shows the environment the
    // program really got. The space in the value checks that a setting is passed on as one piece.
    ASSERT_TRUE(program.Start({"sh", "-c", "echo \"$WAYLAND_DISPLAY|$HOME|$VELMORA_PROBE\""},
                              {"VELMORA_PROBE=one two", "HOME=/nonexistent"}))
        << program.Error();
    ASSERT_TRUE(program.WaitExit(Milliseconds(10000)));
    // Three cases in one line: WAYLAND_DISPLAY is inherited unchanged, HOME is replaced by the
    // test's value, and VELMORA_PROBE is added.
    EXPECT_EQ(program.Log(), std::string(getenv("WAYLAND_DISPLAY")) + "|/nonexistent|one two\n");

    // This program does not end by itself, so that it no longer runs afterwards is the work of
    // Stop().
    Program* waiting = Start({"sleep", "infinity"});
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(waiting->Running());
    waiting->Stop();
    EXPECT_FALSE(waiting->Running());

    Program missing;
    // A program that cannot be found must fail in Start() itself, with its name in the error, and
    // not look like one that started and ended at once.
    EXPECT_FALSE(missing.Start({"velmora-no-such-program"}));
    EXPECT_THAT(missing.Error(), ::testing::HasSubstr("velmora-no-such-program"));
}
