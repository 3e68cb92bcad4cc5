#include "ButtonWindow.h"

#include "Button.h"
#include "Picture.h"
#include "Screen.h"
#include "app/Commands.h"
#include "app/VelmoraApp.h"
#include "dock/BackWindow.h"

namespace {

constexpr bigtime_t kStepPause = 20000;
constexpr float kRadius = 6;

} // namespace

ButtonWindow::ButtonWindow(BRect frame)
    : BWindow(frame, "buttons", B_DOCUMENT_WINDOW,
              B_WILL_ACCEPT_FIRST_CLICK | B_NOT_ZOOMABLE | B_RESERVED_WINDOW_FLAG,
              B_CURRENT_WORKSPACE) {
    SetLook(B_NO_BORDER_WINDOW_LOOK);
    SetFeel(B_FLOATING_ALL_WINDOW_FEEL);

    stripView = new BView(Bounds(), "", 0, 0);
    AddChild(stripView);

    float h = Bounds().bottom;
    BRect areas[3] = {BRect(5, h - 91, 60, h - 70), BRect(5, h - 61, 60, h - 40),
                      BRect(5, h - 31, 60, h - 10)};
    // Only the three rounded areas are the window: everything around them is neither seen
    // nor clicked.
    BView* shaper = new BView(frame, "", 0, 0);
    AddChild(shaper);
    BPicture shape;
    shaper->BeginPicture(&shape);
    shaper->SetDrawingMode(B_OP_OVER);
    for (int i = 2; i >= 0; i--)
        shaper->FillRoundRect(areas[i], kRadius, kRadius, B_SOLID_HIGH);
    shaper->EndPicture();
    RemoveChild(shaper);
    delete shaper;
    ClipWindowToPicture(&shape, BPoint(0, 0), 0);

    // Each button reaches a pixel past its area, whose rounded edge cuts off its last column.
    addButton = new BButton(BRect(5, h - 91, 61, h - 70), "", "Add", new BMessage(kAddIconWindow),
                            0, B_WILL_DRAW | B_NAVIGABLE);
    settingsButton = new BButton(BRect(5, h - 61, 61, h - 40), "", "Settings",
                                 new BMessage(kOpenSettingsWindow), 0, B_WILL_DRAW | B_NAVIGABLE);
    quitButton = new BButton(BRect(5, h - 31, 61, h - 10), "", "Quit VLM",
                             new BMessage(kCloseAndSave), 0, B_WILL_DRAW | B_NAVIGABLE);
    BackWindow* bar = velmora_app()->backWindow;
    addButton->SetTarget(bar);
    settingsButton->SetTarget(bar);
    quitButton->SetTarget(bar);
    stripView->AddChild(addButton);
    stripView->AddChild(settingsButton);
    stripView->AddChild(quitButton);

    hideThread = spawn_thread(Cache, "Cache", B_NORMAL_PRIORITY, this);
    showThread = spawn_thread(Montre, "Montre", B_NORMAL_PRIORITY, this);
}

ButtonWindow::~ButtonWindow() {
    kill_thread(showThread);
    kill_thread(hideThread);
}

void ButtonWindow::PutBack() {
    BRect s = BScreen(B_MAIN_SCREEN_ID).Frame();
    MoveTo(0, s.bottom - 92);
    ResizeTo(70, 92);
}

void ButtonWindow::WorkspaceActivated(int32, bool) {
    PutBack();
}

void ButtonWindow::ScreenChanged(BRect, color_space) {
    PutBack();
}

void ButtonWindow::RedrawStrip() {
    addButton->Draw(addButton->Bounds());
    settingsButton->Draw(settingsButton->Bounds());
    quitButton->Draw(quitButton->Bounds());
    stripView->Draw(stripView->Bounds());
}

void ButtonWindow::Step(ButtonWindow* window, float direction) {
    if (!window->Lock())
        return;
    BRect frame = window->Frame();
    bool away = direction < 0 ? frame.right > 0 : frame.left < 0;
    if (away) {
        window->MoveBy(direction, 0);
        window->RedrawStrip();
    }
    window->Unlock();
}

int32 ButtonWindow::Cache(void* data) {
    ButtonWindow* window = static_cast<ButtonWindow*>(data);
    // The pause is the only place the thread can be suspended or killed, and it holds no
    // lock there. A step reads only the strip's own frame, so only a change of the strip
    // (or a resume) brings another.
    uint32 seen = 0;
    ChangeClock::Reads reads(0, window->_Changes());
    for (;;) {
        Step(window, -1);
        snooze_until_change(kStepPause, &seen, &reads);
    }
    return 0;
}

int32 ButtonWindow::Montre(void* data) {
    ButtonWindow* window = static_cast<ButtonWindow*>(data);
    uint32 seen = 0;
    ChangeClock::Reads reads(0, window->_Changes());
    for (;;) {
        Step(window, +1);
        snooze_until_change(kStepPause, &seen, &reads);
    }
    return 0;
}
