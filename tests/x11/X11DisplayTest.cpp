// The X11 display on its own, in this process, against a real X server with a window manager:
// what reaches the screen, the shapes and hints the server holds, and the messages that come
// back for what a person does.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AppDefs.h"
#include "Bitmap.h"
#include "BootMapping.h"
#include "EntryRef.h"
#include "Looper.h"
#include "Message.h"
#include "X11Display.h"
#include "X11Probe.h"
#include "X11Startup.h"
#include "XdndSource.h"

namespace {

BPoint PointOf(const BMessage& message, const char* name) {
    BPoint point(-9999, -9999);
    message.FindPoint(name, &point);
    return point;
}

// A looper that keeps every message it is sent, standing in for a window.
class Recorder : public BLooper {
public:
    Recorder() : BLooper("recorder") {}

    void DispatchMessage(BMessage* message, BHandler*) override {
        std::lock_guard<std::mutex> guard(fLock);
        fMessages.push_back(*message);
    }

    // The first message with the code that the predicate accepts, waiting for it.
    bool WaitFor(uint32 what, BMessage* found,
                 const std::function<bool(const BMessage&)>& accept = nullptr,
                 bigtime_t timeout = 5000000) {
        return ::WaitFor(
            [&] {
                std::lock_guard<std::mutex> guard(fLock);
                for (size_t i = 0; i < fMessages.size(); i++) {
                    if (fMessages[i].what == what && (!accept || accept(fMessages[i]))) {
                        if (found)
                            *found = fMessages[i];
                        fMessages.erase(fMessages.begin(), fMessages.begin() + long(i) + 1);
                        return true;
                    }
                }
                return false;
            },
            timeout);
    }

    // What is kept, for a failure's message: codes and points.
    std::string Dump() {
        std::lock_guard<std::mutex> guard(fLock);
        std::string text;
        for (const BMessage& m : fMessages) {
            char line[96];
            BPoint where = PointOf(m, "where");
            snprintf(line, sizeof line, "%c%c%c%c where %g,%g\n", char(m.what >> 24),
                     char(m.what >> 16), char(m.what >> 8), char(m.what), where.x, where.y);
            text += line;
        }
        return text;
    }

    void Clear() {
        std::lock_guard<std::mutex> guard(fLock);
        fMessages.clear();
    }

private:
    std::mutex fLock;
    std::vector<BMessage> fMessages;
};

class X11DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fProbe.Ok()) << "no X display: the X11 tests run under scripts/with-x11";
        std::string error;
        fDisplay = X11Display::Open(nullptr, &error);
        ASSERT_TRUE(fDisplay) << error;
        DisplayBackend::Install(fDisplay.get());
        // A new looper is its maker's until it runs.
        fRecorder = new Recorder;
        fRecorder->Run();
        fProbe.MovePointer(5, 5);
    }

    void TearDown() override {
        for (int32 id : fWindows)
            fDisplay->DestroyWindow(id);
        if (fRecorder && fRecorder->Lock())
            fRecorder->Quit();
        DisplayBackend::Install(nullptr);
        fDisplay.reset();
    }

    int32 Make(BRect frame, window_look look, window_feel feel = B_NORMAL_WINDOW_FEEL,
               uint32 flags = 0, uint32 workspaces = B_CURRENT_WORKSPACE,
               const char* title = "test window", Recorder* recorder = nullptr) {
        WindowDescription request;
        request.title = title;
        request.frame = frame;
        request.look = look;
        request.feel = feel;
        request.flags = flags;
        request.workspaces = workspaces;
        request.looperToken = (recorder ? recorder : fRecorder)->_LooperToken();
        int32 id = fDisplay->CreateWindow(request);
        fWindows.push_back(id);
        return id;
    }

    unsigned long X(int32 id) { return fDisplay->XWindowOf(id); }

    bool Viewable(int32 id) {
        ProbeWindow w;
        return fProbe.Describe(X(id), &w) && w.viewable;
    }

    // Shows the window and waits until the server shows it.
    void ShowAndWait(int32 id) {
        fDisplay->ShowWindow(id);
        ASSERT_TRUE(WaitFor([&] { return Viewable(id); })) << "the window never showed";
    }

    static std::vector<uint32> Filled(int32 width, int32 height, uint32 colour) {
        return std::vector<uint32>(size_t(width) * size_t(height), colour);
    }

    void Present(int32 id, const std::vector<uint32>& pixels, int32 width, int32 height,
                 BRect dirty) {
        PixelBuffer image;
        image.pixels = pixels.data();
        image.width = width;
        image.height = height;
        image.stride = width;
        fDisplay->Present(id, image, dirty);
    }

    bool StackedAbove(unsigned long upper, unsigned long lower) {
        std::vector<unsigned long> stack = fProbe.Stack();
        auto a = std::find(stack.begin(), stack.end(), upper);
        auto b = std::find(stack.begin(), stack.end(), lower);
        return a != stack.end() && b != stack.end() && a > b;
    }

    X11Probe fProbe;
    std::unique_ptr<X11Display> fDisplay;
    Recorder* fRecorder = nullptr;
    std::vector<int32> fWindows;
};

} // namespace

TEST_F(X11DisplayTest, PresentPutsTheDirtyPixelsAndAnswersExposuresFromItsCopy) {
    constexpr uint32 kBlue = 0xff0000ff, kRed = 0xffff0000;
    int32 id = Make(BRect(100, 100, 139, 139), B_NO_BORDER_WINDOW_LOOK);
    ShowAndWait(id);
    Present(id, Filled(40, 40, kBlue), 40, 40, BRect(0, 0, 39, 39));
    ASSERT_TRUE(WaitFor([&] { return fProbe.ScreenPixel(120, 120) == 0x0000ff; }));

    // Only the dirty rectangle of the new image reaches the screen.
    Present(id, Filled(40, 40, kRed), 40, 40, BRect(0, 0, 9, 9));
    ASSERT_TRUE(WaitFor([&] { return fProbe.ScreenPixel(102, 102) == 0xff0000; }));
    EXPECT_EQ(fProbe.ScreenPixel(120, 120), 0x0000ffu);

    // A window of someone else covers ours and goes: the display repaints what it showed
    // without being presented anything.
    unsigned long cover = fProbe.MakeWindow(90, 90, 60, 60, "cover", true);
    fProbe.MapWindow(cover);
    ASSERT_TRUE(WaitFor([&] { return fProbe.ScreenPixel(120, 120) == 0x808080; }));
    fProbe.DestroyWindow(cover);
    EXPECT_TRUE(WaitFor([&] {
        return fProbe.ScreenPixel(102, 102) == 0xff0000 && fProbe.ScreenPixel(120, 120) == 0x0000ff;
    }));

    // A new size takes the whole image, whatever the dirty rectangle says.
    fDisplay->ResizeWindow(id, 59, 19);
    Present(id, Filled(60, 20, kRed), 60, 20, BRect(0, 0, 1, 1));
    EXPECT_TRUE(WaitFor([&] { return fProbe.ScreenPixel(155, 115) == 0xff0000; }));
}

TEST_F(X11DisplayTest, WindowsReachTheScreenTogetherAtMostOnceARefresh) {
    // Two unmanaged windows (an icon's kind) drawn, moved and reshaped many times, faster than
    // the screen refreshes: the screen ends with the latest of everything, and the server is
    // sent no more frames than refreshes passed meanwhile.
    int32 a = Make(BRect(100, 300, 139, 339), B_NO_BORDER_WINDOW_LOOK, B_FLOATING_ALL_WINDOW_FEEL);
    int32 b = Make(BRect(200, 300, 239, 339), B_NO_BORDER_WINDOW_LOOK, B_FLOATING_ALL_WINDOW_FEEL);
    ShowAndWait(a);
    ShowAndWait(b);
    ASSERT_TRUE(WaitFor([&] { return !fDisplay->FrameOwed(); }));
    uint64 before = fDisplay->FramesSent();
    bigtime_t start = system_time();
    constexpr int kSteps = 40;
    for (int i = 1; i <= kSteps; i++) {
        uint32 colour = 0xff000000u | uint32(i * 6);
        fDisplay->MoveWindow(a, BPoint(100 + i, 300));
        ShapeMask left;
        left.width = left.height = 40;
        left.bits.assign(1600, 0);
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 40 - i % 2 * 20; x++)
                left.bits[size_t(y * 40 + x)] = 1;
        fDisplay->SetShape(a, &left);
        Present(a, Filled(40, 40, colour), 40, 40, BRect(0, 0, 39, 39));
        Present(b, Filled(40, 40, colour), 40, 40, BRect(0, 0, 39, 39));
    }
    ASSERT_TRUE(WaitFor([&] { return !fDisplay->FrameOwed(); }));
    bigtime_t end = system_time();
    uint32 last = uint32(kSteps * 6);
    EXPECT_TRUE(WaitFor([&] {
        return fProbe.ScreenPixel(100 + kSteps + 35, 320) == last &&
               fProbe.ScreenPixel(220, 320) == last;
    })) << "the screen does not show the latest pixels, place and shape";
    ProbeWindow shown;
    ASSERT_TRUE(fProbe.Describe(X(a), &shown));
    EXPECT_EQ(shown.x, 100 + kSteps);
    uint64 frames = fDisplay->FramesSent() - before;
    EXPECT_GE(frames, 1u);
    EXPECT_LE(frames, uint64((end - start) / fDisplay->RefreshPeriod() + 1))
        << "more than one frame a refresh";
}

TEST_F(X11DisplayTest, AShapeThatGrowsIsDrawnByItsOwnFrame) {
    // A row that magnifies grows its shape every pass, and the server exposes what it grew
    // by; the frame that sent the shape put those pixels just after it, so the exposure
    // needs no frame of its own.
    int32 id = Make(BRect(100, 400, 139, 439), B_NO_BORDER_WINDOW_LOOK, B_FLOATING_ALL_WINDOW_FEEL);
    ShowAndWait(id);
    auto shapeOf = [](int32 columns) {
        ShapeMask mask;
        mask.width = mask.height = 40;
        mask.bits.assign(1600, 0);
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < columns; x++)
                mask.bits[size_t(y * 40 + x)] = 1;
        return mask;
    };
    ShapeMask half = shapeOf(20), whole = shapeOf(40);
    fDisplay->SetShape(id, &half);
    Present(id, Filled(40, 40, 0xff000001), 40, 40, BRect(0, 0, 39, 39));
    ASSERT_TRUE(WaitFor([&] { return !fDisplay->FrameOwed(); }));
    uint64 before = fDisplay->FramesSent();
    constexpr int kSteps = 10;
    for (int i = 1; i <= kSteps; i++) {
        uint32 colour = 0xff000000u | uint32(i * 8);
        fDisplay->SetShape(id, i % 2 ? &whole : &half);
        Present(id, Filled(40, 40, colour), 40, 40, BRect(0, 0, 39, 39));
        ASSERT_TRUE(WaitFor([&] { return fProbe.ScreenPixel(110, 420) == (colour & 0xffffff); }));
        if (i % 2) {
            ASSERT_TRUE(WaitFor([&] {
                return fProbe.ScreenPixel(130, 420) == (colour & 0xffffff);
            })) << "the grown part shows the frame's pixels";
        }
        ASSERT_TRUE(WaitFor([&] { return !fDisplay->FrameOwed(); }));
    }
    // Half the steps grew the shape: answering their exposures would send half as many
    // frames again.
    EXPECT_LE(fDisplay->FramesSent() - before, uint64(kSteps + 1));
}

TEST_F(X11DisplayTest, ShapesBoundBothWhatIsSeenAndWhatTakesThePointer) {
    int32 id = Make(BRect(300, 100, 319, 109), B_NO_BORDER_WINDOW_LOOK);
    ShowAndWait(id);
    // The top half is its left half only; the bottom half is whole.
    ShapeMask mask;
    mask.width = 20;
    mask.height = 10;
    mask.bits.assign(200, 0);
    for (int32 y = 0; y < 10; y++)
        for (int32 x = 0; x < (y < 5 ? 10 : 20); x++)
            mask.bits[size_t(y * 20 + x)] = 1;
    fDisplay->SetShape(id, &mask);
    fProbe.Sync();
    std::vector<ProbeRectangle> expected = {{0, 0, 10, 5}, {0, 5, 20, 5}};
    EXPECT_TRUE(WaitFor([&] { return fProbe.Shape(X(id), 0) == expected; }));
    EXPECT_EQ(fProbe.Shape(X(id), 2), expected);
    // The server itself finds the window under the pointer in the shape and not beside it.
    unsigned long shown = fProbe.TopLevelOf(fDisplay->ShowingWindowOf(id));
    fProbe.MovePointer(305, 102);
    EXPECT_TRUE(WaitFor([&] { return fProbe.TopLevelUnderPointer() == shown; }));
    fProbe.MovePointer(315, 102);
    EXPECT_TRUE(WaitFor([&] { return fProbe.TopLevelUnderPointer() != shown; }))
        << "the part the shape leaves out takes no pointer";
    fProbe.MovePointer(315, 107);
    EXPECT_TRUE(WaitFor([&] { return fProbe.TopLevelUnderPointer() == shown; }));

    ShapeMask empty = mask;
    std::fill(empty.bits.begin(), empty.bits.end(), 0);
    fDisplay->SetShape(id, &empty);
    EXPECT_TRUE(WaitFor([&] { return fProbe.Shape(X(id), 0).empty(); }));
    EXPECT_TRUE(fProbe.Shape(X(id), 2).empty()) << "an empty shape takes no clicks";

    fDisplay->SetShape(id, nullptr);
    std::vector<ProbeRectangle> whole = {{0, 0, 20, 10}};
    EXPECT_TRUE(WaitFor([&] { return fProbe.Shape(X(id), 0) == whole; }));
    EXPECT_EQ(fProbe.Shape(X(id), 2), whole);
}

TEST_F(X11DisplayTest, LooksAndFeelsBecomeWindowKindsAndHints) {
    int32 icon = Make(BRect(10.4f, 20.6f, 59.4f, 69.6f), B_NO_BORDER_WINDOW_LOOK,
                      B_FLOATING_ALL_WINDOW_FEEL);
    int32 label = Make(BRect(100, 30, 139, 49), B_BORDERED_WINDOW_LOOK);
    int32 titled = Make(BRect(200, 150, 399, 299), B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
                        B_NOT_RESIZABLE);
    ShowAndWait(icon);
    ShowAndWait(label);
    ShowAndWait(titled);

    ProbeWindow w;
    ASSERT_TRUE(fProbe.Describe(X(icon), &w));
    EXPECT_TRUE(w.overrideRedirect);
    // Edges round to whole pixels; a frame of width 49 is 50 pixels.
    EXPECT_EQ(w.x, 10);
    EXPECT_EQ(w.y, 21);
    EXPECT_EQ(w.width, 50);
    EXPECT_EQ(w.border, 0);
    EXPECT_EQ(fProbe.AtomsProperty(X(icon), "_NET_WM_WINDOW_TYPE"),
              std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DOCK"});
    std::vector<std::string> states = fProbe.AtomsProperty(X(icon), "_NET_WM_STATE");
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY",
                              "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_NE(std::find(states.begin(), states.end(), state), states.end()) << state;
    EXPECT_EQ(fProbe.CardinalProperty(X(icon), "_NET_WM_DESKTOP"), 0xFFFFFFFFl);

    // The bordered look's line is drawn outside the content, which stays where it was put.
    ASSERT_TRUE(fProbe.Describe(X(label), &w));
    EXPECT_TRUE(w.overrideRedirect);
    EXPECT_EQ(w.border, 1);
    int x, y;
    fProbe.RootPosition(X(label), &x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 30);

    // A titled window is the window manager's, framed, with its content where the kit said.
    ASSERT_TRUE(fProbe.Describe(X(titled), &w));
    EXPECT_FALSE(w.overrideRedirect);
    EXPECT_NE(fProbe.TopLevelOf(X(titled)), X(titled)) << "the window manager frames it";
    fProbe.RootPosition(X(titled), &x, &y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 150);
    EXPECT_EQ(fProbe.AtomsProperty(X(titled), "_NET_WM_WINDOW_TYPE"),
              std::vector<std::string>{"_NET_WM_WINDOW_TYPE_NORMAL"});

    // Taking the border away while shown gives the window to us: unmanaged, still shown.
    fDisplay->SetLook(titled, B_NO_BORDER_WINDOW_LOOK);
    EXPECT_TRUE(WaitFor([&] {
        ProbeWindow now;
        return fProbe.Describe(X(titled), &now) && now.overrideRedirect && now.viewable &&
               fProbe.TopLevelOf(X(titled)) == X(titled);
    }));
}

TEST_F(X11DisplayTest, PointerIsKnownWithoutAskingTheServer) {
    // Presses go to a window of ours: on the bare desktop they would open the window
    // manager's menus, which take the pointer.
    int32 id = Make(BRect(300, 200, 399, 299), B_NO_BORDER_WINDOW_LOOK);
    ShowAndWait(id);
    fProbe.MovePointer(321, 234);
    auto pointerIs = [&](float x, float y, uint32 held) {
        return WaitFor([&] {
            BPoint where;
            uint32 buttons;
            fDisplay->GetPointer(&where, &buttons);
            return where == BPoint(x, y) && buttons == held;
        });
    };
    EXPECT_TRUE(pointerIs(321, 234, 0));
    fProbe.Button(1, true);
    EXPECT_TRUE(pointerIs(321, 234, B_PRIMARY_MOUSE_BUTTON));
    fProbe.Button(3, true);
    EXPECT_TRUE(pointerIs(321, 234, B_PRIMARY_MOUSE_BUTTON | B_SECONDARY_MOUSE_BUTTON));
    // Out of our window while held, and released out there: still known.
    fProbe.MovePointer(12, 700);
    fProbe.Button(1, false);
    EXPECT_TRUE(pointerIs(12, 700, B_SECONDARY_MOUSE_BUTTON));
    fProbe.Button(3, false);
    EXPECT_TRUE(pointerIs(12, 700, 0));
    fProbe.MovePointer(1000, 20);
    EXPECT_TRUE(pointerIs(1000, 20, 0));
    // While another program holds the pointer (its drag), with a button down.
    ASSERT_TRUE(fProbe.GrabPointer());
    fProbe.Button(1, true);
    fProbe.MovePointer(640, 798);
    EXPECT_TRUE(pointerIs(640, 798, B_PRIMARY_MOUSE_BUTTON));
    fProbe.Button(1, false);
    fProbe.UngrabPointer();
}

TEST_F(X11DisplayTest, MouseMessagesFollowThePointerAndThePress) {
    int32 id = Make(BRect(200, 200, 249, 249), B_NO_BORDER_WINDOW_LOOK);
    ShowAndWait(id);
    BMessage m;
    auto at = [](float x, float y) {
        return
            [x, y](const BMessage& message) { return PointOf(message, "where") == BPoint(x, y); };
    };

    fProbe.MovePointer(210, 220);
    ASSERT_TRUE(fRecorder->WaitFor(B_MOUSE_MOVED, &m, at(10, 20))) << fRecorder->Dump();
    EXPECT_EQ(PointOf(m, "screen_where"), BPoint(210, 220));

    fProbe.Button(1, true);
    ASSERT_TRUE(fRecorder->WaitFor(B_MOUSE_DOWN, &m));
    EXPECT_EQ(m.GetInt32("buttons", -1), int32(B_PRIMARY_MOUSE_BUTTON));
    EXPECT_EQ(m.GetInt32("clicks", -1), 1);
    EXPECT_EQ(PointOf(m, "where"), BPoint(10, 20));
    int64 when = 0;
    EXPECT_EQ(m.FindInt64("when", &when), B_OK);
    EXPECT_GT(when, 0);
    // While the button is held, the window that took the press keeps the pointer.
    fProbe.MovePointer(400, 400);
    ASSERT_TRUE(fRecorder->WaitFor(B_MOUSE_MOVED, &m, at(200, 200)));
    fProbe.Button(1, false);
    ASSERT_TRUE(fRecorder->WaitFor(B_MOUSE_UP, &m));
    EXPECT_EQ(m.GetInt32("buttons", -1), 0);
    EXPECT_EQ(PointOf(m, "where"), BPoint(200, 200));

    // The window the pointer leaves sees one last move, outside itself.
    fProbe.MovePointer(220, 220);
    ASSERT_TRUE(fRecorder->WaitFor(B_MOUSE_MOVED, &m, at(20, 20)));
    fProbe.MovePointer(10, 10);
    ASSERT_TRUE(fRecorder->WaitFor(B_MOUSE_MOVED, &m, at(-190, -190)));

    // Two quick clicks in one place are a double click.
    fProbe.MovePointer(225, 225);
    fRecorder->Clear();
    fProbe.Click();
    fProbe.Click();
    ASSERT_TRUE(fRecorder->WaitFor(B_MOUSE_DOWN, &m));
    ASSERT_TRUE(fRecorder->WaitFor(B_MOUSE_DOWN, &m));
    EXPECT_EQ(m.GetInt32("clicks", -1), 2);

    // The wheel's steps are wheel messages, never presses.
    fRecorder->Clear();
    fProbe.Click(4);
    fProbe.Click(5);
    ASSERT_TRUE(fRecorder->WaitFor(B_MOUSE_WHEEL_CHANGED, &m));
    EXPECT_EQ(m.GetFloat("be:wheel_delta_y", 0), -1.0f);
    ASSERT_TRUE(fRecorder->WaitFor(B_MOUSE_WHEEL_CHANGED, &m));
    EXPECT_EQ(m.GetFloat("be:wheel_delta_y", 0), 1.0f);
    EXPECT_FALSE(fRecorder->WaitFor(B_MOUSE_DOWN, &m, nullptr, 0));
}

TEST_F(X11DisplayTest, ALaunchIsAnnouncedWithTheClicksTimeAndEndedWhenItFails) {
    StartupListener listener;
    ASSERT_TRUE(listener.Ok());
    int32 id = Make(BRect(200, 200, 249, 249), B_NO_BORDER_WINDOW_LOOK);
    ShowAndWait(id);
    fProbe.MovePointer(220, 220);
    fProbe.Click();
    BMessage m;
    ASSERT_TRUE(fRecorder->WaitFor(B_MOUSE_UP, &m)) << fRecorder->Dump();
    // Moves after the click tell a later time of the server, but the launch is the click's.
    unsigned long clicked = listener.ServerTime();
    ASSERT_TRUE(WaitFor([&] { return listener.ServerTime() > clicked + 20; }));
    fProbe.MovePointer(230, 230);
    ASSERT_TRUE(fRecorder->WaitFor(B_MOUSE_MOVED, &m));

    // The message that announced an id, waiting for it.
    auto heard = [&](const std::string& type, const std::string& wanted,
                     std::map<std::string, std::string>* fields) {
        return WaitFor([&] {
            for (const std::string& text : listener.Messages()) {
                std::string kind;
                if (ParseStartupMessage(text, &kind, fields) && kind == type &&
                    (*fields)["ID"] == wanted)
                    return true;
            }
            return false;
        });
    };
    StartupRequest request;
    request.name = "Text Editor";
    request.binary = "editor";
    request.icon = "accessories-text-editor";
    StartupToken first = fDisplay->BeginStartup(request);
    StartupToken second = fDisplay->BeginStartup(request);
    EXPECT_EQ(first.variable, "DESKTOP_STARTUP_ID");
    EXPECT_NE(first.value, second.value) << "each launch has an id of its own";
    size_t at = first.value.rfind("_TIME");
    ASSERT_NE(at, std::string::npos) << first.value;
    std::string time = first.value.substr(at + 5);
    EXPECT_EQ(second.value.substr(second.value.rfind("_TIME") + 5), time);
    EXPECT_GT(std::stoul(time), 0ul);
    EXPECT_LE(std::stoul(time), clicked) << "not the click's time";

    std::map<std::string, std::string> fields;
    ASSERT_TRUE(heard("new", first.value, &fields)) << "no new: message for " << first.value;
    EXPECT_EQ(fields["NAME"], "Text Editor");
    EXPECT_EQ(fields["BIN"], "editor");
    EXPECT_EQ(fields["ICON"], "accessories-text-editor");
    EXPECT_EQ(fields["SCREEN"], "0");
    EXPECT_EQ(fields["TIMESTAMP"], time);
    EXPECT_EQ(fields["DESKTOP"], std::to_string(fProbe.CurrentDesktop()));

    // A failed launch ends its feedback; the other one is ended when the display closes.
    fDisplay->StartupFailed(first);
    EXPECT_TRUE(heard("remove", first.value, &fields)) << "the failure left the feedback on";
    for (int32 window : fWindows)
        fDisplay->DestroyWindow(window);
    fWindows.clear();
    DisplayBackend::Install(nullptr);
    fDisplay.reset();
    EXPECT_TRUE(heard("remove", second.value, &fields)) << "the feedback outlived the display";

    // A program known not to end its feedback is shown none.
    std::string error;
    fDisplay = X11Display::Open(nullptr, &error);
    ASSERT_TRUE(fDisplay) << error;
    request.feedback = false;
    EXPECT_TRUE(fDisplay->BeginStartup(request).value.empty());
}

TEST_F(X11DisplayTest, KeysReachTheFocusedWindowAsBytes) {
    int32 id = Make(BRect(200, 300, 249, 349), B_NO_BORDER_WINDOW_LOOK);
    ShowAndWait(id);
    // A borderless window is shown on its group's surface, which takes the keys for it.
    ASSERT_TRUE(WaitFor([&] { return fDisplay->ShowingWindowOf(id) != 0; }));
    fProbe.SetInputFocus(fDisplay->ShowingWindowOf(id));
    struct Case {
        const char* keysym;
        std::string bytes;
    };
    const Case cases[] = {{"a", "a"}, {"Return", "\n"}, {"Left", "\x1c"}, {"BackSpace", "\x08"}};
    for (const Case& c : cases) {
        fProbe.Key(c.keysym);
        BMessage m;
        ASSERT_TRUE(fRecorder->WaitFor(B_KEY_DOWN, &m)) << c.keysym;
        const char* bytes = nullptr;
        ASSERT_EQ(m.FindString("bytes", &bytes), B_OK) << c.keysym;
        EXPECT_EQ(std::string(bytes), c.bytes) << c.keysym;
        EXPECT_GT(m.GetInt32("key", 0), 0) << c.keysym;
    }
}

TEST_F(X11DisplayTest, WorkspaceSwitchesAreToldAndFollowed) {
    int32 here = Make(BRect(10, 300, 59, 349), B_NO_BORDER_WINDOW_LOOK);
    int32 everywhere = Make(BRect(70, 300, 119, 349), B_NO_BORDER_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
                            0, B_ALL_WORKSPACES);
    ShowAndWait(here);
    ShowAndWait(everywhere);
    EXPECT_TRUE(fDisplay->Capabilities() & B_DISPLAY_WORKSPACES);
    ASSERT_EQ(fDisplay->CurrentWorkspace(), 0);

    fProbe.SwitchDesktop(1);
    BMessage m;
    ASSERT_TRUE(fRecorder->WaitFor(B_WORKSPACE_ACTIVATED, &m));
    EXPECT_EQ(m.GetInt32("workspace", -1), 1);
    EXPECT_TRUE(m.GetBool("active", false));
    EXPECT_EQ(fDisplay->CurrentWorkspace(), 1);
    EXPECT_TRUE(WaitFor([&] { return !Viewable(here); }));
    EXPECT_TRUE(Viewable(everywhere));

    fProbe.SwitchDesktop(0);
    ASSERT_TRUE(fRecorder->WaitFor(B_WORKSPACE_ACTIVATED, &m, [](const BMessage& message) {
        return message.GetInt32("workspace", -1) == 0;
    }));
    EXPECT_TRUE(WaitFor([&] { return Viewable(here); }));
}

TEST_F(X11DisplayTest, FloatingAllWindowsStayAboveWindowsRaisedLater) {
    int32 id = Make(BRect(400, 400, 449, 449), B_NO_BORDER_WINDOW_LOOK, B_FLOATING_ALL_WINDOW_FEEL);
    ShowAndWait(id);
    unsigned long other = fProbe.MakeWindow(380, 380, 200, 200, "someone else's");
    fProbe.MapWindow(other);
    ASSERT_TRUE(WaitFor([&] { return fProbe.TopLevelOf(other) != other; }));
    unsigned long frame = fProbe.TopLevelOf(other);
    EXPECT_TRUE(WaitFor([&] { return StackedAbove(X(id), frame); }));

    fProbe.ActivateWindow(other);
    fProbe.RaiseWindow(frame);
    EXPECT_TRUE(WaitFor([&] { return StackedAbove(X(id), frame); }));
    fProbe.DestroyWindow(other);
}

extern "C" char** environ;

TEST_F(X11DisplayTest, NormalFeelBorderlessWindowsAreCoveredByOtherProgramsLikeNormalWindows) {
    // An icon whose feel the preferences made normal sits on the normal group's surface: an
    // active terminal covers it, while a floating-all window beside it stays above.
    constexpr uint32 kGreen = 0xff00ff00, kRed = 0xffff0000;
    int32 normal = Make(BRect(420, 420, 459, 459), B_NO_BORDER_WINDOW_LOOK);
    int32 floating =
        Make(BRect(480, 420, 519, 459), B_NO_BORDER_WINDOW_LOOK, B_FLOATING_ALL_WINDOW_FEEL);
    ShowAndWait(normal);
    ShowAndWait(floating);
    Present(normal, Filled(40, 40, kGreen), 40, 40, BRect(0, 0, 39, 39));
    Present(floating, Filled(40, 40, kRed), 40, 40, BRect(0, 0, 39, 39));
    ASSERT_TRUE(WaitFor([&] {
        return fProbe.ScreenPixel(440, 440) == 0x00ff00 && fProbe.ScreenPixel(500, 440) == 0xff0000;
    }));
    EXPECT_NE(fDisplay->ShowingWindowOf(normal), fDisplay->ShowingWindowOf(floating));

    // A real terminal over both, given the focus by the window manager as it comes up.
    const char* argv[] = {"xterm", "-geometry", "60x20+380+380", "-bg", "white", nullptr};
    pid_t xterm = -1;
    ASSERT_EQ(posix_spawnp(&xterm, "xterm", nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    EXPECT_TRUE(WaitFor([&] { return fProbe.ScreenPixel(440, 440) != 0x00ff00; }))
        << "the terminal never covered the normal window";
    EXPECT_EQ(fProbe.ScreenPixel(500, 440), 0xff0000u) << "the floating-all window was covered";

    // Raised again by the program, the normal window comes back over the terminal.
    fDisplay->Activate(normal);
    EXPECT_TRUE(WaitFor([&] { return fProbe.ScreenPixel(440, 440) == 0x00ff00; }));
    kill(xterm, SIGTERM);
    waitpid(xterm, nullptr, 0);
}

TEST_F(X11DisplayTest, ClosingATitledWindowAsksItToQuit) {
    int32 id = Make(BRect(300, 300, 399, 399), B_TITLED_WINDOW_LOOK);
    ShowAndWait(id);
    fProbe.SendDelete(X(id));
    EXPECT_TRUE(fRecorder->WaitFor(B_QUIT_REQUESTED, nullptr));
}

TEST_F(X11DisplayTest, ScreenFrameIsThePrimaryMonitorAndItsChangesAreTold) {
    int width = fProbe.ScreenWidth(), height = fProbe.ScreenHeight();
    EXPECT_EQ(fDisplay->ScreenFrame(), BRect(0, 0, float(width - 1), float(height - 1)));
    Make(BRect(0, 0, 9, 9), B_NO_BORDER_WINDOW_LOOK);
    auto frameOf = [](const BMessage& m) {
        BRect frame;
        m.FindRect("frame", &frame);
        return frame;
    };
    BMessage m;

    ASSERT_TRUE(fProbe.SetScreenSize(1024, 768));
    ASSERT_TRUE(fRecorder->WaitFor(B_SCREEN_CHANGED, &m));
    EXPECT_EQ(frameOf(m), BRect(0, 0, 1023, 767));
    EXPECT_EQ(m.GetInt32("mode", 0), int32(B_RGB32));
    EXPECT_EQ(fDisplay->ScreenFrame(), BRect(0, 0, 1023, 767));

    // With a monitor marked primary, that monitor is the screen, not the whole root.
    fProbe.SetMonitor("velmora-test-side", 100, 50, 800, 600, true);
    ASSERT_TRUE(fProbe.SetScreenSize(width, height));
    bool primary = fRecorder->WaitFor(B_SCREEN_CHANGED, &m, [&](const BMessage& message) {
        return frameOf(message) == BRect(100, 50, 899, 649);
    });
    fProbe.DeleteMonitor("velmora-test-side");
    EXPECT_TRUE(primary) << fRecorder->Dump();

    // The monitor's going is told with the next change.
    ASSERT_TRUE(fProbe.SetScreenSize(1024, 768));
    ASSERT_TRUE(fProbe.SetScreenSize(width, height));
    EXPECT_TRUE(fRecorder->WaitFor(B_SCREEN_CHANGED, &m, [&](const BMessage& message) {
        return frameOf(message) == BRect(0, 0, float(width - 1), float(height - 1));
    }));
}

TEST_F(X11DisplayTest, TranslucentWindowsNeedACompositor) {
    EXPECT_FALSE(fDisplay->Capabilities() & B_DISPLAY_TRANSLUCENCY);
    int32 opaque = Make(BRect(0, 0, 9, 9), B_NO_BORDER_WINDOW_LOOK);
    fProbe.OwnCompositorSelection(true);
    int32 blended = Make(BRect(0, 0, 9, 9), B_NO_BORDER_WINDOW_LOOK);
    EXPECT_TRUE(fDisplay->Capabilities() & B_DISPLAY_TRANSLUCENCY);
    fProbe.OwnCompositorSelection(false);
    ProbeWindow w;
    ASSERT_TRUE(fProbe.Describe(X(opaque), &w));
    EXPECT_EQ(w.depth, 24);
    ASSERT_TRUE(fProbe.Describe(X(blended), &w));
    EXPECT_EQ(w.depth, 32);
    // Its pixels still arrive.
    ShowAndWait(blended);
    Present(blended, Filled(10, 10, 0xff00ff00), 10, 10, BRect(0, 0, 9, 9));
    EXPECT_TRUE(WaitFor([&] { return fProbe.ScreenPixel(5, 5) == 0x00ff00; }));
}

namespace {

// What the drags of these tests carry.
constexpr uint32 kDragCode = 0x44524147;

bool Dropped(const BMessage& message) {
    return message.WasDropped();
}

std::shared_ptr<BBitmap> Square(int32 side, uint32 colour) {
    auto bitmap = std::make_shared<BBitmap>(BRect(0, 0, side - 1, side - 1), B_RGBA32);
    for (int32 y = 0; y < side; y++)
        for (int32 x = 0; x < side; x++)
            bitmap->SetPixelAt(x, y, colour);
    return bitmap;
}

} // namespace

TEST_F(X11DisplayTest, DragsFollowThePointerAndDropOnTheTopWindowUnderTheRelease) {
    Recorder* lower = new Recorder;
    lower->Run();
    int32 source = Make(BRect(100, 300, 199, 399), B_NO_BORDER_WINDOW_LOOK);
    int32 below = Make(BRect(400, 300, 499, 399), B_NO_BORDER_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0,
                       B_CURRENT_WORKSPACE, "below", lower);
    int32 above = Make(BRect(450, 300, 549, 399), B_NO_BORDER_WINDOW_LOOK);
    for (int32 id : {source, below, above})
        ShowAndWait(id);
    ASSERT_TRUE(StackedAbove(X(above), X(below)));

    auto press = [&](int x, int y) {
        fProbe.MovePointer(x, y);
        fProbe.Button(1, true);
        ASSERT_TRUE(fRecorder->WaitFor(B_MOUSE_DOWN, nullptr)) << fRecorder->Dump();
    };
    auto dragOf = [&](const char* name) {
        DragInfo drag;
        drag.message = BMessage(kDragCode);
        drag.message.AddString("name", name);
        drag.image = Square(16, 0xffff0000);
        drag.offset = BPoint(8, 8);
        drag.sourceWindow = source;
        return drag;
    };

    // The image is held where it was taken and follows the pointer; the release over the
    // overlap goes to the window on top.
    press(150, 350);
    fDisplay->BeginDrag(dragOf("first"));
    fProbe.MovePointer(300, 200);
    EXPECT_TRUE(WaitFor([&] { return fProbe.ScreenPixel(293, 193) == 0xff0000; }))
        << "the image never followed the pointer";
    fProbe.MovePointer(475, 350);
    EXPECT_TRUE(WaitFor([&] { return fProbe.ScreenPixel(468, 343) == 0xff0000; }));
    fProbe.Button(1, false);
    BMessage dropped;
    ASSERT_TRUE(fRecorder->WaitFor(kDragCode, &dropped, Dropped)) << fRecorder->Dump();
    BPoint offset;
    EXPECT_EQ(dropped.DropPoint(&offset), BPoint(475, 350));
    EXPECT_EQ(offset, BPoint(8, 8));
    EXPECT_STREQ(dropped.GetString("name", ""), "first");
    EXPECT_TRUE(WaitFor([&] { return fProbe.ScreenPixel(293, 193) != 0xff0000; }))
        << "the image stayed";

    // A press that ended before the drag began drops where the pointer is, on the window
    // there alone.
    press(150, 350);
    fProbe.MovePointer(420, 350);
    fProbe.Button(1, false);
    ASSERT_TRUE(fRecorder->WaitFor(B_MOUSE_UP, nullptr));
    fDisplay->BeginDrag(dragOf("second"));
    ASSERT_TRUE(lower->WaitFor(kDragCode, &dropped, Dropped)) << lower->Dump();
    EXPECT_EQ(dropped.DropPoint(), BPoint(420, 350));
    EXPECT_STREQ(dropped.GetString("name", ""), "second");

    // Over no window of ours nothing is dropped, and the pointer is ours no more: the next
    // press reaches the window under it.
    press(150, 350);
    fDisplay->BeginDrag(dragOf("third"));
    fProbe.MovePointer(700, 100);
    fProbe.Button(1, false);
    // The drag ends where the release was, once the display has seen it and let go.
    ASSERT_TRUE(WaitFor([&] { return !fProbe.PointerGrabbed(); }));
    fProbe.MovePointer(475, 350);
    fProbe.Click(1);
    ASSERT_TRUE(fRecorder->WaitFor(B_MOUSE_DOWN, nullptr, [](const BMessage& m) {
        BPoint where;
        return m.FindPoint("screen_where", &where) == B_OK && where == BPoint(475, 350);
    })) << fRecorder->Dump();
    EXPECT_FALSE(fRecorder->WaitFor(kDragCode, nullptr, Dropped, 0));
    EXPECT_FALSE(lower->WaitFor(kDragCode, nullptr, Dropped, 0));

    for (int32 id : {source, below, above})
        fDisplay->DestroyWindow(id);
    fWindows.clear();
    if (lower->Lock())
        lower->Quit();
}

TEST_F(X11DisplayTest, FilesDroppedByOtherProgramsArriveAsRefsInTheirOrder) {
    int32 id = Make(BRect(200, 200, 299, 299), B_NO_BORDER_WINDOW_LOOK);
    ShowAndWait(id);
    EXPECT_EQ(XdndVersionOf(X(id)), 5);

    // Escapes are decoded; comments, other hosts and other schemes are left out.
    std::string list = "# from a file manager\r\n"
                       "file:///tmp/b%20c.png\r\n"
                       "http://example.org/x.png\r\n"
                       "file://elsewhere.example/tmp/no.png\r\n"
                       "file://localhost/tmp/a.png\r\n";
    XdndOutcome outcome =
        XdndDrop(X(id), 250, 260, {"text/plain", "text/uri-list"}, "", "XdndActionCopy");
    // The list is asked for in its own type even when it is not the first offered; this
    // source only hands over its first type, so the drop fails and nothing arrives.
    EXPECT_TRUE(outcome.status && outcome.accepted);
    EXPECT_EQ(outcome.askedType, "text/uri-list");
    EXPECT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.finishedAccepted);
    EXPECT_FALSE(fRecorder->WaitFor(B_SIMPLE_DATA, nullptr, Dropped, 0));

    outcome = XdndDrop(X(id), 250, 260, {"text/uri-list"}, list, "XdndActionLink");
    EXPECT_TRUE(outcome.status && outcome.accepted);
    EXPECT_EQ(outcome.action, "XdndActionLink");
    EXPECT_TRUE(outcome.finished && outcome.finishedAccepted);
    EXPECT_EQ(outcome.finishedAction, "XdndActionLink");
    BMessage dropped;
    ASSERT_TRUE(fRecorder->WaitFor(B_SIMPLE_DATA, &dropped, Dropped)) << fRecorder->Dump();
    EXPECT_EQ(dropped.DropPoint(), BPoint(250, 260));
    entry_ref ref;
    std::vector<std::string> refs;
    for (int32 i = 0; dropped.FindRef("refs", i, &ref) == B_OK; i++)
        refs.push_back(ref.path.String());
    EXPECT_EQ(refs, (std::vector<std::string>{ToPlatformPath("/tmp/b c.png"),
                                              ToPlatformPath("/tmp/a.png")}));

    // Without a URI list on offer the drop is refused.
    outcome = XdndDrop(X(id), 250, 260, {"text/plain", "STRING", "TEXT", "UTF8_STRING"}, "x");
    EXPECT_TRUE(outcome.status);
    EXPECT_FALSE(outcome.accepted);
    EXPECT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.finishedAccepted);
    EXPECT_EQ(outcome.askedType, "");
    EXPECT_FALSE(fRecorder->WaitFor(B_SIMPLE_DATA, nullptr, Dropped, 0));
}
