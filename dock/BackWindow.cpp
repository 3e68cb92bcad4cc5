#include "BackWindow.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Alert.h"
#include "AppDefs.h"
#include "Bitmap.h"
#include "Entry.h"
#include "FilePanel.h"
#include "Path.h"
#include "Picture.h"
#include "Roster.h"
#include "Screen.h"
#include "StorageDefs.h"
#include "TranslationUtils.h"
#include "app/Commands.h"
#include "app/VelmoraApp.h"
#include "dock/BackView.h"
#include "dock/SettingsFile.h"
#include "icons/DockImageFilter.h"
#include "icons/VelmoraView.h"
#include "icons/VelmoraWindow.h"
#include "prefs/DockPreferencesWindow.h"
#include "prefs/DockSlider.h"

namespace {

constexpr uint32 kProgramWindowFlag = B_RESERVED_WINDOW_FLAG;

BRect MainScreenFrame() {
    return BScreen(B_MAIN_SCREEN_ID).Frame();
}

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
    trackerThread =
        spawn_thread(Thread_Position_Souris, "Thread_Position_Souris", B_NORMAL_PRIORITY, this);
    resume_thread(trackerThread);

    textSize = 20.0f;
    alwaysFront = true;
    namePosition = 1;
    zoomDistance = 150;
    prefsOpen = false;
    pointerInZone = iconsHidden = iconsShown = false;

    nameLabelWindow =
        new BWindow(BRect(10, -200, 50, -180), "", B_MODAL_WINDOW,
                    B_NOT_ZOOMABLE | B_NOT_RESIZABLE | kProgramWindowFlag, B_CURRENT_WORKSPACE);
    nameLabelView = new BView(BRect(0, 0, 40, 12), "", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    nameLabelWindow->AddChild(nameLabelView);
    nameLabelWindow->SetLook(B_BORDERED_WINDOW_LOOK);
    nameLabelWindow->Show();

    loadingSettings = true;
    BMessage settings;
    LoadInitSettings(&settings);
    loadingSettings = false;

    fImageFilter = new DockImageFilter;
    BMessenger self(this);
    addIconPanel = new BFilePanel(B_OPEN_PANEL, &self, nullptr, 0, false,
                                  new BMessage(kAddIconChosen), fImageFilter, false, true);
    changeIconPanel = new BFilePanel(B_OPEN_PANEL, nullptr, nullptr, 0, false,
                                     new BMessage(kIconChosen), fImageFilter, false, true);
    changeShortcutPanel = new BFilePanel(B_OPEN_PANEL, nullptr, nullptr,
                                         B_FILE_NODE | B_SYMLINK_NODE | B_DIRECTORY_NODE, false,
                                         new BMessage(kShortcutChosen), nullptr, false, true);
    changeShortcutPanel->SetPanelDirectory(lastShortcutFolder.String());
    changeIconPanel->SetPanelDirectory(lastIconFolder.String());
    addIconPanel->SetPanelDirectory(lastIconFolder.String());
    BFilePanel* panels[] = {addIconPanel, changeIconPanel, changeShortcutPanel};

    // Every window there is now floats above all others. A panel makes its window only when
    // it first shows, long after this, so it is told now what its window is to be: otherwise
    // it would open as a normal window, under the preferences window if that is open. Its
    // window carries the program's flag as every other window does.
    for (int32 i = 0; BWindow* window = be_app->WindowAt(i); i++)
        window->SetFeel(B_FLOATING_ALL_WINDOW_FEEL);
    for (BFilePanel* panel : panels) {
        panel->SetWindowFeel(B_FLOATING_ALL_WINDOW_FEEL);
        panel->SetWindowFlags(panel->WindowFlags() | kProgramWindowFlag);
    }
    for (int32 i = 0; i < iconList.CountItems(); i++)
        IconAt(i)->SetFeel(alwaysFront ? B_FLOATING_ALL_WINDOW_FEEL : B_NORMAL_WINDOW_FEEL);

    MoveAfterSettings(velmora_app()->zoomRatio);
    TellSettingsProblems();
}

BackWindow::~BackWindow() {
    kill_thread(trackerThread);
    delete addIconPanel;
    delete changeIconPanel;
    delete changeShortcutPanel;
    delete fImageFilter;
}

float BackWindow::RaisedLine(int32 expanded) const {
    BRect s = MainScreenFrame();
    // Measured up from the screen's bottom edge (sh from its top), so a main screen that
    // does not start at the origin (a second monitor) gets its row in the same place.
    float sh = s.bottom - s.top;
    if (namePosition == 1)
        return s.top + sh - float(expanded) - textSize - 20;
    return s.top + sh - float(expanded) - 10;
}

void BackWindow::AddIcon(const char* iconPath, const char* targetPath) {
    BBitmap* picture = BTranslationUtils::GetBitmapFile(iconPath);
    if (!picture)
        return;
    BRect b = picture->Bounds();
    bool transparency = SettingsFile::KeepsTransparency(b);
    delete picture;
    if (!transparency && !loadingSettings) {
        BAlert* alert = new BAlert("Transparency",
                                   "image resolution is too high, transparency,\n"
                                   "\t\t\t\t\t\t\t\t\t\t\t\t\t\tdisabled for this icon.",
                                   "Ok", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
        alert->Go(nullptr);
    }

    VelmoraApplication* app = velmora_app();
    int32 size = app->iconSize;
    BRect s = MainScreenFrame();
    float left = s.left + (s.right - s.left) / 2;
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
    first->MoveTo(s.left + std::trunc((s.right - s.left - float(totalWidth)) * 0.5f),
                  first->Frame().top);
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
    bool wasTucked = iconsHidden;
    MoveAfterSettings(app->zoomRatio);
    // A tucked row now stands on the raised line and a raised one is tucked. The tracker is
    // told which, so its next cycle puts the row where the pointer wants it: tucked while the
    // pointer is away, raised while it is in the zone, instead of leaving it as it is until
    // the pointer visits.
    iconsShown = wasTucked;
    iconsHidden = !wasTucked;
}

void BackWindow::ScreenChanged(BRect frame, color_space) {
    WorkspaceActivated(0, true);
    (void)frame;
}

bool BackWindow::QuitRequested() {
    // However the program ends (a signal at logout, the window manager closing the watcher,
    // the display going away), what the user made is written as the strip's Quit writes it.
    if (!settingsWritten) {
        settingsWritten = true;
        BMessage settings;
        status_t status = SaveInitSettings(&settings);
        if (status != B_OK)
            fprintf(stderr, "velmora: the settings could not be saved (%s).\n",
                    strerror_status(status));
    }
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
    case kRowFolders: {
        const char* folder;
        if (message->FindString("icon", &folder) == B_OK) {
            lastIconFolder = folder;
            addIconPanel->SetPanelDirectory(folder);
        }
        if (message->FindString("shortcut", &folder) == B_OK) {
            lastShortcutFolder = folder;
            changeShortcutPanel->SetPanelDirectory(folder);
        }
        break;
    }
    default: {
        void* pointer = nullptr;
        message->FindPointer("icon", &pointer);
        int32 index = iconList.IndexOf(pointer);
        if (index < 0)
            break;
        VelmoraWindow* icon = IconAt(index);
        if (message->what == kRowMoveIcon)
            MoveIcon(index, message->GetInt32("direction", 0));
        else if (message->what == kRowToggleMark)
            ToggleMark(icon, message->GetInt32("prefs", 0) != 0);
        else if (message->what == kRowRemoveIcon)
            RemoveIcon(index);
        break;
    }
    }
}

void BackWindow::MoveIcon(int32 index, int32 direction) {
    int32 other = index + (direction < 0 ? -1 : 1);
    if (direction == 0 || other < 0 || other >= iconList.CountItems())
        return;
    VelmoraWindow* icon = IconAt(index);
    VelmoraWindow* neighbour = IconAt(other);
    // Moved by the normal size even while magnified; the next pass puts them exactly.
    float step = float(icon->view->iconSizeAtCreation) * float(direction);
    icon->MoveBy(step, 0);
    neighbour->MoveBy(-step, 0);
    LockRow();
    iconList.SwapItems(index, other);
    UnlockRow();
    lastPassPoint = lastLayoutPoint = BPoint(NAN, NAN);
}

void BackWindow::ToggleMark(VelmoraWindow* icon, bool prefs) {
    // At most one icon carries each mark: the others lose it before this one toggles.
    for (int32 i = 0; i < iconList.CountItems(); i++) {
        VelmoraWindow* other = IconAt(i);
        if (other == icon)
            continue;
        if (prefs)
            other->view->isPrefsIcon = false;
        else
            other->view->isTrashIcon = false;
    }
    if (prefs) {
        icon->view->isPrefsIcon = !icon->view->isPrefsIcon;
        CheckIfPrefIconExist();
    } else {
        icon->view->isTrashIcon = !icon->view->isTrashIcon;
    }
}

void BackWindow::RemoveIcon(int32 index) {
    // The last icon of the dock stays.
    if (iconList.CountItems() <= 1)
        return;
    VelmoraWindow* icon = IconAt(index);
    int32 size = icon->view->iconSizeAtCreation;
    for (int32 i = index + 1; i < iconList.CountItems(); i++)
        IconAt(i)->MoveBy(float(-size), 0);
    LockRow();
    iconList.RemoveItem(index);
    UnlockRow();
    for (int32 i = 0; i < iconList.CountItems(); i++)
        IconAt(i)->MoveBy(float(size / 2), 0);
    BString picture;
    if (icon->Lock()) {
        picture = icon->picturePath;
        icon->Quit();
    }
    BEntry(picture.String()).Remove();
    lastPassPoint = lastLayoutPoint = BPoint(NAN, NAN);
}

void BackWindow::MessageReceived(BMessage* message) {
    switch (message->what) {
    case kRowSwapIcons:
    case kRowAddIcon:
    case kRowMoveIcon:
    case kRowToggleMark:
    case kRowRemoveIcon:
    case kRowFolders:
        ApplyRowChange(message);
        break;
    default:
        HandleCommand(message);
        break;
    }
}

void BackWindow::HandleCommand(BMessage* message) {
    VelmoraApplication* app = velmora_app();
    int32 value;
    switch (message->what) {
    case kAddIconWindow:
        addIconPanel->Show();
        break;
    case kAddIconChosen: {
        entry_ref ref;
        if (message->FindRef(kFieldRefs, &ref) != B_OK)
            break;
        BString path = generateur_nom_fichier();
        bool stored = StoreIcon(ref, path.String()) == B_OK;
        BPath parent;
        if (BPath(&ref).GetParent(&parent) == B_OK)
            lastIconFolder = parent.Path();
        if (stored)
            AddIcon(path.String(), "/boot/home/");
        addIconPanel->SetPanelDirectory(lastIconFolder.String());
        changeIconPanel->SetPanelDirectory(lastIconFolder.String());
        MoveAfterSettings(app->zoomRatio);
        break;
    }
    case kOpenSettingsWindow:
        PreferencesWindow();
        break;
    case kCloseAndSave:
        SaveAndQuit();
        break;
    case kDeleteSettingsFile:
        DeleteSettingsAndQuit();
        break;
    case kEmptyTrash: {
        BMessage empty(B_DELETE_PROPERTY);
        empty.AddSpecifier("Trash");
        BMessenger(kTrackerSignature).SendMessage(&empty);
        break;
    }
    case kChangeBackground: {
        BMessage open(B_REFS_RECEIVED);
        entry_ref ref;
        BEntry("/boot/preferences/Backgrounds", true).GetRef(&ref);
        open.AddRef(kFieldRefs, &ref);
        be_roster->Launch(kTrackerSignature, &open);
        break;
    }
    case kAlwaysOnTop:
    case kNotAlwaysOnTop: {
        bool front = message->what == kAlwaysOnTop;
        for (int32 i = 0; i < iconList.CountItems(); i++)
            IconAt(i)->SetFeel(front ? B_FLOATING_ALL_WINDOW_FEEL : B_NORMAL_WINDOW_FEEL);
        alwaysFront = front;
        break;
    }
    case kZoomDistance:
        if (ReadSlider("Zoom distance", &value))
            zoomDistance = value;
        break;
    case kZoomPower:
        if (ReadSlider("Zoom power", &value)) {
            app->zoomRatio = float(value) / 10;
            MoveAfterSettings(app->zoomRatio);
        }
        break;
    case kIconSize:
        if (ReadSlider("Icon size", &value)) {
            app->iconSize = value;
            for (int32 i = 0; i < iconList.CountItems(); i++)
                IconAt(i)->ResizeTo(float(value), float(value));
            MoveAfterSettings(app->zoomRatio);
        }
        break;
    case kTextSize:
        if (ReadSlider("Text size", &value)) {
            textSize = float(value);
            MoveAfterSettings(app->zoomRatio);
        }
        break;
    case kNamesOnTop:
    case kNamesAtBottom:
    case kNoNames:
        namePosition = message->what == kNamesOnTop ? 0 : message->what == kNamesAtBottom ? 1 : 2;
        MoveAfterSettings(app->zoomRatio);
        break;
    default:
        // Codes the dock does not know change nothing.
        break;
    }
}

void BackWindow::SaveAndQuit() {
    BMessage settings;
    status_t status = SaveInitSettings(&settings);
    if (status != B_OK) {
        // Quitting now would lose every change since the settings were last saved, so the
        // user chooses; staying is the default.
        BString text("The settings could not be saved (");
        text << strerror_status(status) << "). The settings file keeps what was saved before.";
        BAlert* alert = new BAlert("Settings Not Saved", text.String(), "Quit Anyway",
                                   "Keep Running", nullptr, B_WIDTH_AS_USUAL, B_STOP_ALERT);
        if (alert->Go() != 0)
            return;
    }
    settingsWritten = true;
    QuitRequested();
}

void BackWindow::DeleteSettingsAndQuit() {
    BAlert* confirm =
        new BAlert("Delete Settings File ?",
                   "Are you sure you want to delete the settings file ? You will "
                   "lost all your icons and shortcuts. A backup will be made.",
                   "Cancel", "YES, I'm Sure", nullptr, B_WIDTH_AS_USUAL, B_WARNING_ALERT);
    if (confirm->Go() != 1)
        return;
    status_t status = RemoveSettingsFile();
    // Without a file there was nothing to delete, which is what was asked for. Any other
    // failure deleted nothing, and the dock goes on with its settings as they are.
    if (status != B_OK && status != B_ENTRY_NOT_FOUND) {
        BString text("The settings file could not be deleted (");
        text << strerror_status(status) << "). It is kept as it was.";
        BAlert* failed = new BAlert("Settings Not Deleted", text.String(), "Ok", nullptr, nullptr,
                                    B_WIDTH_AS_USUAL, B_STOP_ALERT);
        failed->Go();
        return;
    }
    BAlert* done = new BAlert(
        "Deleted", "Done ! sysinit deleted. sysinit.bak created.the app have to close...", "Ok",
        nullptr, nullptr, B_WIDTH_AS_USUAL, B_IDEA_ALERT);
    done->Go();
    // Deleted on purpose: nothing is written at the end.
    settingsWritten = true;
    QuitRequested();
}

void BackWindow::PreferencesWindow() {
    BPoint p;
    uint32 buttons;
    // The bar and its tracking view start at screen x 0, so this x is the screen's.
    trackingView->GetMouse(&p, &buttons, true);
    printf("preferences\n");
    fflush(stdout);
    if (prefsOpen)
        return;
    BRect s = MainScreenFrame();
    prefsWindow = new DockPreferencesWindow(BRect(s.left + 5, s.bottom - 534, 170, s.bottom - 96));
    prefsMessenger = BMessenger(nullptr, prefsWindow);
    if (s.right - 169 > p.x)
        prefsWindow->MoveTo(p.x, s.bottom - 614);
    else
        prefsWindow->MoveTo(s.right - 170, s.bottom - 614);
    // Marked open before it can be closed: once shown, its close button may clear the flag
    // at any moment, and that must not be undone here.
    prefsOpen = true;
    prefsWindow->Show();
    // The window may already be closed again; the pointer is used only while locked.
    if (prefsMessenger.LockTarget()) {
        prefsWindow->SetFeel(B_FLOATING_ALL_WINDOW_FEEL);
        prefsWindow->Unlock();
    }
}

bool BackWindow::ReadSlider(const char* name, int32* value) {
    // A command can wait in the queue while the window closes: the window is read only
    // while it is open and locked, and locking it through the messenger fails once it is gone.
    if (!prefsOpen || !prefsMessenger.LockTarget())
        return false;
    DockSlider* slider = nullptr;
    if (strcmp(name, "Zoom distance") == 0)
        slider = prefsWindow->distanceSlider;
    else if (strcmp(name, "Zoom power") == 0)
        slider = prefsWindow->powerSlider;
    else if (strcmp(name, "Icon size") == 0)
        slider = prefsWindow->iconSizeSlider;
    else if (strcmp(name, "Text size") == 0)
        slider = prefsWindow->textSizeSlider;
    if (slider)
        *value = slider->Value();
    prefsWindow->Unlock();
    return slider != nullptr;
}
