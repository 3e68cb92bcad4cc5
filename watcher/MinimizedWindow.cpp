/*
 * Draws one small picture of a window and turns pointer input on it into messages for the window
 * holding the tile. A click, a tertiary-button press and each pulse post the application's
 * signature with the window's token, while a menu choice sends the item's own message with the
 * token added. Moving with the primary button held starts a drag that offers a file instead.
 * Pointer moves switch the tile between a small and a grown form, and drawing follows the same
 * flag. The signature, token, title and aspect ratio are not constructor arguments, so they must
 * be set separately.
 */
#include "MinimizedWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "AppDefs.h"
#include "AppWatcherWindow.h"
#include "Bitmap.h"
#include "Entry.h"
#include "Font.h"
#include "MimeSniffer.h"
#include "Node.h"
#include "NodeInfo.h"
#include "OS.h"
#include "Roster.h"
#include "StorageDefs.h"
#include "TeamContextualMenu.h"
#include "Window.h"
#include "app/Commands.h"

namespace {

// Types whose windows stand for a document: dragging the tile drags the document.
bool IsDocumentType(const char* type) {
    // The slash makes the whole first part of the type count: "text/plain" matches,
    // "application/pdf" does not, and an empty type matches nothing.
    static const char* const kPrefixes[] = {"image/", "document/", "audio/",
                                            "video/", "text/",     "message/"};
    for (const char* prefix : kPrefixes)
        if (strncmp(type, prefix, strlen(prefix)) == 0)
            return true;
    return false;
}

// The caller owns the result, which is not null even without a usable capture: a one-pixel bitmap
// then stands in, so drawing needs no null check.
BBitmap* CopyOf(const BBitmap* capture) {
    if (!capture || !capture->IsValid())
        return new BBitmap(BRect(0, 0, 0, 0), B_RGB32, true);
    BBitmap* copy = new BBitmap(capture->Bounds(), capture->ColorSpace(), true);
    // The shorter of the two buffers sets the length, so the copy stays within both.
    memcpy(copy->Bits(), capture->Bits(),
           size_t(std::min(copy->BitsLength(), capture->BitsLength())));
    return copy;
}

// What a tile tells the watcher about its window: the application's signature and the
// window's token.
BMessage TileMessage(uint32 what, const BString& signature, int32 windowID) {
    BMessage message(what);
    message.AddString("nom", signature.String());
    message.AddInt32(kFieldWindowId, windowID);
    return message;
}

} // namespace

// The capture is copied and stays the caller's, but both icons are taken over and freed with the
// tile. Full update on resize matters because the picture is scaled to the bounds and the name
// band sits at the bottom.
MinimizedView::MinimizedView(BRect frame, BBitmap* capture, BBitmap* large, BBitmap* mini)
    : BView(frame, nullptr, B_FOLLOW_NONE, B_FULL_UPDATE_ON_RESIZE | B_WILL_DRAW | B_PULSE_NEEDED),
      picture(CopyOf(capture)), largeIcon(large), miniIcon(mini) {}

MinimizedView::~MinimizedView() {
    delete picture;
    delete largeIcon;
    delete miniIcon;
}

void MinimizedView::SetPicture(BBitmap* capture) {
    // Handing back the current picture must do nothing, or it would be deleted and then kept.
    if (capture == picture)
        return;
    delete picture;
    picture = capture ? capture : CopyOf(nullptr);
}

void MinimizedView::Draw(BRect updateRect) {
    BRect b = Bounds();
    DrawBitmap(picture, b);
    SetDrawingMode(B_OP_ALPHA);
    SetHighColor(make_color(100, 100, 100, 170));

    // A window titled with a path shows its last component.
    char name[B_FILE_NAME_LENGTH] = "";
    BEntry entry(title.String(), false);
    if (entry.GetName(name) != B_OK)
        name[0] = '\0';

    bool large = expanded && updateRect.Height() >= 32;
    BFont font;
    GetFont(&font);
    font.SetSize(large ? 11 : 8);
    // The mask applies only size and flags, leaving the view's font family and style alone.
    SetFont(&font, B_FONT_SIZE | B_FONT_FLAGS);
    displayName = name;
    font.TruncateString(&displayName, B_TRUNCATE_MIDDLE, updateRect.Width() - 1);

    if (expanded) {
        FillRect(BRect(b.left, b.bottom - 10, b.right, b.bottom));
        MovePenTo(b.left + 1, b.bottom - 1);
        SetHighColor(make_color(255, 255, 255, 255));
        DrawString(displayName.String());
        DrawBitmap(largeIcon, BRect(0, 0, 32, 32));
    } else {
        FillRect(BRect(b.left, b.bottom - 6, b.right, b.bottom));
        MovePenTo(b.left + 1, b.bottom - 0.5f);
        SetHighColor(make_color(255, 255, 255, 255));
        DrawString(displayName.String());
        DrawBitmap(miniIcon, BRect(0, 0, 16, 16));
    }
}

void MinimizedView::Resize(float width, float minimumHeight) {
    // The aspect ratio is height over width. At 0.5, a width of 70 gives 35, raised to the minimum
    // of 38, while a width of 60 gives 30, above its minimum of 22.
    ResizeTo(width, std::max(width * aspectRatio, minimumHeight));
    if (WatcherWindow* watcher = dynamic_cast<WatcherWindow*>(Window()))
        watcher->ReOrganiseLesFenetres();
}

void MinimizedView::MouseMoved(BPoint, uint32 transit, const BMessage*) {
    switch (transit) {
    case B_INSIDE_VIEW:
        // The width test limits the resize and the new layout to the first move inside, instead of
        // repeating them on every move.
        if (Bounds().Width() != 70) {
            expanded = true;
            Resize(70, 38);
        }
        if (WatcherWindow* watcher = dynamic_cast<WatcherWindow*>(Window()))
            watcher->ActivateOnHover();
        else
            Window()->Activate(true);
        break;
    case B_EXITED_VIEW:
    case B_OUTSIDE_VIEW:
        if (Bounds().Width() != 60) {
            expanded = false;
            Resize(60, 22);
        }
        break;
    default:
        break;
    }
}

void MinimizedView::MouseDown(BPoint where) {
    uint32 buttons = 0;
    GetMouse(&where, &buttons, true);
    // The whole button mask is compared, so two buttons held together match no case.
    switch (buttons) {
    case B_PRIMARY_MOUSE_BUTTON: {
        if (!Bounds().Contains(where))
            return;
        // A press released without the smallest move is a click; any move is a drag.
        uint32 seen = 0;
        for (;;) {
            BPoint point;
            GetMouse(&point, &buttons, true);
            if (buttons == 0) {
                PostToWatcher(B_MOUSE_DOWN);
                return;
            }
            if (point != where) {
                StartDrag(where);
                return;
            }
            snooze_until_change(40000, &seen);
        }
    }
    case B_SECONDARY_MOUSE_BUTTON:
        ShowMenu(where);
        break;
    case B_TERTIARY_MOUSE_BUTTON:
        if (Bounds().Contains(where))
            PostToWatcher(kMinimizeWindow);
        break;
    default:
        break;
    }
}

void MinimizedView::ShowMenu(BPoint where) {
    Window()->Activate(false);
    TeamContextualMenu* menu = new TeamContextualMenu();
    // The call is synchronous and returns null when the menu is dismissed without a choice.
    BMenuItem* chosen = menu->Go(ConvertToScreen(where), true, false, false);
    if (chosen && chosen->Message()) {
        chosen->Message()->AddInt32(kFieldWindowId, windowID);
        BMessenger(Window()).SendMessage(chosen->Message());
    }
    // The chosen item and its message belong to the menu, so it can go only after the message has
    // been sent.
    delete menu;
}

void MinimizedView::StartDrag(BPoint where) {
    BWindow* watcher = Window();
    watcher->Lock();
    BRect b = Bounds();
    // The drag image doubles the tile's extent: 70 by 38 becomes 140 by 76. It must accept views,
    // since the picture is scaled by drawing through a temporary one.
    BBitmap* image = new BBitmap(BRect(0, 0, 2 * (b.right - b.left), 2 * (b.bottom - b.top)),
                                 picture->ColorSpace(), true);
    if (image->Lock()) {
        BView* view = new BView(image->Bounds(), "drag", B_FOLLOW_NONE, 0);
        image->AddChild(view);
        view->DrawBitmap(picture, view->Bounds());
        // Drawing is buffered, so it must reach the bitmap before the view is detached and
        // deleted.
        view->Sync();
        image->RemoveChild(view);
        delete view;
        image->Unlock();
    }

    printf("sig = %s\n", signature.String());
    fflush(stdout);
    BMessage drag(B_SIMPLE_DATA);
    entry_ref ref;
    // When no file can be found the drag still starts, only without a ref.
    if (DraggedRef(&ref) == B_OK)
        drag.AddRef("refs", &ref);
    drag.AddString("be:types", B_FILE_MIME_TYPE);
    drag.AddString("be:filetypes", "application/x-vnd.Be-symlink");
    drag.AddInt32("be:actions", B_LINK_TARGET);
    // DragMessage takes ownership of the image, so it is not deleted here.
    DragMessage(&drag, image, B_OP_BLEND, where, watcher);
    watcher->Unlock();
}

// A title naming an "image/png" file yields that file. With no readable type, the application's
// own file is looked up by signature, except for Tracker, whose titles are taken as paths.
status_t MinimizedView::DraggedRef(entry_ref* ref) const {
    char type[B_MIME_TYPE_LENGTH] = "";
    BNode node(title.String());
    BNodeInfo info(&node);
    if (node.InitCheck() != B_OK || info.GetType(type) != B_OK)
        type[0] = '\0';
    if (IsDocumentType(type) || signature == kTrackerSignature)
        return get_ref_for_path(title.String(), ref);
    return be_roster->FindApp(signature.String(), ref);
}

void MinimizedView::Pulse() {
    // A tile asks the same question a thousand times a second, so the message is built once
    // and posted again, and only built anew when the tile is given another window.
    if (fPulseMessage.what != kUpdateWindow || fPulseWindow != windowID ||
        fPulseSignature != signature) {
        fPulseMessage = TileMessage(kUpdateWindow, signature, windowID);
        fPulseWindow = windowID;
        fPulseSignature = signature;
    }
    // Posting copies the message, so the stored one can serve the next pulse.
    Window()->PostMessage(&fPulseMessage);
}

void MinimizedView::FrameResized(float, float) {}

void MinimizedView::PostToWatcher(uint32 what) {
    BMessage message = TileMessage(what, signature, windowID);
    Window()->PostMessage(&message);
}
