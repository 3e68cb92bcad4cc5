#include "BackWindow.h"

#include <cmath>

#include "AppDefs.h"
#include "Bitmap.h"
#include "Picture.h"
#include "Screen.h"
#include "TranslationUtils.h"
#include "app/Commands.h"
#include "app/VelmoraApp.h"
#include "dock/BackView.h"
#include "icons/VelmoraView.h"
#include "icons/VelmoraWindow.h"

namespace {

constexpr uint32 kProgramWindowFlag = B_RESERVED_WINDOW_FLAG;

BRect MainScreenFrame() { return BScreen(B_MAIN_SCREEN_ID).Frame(); }

} // namespace

BackWindow::BackWindow(BRect frame)
    : BWindow(frame, "Hello", B_DOCUMENT_WINDOW,
              B_NOT_ZOOMABLE | B_WILL_ACCEPT_FIRST_CLICK | kProgramWindowFlag,
              B_CURRENT_WORKSPACE) {
    SetLook(B_NO_BORDER_WINDOW_LOOK);
    SetFeel(B_FLOATING_ALL_WINDOW_FEEL);

    // An empty shape: the bar is never seen and never takes a click.
    BView* shaper = new BView(Bounds(), "", B_FOLLOW_NONE, 0);
    AddChild(shaper);
    BPicture empty;
    shaper->BeginPicture(&empty);
    shaper->SetDrawingMode(B_OP_OVER);
    shaper->EndPicture();
    RemoveChild(shaper);
    delete shaper;
    ClipWindowToPicture(&empty, BPoint(0, 0), 0);

    BRect b = Bounds();
    trackingView = new BackView(BRect(0, b.bottom - 1, 500, b.bottom));
    AddChild(trackingView);

    // The tracker's first cycle waits for this window's lock, which its maker holds until
    // the window is shown, so no cycle sees a bar half built.
    trackerThread = spawn_thread(Thread_Position_Souris, "Thread_Position_Souris",
                                 B_NORMAL_PRIORITY, this);
    resume_thread(trackerThread);

    textSize = 20.0f;
    alwaysFront = true;
    namePosition = 1;
    zoomDistance = 150;
    prefsOpen = false;
    pointerInZone = iconsHidden = iconsShown = false;

    nameLabelWindow = new BWindow(BRect(10, -200, 50, -180), "", B_MODAL_WINDOW,
                                  B_NOT_ZOOMABLE | B_NOT_RESIZABLE | kProgramWindowFlag,
                                  B_CURRENT_WORKSPACE);
    nameLabelView = new BView(BRect(0, 0, 40, 12), "", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    nameLabelWindow->AddChild(nameLabelView);
    nameLabelWindow->SetLook(B_BORDERED_WINDOW_LOOK);
    nameLabelWindow->Show();

    loadingSettings = true;
    BMessage settings;
    LoadInitSettings(&settings);
    loadingSettings = false;

    // The file panels join here when they are built.

    for (int32 i = 0; BWindow* window = be_app->WindowAt(i); i++)
        window->SetFeel(B_FLOATING_ALL_WINDOW_FEEL);
    for (int32 i = 0; i < iconList.CountItems(); i++)
        IconAt(i)->SetFeel(alwaysFront ? B_FLOATING_ALL_WINDOW_FEEL : B_NORMAL_WINDOW_FEEL);

    MoveAfterSettings(velmora_app()->zoomRatio);
}

BackWindow::~BackWindow() { kill_thread(trackerThread); }

float BackWindow::RaisedLine(int32 expanded) const {
    BRect s = MainScreenFrame();
    float sh = s.bottom - s.top;
    if (namePosition == 1)
        return sh - float(expanded) - textSize - 20;
    return sh - float(expanded) - 10;
}

void BackWindow::AddIcon(const char* iconPath, const char* targetPath) {
    BBitmap* picture = BTranslationUtils::GetBitmapFile(iconPath);
    if (!picture)
        return;
    BRect b = picture->Bounds();
    // Shaping a big picture on every resize costs too much, so it shows as a square.
    bool transparency = (b.right - b.left) * (b.bottom - b.top) <= 40000;
    delete picture;

    VelmoraApplication* app = velmora_app();
    int32 size = app->iconSize;
    BRect s = MainScreenFrame();
    float left = (s.right - s.left) / 2;
    float top = RaisedLine(app->expandedSize);
    VelmoraWindow* icon = new VelmoraWindow(BRect(left, top, left + float(size), top + float(size)),
                                            iconPath, targetPath, transparency);
    icon->Show();

    int32 n = iconList.CountItems();
    int32 h = size / 2;
    for (int32 i = 0; i < n; i++)
        IconAt(i)->MoveBy(float(-h), 0);
    LockRow();
    iconList.AddItem(icon);
    UnlockRow();
    icon->MoveBy(float(n * h), 0);
    icon->view->isPrefsIcon = false;
    icon->view->isTrashIcon = false;
}

void BackWindow::Organise(int totalWidth) {
    BPoint p;
    uint32 buttons;
    trackingView->GetMouse(&p, &buttons, true);
    if (p == lastLayoutPoint || iconList.IsEmpty())
        return;
    BRect s = MainScreenFrame();
    VelmoraWindow* first = IconAt(0);
    first->MoveTo(std::trunc((s.right - s.left - float(totalWidth)) * 0.5f), first->Frame().top);
    for (int32 i = 1; i < iconList.CountItems(); i++) {
        VelmoraWindow* icon = IconAt(i);
        icon->MoveTo(std::trunc(IconAt(i - 1)->Frame().right), icon->Frame().top);
    }
}

void BackWindow::ParkLabel() {
    BRect s = MainScreenFrame();
    BPoint parking(s.left, s.top - 200);
    if (nameLabelWindow->Frame().LeftTop() != parking)
        nameLabelWindow->MoveTo(parking);
}

void BackWindow::HideIcons() {
    VelmoraApplication* app = velmora_app();
    int32 size = app->iconSize;
    if (!iconsHidden) {
        BRect s = MainScreenFrame();
        for (int32 i = 0; i < iconList.CountItems(); i++) {
            VelmoraWindow* icon = IconAt(i);
            if (icon->Bounds().Width() > float(size))
                icon->ResizeTo(float(size), float(size));
            float height = icon->Bounds().Height();
            icon->MoveTo(icon->Frame().left, s.bottom - height * 0.25f * 3.0f);
        }
    }
    ParkLabel();
    Organise(iconList.CountItems() * size);
    iconsHidden = true;
    // Tucking the row undoes the last pass's layout, so a pointer that comes back to the very
    // point it left from must be laid out again instead of found unchanged.
    lastPassPoint = lastLayoutPoint = BPoint(NAN, NAN);
}

void BackWindow::ShowIcons() {
    VelmoraApplication* app = velmora_app();
    int32 size = app->iconSize;
    int32 e = int32(float(size) + float(size) * app->zoomRatio);
    if (!iconsShown && HasRaisedLine()) {
        float top = RaisedLine(e);
        for (int32 i = 0; i < iconList.CountItems(); i++) {
            VelmoraWindow* icon = IconAt(i);
            icon->MoveTo(icon->Frame().left, top);
        }
    }
    iconsShown = true;
}

void BackWindow::MoveAfterSettings(float ratio) {
    VelmoraApplication* app = velmora_app();
    int32 size = app->iconSize;
    app->expandedSize = int32(float(size) + float(size) * ratio);
    if (HasRaisedLine()) {
        float top = RaisedLine(app->expandedSize);
        for (int32 i = 0; i < iconList.CountItems(); i++) {
            VelmoraWindow* icon = IconAt(i);
            icon->MoveTo(icon->Frame().left, top);
        }
    }
    HideIcons();
}

void BackWindow::WorkspaceActivated(int32, bool) {
    VelmoraApplication* app = velmora_app();
    BRect s = MainScreenFrame();
    MoveTo(0, s.bottom - float(app->expandedSize) - 20);
    ResizeTo(70, float(app->expandedSize) + 20);
    MoveAfterSettings(app->zoomRatio);
}

void BackWindow::ScreenChanged(BRect frame, color_space) { WorkspaceActivated(0, true); (void)frame; }

bool BackWindow::QuitRequested() {
    if (be_app->LockLooper()) {
        be_app->Quit();
        be_app->UnlockLooper();
    }
    return true;
}

void BackWindow::CheckIfPrefIconExist() {
    BackWindow* bar = velmora_app()->backWindow;
    for (int32 i = 0; i < bar->CountIcons(); i++) {
        if (bar->IconAt(i)->view->isPrefsIcon) {
            velmora_app()->ShowPrefButtons(false);
            return;
        }
    }
    velmora_app()->ShowPrefButtons(true);
}

int32 BackWindow::CountIcons() const {
    std::lock_guard<std::mutex> guard(fRowLock);
    return iconList.CountItems();
}

VelmoraWindow* BackWindow::IconAt(int32 index) const {
    std::lock_guard<std::mutex> guard(fRowLock);
    return static_cast<VelmoraWindow*>(iconList.ItemAt(index));
}

int32 BackWindow::IndexOfIcon(const VelmoraWindow* icon) const {
    std::lock_guard<std::mutex> guard(fRowLock);
    return iconList.IndexOf(const_cast<VelmoraWindow*>(icon));
}

void BackWindow::ApplyRowChange(BMessage* message) {
    switch (message->what) {
    case kRowSwapIcons: {
        void* a = nullptr;
        void* b = nullptr;
        if (message->FindPointer("icon", &a) != B_OK || message->FindPointer("other", &b) != B_OK)
            return;
        LockRow();
        int32 ia = iconList.IndexOf(a), ib = iconList.IndexOf(b);
        if (ia >= 0 && ib >= 0)
            iconList.SwapItems(ia, ib);
        UnlockRow();
        // The row's order changed under a still pointer: the next pass must lay it out
        // again rather than find nothing moved.
        lastPassPoint = lastLayoutPoint = BPoint(NAN, NAN);
        break;
    }
    case kRowAddIcon: {
        const char* picture;
        const char* target;
        if (message->FindString("picture", &picture) == B_OK &&
            message->FindString("target", &target) == B_OK)
            AddIcon(picture, target);
        break;
    }
    default:
        break;
    }
}

void BackWindow::MessageReceived(BMessage* message) {
    switch (message->what) {
    case kRowSwapIcons:
    case kRowAddIcon:
        ApplyRowChange(message);
        break;
    default:
        // Codes the dock does not know change nothing.
        break;
    }
}
