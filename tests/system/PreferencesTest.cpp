// The preferences window: where it opens, what its controls show, and how the dock bar reads
// its sliders, driven with the pointer and the keyboard on the simulated display.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "AppDefs.h"
#include "Box.h"
#include "Button.h"
#include "DockFixture.h"
#include "FilePanel.h"
#include "Pictures.h"
#include "RadioButton.h"
#include "app/Commands.h"
#include "dock/SettingsFile.h"
#include "prefs/DockPreferencesWindow.h"
#include "prefs/DockSlider.h"

namespace {

class Preferences : public DockFixture {
protected:
    void Send(uint32 code) { BMessenger(Bar()).SendMessage(code); }

    // Opens the window with the pointer at screen x and waits until it is on screen.
    DockPreferencesWindow* Open(float x = 500) {
        MovePointer(x, 300);
        Send(FourCC("dOSW"));
        EXPECT_TRUE(SimSession::WaitFor([&] { return Info().visible; }));
        EXPECT_TRUE(Settle());
        return Bar()->prefsWindow;
    }
    void Close() {
        BMessenger(Bar()->prefsMessenger).SendMessage(B_QUIT_REQUESTED);
        ASSERT_TRUE(SimSession::WaitFor([&] { return !Bar()->prefsOpen && !Info().shown; }));
    }
    SimDisplay::WindowInfo Info() {
        for (const SimDisplay::WindowInfo& w : Display().Windows())
            if (w.title == "Preferences")
                return w;
        return SimDisplay::WindowInfo{};
    }
    // Reads something of the open window under its lock.
    template <typename F> auto Read(F&& code) {
        DockPreferencesWindow* window = Bar()->prefsWindow;
        EXPECT_TRUE(window->Lock());
        auto result = code(window);
        window->Unlock();
        return result;
    }
    bool RadioOn(const char* name) {
        return Read([&](DockPreferencesWindow* w) {
            auto* radio = dynamic_cast<BRadioButton*>(w->FindView(name));
            EXPECT_NE(radio, nullptr) << name;
            return radio && radio->Value() == B_CONTROL_ON;
        });
    }
    // Tabs until the view has the focus; fails after one round of every navigable view.
    void FocusByTab(BView* view) {
        for (int i = 0; i < 20; i++) {
            if (Read([&](DockPreferencesWindow* w) { return w->CurrentFocus() == view; }))
                return;
            BView* before = Read([](DockPreferencesWindow* w) { return w->CurrentFocus(); });
            ASSERT_TRUE(Display().PressKey("\t", 0x26));
            ASSERT_TRUE(SimSession::WaitFor([&] {
                return Read([&](DockPreferencesWindow* w) { return w->CurrentFocus(); }) != before;
            }));
        }
        FAIL() << "Tab never reached the view";
    }
    void PressAndSettle(const char* bytes, int32 key) {
        ASSERT_TRUE(Display().PressKey(bytes, key));
        ASSERT_TRUE(Settle());
    }
};

TEST_F(Preferences, OpensByThePointerFloatingOverAllAndOnlyOnce) {
    struct Case {
        float pointerX;
        BRect frame;
    };
    // The window is made at (5, 233, 170, 671) and moved before it shows: to the pointer's x,
    // or against the right edge when the pointer is at 854 or beyond.
    for (const Case& c :
         {Case{500, BRect(500, 153, 665, 591)}, Case{900, BRect(853, 153, 1018, 591)}}) {
        SCOPED_TRACE(c.pointerX);
        StartDock();
        testing::internal::CaptureStdout();
        Open(c.pointerX);
        Send(FourCC("dOSW"));
        ASSERT_TRUE(Settle());
        std::string trace = testing::internal::GetCapturedStdout();
        EXPECT_EQ(trace, "preferences\npreferences\n");

        int windows = 0;
        for (const SimDisplay::WindowInfo& w : Display().Windows())
            windows += w.title == "Preferences";
        EXPECT_EQ(windows, 1);
        SimDisplay::WindowInfo info = Info();
        EXPECT_EQ(info.frame, c.frame);
        EXPECT_EQ(info.moves, 1u);
        EXPECT_EQ(info.feel, B_FLOATING_ALL_WINDOW_FEEL);
        EXPECT_EQ(info.look, B_DOCUMENT_WINDOW_LOOK);
        EXPECT_EQ(info.flags, 0x20000042u);
        EXPECT_TRUE(Bar()->prefsOpen);
        Read([](DockPreferencesWindow* w) {
            EXPECT_EQ(w->Workspaces(), B_ALL_WORKSPACES);
            BView* top = w->FindView("dockpreferencesview");
            EXPECT_EQ(top->Frame(), BRect(0, 0, 165, 438));
            auto* box = dynamic_cast<BBox*>(w->FindView("Zoom power"));
            EXPECT_STREQ(box->Label(), "Zoom power");
            EXPECT_EQ(box->Frame(), BRect(5, 167, 160, 214));
            EXPECT_EQ(w->powerSlider->Parent(), box);
            EXPECT_EQ(w->powerSlider->Frame().LeftTop(), BPoint(5, 10));
            EXPECT_STREQ(w->distanceSlider->MinLimitLabel(), "Near");
            EXPECT_STREQ(w->distanceSlider->MaxLimitLabel(), "Far");
            EXPECT_EQ(w->distanceSlider->KeyIncrementValue(), 5);
            EXPECT_EQ(w->FindView("delete")->Frame(), BRect(5, 15, 150, 35));
            return 0;
        });
        Close();
        ASSERT_EQ(fSession->StopApp(), B_OK);
    }
}

// The bar's panels make their windows the first time they show, long after the start. Each
// is then what every window of the program is: floating above all, so it opens over the
// preferences window rather than under it, and carrying the program's flag.
TEST_F(Preferences, APanelShownLaterFloatsOverTheWindowAndCarriesTheProgramsFlag) {
    StartDock();
    Open(500);
    // Inside the preferences window and inside a panel, which opens centred on the screen.
    const BPoint overlap(600, 300);
    const int32 preferences = Info().id;
    ASSERT_EQ(Display().WindowAt(overlap), preferences);

    BackWindow* bar = Bar();
    for (BFilePanel* panel : {bar->addIconPanel, bar->changeIconPanel, bar->changeShortcutPanel}) {
        ASSERT_EQ(panel->Window(), nullptr) << "a panel makes its window when it first shows";
        // The strip's Add button asks for its panel; an icon's menu shows the other two.
        if (panel == bar->addIconPanel)
            Send(kAddIconWindow);
        else
            panel->Show();
        ASSERT_TRUE(SimSession::WaitFor([&] { return panel->IsShowing(); }));
        ASSERT_TRUE(Settle());

        const int32 id = panel->Window()->_ServerWindow();
        SimDisplay::WindowInfo info;
        ASSERT_TRUE(Display().FindWindow(id, &info));
        EXPECT_EQ(info.feel, B_FLOATING_ALL_WINDOW_FEEL);
        EXPECT_EQ(info.flags, B_NOT_ZOOMABLE | B_ASYNCHRONOUS_CONTROLS | B_RESERVED_WINDOW_FLAG);
        EXPECT_EQ(Display().WindowAt(overlap), id);

        panel->Cancel();
        ASSERT_TRUE(SimSession::WaitFor([&] { return !panel->IsShowing(); }));
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Display().WindowAt(overlap), preferences);
    }
}

TEST_F(Preferences, ControlsShowTheSettingsAsLoaded) {
    struct Case {
        float textSize;
        int32 namePosition;
        bool alwaysFront;
        int32 textSlider;
        const char* nameRadio;
    };
    for (const Case& c :
         {Case{12.7f, 2, false, 12, "no text"}, Case{20.0f, 0, true, 20, "top text"},
          Case{15.0f, 7, false, 15, nullptr}}) {
        SCOPED_TRACE(c.namePosition);
        BMessage settings;
        settings.AddFloat("text_size", c.textSize);
        settings.AddInt32("text_feel", c.namePosition);
        settings.AddBool("front_window", c.alwaysFront);
        settings.AddInt32("distance", 85);
        settings.AddInt32("icon_size", 42);
        settings.AddFloat("ratio", 0.3f);
        ASSERT_EQ(SettingsFile::Write(SettingsFile::Path().String(), settings), B_OK);
        StartDock();
        Open();
        Read([&](DockPreferencesWindow* w) {
            EXPECT_EQ(w->textSizeSlider->Value(), c.textSlider);
            EXPECT_EQ(w->distanceSlider->Value(), 85);
            EXPECT_EQ(w->iconSizeSlider->Value(), 42);
            EXPECT_EQ(w->powerSlider->Value(), 3);
            return 0;
        });
        for (const char* name : {"top text", "bottom text", "no text"})
            EXPECT_EQ(RadioOn(name), c.nameRadio && std::string(name) == c.nameRadio) << name;
        EXPECT_EQ(RadioOn("always_front_radiobutton"), c.alwaysFront);
        EXPECT_EQ(RadioOn("not_always_front_radiobutton"), !c.alwaysFront);
        Close();
        ASSERT_EQ(fSession->StopApp(), B_OK);
    }
}

// The window's frames were laid out for the kit's plain and bold fonts: every radio button's
// label fits beside its circle, every button's inside it, every box's title along its top
// edge and above the first control in the box.
TEST_F(Preferences, EveryLabelFitsItsControlAndEveryTitleItsBox) {
    StartDock();
    Open();
    std::vector<std::string> misfits;
    int checked = 0;
    Read([&](DockPreferencesWindow* w) {
        std::function<void(BView*)> walk = [&](BView* view) {
            BRect bounds = view->Bounds();
            if (auto* radio = dynamic_cast<BRadioButton*>(view)) {
                // The circle is 10 wide, 1 in from the left, and the label 5 past it.
                checked++;
                if (16 + view->StringWidth(radio->Label()) > bounds.Width() + 1)
                    misfits.push_back(radio->Label());
            } else if (auto* button = dynamic_cast<BButton*>(view)) {
                checked++;
                if (view->StringWidth(button->Label()) + 8 > bounds.Width() + 1)
                    misfits.push_back(button->Label());
            } else if (auto* box = dynamic_cast<BBox*>(view); box && box->Label()) {
                checked++;
                font_height height;
                view->GetFontHeight(&height);
                float firstTop = bounds.bottom;
                for (int32 i = 0; i < view->CountChildren(); i++)
                    firstTop = std::min(firstTop, view->ChildAt(i)->Frame().top);
                if (8 + view->StringWidth(box->Label()) + 2 > bounds.Width() ||
                    height.ascent > firstTop)
                    misfits.push_back(box->Label());
            }
            for (int32 i = 0; i < view->CountChildren(); i++)
                walk(view->ChildAt(i));
        };
        for (int32 i = 0; i < w->CountChildren(); i++)
            walk(w->ChildAt(i));
        return 0;
    });
    EXPECT_GE(checked, 14);
    EXPECT_TRUE(misfits.empty()) << ::testing::PrintToString(misfits);
}

TEST_F(Preferences, AReopenedWindowShowsWhatChangedWhileItWasClosed) {
    StartDock();
    Open();
    EXPECT_TRUE(RadioOn("always_front_radiobutton"));
    EXPECT_TRUE(RadioOn("bottom text"));
    Close();
    Send(FourCC("dNAT"));
    Send(FourCC("dToT"));
    ASSERT_TRUE(Settle());
    Open();
    EXPECT_TRUE(RadioOn("not_always_front_radiobutton"));
    EXPECT_FALSE(RadioOn("always_front_radiobutton"));
    EXPECT_TRUE(RadioOn("top text"));
    EXPECT_FALSE(RadioOn("bottom text"));
}

TEST_F(Preferences, TheBarReadsASliderOnlyWhileTheWindowIsOpen) {
    StartDock();
    Open();
    Read([](DockPreferencesWindow* w) {
        w->powerSlider->SetValue(9);
        return 0;
    });
    Send(FourCC("dOZo"));
    ASSERT_TRUE(Settle());
    EXPECT_FLOAT_EQ(App()->zoomRatio, 0.9f);

    Read([](DockPreferencesWindow* w) {
        w->powerSlider->SetValue(3);
        return 0;
    });
    Close();
    // The window is gone; the bar's pointer to it is stale and must not be followed. The
    // window is hidden and the bar told before its looper has ended, so the messenger is
    // waited for.
    EXPECT_TRUE(SimSession::WaitFor([&] { return !Bar()->prefsMessenger.IsValid(); }));
    Send(FourCC("dOZo"));
    Send(FourCC("dISi"));
    ASSERT_TRUE(Settle());
    EXPECT_FLOAT_EQ(App()->zoomRatio, 0.9f);
    EXPECT_EQ(App()->iconSize, 50);
}

TEST_F(Preferences, ArrowKeysOnAFocusedSliderChangeTheDock) {
    StartDock();
    AddIcon(WriteDiscPng(Files(), "a.png", 64, 0x3050a0), "/boot/home");
    AddIcon(WriteDiscPng(Files(), "b.png", 64, 0xa05030), "/boot/home");
    ASSERT_TRUE(Settle());
    DockPreferencesWindow* window = Open();

    FocusByTab(window->powerSlider);
    PressAndSettle("\x1d", 0x63);
    PressAndSettle("\x1d", 0x63);
    EXPECT_FLOAT_EQ(App()->zoomRatio, 0.7f);
    EXPECT_EQ(App()->expandedSize, 85);

    FocusByTab(window->iconSizeSlider);
    PressAndSettle("\x1c", 0x61);
    EXPECT_EQ(App()->iconSize, 46);
    for (int32 i = 0; i < 2; i++) {
        BRect icon = IconFrame(i);
        EXPECT_EQ(icon.Width(), 46) << i;
        EXPECT_EQ(icon.Height(), 46) << i;
    }
    // The slider stops at its limit: 24 is the smallest icon.
    for (int i = 0; i < 8; i++)
        PressAndSettle("\x1c", 0x61);
    EXPECT_EQ(App()->iconSize, 24);
}

TEST_F(Preferences, ARadioButtonChosenWithTheMouseTurnsItsGroupAndTheDockOver) {
    StartDock();
    Open();
    BRect frame = Info().frame;
    // "Top" sits at (5, 10) in the "Info Names" box at (5, 323) of the window.
    ASSERT_TRUE(Display().Click(BPoint(frame.left + 5 + 5 + 4, frame.top + 323 + 10 + 5)));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Bar()->namePosition, 0);
    EXPECT_TRUE(RadioOn("top text"));
    EXPECT_FALSE(RadioOn("bottom text"));
    // The click moved the focus too, and Space chooses the focused button again.
    Send(FourCC("dToB"));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Bar()->namePosition, 1);
    PressAndSettle(" ", 0x5e);
    EXPECT_EQ(Bar()->namePosition, 0);
}

} // namespace
