#include "VelmoraWindow.h"

#include <cstring>

#include "Alert.h"
#include "AppDefs.h"
#include "Application.h"
#include "Bitmap.h"
#include "BitmapTools.h"
#include "Entry.h"
#include "Node.h"
#include "NodeInfo.h"
#include "Path.h"
#include "Picture.h"
#include "Roster.h"
#include "StorageDefs.h"
#include "TranslationUtils.h"
#include "app/Commands.h"
#include "app/VelmoraApp.h"
#include "dock/BackWindow.h"
#include "icons/IconPicture.h"
#include "icons/VelmoraView.h"

namespace {
constexpr uint32 kRunningWatchMask =
    B_REQUEST_LAUNCHED | B_REQUEST_QUIT | B_REQUEST_WINDOW_ADDED | B_REQUEST_WINDOW_REMOVED;

// What the desktop calls an application's desktop entry.
constexpr const char* kDesktopEntryType = "application/x-desktop";

} // namespace

VelmoraWindow::VelmoraWindow(BRect frame, const char* picture, const char* target, bool shaped)
    : BWindow(frame, picture, B_DOCUMENT_WINDOW,
              B_WILL_ACCEPT_FIRST_CLICK | B_NOT_ZOOMABLE | B_RESERVED_WINDOW_FLAG,
              B_CURRENT_WORKSPACE) {
    picturePath = picture;
    targetPath = target;
    SetLook(B_NO_BORDER_WINDOW_LOOK);
    SetFeel(B_FLOATING_ALL_WINDOW_FEEL);
    view = new VelmoraView(Bounds(), picture, target);
    AddChild(view);
    savedTransparency = shaped;
    transparency = shaped;
    // Programs that start, open or close windows and end are told as they do, so the
    // running dot follows them without anything polling.
    be_roster->StartWatching(BMessenger(this), kRunningWatchMask);
    entry_ref ref(targetPath.String());
    view->SetRunning(be_roster->IsRunning(&ref));
    if (transparency) {
        if (BPicture* shape = ClippedPicture(Bounds(), picture))
            ClipWindowToPicture(shape, BPoint(0, 0), 0);
    }
    SetPulseRate(80000);
}

VelmoraWindow::~VelmoraWindow() {
    be_roster->StopWatching(BMessenger(this));
    delete clipPicture;
}

void VelmoraWindow::UpdateRunning() {
    entry_ref ref(targetPath.String());
    bool running = be_roster->IsRunning(&ref);
    if (running == view->IsRunning())
        return;
    view->SetRunning(running);
    // The dot is part of the shape, so it shows where the picture is transparent.
    Reshape();
}

void VelmoraWindow::Reshape() {
    if (!transparency)
        return;
    if (BPicture* shape = ClippedPicture(Bounds(), view->picturePath.String()))
        ClipWindowToPicture(shape, BPoint(0, 0), 0);
    delete clipPicture;
    clipPicture = nullptr;
}

BPicture* VelmoraWindow::ClippedPicture(BRect rect, const char* path) {
    // The view holds this file's picture already, blended as the shape needs it: the icon
    // is resized at every pass of a sweep, and the picture's pixels do not change with its
    // size. Any other file is read for the call.
    BBitmap* loaded = nullptr;
    BBitmap* picture = view->bitmap && view->picturePath == path ? view->BlendedBitmap()
                                                                 : (loaded = LoadIconPicture(path));
    if (!picture)
        return nullptr;
    // Every pixel that is not fully opaque becomes the transparent colour, which drawing
    // over leaves out: the shape is the picture's opaque pixels.
    if (loaded)
        BExperimental::blend_bitmap_color(loaded, B_TRANSPARENT_COLOR, 0);
    BView* drawing = new BView(rect, "", 0, 0);
    AddChild(drawing);
    BPicture* recorded = new BPicture;
    drawing->BeginPicture(recorded);
    drawing->SetDrawingMode(B_OP_OVER);
    drawing->DrawBitmapAsync(picture, rect);
    if (view->IsRunning())
        VelmoraView::DrawRunningDot(drawing, rect);
    drawing->Sync();
    drawing->EndPicture();
    delete clipPicture;
    clipPicture = recorded;
    RemoveChild(drawing);
    delete drawing;
    delete loaded;
    return clipPicture;
}

void VelmoraWindow::ResizeOnScaledView(BRect rect) {
    ResizeTo(rect.right - rect.left, rect.bottom - rect.top);
}

void VelmoraWindow::FrameResized(float, float) {
    if (transparency)
        Reshape();
    else
        view->Draw(Bounds());
}

void VelmoraWindow::WindowActivated(bool) {}

void VelmoraWindow::DispatchMessage(BMessage* message, BHandler* handler) {
    if (!message->WasDropped() || message->what != B_SIMPLE_DATA) {
        BWindow::DispatchMessage(message, handler);
        return;
    }
    BMessage* refs = DetachCurrentMessage();
    refs->what = B_REFS_RECEIVED;
    const char* dragType;
    float index;
    if (refs->FindString(kFieldDragType, &dragType) == B_OK &&
        strcmp(dragType, kDragTypeDockIcon) == 0 &&
        refs->FindFloat(kFieldIndexItem, &index) == B_OK) {
        BackWindow* bar = velmora_app()->backWindow;
        VelmoraWindow* dragged = bar->IconAt(int32(index));
        if (dragged && view->isTrashIcon) {
            if (!dragged->view->isTrashIcon && !dragged->view->isPrefsIcon)
                BMessenger(dragged->view).SendMessage(kRemoveIcon);
        } else if (dragged) {
            // The bar's own thread swaps the two, so the row never changes under a pass.
            BMessage swap(kRowSwapIcons);
            swap.AddPointer("icon", this);
            swap.AddPointer("other", dragged);
            BMessenger(bar).SendMessage(&swap);
        }
    }
    PostMessage(refs);
    delete refs;
}

void VelmoraWindow::MessageReceived(BMessage* message) {
    switch (message->what) {
    case B_SOME_APP_LAUNCHED:
    case B_SOME_APP_QUIT:
    case B_SOME_APP_WINDOW_ADDED:
    case B_SOME_APP_WINDOW_REMOVED:
        UpdateRunning();
        break;
    case B_TRASH_TARGET:
        if (!view->isPrefsIcon && !view->isTrashIcon)
            BMessenger(view).SendMessage(kRemoveIcon);
        break;
    case B_REFS_RECEIVED:
        if (!message->HasData(kFieldDragType, B_STRING_TYPE))
            RefsReceived(message);
        break;
    default:
        break;
    }
}

bool VelmoraWindow::AddApplicationIcon(const entry_ref& ref) {
    BackWindow* bar = velmora_app()->backWindow;
    BString path = bar->generateur_nom_fichier();
    if (bar->StoreIcon(ref, path.String()) != B_OK)
        return false;
    BMessage add(kRowAddIcon);
    add.AddString("picture", path);
    add.AddString("target", BPath(&ref).Path());
    BMessenger(bar).SendMessage(&add);
    return true;
}

void VelmoraWindow::RefsReceived(BMessage* message) {
    // A dock icon's own drag was handled as it arrived.
    if (message->HasData(kFieldIndexItem, B_FLOAT_TYPE))
        return;
    entry_ref ref;
    for (int32 i = 0; message->FindRef(kFieldRefs, i, &ref) == B_OK; i++) {
        if (!Lock())
            continue;
        BEntry entry(&ref, true);
        BNode node(&entry);
        BNodeInfo info(&node);
        char type[B_MIME_TYPE_LENGTH] = "";
        info.GetType(type);
        // An application dropped on the row becomes an icon of its own, with its own picture,
        // as it would in any dock; one without a picture is a path like any other.
        if (strcmp(type, kDesktopEntryType) == 0 && AddApplicationIcon(ref)) {
            Unlock();
            continue;
        }
        if (strncmp(type, "image/", 6) == 0) {
            BAlert* alert =
                new BAlert("Dropped Picture", "Use this picture to ", "Add an icon",
                           "Modify this Icon", "Cancel", B_WIDTH_AS_USUAL, B_INFO_ALERT);
            int32 choice = alert->Go();
            if (choice == 1) {
                view->ChangeIcon(ref);
            } else if (choice == 0) {
                BackWindow* bar = velmora_app()->backWindow;
                BString path = bar->generateur_nom_fichier();
                if (bar->StoreIcon(ref, path.String()) == B_OK) {
                    BMessage add(kRowAddIcon);
                    add.AddString("picture", path);
                    add.AddString("target", "/boot/home");
                    BMessenger(bar).SendMessage(&add);
                }
            }
        } else {
            BAlert* alert = new BAlert("Dropped Path", "Use this path", "As a new Shortcut",
                                       "Cancel", nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
            if (alert->Go() != 0) {
                Unlock();
                return;
            }
            view->ChangeShortcut(&ref);
        }
        Unlock();
    }
}

bool VelmoraWindow::QuitRequested() {
    be_app_messenger.SendMessage(B_QUIT_REQUESTED);
    return true;
}
