/*
 * Shows one dock icon, with a dot while its target runs, and turns presses on it into a launch, a
 * drag or the pop-up menu. Commands chosen in the menu come back through MessageReceived: a new
 * picture or target is handled here, while moves, marks and removal are passed to the dock bar by
 * AskBar. The picture and target paths are held both here and in the window, so ChangeIcon and
 * ChangeShortcut update both copies. The view owns its bitmap, which is null when the picture
 * could not be read.
 */
#include "VelmoraView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Alert.h"
#include "AppDefs.h"
#include "Bitmap.h"
#include "BitmapTools.h"
#include "Entry.h"
#include "File.h"
#include "FilePanel.h"
#include "FindDirectory.h"
#include "MimeSniffer.h"
#include "Node.h"
#include "NodeInfo.h"
#include "Path.h"
#include "Roster.h"
#include "StorageDefs.h"
#include "TranslationUtils.h"
#include "app/Commands.h"
#include "app/VelmoraApp.h"
#include "dock/BackWindow.h"
#include "dock/SettingsFile.h"
#include "icons/DockIconMenu.h"
#include "icons/IconPicture.h"
#include "icons/VelmoraWindow.h"

VelmoraView::VelmoraView(BRect frame, const char* picture, const char* target)
    : BView(frame, "", B_FOLLOW_ALL_SIDES,
            B_FULL_UPDATE_ON_RESIZE | B_WILL_DRAW | B_PULSE_NEEDED | B_FRAME_EVENTS |
                B_SUBPIXEL_PRECISE) {
    targetPath = target;
    picturePath = picture;
    iconSizeAtCreation = velmora_app()->iconSize;
    bitmap = LoadIconPicture(picture);
    SetDoubleBuffering(15);
    mouseInside = false;
    SetHighColor(0, 0, 0, 0);
    SetViewColor(0, 0, 0, 0);
}

VelmoraView::~VelmoraView() {
    delete bitmap;
}

void VelmoraView::Draw(BRect) {
    if (BlendedBitmap()) {
        DrawBitmapAsync(bitmap, Bounds());
    }
    if (fRunning)
        DrawRunningDot(this, Bounds());
}

// The blend rewrites the bitmap's own pixels, so it is done once per bitmap: fBlended remembers
// which one was treated, and later draws reuse it. The result is null when there is no picture,
// and Draw then paints at most the dot.
BBitmap* VelmoraView::BlendedBitmap() {
    if (bitmap && bitmap != fBlended)
        BExperimental::blend_bitmap_color(bitmap, B_TRANSPARENT_32_BIT, 0);
    fBlended = bitmap;
    return bitmap;
}

// An unchanged state returns early, so repeated reports cause no redraw.
void VelmoraView::SetRunning(bool running) {
    if (running == fRunning)
        return;
    fRunning = running;
    Invalidate();
}

BRect VelmoraView::RunningDotFrame(BRect bounds) {
    // A tenth of the icon's side, never less than can be seen. The row rests tucked with the
    // bottom quarter of each icon below the screen's edge, so the dot sits at the foot of the
    // three quarters that show: it is seen at rest as well as raised.
    float width = std::floor(bounds.Width()) + 1, height = std::floor(bounds.Height()) + 1;
    // For bounds from 0 to 95, width and height are 96: the side is 9, the bottom 72 - 2 = 70 and
    // the left floor(87 / 2) = 43, giving the frame (43, 62, 51, 70). Below 50 pixels of width the
    // side stays at 4. The corners are inclusive, hence the ones added and subtracted.
    float side = std::max(4.0f, std::floor(width / 10));
    float bottom = bounds.top + std::floor(height * 3 / 4) - 2;
    float left = bounds.left + std::floor((width - side) / 2);
    return BRect(left, bottom - side + 1, left + side - 1, bottom);
}

void VelmoraView::DrawRunningDot(BView* view, BRect bounds) {
    // A light dot in a dark ring shows on light and dark pictures and desktops alike.
    rgb_color high = view->HighColor();
    BRect dot = RunningDotFrame(bounds);
    view->SetHighColor(40, 40, 48, 255);
    view->FillEllipse(dot);
    view->SetHighColor(236, 240, 255, 255);
    view->FillEllipse(dot.InsetByCopy(1, 1));
    // The high colour is state of the view passed in, so it is put back for whatever is drawn
    // next.
    view->SetHighColor(high);
}

void VelmoraView::Pulse() {
    BPoint point;
    uint32 buttons;
    GetMouse(&point, &buttons, true);
    BRect b = Bounds();
    // The pointer must be more than one pixel inside each edge. With bounds from 0 to 95, whole
    // coordinates 2 to 93 count as inside.
    mouseInside = b.left + 1 < point.x && point.x < b.right - 1 && b.top + 1 < point.y &&
                  point.y < b.bottom - 1;
}

void VelmoraView::MouseDown(BPoint where) {
    uint32 buttons;
    // This overwrites the position the message brought with the pointer's present one, which is
    // also the point the loop below compares against. The button tests are for equality, so two
    // buttons held together match neither.
    GetMouse(&where, &buttons, true);
    if (buttons == B_PRIMARY_MOUSE_BUTTON) {
        // A press that is released without the smallest move is a click; any move while it
        // is held is a drag. The pointer is polled, not followed through messages.
        bool click = !Bounds().Contains(where);
        uint32 seen = 0;
        while (!click) {
            BPoint point;
            GetMouse(&point, &buttons, true);
            if (buttons == 0) {
                click = true;
                break;
            }
            if (point != where)
                break;
            // Without a pause between polls the loop would spin for as long as the button is held.
            snooze_until_change(40000, &seen);
        }
        if (click)
            Clicked();
        else
            StartDrag(where);
        return;
    }
    if (buttons == B_SECONDARY_MOUSE_BUTTON)
        ShowMenu(where);
    // Any other state of the buttons does nothing.
}

// The prefs mark is tested first, so an icon carrying both marks gets the prefs menu. The marks
// are set before filling, which works because the constructor has already made every item.
void VelmoraView::ShowMenu(BPoint where) {
    DockIconMenu* menu = new DockIconMenu;
    if (isPrefsIcon) {
        menu->setPrefsItem->SetMarked(true);
        menu->setTrashItem->SetMarked(false);
        menu->Construction(true);
    } else if (isTrashIcon) {
        menu->setTrashItem->SetMarked(true);
        menu->setPrefsItem->SetMarked(false);
        menu->ConstructionTrash(true);
    } else {
        menu->setPrefsItem->SetMarked(false);
        menu->setTrashItem->SetMarked(false);
        menu->Construction(false);
        if (fRunning) {
            // Put in at the top after the ordinary filling, with its separator at index 1, so the
            // other items move down by two.
            menu->AddItem(menu->newCopyItem, 0);
            menu->AddItem(new BSeparatorItem, 1);
        }
    }
    // The call is synchronous: it returns once the menu has closed, with null if nothing was
    // chosen. The chosen item belongs to the menu, so its message must be sent before the menu is
    // deleted.
    BMenuItem* chosen = menu->Go(ConvertToScreen(where), true, false, false);
    // Items aimed at the dock bar were delivered by the menu; this view ignores their codes,
    // so each command takes effect once.
    if (chosen && chosen->Message())
        BMessenger(this).SendMessage(chosen->Message());
    delete menu;
}

// The icon is named by its window's address, which means something only inside this process. The
// value is sent only when a field is named; a removal needs neither.
void VelmoraView::AskBar(uint32 what, const char* field, int32 value) {
    // Every change to the row is carried out by the dock bar's own thread, so it never
    // overlaps a layout pass and this window never waits for the bar.
    BMessage request(what);
    request.AddPointer("icon", Window());
    if (field)
        request.AddInt32(field, value);
    BMessenger(velmora_app()->backWindow).SendMessage(&request);
}

void VelmoraView::MessageReceived(BMessage* message) {
    BackWindow* bar = velmora_app()->backWindow;
    entry_ref ref;
    switch (message->what) {
    case kIconChosen:
        if (message->FindRef(kFieldRefs, &ref) == B_OK)
            ChangeIcon(ref);
        break;
    case kShortcutChosen:
        if (message->FindRef(kFieldRefs, &ref) == B_OK)
            ChangeShortcut(&ref);
        break;
    case kModifyIcon:
        // The panels belong to the bar and are shared by the icons, so each is aimed at this view
        // before it is shown. Otherwise the choice would go to whichever view used it last.
        bar->changeIconPanel->SetTarget(BMessenger(this));
        bar->changeIconPanel->Show();
        break;
    case kModifyShortcut:
        bar->changeShortcutPanel->SetTarget(BMessenger(this));
        bar->changeShortcutPanel->Show();
        break;
    case kMoveToLeft:
        AskBar(kRowMoveIcon, "direction", -1);
        break;
    case kMoveToRight:
        AskBar(kRowMoveIcon, "direction", 1);
        break;
    case kTogglePrefsIcon:
        // The same request serves both marks: 1 in the "prefs" field toggles the prefs mark, 0 the
        // trash mark.
        AskBar(kRowToggleMark, "prefs", 1);
        break;
    case kToggleTrashIcon:
        AskBar(kRowToggleMark, "prefs", 0);
        break;
    case kRemoveIcon:
        Remove();
        break;
    case kOpenNewCopy:
        Open(true);
        break;
    default:
        // The dock bar's codes and everything else are not this view's.
        break;
    }
}

void VelmoraView::Remove() {
    BAlert* alert = new BAlert("Are you sure ?", "Are you sure you want to delete this ?", "No",
                               "Yes", nullptr, B_WIDTH_AS_USUAL, B_WARNING_ALERT);
    // Go gives the index of the button pressed, 0 for "No" and 1 for "Yes"; anything but 1 keeps
    // the icon.
    if (alert->Go() != 1)
        return;
    AskBar(kRowRemoveIcon);
}

void VelmoraView::ChangeShortcut(entry_ref* ref) {
    VelmoraWindow* window = static_cast<VelmoraWindow*>(Window());
    targetPath = BPath(ref).Path();
    BPath parent;
    BPath(targetPath.String()).GetParent(&parent);
    // The window's copy is changed before its running state is refreshed, as the dot must now
    // follow the new target.
    window->targetPath = targetPath;
    window->UpdateRunning();
    // The bar is told the folder the target came from; ChangeIcon sends the same message with an
    // "icon" field instead.
    BMessage folders(kRowFolders);
    folders.AddString("shortcut", parent.Path());
    BMessenger(velmora_app()->backWindow).SendMessage(&folders);
}

void VelmoraView::ChangeIcon(entry_ref ref) {
    BackWindow* bar = velmora_app()->backWindow;
    VelmoraWindow* window = static_cast<VelmoraWindow*>(Window());
    BString path = bar->generateur_nom_fichier();
    // The picture is stored under a new name before anything here changes, so a failure leaves the
    // icon with its old picture and path.
    if (bar->StoreIcon(ref, path.String()) != B_OK)
        return;
    picturePath = path;
    delete bitmap;
    bitmap = LoadIconPicture(picturePath.String());
    // The new bitmap may be allocated at the old one's address. Comparing pointers would then take
    // it for already blended, so the memory of the old one is cleared.
    fBlended = nullptr;
    // A picture that cannot be read back counts as an empty rectangle, whose area of 0 takes the
    // branch that keeps transparency and never draws the null bitmap.
    BRect b = bitmap ? bitmap->Bounds() : BRect(0, 0, 0, 0);
    if (!SettingsFile::KeepsTransparency(b)) {
        BAlert* alert = new BAlert("Transparency",
                                   "image resolution is too high, transparency,\n"
                                   "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tdisabled for this icon.",
                                   "Ok", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
        // With a null invoker the alert does not wait for an answer, so the resizing below goes on
        // while it is open.
        alert->Go(nullptr);
        int32 expanded = velmora_app()->expandedSize;
        window->ResizeTo(float(expanded), float(expanded));
        window->ResizeOnScaledView(Bounds());
        window->transparency = false;
        DrawBitmapAsync(bitmap, Bounds());
        Sync();
    } else {
        window->transparency = true;
        window->ResizeOnScaledView(Bounds());
    }
    BPath parent;
    BPath(&ref).GetParent(&parent);
    BMessage folders(kRowFolders);
    folders.AddString("icon", parent.Path());
    BMessenger(bar).SendMessage(&folders);
    window->picturePath = picturePath;
    if (bitmap)
        Draw(Bounds());
}

// The marks are tested in the same order as in ShowMenu, so click and menu agree on what kind of
// icon this is.
void VelmoraView::Clicked() {
    if (isPrefsIcon) {
        BMessenger(velmora_app()->backWindow).SendMessage(kOpenSettingsWindow);
        return;
    }
    if (isTrashIcon) {
        OpenTrash();
        return;
    }
    Launch();
}

void VelmoraView::OpenTrash() {
    BPath trash;
    // False means a missing Trash folder is not created.
    find_directory(B_TRASH_DIRECTORY, &trash, false);
    entry_ref ref;
    get_ref_for_path(trash.Path(), &ref);
    BMessage message(B_REFS_RECEIVED);
    message.AddRef(kFieldRefs, &ref);
    be_roster->Launch(kTrackerSignature, &message);
}

void VelmoraView::Launch() {
    Open(false);
}

void VelmoraView::Open(bool newCopy) {
    entry_ref ref;
    get_ref_for_path(targetPath.String(), &ref);
    // Links are followed only to find the type. The message below carries the ref of the stored
    // path itself.
    BEntry entry(&ref, true);
    BNode node(&entry);
    BNodeInfo info(&node);
    char type[B_MIME_TYPE_LENGTH] = "";
    info.GetType(type);
    BMessage message(B_REFS_RECEIVED);
    message.AddRef(kFieldRefs, &ref);
    if (newCopy)
        message.AddBool(B_LAUNCH_NEW_COPY, true);
    // The Tracker opens the target as a double-click would (an application that runs comes
    // to the front); without it, the application
    // preferred for the target's type does.
    BFile tracker("/boot/beos/system/Tracker", B_READ_ONLY);
    if (tracker.InitCheck() == B_OK)
        be_roster->Launch(kTrackerSignature, &message);
    else
        be_roster->Launch(type, &message);
}

// The bitmap must not be null, which StartDrag checks. The side is the icon size enlarged by the
// zoom ratio: 48 with a ratio of 0.5 gives 72.
BBitmap* VelmoraView::MakeDragImage() const {
    VelmoraApplication* app = velmora_app();
    int32 size = int32(float(app->iconSize) + float(app->iconSize) * app->zoomRatio);
    BRect bounds(0, 0, float(size), float(size));
    BBitmap* image = new BBitmap(bounds, bitmap->ColorSpace(), true);
    BBitmap* copy = new BBitmap(bitmap->Bounds(), bitmap->ColorSpace(), true);
    // The blend below changes pixels, so it works on a copy and leaves the picture on show as it
    // was. The smaller length keeps the copy within both buffers.
    memcpy(copy->Bits(), bitmap->Bits(),
           size_t(std::min(copy->BitsLength(), bitmap->BitsLength())));
    BExperimental::blend_bitmap_color(copy, B_TRANSPARENT_COLOR, 0);
    image->Lock();
    BView* drawing = new BView(bounds, "", 0, 0);
    image->AddChild(drawing);
    drawing->SetHighColor(0, 0, 0, 0);
    drawing->FillRect(bounds, B_SOLID_HIGH);
    // Constant alpha takes its value from the high colour, so 128 draws the picture at about half
    // strength over the cleared background.
    drawing->SetHighColor(0, 0, 0, 128);
    drawing->SetBlendingMode(B_CONSTANT_ALPHA, B_ALPHA_COMPOSITE);
    drawing->SetDrawingMode(B_OP_ALPHA);
    drawing->DrawBitmap(copy, bounds);
    // Drawing is queued, so it has to be finished before the view is removed and the copy deleted.
    drawing->Sync();
    image->RemoveChild(drawing);
    delete drawing;
    image->Unlock();
    delete copy;
    return image;
}

void VelmoraView::StartDrag(BPoint where) {
    BackWindow* bar = velmora_app()->backWindow;
    BMessage drag(B_SIMPLE_DATA);
    drag.AddString("be:types", B_FILE_MIME_TYPE);
    drag.AddString("be:clip_name", targetPath);
    drag.AddString("be:filetypes", "application/x-vnd.Be-symlink");
    // Two values under one name: a drop may make a link or go to the Trash.
    drag.AddInt32("be:actions", int32(B_LINK_TARGET));
    drag.AddInt32("be:actions", int32(B_TRASH_TARGET));
    // The index travels as a float, so a receiver has to read it with FindFloat.
    drag.AddFloat(kFieldIndexItem, float(bar->IndexOfIcon(static_cast<VelmoraWindow*>(Window()))));
    drag.AddString(kFieldDragType, kDragTypeDockIcon);
    entry_ref ref;
    get_ref_for_path(BPath(targetPath.String()).Path(), &ref);
    drag.AddRef(kFieldRefs, &ref);
    // An icon whose picture could not be read is dragged as its outline.
    if (bitmap)
        DragMessage(&drag, MakeDragImage(), B_OP_ALPHA, where, Window());
    else
        DragMessage(&drag, Bounds(), Window());
}
