// The kit's controls in a window on the simulated display: radio groups, the slider's mouse
// and keys, and keyboard focus moving with Tab.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "Box.h"
#include "Button.h"
#include "Looper.h"
#include "RadioButton.h"
#include "SimSession.h"
#include "Slider.h"
#include "Window.h"

namespace {

// Keeps the codes of the messages the controls send it.
class Journal : public BLooper {
public:
    Journal() : BLooper("journal") {}
    // Runs on the journal's own thread while the test reads from another, so the lists are touched
    // only under fLock. Both grow in the same locked step, which keeps the last value paired with
    // the last code. A message without "be:value" is entered as -1.
    void MessageReceived(BMessage* message) override {
        std::lock_guard<std::mutex> guard(fLock);
        fCodes.push_back(message->what);
        fValues.push_back(message->GetInt32("be:value", -1));
    }
    // Hands out a copy, so a caller can loop over it after the lock is released. Each call is a
    // new snapshot and may be longer than the one before.
    std::vector<uint32> Codes() {
        std::lock_guard<std::mutex> guard(fLock);
        return fCodes;
    }
    // Gives -1 both when nothing has come and when the last message carried no value.
    int32 LastValue() {
        std::lock_guard<std::mutex> guard(fLock);
        return fValues.empty() ? -1 : fValues.back();
    }

private:
    std::mutex fLock;
    std::vector<uint32> fCodes;
    std::vector<int32> fValues;
};

constexpr uint32 kFirst = FourCC("tRa1"), kSecond = FourCC("tRa2"), kOther = FourCC("tRa3");
constexpr uint32 kSlid = FourCC("tSld"), kSliding = FourCC("tSlm"), kDefault = FourCC("tDef");

// Builds one window afresh for each test: two radio buttons in one box, a third in a box of its
// own, a disabled button, a slider and a default button. The order in which they are added is the
// order Tab is expected to follow, so moving an AddChild changes what the tests see.
class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        fSession = std::make_unique<SimSession>();
        fJournal = new Journal;
        fJournal->Run();
        fWindow = new BWindow(BRect(100, 100, 400, 300), "controls", B_TITLED_WINDOW, 0);
        BView* panel = new BView(fWindow->Bounds(), "panel", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
        fWindow->AddChild(panel);
        BBox* group = new BBox(BRect(5, 5, 145, 80), "group");
        group->SetLabel("Group");
        panel->AddChild(group);
        fFirst = Radio(group, BRect(5, 15, 130, 30), kFirst);
        fSecond = Radio(group, BRect(5, 35, 130, 50), kSecond);
        BBox* alone = new BBox(BRect(150, 5, 295, 80), "alone");
        panel->AddChild(alone);
        fOther = Radio(alone, BRect(5, 15, 130, 30), kOther);
        // Stands between the third radio button and the slider in the tree, so the Tab test shows
        // that a disabled control is stepped over.
        fDisabled = new BButton(BRect(5, 90, 100, 110), "disabled", "Off", new BMessage(kOther));
        panel->AddChild(fDisabled);
        fDisabled->SetEnabled(false);
        // The range is 30 to 200 and the value starts at the minimum, 30. An arrow key moves it by
        // the 5 set below.
        fSlider =
            new BSlider(BRect(5, 120, 205, 130), "slider", nullptr, new BMessage(kSlid), 30, 200);
        fSlider->SetKeyIncrementValue(5);
        fSlider->SetLimitLabels("Near", "Far");
        fSlider->SetModificationMessage(new BMessage(kSliding));
        panel->AddChild(fSlider);
        fSlider->SetTarget(fJournal);
        fDefault = new BButton(BRect(220, 170, 290, 195), "default", "Go", new BMessage(kDefault));
        panel->AddChild(fDefault);
        fDefault->SetTarget(fJournal);
        fDefault->MakeDefault(true);
        fWindow->Show();
        ASSERT_TRUE(fSession->Settle());
    }
    // Quit needs the looper locked and destroys it, so there is no Unlock afterwards and no
    // delete. The window goes before the journal its controls send to, and the session goes last
    // because both tests and window use its display.
    void TearDown() override {
        if (fWindow->Lock())
            fWindow->Quit();
        if (fJournal->Lock())
            fJournal->Quit();
        fSession.reset();
    }
    BRadioButton* Radio(BView* parent, BRect frame, uint32 code) {
        BRadioButton* radio = new BRadioButton(frame, "", "Choice", new BMessage(code));
        parent->AddChild(radio);
        radio->SetTarget(fJournal);
        return radio;
    }
    // Runs code with the window locked, as views may only be touched then, and passes its result
    // on. The result is kept in a variable, so code must return something: lambdas with nothing to
    // tell return 0. The check is an EXPECT because an ASSERT needs a function returning void.
    template <typename F> auto Locked(F&& code) {
        EXPECT_TRUE(fWindow->Lock());
        auto result = code();
        fWindow->Unlock();
        return result;
    }
    BView* Focus() {
        return Locked([&] { return fWindow->CurrentFocus(); });
    }
    int32 Value(BControl* control) {
        return Locked([&] { return control->Value(); });
    }
    // Settles after the key, so that its effect on focus, values and the journal can be checked
    // right after the call. A failed ASSERT leaves only this helper, not the test that called it.
    void Key(const char* bytes, uint32 modifiers = 0) {
        ASSERT_TRUE(fSession->Display().PressKey(bytes, 0, modifiers));
        ASSERT_TRUE(fSession->Settle());
    }
    BPoint OnScreen(BView* view, BPoint local) {
        return Locked([&] { return view->ConvertToScreen(local); });
    }

    std::unique_ptr<SimSession> fSession;
    Journal* fJournal = nullptr;
    BWindow* fWindow = nullptr;
    BRadioButton* fFirst = nullptr;
    BRadioButton* fSecond = nullptr;
    BRadioButton* fOther = nullptr;
    BButton* fDisabled = nullptr;
    BSlider* fSlider = nullptr;
    BButton* fDefault = nullptr;
};

// The second button comes on last, which must turn off the first, its neighbour in the box, and
// leave the third alone although that was set earlier too.
TEST_F(Controls, ARadioButtonTurnsOffOnlyTheButtonsOfItsOwnParent) {
    Locked([&] {
        fFirst->SetValue(B_CONTROL_ON);
        fOther->SetValue(B_CONTROL_ON);
        fSecond->SetValue(B_CONTROL_ON);
        return 0;
    });
    EXPECT_EQ(Value(fFirst), B_CONTROL_OFF);
    EXPECT_EQ(Value(fSecond), B_CONTROL_ON);
    EXPECT_EQ(Value(fOther), B_CONTROL_ON);
    // Setting a value sends nothing; a click does.
    EXPECT_TRUE(fJournal->Codes().empty());
    ASSERT_TRUE(fSession->Display().Click(OnScreen(fFirst, BPoint(5, 7))));
    ASSERT_TRUE(fSession->Settle());
    EXPECT_EQ(Value(fFirst), B_CONTROL_ON);
    EXPECT_EQ(Value(fSecond), B_CONTROL_OFF);
    EXPECT_EQ(fJournal->Codes(), std::vector<uint32>{kFirst});
}

// The list ends with the first button again to show the wrap, and it goes into each box before
// moving on to the next.
TEST_F(Controls, TabVisitsTheEnabledNavigableViewsInTreeOrderAndWraps) {
    std::vector<BView*> expected = {fFirst, fSecond, fOther, fSlider, fDefault, fFirst};
    for (BView* view : expected) {
        Key("\t");
        EXPECT_EQ(Focus(), view);
    }
    // With this modifier Tab goes backwards, from the first button round to the last stop, the
    // default button. The plain Tab after it wraps forward again, so the space reaches the first
    // button.
    Key("\t", 0x1);
    EXPECT_EQ(Focus(), fDefault);
    // Space turns the focused radio button on and sends its message.
    Key("\t");
    Key(" ");
    EXPECT_EQ(Value(fFirst), B_CONTROL_ON);
    EXPECT_EQ(fJournal->Codes(), std::vector<uint32>{kFirst});
}

TEST_F(Controls, EnterWithNothingFocusedIsTheDefaultButtons) {
    Key("\n");
    EXPECT_EQ(fJournal->Codes(), std::vector<uint32>{kDefault});
    // A focused radio button takes Enter itself.
    Key("\t");
    Key("\n");
    EXPECT_EQ(fJournal->Codes(), (std::vector<uint32>{kDefault, kFirst}));
}

// SetValue(500) is cut to 200 and sends nothing. The right arrow at the maximum leaves 200 but
// still sends, then two left arrows give 200 - 5 - 5 = 190, which makes three messages in all.
TEST_F(Controls, TheSliderKeepsItsLimitsAndSendsOnEveryArrowKey) {
    EXPECT_EQ(Value(fSlider), 30);
    Locked([&] {
        fSlider->MakeFocus(true);
        fSlider->SetValue(500);
        EXPECT_EQ(fSlider->Value(), 200);
        // The slider grew to hold its limit labels under the bar.
        EXPECT_EQ(fSlider->Frame().Height(), fSlider->PreferredHeight());
        EXPECT_GT(fSlider->PreferredHeight(), fSlider->ThumbFrame().bottom);
        return 0;
    });
    Key("\x1d");
    EXPECT_EQ(Value(fSlider), 200);
    Key("\x1c");
    Key("\x1c");
    EXPECT_EQ(Value(fSlider), 190);
    EXPECT_EQ(fJournal->Codes(), (std::vector<uint32>{kSlid, kSlid, kSlid}));
    EXPECT_EQ(fJournal->LastValue(), 190);
}

// While the button is down the test waits on conditions of its own and settles only after the
// release, since the slider keeps the window locked as long as it tracks.
TEST_F(Controls, DraggingTheThumbSendsModificationsAndTheMessageOnlyOnRelease) {
    BRect bar = Locked([&] { return fSlider->BarFrame(); });
    // Worked out before the press: the slider holds its window's lock while it tracks.
    BPoint start = OnScreen(fSlider, BPoint(bar.left, bar.top + 2));
    BPoint middle = OnScreen(fSlider, BPoint(bar.left + bar.Width() / 2, bar.top + 2));
    BPoint beyond = OnScreen(fSlider, BPoint(bar.right + 40, bar.top + 2));
    SimDisplay& display = fSession->Display();
    display.MovePointer(start);
    display.SetButtons(B_PRIMARY_MOUSE_BUTTON);
    // The press is taken up on another thread. Moving on before that could let the slider miss the
    // step to the middle.
    ASSERT_TRUE(SimSession::WaitFor([&] { return display.IsHandlingPress(); }));
    display.MovePointer(middle);
    ASSERT_TRUE(SimSession::WaitFor([&] { return !fJournal->Codes().empty(); }));
    for (uint32 code : fJournal->Codes())
        EXPECT_EQ(code, kSliding);
    // Beyond the end the value stops at the maximum.
    display.MovePointer(beyond);
    display.SetButtons(0);
    // back() needs a list that isn't empty. The earlier wait has seen to that, as the journal
    // never drops an entry.
    ASSERT_TRUE(SimSession::WaitFor([&] { return fJournal->Codes().back() == kSlid; }));
    ASSERT_TRUE(fSession->Settle());
    EXPECT_EQ(Value(fSlider), 200);
    EXPECT_EQ(fJournal->LastValue(), 200);
    std::vector<uint32> codes = fJournal->Codes();
    // How many modification messages come depends on timing, so only the final message is counted.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kSlid), 1);
    EXPECT_EQ(Focus(), fSlider);
}

} // namespace
