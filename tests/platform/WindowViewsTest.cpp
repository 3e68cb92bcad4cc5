// A view that leaves its window while the pointer is over it: the window forgets it, so the
// next move reaches only the view now under the pointer (the sanitizer builds see any touch
// of the view that was deleted).
#include <gtest/gtest.h>

#include <atomic>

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
    }
    std::atomic<int32> entered{0};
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

} // namespace
