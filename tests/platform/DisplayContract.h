// The display contract: what every display tells the kit's windows for what a person does at
// the machine. One typed suite, instantiated once per display with a small adapter that makes
// the display, puts windows on it and drives it; the same input must give the same messages,
// field for field, on every one. The simulator's instance runs in velmora_tests
// (SimDisplayContractTest.cpp), the X11 display's on a private X server with a window manager
// in velmora_x11_tests (tests/x11/X11DisplayContractTest.cpp). A new display writes an adapter
// and instantiates the suite with it.
//
// An adapter, default-constructible, offers:
//   bool SetUp(std::string* why);     makes and installs the display; false, saying why, if not
//   void TearDown();                  puts back what it changed and uninstalls the display
//   DisplayBackend& Display();
//   void Shown(int32 window);         waits until a shown window is on screen (for a titled
//                                     one: until the window manager has it)
//   bool Visible(int32 window);       whether it is on screen now
//   void MovePointer(int32 x, int32 y);
//   void Button(uint32 button, bool down);   a kit button bit (B_PRIMARY_MOUSE_BUTTON...)
//   void Wheel(int32 steps);          one step at a time, positive down
//   void Modifiers(uint32 held);      holds these modifier keys (shift, control, command) down
//                                     and lets the others go
//   void Type(const ContractKey& key);       the key down and up, with the modifiers held
//   void Activate(int32 window);      gives it the focus and waits until it has it
//   void Close(int32 window);         its close button, as the window manager's frame has it
//   void SwitchWorkspace(int32 workspace);   and waits until the desktop switched
//   void ResizeScreen(int32 width, int32 height);
//   void DropFiles(int32 window, const std::vector<std::string>& hostPaths, BPoint where);
//                                     another program's drag of files released there
//   void Settle();                    every message for the input given so far is posted
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AppDefs.h"
#include "BootMapping.h"
#include "DisplayBackend.h"
#include "EntryRef.h"
#include "InterfaceDefs.h"
#include "Looper.h"
#include "Message.h"
#include "OS.h"
#include "TypeConstants.h"
#include "Wait.h"

// A key as the contract types it: the keysym a real keyboard names it by, the kit's key code
// of that key, and the bytes it types with the modifiers the step holds (a display that
// models no keyboard of its own is given them).
struct ContractKey {
    const char* keysym;
    int32 key;
    const char* bytes;
};

namespace contract {

using ::WaitUntil;

// Stands in for a window: keeps every message its looper is sent, in order.
class Journal : public BLooper {
public:
    Journal() : BLooper("contract journal") {}

    void DispatchMessage(BMessage* message, BHandler*) override {
        std::lock_guard<std::mutex> guard(fLock);
        if (message->what == kMarker)
            fMarkers++;
        else
            fMessages.push_back(*message);
    }

    // Waits until every message posted so far has been dispatched.
    bool Flush() {
        int32 expected;
        {
            std::lock_guard<std::mutex> guard(fLock);
            expected = ++fMarkersSent;
        }
        BLooper::_PostTo(_LooperToken(), -1, BMessage(kMarker), BMessenger());
        return WaitUntil([&] {
            std::lock_guard<std::mutex> guard(fLock);
            return fMarkers >= expected;
        });
    }

    std::vector<BMessage> Take() {
        std::lock_guard<std::mutex> guard(fLock);
        return std::exchange(fMessages, {});
    }

    int32 Count(uint32 what) {
        std::lock_guard<std::mutex> guard(fLock);
        return int32(std::count_if(fMessages.begin(), fMessages.end(),
                                   [what](const BMessage& m) { return m.what == what; }));
    }

private:
    static constexpr uint32 kMarker = FourCC("cMrk");
    std::mutex fLock;
    std::vector<BMessage> fMessages;
    int32 fMarkers = 0;
    int32 fMarkersSent = 0;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

inline std::string Number(double value) {
    char text[32];
    snprintf(text, sizeof text, "%g", value);
    return text;
}

inline std::string Point(BPoint p) {
    return Number(p.x) + "," + Number(p.y);
}

inline std::string Quoted(const std::string& bytes) {
    std::string out = "\"";
    for (char c : bytes) {
        if (uint8(c) < 0x20 || c == '"' || c == '\\') {
            char escape[8];
            snprintf(escape, sizeof escape, "\\x%02x", uint8(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A message as one line: its code, then its fields by name, "when" left out (it differs by
// the time of each run), then where it was dropped.
inline std::string Line(uint32 what, Fields fields, const std::string& dropped = "") {
    std::sort(fields.begin(), fields.end());
    std::string line;
    for (int shift = 24; shift >= 0; shift -= 8)
        line += char(what >> shift);
    for (const auto& [name, value] : fields)
        line += " " + name + "=" + value;
    return dropped.empty() ? line : line + " @" + dropped;
}

inline std::string Value(const BMessage& m, const char* name, type_code type, int32 index) {
    switch (type) {
    case B_INT32_TYPE: {
        int32 v = 0;
        m.FindInt32(name, index, &v);
        return std::to_string(v);
    }
    case B_INT8_TYPE: {
        int8 v = 0;
        m.FindInt8(name, index, &v);
        return std::to_string(int(v));
    }
    case B_INT64_TYPE: {
        int64 v = 0;
        m.FindInt64(name, index, &v);
        return std::to_string(v);
    }
    case B_BOOL_TYPE: {
        bool v = false;
        m.FindBool(name, index, &v);
        return v ? "true" : "false";
    }
    case B_FLOAT_TYPE: {
        float v = 0;
        m.FindFloat(name, index, &v);
        return Number(v);
    }
    case B_POINT_TYPE: {
        BPoint v;
        m.FindPoint(name, index, &v);
        return Point(v);
    }
    case B_RECT_TYPE: {
        BRect v;
        m.FindRect(name, index, &v);
        return Point(v.LeftTop()) + "," + Point(v.RightBottom());
    }
    case B_STRING_TYPE: {
        const char* v = "";
        m.FindString(name, index, &v);
        return Quoted(v);
    }
    case B_REF_TYPE: {
        entry_ref v;
        m.FindRef(name, index, &v);
        return v.path.String();
    }
    default:
        return "type " + std::to_string(type);
    }
}

inline std::string Describe(const BMessage& m) {
    Fields fields;
    const char* name = nullptr;
    type_code type;
    int32 count;
    for (int32 i = 0; m.GetInfo(B_ANY_TYPE, i, &name, &type, &count) == B_OK; i++) {
        if (std::string(name) == "when")
            continue;
        std::string values;
        for (int32 j = 0; j < count; j++)
            values += (j ? "|" : "") + Value(m, name, type, j);
        fields.push_back({name, values});
    }
    std::string dropped;
    if (m.WasDropped()) {
        BPoint offset;
        BPoint where = m.DropPoint(&offset);
        dropped = Point(where) + "+" + Point(offset);
    }
    return Line(m.what, std::move(fields), dropped);
}

} // namespace contract

template <class Adapter> class DisplayContract : public ::testing::Test {
protected:
    struct Window {
        int32 id = -1;
        BRect frame;
        contract::Journal* journal = nullptr;
    };

    void SetUp() override {
        std::string why;
        ASSERT_TRUE(fAdapter.SetUp(&why)) << why;
        fUp = true;
        // Every test starts with the pointer away from its windows.
        fAdapter.MovePointer(5, 5);
        fAdapter.Settle();
    }

    void TearDown() override {
        if (!fUp)
            return;
        fAdapter.Modifiers(0);
        for (Window* w : fWindows) {
            fAdapter.Display().DestroyWindow(w->id);
            if (w->journal->Lock())
                w->journal->Quit();
            delete w;
        }
        fAdapter.TearDown();
    }

    // A window of the display, shown. Borderless windows that avoid the focus by default,
    // so pointer tests see no activation.
    Window& Put(BRect frame, window_look look = B_NO_BORDER_WINDOW_LOOK,
                window_feel feel = B_NORMAL_WINDOW_FEEL, uint32 flags = B_AVOID_FOCUS,
                uint32 workspaces = B_CURRENT_WORKSPACE) {
        Window* w = new Window;
        w->frame = frame;
        w->journal = new contract::Journal;
        w->journal->Run();
        WindowDescription request;
        request.title = "contract window";
        request.frame = frame;
        request.look = look;
        request.feel = feel;
        request.flags = flags;
        request.workspaces = workspaces;
        request.looperToken = w->journal->_LooperToken();
        w->id = fAdapter.Display().CreateWindow(request);
        fWindows.push_back(w);
        fAdapter.Display().ShowWindow(w->id);
        fAdapter.Shown(w->id);
        return *w;
    }

    // Everything the windows were told since the last look: each window listed gets exactly
    // its lines, in order, and every other window nothing.
    void Expect(const char* step,
                const std::vector<std::pair<const Window*, std::vector<std::string>>>& told) {
        fAdapter.Settle();
        for (Window* w : fWindows) {
            ASSERT_TRUE(w->journal->Flush()) << step;
            std::vector<std::string> got;
            for (const BMessage& m : w->journal->Take())
                got.push_back(contract::Describe(m));
            std::vector<std::string> expected;
            for (const auto& [window, lines] : told)
                if (window == w)
                    expected = lines;
            EXPECT_EQ(got, expected)
                << step << ", window at " << contract::Point(w->frame.LeftTop());
        }
    }

    // Forgets what the windows were told so far (a window's showing, say).
    void Forget() {
        fAdapter.Settle();
        for (Window* w : fWindows) {
            w->journal->Flush();
            w->journal->Take();
        }
    }

    // The lines of the messages, the pointer's given in screen coordinates.
    static contract::Fields PointerFields(const Window& w, float x, float y, uint32 buttons,
                                          uint32 modifiers) {
        return {{"where", contract::Point(BPoint(x, y) - w.frame.LeftTop())},
                {"screen_where", contract::Point(BPoint(x, y))},
                {"buttons", std::to_string(buttons)},
                {"modifiers", std::to_string(modifiers)}};
    }
    static std::string Moved(const Window& w, float x, float y, uint32 transit, uint32 buttons = 0,
                             uint32 modifiers = 0) {
        contract::Fields f = PointerFields(w, x, y, buttons, modifiers);
        f.push_back({"be:transit", std::to_string(transit)});
        return contract::Line(B_MOUSE_MOVED, f);
    }
    static std::string Down(const Window& w, float x, float y, uint32 buttons, int32 clicks,
                            uint32 modifiers = 0) {
        contract::Fields f = PointerFields(w, x, y, buttons, modifiers);
        f.push_back({"clicks", std::to_string(clicks)});
        return contract::Line(B_MOUSE_DOWN, f);
    }
    static std::string Up(const Window& w, float x, float y, uint32 buttons, uint32 modifiers = 0) {
        return contract::Line(B_MOUSE_UP, PointerFields(w, x, y, buttons, modifiers));
    }
    static std::string Wheel(const Window& w, float x, float y, float dy, uint32 buttons = 0,
                             uint32 modifiers = 0) {
        contract::Fields f = PointerFields(w, x, y, buttons, modifiers);
        f.push_back({"be:wheel_delta_x", "0"});
        f.push_back({"be:wheel_delta_y", contract::Number(dy)});
        return contract::Line(B_MOUSE_WHEEL_CHANGED, f);
    }
    static std::string Key(bool down, int32 key, const std::string& bytes, char raw,
                           uint32 modifiers) {
        return contract::Line(down ? B_KEY_DOWN : B_KEY_UP,
                              {{"key", std::to_string(key)},
                               {"bytes", contract::Quoted(bytes)},
                               {"byte", std::to_string(int(int8(bytes[0])))},
                               {"raw_char", std::to_string(int(uint8(raw)))},
                               {"modifiers", std::to_string(modifiers)}});
    }
    static std::string Activated(bool active) {
        return contract::Line(B_WINDOW_ACTIVATED, {{"active", active ? "true" : "false"}});
    }
    static std::string Workspace(int32 workspace) {
        return contract::Line(B_WORKSPACE_ACTIVATED,
                              {{"workspace", std::to_string(workspace)}, {"active", "true"}});
    }
    static std::string Screen(BRect frame) {
        return contract::Line(B_SCREEN_CHANGED,
                              {{"frame", contract::Point(frame.LeftTop()) + "," +
                                             contract::Point(frame.RightBottom())},
                               {"mode", std::to_string(int32(B_RGB32))}});
    }
    static std::string Files(const std::vector<std::string>& hostPaths, BPoint where) {
        std::string refs;
        for (const std::string& path : hostPaths)
            refs += (refs.empty() ? "" : "|") + ToPlatformPath(path.c_str());
        return contract::Line(B_SIMPLE_DATA, {{"refs", refs}},
                              contract::Point(where) + "+" + contract::Point(BPoint(0, 0)));
    }

    Adapter fAdapter;
    std::vector<Window*> fWindows;
    bool fUp = false;
};

TYPED_TEST_SUITE_P(DisplayContract);

// The pointer's moves: the window left hears it go, the one entered hears it come, and a
// window that took a press keeps every move until the release, which enters the window then
// under the pointer.
TYPED_TEST_P(DisplayContract, ThePointerCrossesWindowsAndAPressKeepsIt) {
    auto& a = this->Put(BRect(100, 100, 199, 199));
    auto& b = this->Put(BRect(300, 100, 399, 199));
    auto& t = this->fAdapter;
    using F = TestFixture;

    t.MovePointer(150, 150);
    this->Expect("into a", {{&a, {F::Moved(a, 150, 150, B_ENTERED_VIEW)}}});
    t.MovePointer(160, 150);
    this->Expect("within a", {{&a, {F::Moved(a, 160, 150, B_INSIDE_VIEW)}}});
    t.MovePointer(350, 150);
    this->Expect("from a into b", {{&a, {F::Moved(a, 350, 150, B_EXITED_VIEW)}},
                                   {&b, {F::Moved(b, 350, 150, B_ENTERED_VIEW)}}});
    t.MovePointer(50, 50);
    this->Expect("out of b", {{&b, {F::Moved(b, 50, 50, B_EXITED_VIEW)}}});

    t.MovePointer(150, 150);
    t.Button(B_PRIMARY_MOUSE_BUTTON, true);
    this->Expect("a press in a", {{&a,
                                   {F::Moved(a, 150, 150, B_ENTERED_VIEW),
                                    F::Down(a, 150, 150, B_PRIMARY_MOUSE_BUTTON, 1)}}});
    t.MovePointer(350, 150);
    this->Expect("held, over b", {{&a, {F::Moved(a, 350, 150, B_EXITED_VIEW, 1)}}});
    t.MovePointer(360, 160);
    this->Expect("held, still over b", {{&a, {F::Moved(a, 360, 160, B_OUTSIDE_VIEW, 1)}}});
    t.MovePointer(250, 150);
    this->Expect("held, over nothing", {{&a, {F::Moved(a, 250, 150, B_OUTSIDE_VIEW, 1)}}});
    t.MovePointer(160, 150);
    this->Expect("held, back in a", {{&a, {F::Moved(a, 160, 150, B_ENTERED_VIEW, 1)}}});
    t.MovePointer(350, 150);
    this->Expect("held, over b again", {{&a, {F::Moved(a, 350, 150, B_EXITED_VIEW, 1)}}});
    t.Button(B_PRIMARY_MOUSE_BUTTON, false);
    this->Expect("released over b",
                 {{&a, {F::Up(a, 350, 150, 0)}}, {&b, {F::Moved(b, 350, 150, B_ENTERED_VIEW)}}});
    t.MovePointer(50, 50);
    this->Expect("out of b", {{&b, {F::Moved(b, 50, 50, B_EXITED_VIEW)}}});
}

// Quick presses of one button in one place count up; another place, another button or a
// pause start a new series. A second button pressed while one is held is a press of its own.
TYPED_TEST_P(DisplayContract, PressesInASeriesCountAsClicks) {
    auto& a = this->Put(BRect(100, 100, 199, 199));
    auto& t = this->fAdapter;
    using F = TestFixture;
    t.MovePointer(150, 150);
    this->Forget();

    auto click = [&](uint32 button) {
        t.Button(button, true);
        t.Button(button, false);
    };
    click(B_PRIMARY_MOUSE_BUTTON);
    click(B_PRIMARY_MOUSE_BUTTON);
    click(B_PRIMARY_MOUSE_BUTTON);
    this->Expect("three clicks",
                 {{&a,
                   {F::Down(a, 150, 150, 1, 1), F::Up(a, 150, 150, 0), F::Down(a, 150, 150, 1, 2),
                    F::Up(a, 150, 150, 0), F::Down(a, 150, 150, 1, 3), F::Up(a, 150, 150, 0)}}});
    t.MovePointer(160, 150);
    click(B_PRIMARY_MOUSE_BUTTON);
    click(B_SECONDARY_MOUSE_BUTTON);
    this->Expect("elsewhere, then another button",
                 {{&a,
                   {F::Moved(a, 160, 150, B_INSIDE_VIEW), F::Down(a, 160, 150, 1, 1),
                    F::Up(a, 160, 150, 0), F::Down(a, 160, 150, 2, 1), F::Up(a, 160, 150, 0)}}});

    t.Button(B_PRIMARY_MOUSE_BUTTON, true);
    t.Button(B_TERTIARY_MOUSE_BUTTON, true);
    t.Button(B_TERTIARY_MOUSE_BUTTON, false);
    t.Button(B_PRIMARY_MOUSE_BUTTON, false);
    this->Expect("two buttons at once", {{&a,
                                          {F::Down(a, 160, 150, 1, 1), F::Down(a, 160, 150, 5, 1),
                                           F::Up(a, 160, 150, 1), F::Up(a, 160, 150, 0)}}});
}

// Modifier keys held reach every pointer message; held alone they say nothing.
TYPED_TEST_P(DisplayContract, ModifiersHeldReachPointerMessages) {
    auto& a = this->Put(BRect(100, 100, 199, 199));
    auto& t = this->fAdapter;
    using F = TestFixture;
    const uint32 held = B_SHIFT_KEY | B_CONTROL_KEY;

    t.Modifiers(held);
    t.MovePointer(150, 150);
    t.Button(B_PRIMARY_MOUSE_BUTTON, true);
    t.Button(B_PRIMARY_MOUSE_BUTTON, false);
    t.Wheel(1);
    this->Expect(
        "with shift and control",
        {{&a,
          {F::Moved(a, 150, 150, B_ENTERED_VIEW, 0, held), F::Down(a, 150, 150, 1, 1, held),
           F::Up(a, 150, 150, 0, held), F::Wheel(a, 150, 150, 1, 0, held)}}});
    t.Modifiers(B_SHIFT_KEY);
    t.MovePointer(151, 150);
    t.Modifiers(0);
    t.MovePointer(152, 150);
    this->Expect("let go", {{&a,
                             {F::Moved(a, 151, 150, B_INSIDE_VIEW, 0, B_SHIFT_KEY),
                              F::Moved(a, 152, 150, B_INSIDE_VIEW)}}});
}

// The wheel turns in steps over the window under the pointer, or the one holding a press.
TYPED_TEST_P(DisplayContract, TheWheelTurnsInStepsWhereThePointerIs) {
    auto& a = this->Put(BRect(100, 100, 199, 199));
    auto& b = this->Put(BRect(300, 100, 399, 199));
    auto& t = this->fAdapter;
    using F = TestFixture;
    t.MovePointer(150, 150);
    this->Forget();

    t.Wheel(2);
    t.Wheel(-1);
    this->Expect(
        "over a",
        {{&a, {F::Wheel(a, 150, 150, 1), F::Wheel(a, 150, 150, 1), F::Wheel(a, 150, 150, -1)}}});
    t.Button(B_PRIMARY_MOUSE_BUTTON, true);
    t.MovePointer(350, 150);
    this->Forget();
    t.Wheel(1);
    this->Expect("held in a, over b", {{&a, {F::Wheel(a, 350, 150, 1, 1)}}});
    t.Button(B_PRIMARY_MOUSE_BUTTON, false);
    this->Forget();
    t.Wheel(1);
    this->Expect("over b", {{&b, {F::Wheel(b, 350, 150, 1)}}});
}

// Keys reach the window with the focus, going down and up, with the kit's key code of the
// key, the bytes it types, the character it types unmodified and the modifiers held.
TYPED_TEST_P(DisplayContract, KeysCarryTheKitsKeyCodesAndBytes) {
    auto& w = this->Put(BRect(200, 200, 399, 349), B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
    auto& t = this->fAdapter;
    using F = TestFixture;
    t.Activate(w.id);
    this->Forget();

    struct Case {
        ContractKey key;
        uint32 modifiers;
        char raw;
    };
    const Case cases[] = {
        {{"a", 0x3c, "a"}, 0, 'a'},
        {{"a", 0x3c, "A"}, B_SHIFT_KEY, 'a'},
        {{"a", 0x3c, "\x01"}, B_CONTROL_KEY, 'a'},
        {{"1", 0x12, "1"}, 0, '1'},
        {{"1", 0x12, "!"}, B_SHIFT_KEY, '1'},
        {{"space", 0x5e, " "}, 0, ' '},
        {{"Return", 0x47, "\n"}, 0, B_ENTER},
        {{"Tab", 0x26, "\t"}, 0, B_TAB},
        {{"BackSpace", 0x1e, "\x08"}, 0, B_BACKSPACE},
        {{"Escape", 0x01, "\x1b"}, 0, B_ESCAPE},
        {{"Left", 0x61, "\x1c"}, 0, B_LEFT_ARROW},
        {{"Up", 0x57, "\x1e"}, 0, B_UP_ARROW},
        {{"Home", 0x20, "\x01"}, 0, B_HOME},
        {{"F1", B_F1_KEY, "\x10"}, 0, B_FUNCTION_KEY},
        {{"F12", B_F12_KEY, "\x10"}, 0, B_FUNCTION_KEY},
    };
    for (const Case& c : cases) {
        t.Modifiers(c.modifiers);
        t.Type(c.key);
        t.Modifiers(0);
        std::string step = std::string("typing ") + c.key.keysym + " with modifiers " +
                           std::to_string(c.modifiers);
        this->Expect(step.c_str(), {{&w,
                                     {F::Key(true, c.key.key, c.key.bytes, c.raw, c.modifiers),
                                      F::Key(false, c.key.key, c.key.bytes, c.raw, c.modifiers)}}});
    }
}

// The focus moves between windows as they are shown, activated and hidden; each window hears
// when it gets the focus and when it loses it.
TYPED_TEST_P(DisplayContract, WindowsHearTheFocusComeAndGo) {
    auto& t = this->fAdapter;
    using F = TestFixture;
    auto& one = this->Put(BRect(100, 200, 299, 349), B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
    t.Activate(one.id);
    this->Forget();
    auto& two = this->Put(BRect(400, 200, 599, 349), B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
    t.Activate(two.id);
    this->Expect("a second window", {{&one, {F::Activated(false)}}, {&two, {F::Activated(true)}}});
    t.Activate(one.id);
    this->Expect("the first activated",
                 {{&one, {F::Activated(true)}}, {&two, {F::Activated(false)}}});
    t.Close(one.id);
    this->Expect("its close button", {{&one, {contract::Line(B_QUIT_REQUESTED, {})}}});
}

// A workspace switch and a change of the screen are told to every window; a window on the
// workspace it left goes from the screen, while floating-all windows and those on every
// workspace stay.
TYPED_TEST_P(DisplayContract, WorkspaceAndScreenChangesReachEveryWindow) {
    auto& t = this->fAdapter;
    using F = TestFixture;
    auto& here = this->Put(BRect(100, 100, 149, 149));
    auto& floating =
        this->Put(BRect(200, 100, 249, 149), B_NO_BORDER_WINDOW_LOOK, B_FLOATING_ALL_WINDOW_FEEL);
    auto& everywhere = this->Put(BRect(300, 100, 349, 149), B_NO_BORDER_WINDOW_LOOK,
                                 B_NORMAL_WINDOW_FEEL, B_AVOID_FOCUS, B_ALL_WORKSPACES);
    this->Forget();

    t.SwitchWorkspace(1);
    this->Expect("to workspace 1", {{&here, {F::Workspace(1)}},
                                    {&floating, {F::Workspace(1)}},
                                    {&everywhere, {F::Workspace(1)}}});
    EXPECT_TRUE(contract::WaitUntil([&] { return !t.Visible(here.id); }));
    EXPECT_TRUE(t.Visible(floating.id));
    EXPECT_TRUE(t.Visible(everywhere.id));
    t.SwitchWorkspace(0);
    this->Expect("back to 0", {{&here, {F::Workspace(0)}},
                               {&floating, {F::Workspace(0)}},
                               {&everywhere, {F::Workspace(0)}}});
    EXPECT_TRUE(contract::WaitUntil([&] { return t.Visible(here.id); }));

    BRect before = t.Display().ScreenFrame();
    int32 width = before.IntegerWidth() + 1 == 1024 ? 800 : 1024;
    int32 height = width == 1024 ? 768 : 600;
    BRect changed(0, 0, float(width - 1), float(height - 1));
    t.ResizeScreen(width, height);
    this->Expect("a new screen size", {{&here, {F::Screen(changed)}},
                                       {&floating, {F::Screen(changed)}},
                                       {&everywhere, {F::Screen(changed)}}});
    EXPECT_EQ(t.Display().ScreenFrame(), changed);
}

// Files another program drops arrive at the window's drop target as refs, in their order, at
// the point of the drop.
TYPED_TEST_P(DisplayContract, FilesDroppedByOtherProgramsArriveAsRefs) {
    auto& a = this->Put(BRect(100, 100, 199, 199));
    auto& t = this->fAdapter;
    using F = TestFixture;
    this->Forget();
    std::vector<std::string> files = {"/tmp/contract b.png", "/tmp/contract a.png"};
    t.DropFiles(a.id, files, BPoint(150, 160));
    this->Expect("a drop", {{&a, {F::Files(files, BPoint(150, 160))}}});
}

// A drag of the program's own ends where the press ends: the window under the pointer gets
// the message, dropped there with the offset the image was held at, and then the pointer.
TYPED_TEST_P(DisplayContract, ADragOfOursDropsWhereThePressEnds) {
    auto& a = this->Put(BRect(100, 100, 199, 199));
    auto& b = this->Put(BRect(300, 100, 399, 199));
    auto& t = this->fAdapter;
    using F = TestFixture;
    t.MovePointer(150, 150);
    t.Button(B_PRIMARY_MOUSE_BUTTON, true);
    this->Forget();

    DragInfo drag;
    drag.message = BMessage(FourCC("cDrg"));
    drag.message.AddString("what", "a test's drag");
    drag.offset = BPoint(5, 6);
    drag.sourceWindow = a.id;
    t.Display().BeginDrag(drag);
    t.MovePointer(350, 150);
    t.Button(B_PRIMARY_MOUSE_BUTTON, false);
    this->Expect("dropped on b",
                 {{&a, {F::Moved(a, 350, 150, B_EXITED_VIEW, 1), F::Up(a, 350, 150, 0)}},
                  {&b,
                   {contract::Line(FourCC("cDrg"), {{"what", "\"a test's drag\""}}, "350,150+5,6"),
                    F::Moved(b, 350, 150, B_ENTERED_VIEW)}}});
}

// A window that comes under the still pointer or goes from under it crosses it as a move
// would: shown, moved or hidden, the windows hear the pointer come and go.
TYPED_TEST_P(DisplayContract, WindowsThatComeAndGoUnderAStillPointerCrossIt) {
    auto& t = this->fAdapter;
    using F = TestFixture;
    t.MovePointer(150, 150);
    auto& a = this->Put(BRect(100, 100, 199, 199));
    this->Expect("shown under the pointer", {{&a, {F::Moved(a, 150, 150, B_ENTERED_VIEW)}}});
    t.Display().MoveWindow(a.id, BPoint(300, 100));
    a.frame.OffsetTo(300, 100);
    this->Expect("moved away", {{&a, {F::Moved(a, 150, 150, B_EXITED_VIEW)}}});
    t.Display().MoveWindow(a.id, BPoint(120, 120));
    a.frame.OffsetTo(120, 120);
    this->Expect("moved back", {{&a, {F::Moved(a, 150, 150, B_ENTERED_VIEW)}}});
    auto& b = this->Put(BRect(140, 140, 179, 179));
    this->Expect("covered", {{&a, {F::Moved(a, 150, 150, B_EXITED_VIEW)}},
                             {&b, {F::Moved(b, 150, 150, B_ENTERED_VIEW)}}});
    t.Display().HideWindow(b.id);
    this->Expect("uncovered", {{&a, {F::Moved(a, 150, 150, B_ENTERED_VIEW)}},
                               {&b, {F::Moved(b, 150, 150, B_EXITED_VIEW)}}});
}

REGISTER_TYPED_TEST_SUITE_P(DisplayContract, ThePointerCrossesWindowsAndAPressKeepsIt,
                            PressesInASeriesCountAsClicks, ModifiersHeldReachPointerMessages,
                            TheWheelTurnsInStepsWhereThePointerIs, KeysCarryTheKitsKeyCodesAndBytes,
                            WindowsHearTheFocusComeAndGo, WorkspaceAndScreenChangesReachEveryWindow,
                            FilesDroppedByOtherProgramsArriveAsRefs,
                            ADragOfOursDropsWhereThePressEnds,
                            WindowsThatComeAndGoUnderAStillPointerCrossIt);
