// The button strip: three rounded buttons at the bottom-left corner of the screen ("Add",
// "Settings", "Quit VLM") for a dock without a prefs icon. Two threads slide it out of the
// screen and back in, one pixel at a time; only one of them runs at a time.
#pragma once

#include "OS.h"
#include "Window.h"

class BButton;

class ButtonWindow : public BWindow {
public:
    explicit ButtonWindow(BRect frame);
    // Runs with the window locked, so neither slide thread is inside a step.
    ~ButtonWindow() override;

    void WorkspaceActivated(int32 workspace, bool active) override;
    void ScreenChanged(BRect frame, color_space mode) override;

    // The slide threads; each takes the window as its argument.
    static int32 Cache(void* window);
    static int32 Montre(void* window);

    BButton* addButton = nullptr;
    BButton* settingsButton = nullptr;
    BButton* quitButton = nullptr;
    BView* stripView = nullptr;
    thread_id hideThread = 0;
    thread_id showThread = 0;

private:
    // One step of a slide: moves the window a pixel in the direction while it has not
    // reached its target; the lock is held for the step only.
    static void Step(ButtonWindow* window, float direction);
    void RedrawStrip();
    void PutBack();
};
