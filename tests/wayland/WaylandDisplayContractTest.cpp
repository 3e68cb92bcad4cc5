// The display contract (tests/platform/DisplayContract.h) on the Wayland display, against the
// harness's headless sway: the input is the wlroots virtual pointer's and keyboard's, as a
// person's mouse and keyboard would be, and a sync on the display's own connection after the
// compositor handled it marks where the input so far ends, since a compositor sends a client's
// events in order.
//
// What Wayland does not give a client is left out of the run (see the ctest command): the
// pointer's position away from our surfaces is never told, so a move out of our windows is
// told where the pointer was last seen, and a window shown under a pointer that is over
// nothing of ours is entered only when the pointer next moves (sway sends no enter for a new
// input region); the keyboard's modifiers reach only the surface with the keyboard focus, so
// pointer messages over the layer carry none; which titled window has the focus is the
// compositor's to decide (it gives a new one the focus, which the keys take); no common protocol
// tells workspaces; other programs' drops need the data device, not spoken yet.
#include <linux/input-event-codes.h>

#include <map>
#include <memory>
#include <string>

#include "../platform/DisplayContract.h"
#include "WaylandDisplay.h"
#include "WaylandHarness.h"

namespace {

class WaylandContractAdapter {
public:
    bool SetUp(std::string* why) {
        if (!fPointer.Ready() || !fKeyboard.Ready()) {
            *why = "no virtual pointer or keyboard: the Wayland tests run under run-wayland-tests";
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

    // The virtual keyboard's modifier state, as its keymap's masks (shift 1, control 4, Mod1
    // for Alt 8).
    void Modifiers(uint32 held) {
        uint32 mask = (held & B_SHIFT_KEY ? 1 : 0) | (held & B_CONTROL_KEY ? 4 : 0) |
                      (held & B_COMMAND_KEY ? 8 : 0);
        EXPECT_TRUE(fKeyboard.Modifiers(mask));
    }

    void Type(const ContractKey& key) {
        static const std::map<std::string, uint32> kCodes = {
            {"a", KEY_A},          {"1", KEY_1},       {"space", KEY_SPACE},
            {"Return", KEY_ENTER}, {"Tab", KEY_TAB},   {"BackSpace", KEY_BACKSPACE},
            {"Escape", KEY_ESC},   {"Left", KEY_LEFT}, {"Up", KEY_UP},
            {"Home", KEY_HOME},    {"F1", KEY_F1},     {"F12", KEY_F12}};
        auto found = kCodes.find(key.keysym);
        ASSERT_NE(found, kCodes.end()) << "no key for " << key.keysym;
        EXPECT_TRUE(fKeyboard.Type(found->second));
    }

    // sway gives a new toplevel the focus; which of ours has it is the compositor's choice,
    // so a step that moves the focus between our windows is not driven here.
    void Activate(int32) {
        ASSERT_TRUE(contract::WaitUntil([&] {
            int32 looper = -1, client = -1;
            return fDisplay->FocusedWindow(&looper, &client) && looper >= 0;
        })) << "the compositor never gave our window the focus";
    }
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
    VirtualKeyboard fKeyboard;
    std::unique_ptr<WaylandDisplay> fDisplay;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Wayland, DisplayContract, WaylandContractAdapter);

// Beyond the contract: Wayland leaves a held key's repeat to the client, which the display
// makes at the compositor's rate, on the window with the focus, until the key is let go.
TEST(WaylandKeys, AHeldKeyRepeatsUntilReleased) {
    VirtualKeyboard keyboard;
    ASSERT_TRUE(keyboard.Ready());
    std::string error;
    std::unique_ptr<WaylandDisplay> display = WaylandDisplay::Open(nullptr, &error);
    ASSERT_TRUE(display) << error;
    DisplayBackend::Install(display.get());
    auto* journal = new contract::Journal;
    journal->Run();
    WindowDescription request;
    request.title = "repeating";
    request.frame = BRect(100, 100, 299, 199);
    request.looperToken = journal->_LooperToken();
    int32 window = display->CreateWindow(request);
    display->ShowWindow(window);
    ASSERT_TRUE(contract::WaitUntil([&] {
        int32 looper = -1, client = -1;
        return display->FocusedWindow(&looper, &client) && looper == journal->_LooperToken();
    })) << "the window never got the focus";

    auto keys = [&](uint32 what) {
        journal->Flush();
        return journal->Count(what);
    };
    ASSERT_TRUE(keyboard.Press(KEY_A));
    EXPECT_TRUE(contract::WaitUntil([&] { return keys(B_KEY_DOWN) >= 3; }))
        << "the key did not repeat";
    ASSERT_TRUE(keyboard.Release(KEY_A));
    ASSERT_TRUE(contract::WaitUntil([&] { return keys(B_KEY_UP) == 1; }));
    // Nothing repeats once the key is up: the release is the last the window heard.
    ASSERT_TRUE(display->Sync(5000000));
    journal->Flush();
    std::vector<BMessage> heard = journal->Take();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().what, uint32(B_KEY_UP));

    display->DestroyWindow(window);
    if (journal->Lock())
        journal->Quit();
    DisplayBackend::Install(nullptr);
}
