/*
 * Runs each test against its own simulated session and removes its folders afterwards. A restart
 * hands the boot folder to a new session, so saved settings outlive the old one. Helpers that
 * touch windows take the window's lock first.
 */
#include "DockFixture.h"

#include <filesystem>

#include "icons/VelmoraWindow.h"

void DockFixture::SetUp() {
    fSession = std::make_unique<SimSession>(fScreen);
    fFiles = fSession->BootRoot() + "-files";
    std::filesystem::create_directories(fFiles);
}

void DockFixture::TearDown() {
    if (fSession) {
        // This only records a failure, so the cleanup below still runs.
        EXPECT_EQ(fSession->StopApp(), B_OK);
    }
    fSession.reset();
    std::error_code ignored;
    std::filesystem::remove_all(fFiles, ignored);
    if (!fKeptRoot.empty())
        std::filesystem::remove_all(fKeptRoot, ignored);
}

void DockFixture::StartDock() {
    ASSERT_EQ(fSession->StartApp([] { return new VelmoraApplication(); }), B_OK);
    ASSERT_TRUE(Settle());
}

void DockFixture::RestartDock() {
    ASSERT_EQ(fSession->StopApp(), B_OK);
    // Only the first restart takes the folder over; later sessions are already built on fKeptRoot.
    if (fKeptRoot.empty())
        fKeptRoot = fSession->ReleaseBootRoot();
    fSession.reset();
    fSession = std::make_unique<SimSession>(fScreen, fKeptRoot);
    StartDock();
}

void DockFixture::AddIcon(const std::string& picture, const std::string& target) {
    WithBar([&](BackWindow* bar) {
        bar->loadingSettings = true;
        bar->AddIcon(picture.c_str(), target.c_str());
        bar->loadingSettings = false;
    });
}

BRect DockFixture::FrameOf(BWindow* window) {
    BRect frame;
    if (window->Lock()) {
        frame = window->Frame();
        window->Unlock();
    }
    // If the lock fails, the caller gets a default BRect.
    return frame;
}

BRect DockFixture::IconFrame(int32 index) {
    VelmoraWindow* icon = Bar()->IconAt(index);
    return icon ? FrameOf(icon) : BRect();
}

void DockFixture::MovePointer(float x, float y) {
    Display().MovePointer(BPoint(x, y));
}
