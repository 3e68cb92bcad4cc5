// The display contract (tests/platform/DisplayContract.h) on the X11 display, against a real X
// server with a window manager: the input is XTest's, as a person's would be, and a close
// request to a window that is never shown marks where the input so far ends, since the server
// sends events in the order it made them.
#include <cstdlib>
#include <memory>

#include "../platform/DisplayContract.h"
#include "X11Display.h"
#include "X11Probe.h"
#include "XdndSource.h"

namespace {

class X11ContractAdapter {
public:
    bool SetUp(std::string* why) {
        if (!fProbe.Ok()) {
            *why = "no X display: the X11 tests run under scripts/with-x11";
            return false;
        }
        fDisplay = X11Display::Open(nullptr, why);
        if (!fDisplay)
            return false;
        DisplayBackend::Install(fDisplay.get());
        fWidth = fProbe.ScreenWidth();
        fHeight = fProbe.ScreenHeight();
        fBarrier = new contract::Journal;
        fBarrier->Run();
        WindowDescription request;
        request.title = "contract barrier";
        request.frame = BRect(0, 0, 9, 9);
        request.look = B_NO_BORDER_WINDOW_LOOK;
        request.looperToken = fBarrier->_LooperToken();
        fBarrierWindow = fDisplay->CreateWindow(request);
        return true;
    }

    void TearDown() {
        if (fResized)
            fProbe.SetScreenSize(fWidth, fHeight);
        if (fProbe.CurrentDesktop() != 0) {
            fProbe.SwitchDesktop(0);
            contract::WaitUntil([&] { return fProbe.CurrentDesktop() == 0; });
        }
        fDisplay->DestroyWindow(fBarrierWindow);
        if (fBarrier->Lock())
            fBarrier->Quit();
        DisplayBackend::Install(nullptr);
        fDisplay.reset();
    }

    DisplayBackend& Display() { return *fDisplay; }

    void Shown(int32 window) {
        // A window the window manager takes is framed first, then shown; a borderless one is
        // on its surface once a frame has put it there.
        ASSERT_TRUE(contract::WaitUntil([&] {
            unsigned long xid = fDisplay->ShowingWindowOf(window);
            ProbeWindow w;
            return fProbe.Describe(xid, &w) && w.viewable &&
                   (w.overrideRedirect || fProbe.TopLevelOf(xid) != xid);
        })) << "the window never showed";
    }

    bool Visible(int32 window) {
        ProbeWindow w;
        unsigned long xid = fDisplay->ShowingWindowOf(window);
        return xid && fProbe.Describe(xid, &w) && w.viewable;
    }

    void MovePointer(int32 x, int32 y) { fProbe.MovePointer(x, y); }

    void Button(uint32 button, bool down) {
        unsigned int x = button == B_PRIMARY_MOUSE_BUTTON     ? 1
                         : button == B_SECONDARY_MOUSE_BUTTON ? 3
                                                              : 2;
        fProbe.Button(x, down);
    }

    void Wheel(int32 steps) {
        for (int32 i = 0; i < std::abs(steps); i++)
            fProbe.Click(steps > 0 ? 5 : 4);
    }

    void Modifiers(uint32 held) {
        static const struct {
            uint32 modifier;
            const char* keysym;
        } kKeys[] = {
            {B_SHIFT_KEY, "Shift_L"}, {B_CONTROL_KEY, "Control_L"}, {B_COMMAND_KEY, "Alt_L"}};
        for (const auto& key : kKeys)
            if ((held & key.modifier) != (fHeld & key.modifier))
                fProbe.KeyEvent(key.keysym, (held & key.modifier) != 0);
        fHeld = held;
    }

    void Type(const ContractKey& key) { fProbe.Key(key.keysym); }

    void Activate(int32 window) {
        fDisplay->Activate(window);
        unsigned long xid = fDisplay->XWindowOf(window);
        ASSERT_TRUE(contract::WaitUntil([&] { return fProbe.FocusedWindow() == xid; }))
            << "the window manager never gave the window the focus";
    }

    void Close(int32 window) { fProbe.SendDelete(fDisplay->XWindowOf(window)); }

    void SwitchWorkspace(int32 workspace) {
        fProbe.SwitchDesktop(workspace);
        ASSERT_TRUE(contract::WaitUntil([&] { return fProbe.CurrentDesktop() == workspace; }));
    }

    void ResizeScreen(int32 width, int32 height) {
        fResized = true;
        ASSERT_TRUE(fProbe.SetScreenSize(width, height));
    }

    void DropFiles(int32 window, const std::vector<std::string>& hostPaths, BPoint where) {
        std::string list;
        for (const std::string& path : hostPaths) {
            list += "file://";
            for (char c : path) {
                if (c == ' ')
                    list += "%20";
                else
                    list += c;
            }
            list += "\r\n";
        }
        XdndOutcome outcome = XdndDrop(fDisplay->ShowingWindowOf(window), int(where.x),
                                       int(where.y), {"text/uri-list"}, list);
        EXPECT_TRUE(outcome.finished && outcome.finishedAccepted);
    }

    // The events the server made for the input so far reach the display before the close
    // request sent after them, and the display posts in the order it reads. A second request
    // waits out the posting of the batch the first one came in, which may post the screen's
    // change after it.
    void Settle() {
        // What the windows were asked reaches the server with the next frame.
        ASSERT_TRUE(contract::WaitUntil([&] { return !fDisplay->FrameOwed(); }))
            << "the display never sent its frame";
        for (int i = 0; i < 2; i++) {
            int32 seen = fBarrier->Count(B_QUIT_REQUESTED);
            fProbe.SendDelete(fDisplay->XWindowOf(fBarrierWindow));
            ASSERT_TRUE(contract::WaitUntil([&] {
                return fBarrier->Count(B_QUIT_REQUESTED) > seen;
            })) << "the display never read its events";
        }
    }

private:
    X11Probe fProbe;
    std::unique_ptr<X11Display> fDisplay;
    contract::Journal* fBarrier = nullptr;
    int32 fBarrierWindow = -1;
    int fWidth = 0, fHeight = 0;
    bool fResized = false;
    uint32 fHeld = 0;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(X11, DisplayContract, X11ContractAdapter);
