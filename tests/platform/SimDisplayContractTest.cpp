// The display contract (DisplayContract.h) on the simulated display: driven as the tests and
// the scenario runner drive it, everything it posts is posted before the call returns.
#include <cstdlib>
#include <memory>

#include "DisplayContract.h"
#include "DisplayEvents.h"
#include "SimDisplay.h"

namespace {

// Gives the shared contract suite one set of calls to drive a display with, each passed on to a
// SimDisplay. The adapter owns the display, and the installed backend is a plain pointer to it, so
// the display has to stay alive from SetUp to TearDown.
class SimContractAdapter {
public:
    // Nothing here can fail, so the error text is left untouched and the answer is true.
    bool SetUp(std::string*) {
        fDisplay = std::make_unique<SimDisplay>();
        DisplayBackend::Install(fDisplay.get());
        return true;
    }
    // The backend is uninstalled before the display is destroyed; the other way round, the
    // installed pointer would dangle for a moment.
    void TearDown() {
        DisplayBackend::Install(nullptr);
        fDisplay.reset();
    }
    DisplayBackend& Display() { return *fDisplay; }

    void Shown(int32) {}
    // An unknown window counts as not visible: FindWindow fails first, and info is not looked at.
    bool Visible(int32 window) {
        SimDisplay::WindowInfo info;
        return fDisplay->FindWindow(window, &info) && info.visible;
    }

    void MovePointer(int32 x, int32 y) { fDisplay->MovePointer(BPoint(float(x), float(y))); }
    // SetButtons takes the whole set of held buttons, so the current set is read and one bit
    // changed. With 1 held, pressing 2 sets 3, and releasing 1 then sets 2.
    void Button(uint32 button, bool down) {
        uint32 held = 0;
        fDisplay->GetPointer(nullptr, &held);
        fDisplay->SetButtons(down ? held | button : held & ~button);
    }
    // Sends one unit at a time, so -3 becomes three turns of -1.0 and 0 sends nothing.
    void Wheel(int32 steps) {
        for (int32 i = 0; i < std::abs(steps); i++)
            fDisplay->Wheel(steps > 0 ? 1.0f : -1.0f);
    }
    void Modifiers(uint32 held) { fDisplay->HoldModifiers(held); }
    void Type(const ContractKey& key) { fDisplay->PressKey(key.bytes, key.key); }

    void Activate(int32 window) { fDisplay->Activate(window); }
    void Close(int32 window) { fDisplay->CloseWindow(window); }
    void SwitchWorkspace(int32 workspace) { fDisplay->SwitchWorkspace(workspace); }
    // A BRect includes its right and bottom edges, so a screen 800 wide ends at 799.
    void ResizeScreen(int32 width, int32 height) {
        fDisplay->SetScreenFrame(BRect(0, 0, float(width - 1), float(height - 1)));
    }
    // The suite hands over host paths while the display takes platform ones, so each is mapped
    // before the drop.
    void DropFiles(int32, const std::vector<std::string>& hostPaths, BPoint where) {
        std::vector<std::string> paths;
        for (const std::string& path : hostPaths)
            paths.push_back(ToPlatformPath(path.c_str()));
        fDisplay->DropFiles(paths, where);
    }

    // No wait is needed, because whatever a call posts is already posted when it returns.
    void Settle() {}

private:
    std::unique_ptr<SimDisplay> fDisplay;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Simulator, DisplayContract, SimContractAdapter);

// The simulator's keyboard is a US one: a character given without a key names the key of the
// main block that types it, and that key's unmodified character is the raw character.
TEST(SimKeyboard, ACharacterNamesTheKeyThatTypesIt) {
    // Each row gives a character, its key code and whether Shift is needed: 7 and * both need no
    // other key than their own, but * is typed with Shift.
    struct Case {
        char byte;
        int32 key;
        bool shifted;
    } cases[] = {
        {'a', 0x3c, false}, {'A', 0x3c, true},     {'7', 0x18, false},  {'*', 0x19, true},
        {'/', 0x55, false}, {'?', 0x55, true},     {'\n', 0x47, false}, {B_LEFT_ARROW, 0x61, false},
        {' ', 0x5e, false}, {B_HOME, 0x20, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a lookup that left it unset would fail
        // the check.
        bool shifted = !c.shifted;
        EXPECT_EQ(KeyCodeForCharacter(c.byte, &shifted), c.key) << int(c.byte);
        EXPECT_EQ(shifted, c.shifted) << int(c.byte);
    }
    EXPECT_EQ(KeyCodeForCharacter('\xe9'), 0) << "no key of a US keyboard types it";
    EXPECT_EQ(KeyCharacter(0x3c, false), 'a');
    EXPECT_EQ(KeyCharacter(0x12, true), '!');
    EXPECT_EQ(KeyCharacter(0x4b, false), 0) << "a modifier types nothing";
    EXPECT_EQ(KeyCodeForPosition("AC01"), 0x3c);
    // Two names for one physical key have to give the same code; an unknown name, as in the next
    // check, gives 0.
    EXPECT_EQ(KeyCodeForPosition("MENU"), KeyCodeForPosition("COMP"));
    EXPECT_EQ(KeyCodeForPosition("I999"), 0);

    SimDisplay display;
    // The journal is the looper the window's messages go to, found through the token in the
    // request.
    auto* journal = new contract::Journal;
    journal->Run();
    WindowDescription request;
    request.frame = BRect(0, 0, 99, 99);
    request.looperToken = journal->_LooperToken();
    display.ShowWindow(display.CreateWindow(request));
    // Key 0 leaves it to the display to find the key from the character, here the A key at 0x3c.
    ASSERT_TRUE(display.PressKey("A", 0, B_SHIFT_KEY));
    // Flushed before the messages are taken, so that those already posted have been handled.
    ASSERT_TRUE(journal->Flush());
    std::vector<BMessage> told = journal->Take();
    // An assertion, since the lines below index into the list. The key down is at 1, behind the
    // activation.
    ASSERT_EQ(told.size(), 3u) << "activated, then the key down and up";
    EXPECT_EQ(told[1].GetInt32("key", 0), 0x3c);
    EXPECT_EQ(told[1].GetInt32("raw_char", 0), 'a');
    // A looper must be locked to quit, and Quit deletes it, so the journal is not deleted here.
    if (journal->Lock())
        journal->Quit();
}
