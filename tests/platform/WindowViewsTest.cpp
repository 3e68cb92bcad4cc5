// Which view the pointer is over: a view that leaves its window while the pointer is over it is
// forgotten, so the next move reaches only the view now under the pointer (the sanitizer builds
// see any touch of the view that was deleted); a window covered where the pointer is has no
// view under it. A view attached only to record a picture and removed before the window's
// update costs the window no redraw, unless something else asked for one meanwhile or the view
// drew on the window itself. A window's backing keeps what still fits across resizes, and a view
// of a fractional size owns its last, partly covered pixels. A view's fill of its colour that a
// child's fill replaces may be left out, but what the window then shows never depends on what
// its pixels held before.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "Picture.h"
#include "SimSession.h"
#include "View.h"
#include "Window.h"
#include "support/Wait.h"

namespace {

class CountingView : public BView {
public:
    explicit CountingView(BRect frame) : BView(frame, "counting", B_FOLLOW_NONE, 0) {}
    void MouseMoved(BPoint, uint32 transit, const BMessage*) override {
        if (transit == B_ENTERED_VIEW)
            entered++;
        if (transit == B_EXITED_VIEW)
            exited++;
    }
    std::atomic<int32> entered{0};
    std::atomic<int32> exited{0};
};

TEST(WindowViews, AViewRemovedUnderThePointerIsForgotten) {
    SimSession session;
    BWindow* window = new BWindow(BRect(100, 100, 299, 299), "views", B_TITLED_WINDOW, 0);
    auto* leaving = new CountingView(BRect(0, 0, 99, 199));
    auto* staying = new CountingView(BRect(100, 0, 199, 199));
    window->AddChild(leaving);
    window->AddChild(staying);
    window->Show();
    ASSERT_TRUE(session.Settle());
    session.Display().MovePointer(BPoint(150, 150));
    ASSERT_TRUE(WaitUntil([&] { return leaving->entered > 0; }));

    ASSERT_TRUE(window->Lock());
    leaving->RemoveSelf();
    delete leaving;
    window->Unlock();
    session.Display().MovePointer(BPoint(250, 150));
    EXPECT_TRUE(WaitUntil([&] { return staying->entered > 0; }));

    ASSERT_TRUE(window->Lock());
    window->Quit();
}

TEST(WindowViews, APointerOntoAWindowAboveLeavesTheViewBelow) {
    SimSession session;
    BWindow* below = new BWindow(BRect(100, 100, 299, 299), "below", B_TITLED_WINDOW, 0);
    auto* view = new CountingView(BRect(0, 0, 199, 199));
    below->AddChild(view);
    below->Show();
    BWindow* above = new BWindow(BRect(200, 100, 399, 299), "above", B_TITLED_WINDOW, 0);
    above->Show();
    ASSERT_TRUE(session.Settle());
    session.Display().MovePointer(BPoint(150, 150));
    ASSERT_TRUE(WaitUntil([&] { return view->entered == 1; }));
    // Still inside the lower window's frame, but over the window above it.
    session.Display().MovePointer(BPoint(250, 150));
    EXPECT_TRUE(WaitUntil([&] { return view->exited == 1; }));
    session.Display().MovePointer(BPoint(150, 150));
    EXPECT_TRUE(WaitUntil([&] { return view->entered == 2; }));

    for (BWindow* window : {below, above}) {
        ASSERT_TRUE(window->Lock());
        window->Quit();
    }
}

class DrawCountingView : public BView {
public:
    explicit DrawCountingView(BRect frame) : BView(frame, "drawn", B_FOLLOW_NONE, B_WILL_DRAW) {}
    void Draw(BRect) override {
        FillRect(Bounds());
        draws++;
    }
    std::atomic<int32> draws{0};
};

TEST(WindowViews, AViewOnlyRecordingAPictureCostsNoRedraw) {
    enum Meanwhile { kNothing, kInvalidated, kDrewOnTheWindow };
    struct Case {
        const char* name;
        Meanwhile meanwhile;
        bool redrawn;
    };
    const Case cases[] = {
        {"recorded only", kNothing, false},
        {"the drawn view invalidated meanwhile", kInvalidated, true},
        {"the passing view drew on the window", kDrewOnTheWindow, true},
    };
    SimSession session;
    BWindow* window = new BWindow(BRect(100, 100, 199, 199), "pictures", B_TITLED_WINDOW, 0);
    auto* drawn = new DrawCountingView(BRect(0, 0, 99, 99));
    window->AddChild(drawn);
    window->Show();
    ASSERT_TRUE(session.Settle());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32 before = drawn->draws;
        ASSERT_TRUE(window->Lock());
        auto* passing = new BView(BRect(0, 0, 99, 99), "passing", B_FOLLOW_NONE, 0);
        window->AddChild(passing);
        BPicture picture;
        if (c.meanwhile != kDrewOnTheWindow)
            passing->BeginPicture(&picture);
        passing->FillRect(BRect(10, 10, 20, 20));
        if (c.meanwhile != kDrewOnTheWindow)
            passing->EndPicture();
        if (c.meanwhile == kInvalidated)
            drawn->Invalidate();
        window->RemoveChild(passing);
        delete passing;
        window->Unlock();
        ASSERT_TRUE(session.Settle());
        EXPECT_EQ(drawn->draws > before, c.redrawn);
    }
    ASSERT_TRUE(window->Lock());
    window->Quit();
}

class PaintOnceView : public BView {
public:
    explicit PaintOnceView(BRect frame) : BView(frame, "once", B_FOLLOW_ALL, B_WILL_DRAW) {
        SetViewColor(B_TRANSPARENT_COLOR);
    }
    void Draw(BRect) override {
        if (!paint)
            return;
        SetHighColor(255, 0, 0, 255);
        FillRect(Bounds());
    }
    std::atomic<bool> paint{true};
};

TEST(WindowViews, AResizedWindowKeepsWhatStillFitsAndClearsWhatItGains) {
    // The backing image keeps its pixels across resizes: what was drawn stays where it fits,
    // and what the window gains is clear, never pixels of an earlier, larger size.
    SimSession session;
    BWindow* window = new BWindow(BRect(100, 100, 199, 199), "sizes", B_TITLED_WINDOW, 0);
    auto* view = new PaintOnceView(BRect(0, 0, 99, 99));
    window->AddChild(view);
    window->_TopView()->SetViewColor(B_TRANSPARENT_COLOR);
    window->Show();
    ASSERT_TRUE(session.Settle());
    view->paint = false;
    auto pixel = [&](int x, int y) {
        cairo_surface_t* backing = window->_Backing();
        cairo_surface_flush(backing);
        const uint8* data = cairo_image_surface_get_data(backing);
        return reinterpret_cast<const uint32*>(data +
                                               y * cairo_image_surface_get_stride(backing))[x];
    };
    const struct {
        float side;
        int keptUpTo; // pixels below this still red
    } steps[] = {{49, 50}, {89, 50}, {39, 40}, {299, 40}, {69, 40}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.side);
        ASSERT_TRUE(window->Lock());
        window->ResizeTo(step.side, step.side);
        int side = int(step.side) + 1;
        ASSERT_EQ(cairo_image_surface_get_width(window->_Backing()), side);
        for (int y = 0; y < side; y += 3)
            for (int x = 0; x < side; x += 3) {
                bool kept = x < step.keptUpTo && y < step.keptUpTo;
                ASSERT_EQ(pixel(x, y), kept ? 0xffff0000u : 0u) << "at " << x << "," << y;
            }
        window->Unlock();
    }
    ASSERT_TRUE(window->Lock());
    window->Quit();
}

TEST(WindowViews, AViewOfAFractionalSizeOwnsItsLastPixels) {
    // A window a fraction of a pixel wider and taller than whole pixels: the window's grey
    // under a view that clears its area must not show in the last column and row, which the
    // view covers only in part (as a resized icon's view, whose window is grey beneath).
    SimSession session;
    BWindow* window = new BWindow(BRect(100, 100, 160.66f, 140.3f), "fraction", B_TITLED_WINDOW, 0);
    auto* view = new BView(window->Bounds(), "clear", B_FOLLOW_ALL, B_WILL_DRAW);
    view->SetViewColor(0, 0, 0, 0);
    window->AddChild(view);
    window->_TopView()->SetViewColor(216, 216, 216);
    window->Show();
    ASSERT_TRUE(session.Settle());
    for (BPoint size : {BPoint(60.66f, 40.3f), BPoint(47.5f, 52.8f)}) {
        ASSERT_TRUE(window->Lock());
        window->ResizeTo(size.x, size.y);
        window->Unlock();
        ASSERT_TRUE(session.Settle());
        ASSERT_TRUE(window->Lock());
        cairo_surface_t* backing = window->_Backing();
        cairo_surface_flush(backing);
        const uint8* data = cairo_image_surface_get_data(backing);
        int stride = cairo_image_surface_get_stride(backing);
        int width = cairo_image_surface_get_width(backing);
        int height = cairo_image_surface_get_height(backing);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                ASSERT_EQ(reinterpret_cast<const uint32*>(data + y * stride)[x], 0u)
                    << size.x << " by " << size.y << ", at " << x << "," << y << " of " << width
                    << " by " << height;
        window->Unlock();
    }
    ASSERT_TRUE(window->Lock());
    window->Quit();
}

TEST(WindowViews, AnUpdateShowsNothingOfThePixelsBeforeItWhereverAChildSits) {
    // The top view's grey is left unfilled only where a child's colour replaces all of it;
    // wherever the child leaves a pixel of it, wholly or in part, the update fills it. So the
    // pixels after an update of the whole window are the same whatever the window held before.
    SimSession session;
    BWindow* window = new BWindow(BRect(100, 100, 139, 129), "fills", B_TITLED_WINDOW, 0);
    window->_TopView()->SetViewColor(216, 216, 216);
    auto* child = new BView(window->Bounds(), "child", B_FOLLOW_NONE, 0);
    child->SetViewColor(0, 0, 0, 0);
    window->AddChild(child);
    window->Show();
    ASSERT_TRUE(session.Settle());
    const struct {
        const char* what;
        BRect frame;
        bool transparent;
    } cases[] = {
        {"over the whole window", BRect(0, 0, 39, 29), false},
        {"past the window's edges", BRect(-5, -5, 50, 40), false},
        {"inside the window", BRect(3, 4, 30, 20), false},
        {"half a pixel along", BRect(0.5f, 0, 39.5f, 29), false},
        {"a fraction short", BRect(0, 0, 38.6f, 29), false},
        {"without a colour", BRect(0, 0, 39, 29), true},
    };
    auto snapshot = [&](uint32 before) {
        std::vector<uint32> pixels;
        if (!window->Lock())
            return pixels;
        cairo_surface_t* backing = window->_Backing();
        cairo_surface_flush(backing);
        uint8* data = cairo_image_surface_get_data(backing);
        int stride = cairo_image_surface_get_stride(backing);
        int width = cairo_image_surface_get_width(backing);
        int height = cairo_image_surface_get_height(backing);
        for (int y = 0; y < height; y++)
            std::fill_n(reinterpret_cast<uint32*>(data + y * stride), width, before);
        cairo_surface_mark_dirty(backing);
        window->_TopView()->Invalidate();
        window->Unlock();
        if (!session.Settle() || !window->Lock())
            return pixels;
        backing = window->_Backing();
        cairo_surface_flush(backing);
        data = cairo_image_surface_get_data(backing);
        for (int y = 0; y < height; y++) {
            const auto* row = reinterpret_cast<const uint32*>(data + y * stride);
            pixels.insert(pixels.end(), row, row + width);
        }
        window->Unlock();
        return pixels;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(window->Lock());
        child->MoveTo(c.frame.LeftTop());
        child->ResizeTo(c.frame.Width(), c.frame.Height());
        child->SetViewColor(c.transparent ? B_TRANSPARENT_COLOR : rgb_color{0, 0, 0, 0});
        window->Unlock();
        std::vector<uint32> red = snapshot(0xffff0000), blue = snapshot(0xff0000ff);
        ASSERT_FALSE(red.empty());
        EXPECT_EQ(red, blue);
    }
    ASSERT_TRUE(window->Lock());
    window->Quit();
}

} // namespace
