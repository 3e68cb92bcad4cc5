// The dock running on the simulated display, for tests that drive it like a person would.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SimSession.h"
#include "Window.h"
#include "app/VelmoraApp.h"
#include "dock/BackWindow.h"

class DockFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the dock; a test may write a settings file or change the screen first.
    void StartDock();
    // Quits the dock and starts a fresh one on the same /boot folder, as a new login would.
    void RestartDock();
    VelmoraApplication* App() const { return velmora_app(); }
    BackWindow* Bar() const { return velmora_app()->backWindow; }
    SimDisplay& Display() { return fSession->Display(); }
    const std::string& Boot() const { return fSession->BootRoot(); }
    // A folder outside /boot for the test's own files.
    const std::string& Files() const { return fFiles; }

    // Adds an icon as a loaded settings file does: in a thread that holds the bar's lock.
    void AddIcon(const std::string& picture, const std::string& target);
    // Runs code with the bar locked, as the bar's own thread would.
    template <typename F> void WithBar(F&& code) {
        ASSERT_TRUE(Bar()->Lock());
        code(Bar());
        Bar()->Unlock();
    }
    BRect FrameOf(BWindow* window);
    BRect IconFrame(int32 index);
    void MovePointer(float x, float y);
    bool Settle() { return fSession->Settle(); }

    BRect fScreen{0, 0, 1023, 767};
    std::unique_ptr<SimSession> fSession;
    std::string fFiles;
    std::string fKeptRoot;
};
