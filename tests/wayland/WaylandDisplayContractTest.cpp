// The display contract (tests/platform/DisplayContract.h) on the Wayland display, against the
// harness's headless sway: the input is the wlroots virtual pointer's, as a person's mouse
// would be, and a sync on the display's own connection after the compositor handled it marks
// where the input so far ends, since a compositor sends a client's events in order.
//
// What Wayland does not give a client is left out of the run (see the ctest command): the
// pointer's position away from our surfaces is never told, so a move out of our windows is
// told where the pointer was last seen, and a window shown under a pointer that is over
// nothing of ours is entered only when the pointer next moves (sway sends no enter for a new
// input region); the keyboard's modifiers reach only the surface with the keyboard focus, so
// pointer messages over the layer carry none; a titled window's focus is the compositor's to
// give; no common protocol tells workspaces; other programs' drops need the data device, not
// spoken yet.
#include <linux/input-event-codes.h>

#include <memory>

#include "../platform/DisplayContract.h"
#include "WaylandDisplay.h"
#include "WaylandHarness.h"

namespace {

class WaylandContractAdapter {
public:
    bool SetUp(std::string* why) {
        if (!fPointer.Ready()) {
            *why = "no virtual pointer: the Wayland tests run under run-wayland-tests";
            return false;
        }
        fDisplay = WaylandDisplay::Open(nullptr, why);
        if (!fDisplay)
            return false;
        DisplayBackend::Install(fDisplay.get());
        return true;
    }

    void TearDown() {
        DisplayBackend::Install(nullptr);
        fDisplay.reset();
    }

    DisplayBackend& Display() { return *fDisplay; }

    // Shown once the compositor has the frame with the window in it.
    void Shown(int32) {
        ASSERT_TRUE(contract::WaitUntil([&] { return !fDisplay->FrameOwed(); }))
            << "the display never sent its frame";
        ASSERT_TRUE(fDisplay->Sync(5000000));
    }

    bool Visible(int32) { return true; }

    void MovePointer(int32 x, int32 y) { EXPECT_TRUE(fPointer.MoveTo(x, y)); }

    void Button(uint32 button, bool down) {
        uint32 code = button == B_PRIMARY_MOUSE_BUTTON     ? BTN_LEFT
                      : button == B_SECONDARY_MOUSE_BUTTON ? BTN_RIGHT
                                                           : BTN_MIDDLE;
        EXPECT_TRUE(down ? fPointer.Press(code) : fPointer.Release(code));
    }

    void Wheel(int32 steps) {
        for (int32 i = 0; i < std::abs(steps); i++)
            EXPECT_TRUE(fPointer.Wheel(steps > 0 ? 1 : -1));
    }

    void Modifiers(uint32) {}
    void Type(const ContractKey&) { ADD_FAILURE() << "no keyboard focus to type into"; }
    void Activate(int32) { ADD_FAILURE() << "the compositor gives the focus"; }
    void Close(int32) { ADD_FAILURE() << "not driven on Wayland"; }
    void SwitchWorkspace(int32) { ADD_FAILURE() << "no workspaces on Wayland"; }
    void ResizeScreen(int32, int32) { ADD_FAILURE() << "not driven on Wayland"; }
    void DropFiles(int32, const std::vector<std::string>&, BPoint) {
        ADD_FAILURE() << "no drops from other programs on Wayland";
    }

    // The virtual pointer's requests returned once the compositor handled them, so what it
    // sent us for them comes before the answer to a sync asked now.
    void Settle() {
        ASSERT_TRUE(contract::WaitUntil([&] { return !fDisplay->FrameOwed(); }));
        ASSERT_TRUE(fDisplay->Sync(5000000)) << "the display never read its events";
    }

private:
    VirtualPointer fPointer;
    std::unique_ptr<WaylandDisplay> fDisplay;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Wayland, DisplayContract, WaylandContractAdapter);
