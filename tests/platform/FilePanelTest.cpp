// What a file panel's window is made with: the feel and flags asked of the panel before its
// window exists, which it makes the first time it shows, and those asked of it afterwards.
#include <gtest/gtest.h>

#include "FilePanel.h"
#include "SimSession.h"
#include "Window.h"
#include "support/Wait.h"

namespace {

SimDisplay::WindowInfo PanelWindowInfo(SimSession& session, BFilePanel& panel) {
    SimDisplay::WindowInfo info{};
    EXPECT_TRUE(session.Display().FindWindow(panel.Window()->_ServerWindow(), &info));
    return info;
}

TEST(FilePanel, ItsWindowTakesTheFeelAndFlagsAskedBeforeAndAfterItIsMade) {
    SimSession session;
    BFilePanel panel;
    EXPECT_EQ(panel.WindowFeel(), B_NORMAL_WINDOW_FEEL);
    const uint32 own = panel.WindowFlags();
    panel.SetWindowFeel(B_FLOATING_ALL_WINDOW_FEEL);
    panel.SetWindowFlags(own | B_RESERVED_WINDOW_FLAG);
    ASSERT_EQ(panel.Window(), nullptr);

    panel.Show();
    ASSERT_TRUE(WaitUntil([&] { return panel.IsShowing(); }));
    ASSERT_TRUE(session.Settle());
    SimDisplay::WindowInfo info = PanelWindowInfo(session, panel);
    EXPECT_EQ(info.feel, B_FLOATING_ALL_WINDOW_FEEL);
    EXPECT_EQ(info.flags, own | B_RESERVED_WINDOW_FLAG);

    panel.SetWindowFeel(B_MODAL_ALL_WINDOW_FEEL);
    panel.SetWindowFlags(own);
    ASSERT_TRUE(session.Settle());
    info = PanelWindowInfo(session, panel);
    EXPECT_EQ(info.feel, B_MODAL_ALL_WINDOW_FEEL);
    EXPECT_EQ(info.flags, own);
    EXPECT_EQ(panel.WindowFeel(), B_MODAL_ALL_WINDOW_FEEL);
}

} // namespace
