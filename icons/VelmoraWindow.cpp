#include "VelmoraWindow.h"

#include <cstring>

#include "AppDefs.h"
#include "Application.h"
#include "Bitmap.h"
#include "BitmapTools.h"
#include "Picture.h"
#include "TranslationUtils.h"
#include "app/Commands.h"
#include "app/VelmoraApp.h"
#include "dock/BackWindow.h"
#include "icons/VelmoraView.h"

VelmoraWindow::VelmoraWindow(BRect frame, const char* picture, const char* target,
                             bool shaped)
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
    if (transparency) {
        if (BPicture* shape = ClippedPicture(Bounds(), picture))
            ClipWindowToPicture(shape, BPoint(0, 0), 0);
    }
    SetPulseRate(80000);
}

VelmoraWindow::~VelmoraWindow() { delete clipPicture; }

BPicture* VelmoraWindow::ClippedPicture(BRect rect, const char* path) {
    BBitmap* picture = BTranslationUtils::GetBitmap(path);
    if (!picture)
        return nullptr;
    BView* drawing = new BView(rect, "", 0, 0);
    AddChild(drawing);
    BPicture* recorded = new BPicture;
    drawing->BeginPicture(recorded);
    drawing->SetDrawingMode(B_OP_OVER);
    // Every pixel that is not fully opaque becomes the transparent colour, which drawing
    // over leaves out: the shape is the picture's opaque pixels.
    BExperimental::blend_bitmap_color(picture, B_TRANSPARENT_COLOR, 0);
    drawing->DrawBitmapAsync(picture, rect);
    drawing->Sync();
    drawing->EndPicture();
    delete clipPicture;
    clipPicture = recorded;
    RemoveChild(drawing);
    delete drawing;
    delete picture;
    return clipPicture;
}

void VelmoraWindow::ResizeOnScaledView(BRect rect) {
    ResizeTo(rect.right - rect.left, rect.bottom - rect.top);
}

void VelmoraWindow::FrameResized(float, float) {
    if (transparency) {
        if (BPicture* shape = ClippedPicture(Bounds(), view->picturePath.String()))
            ClipWindowToPicture(shape, BPoint(0, 0), 0);
        delete clipPicture;
        clipPicture = nullptr;
    } else {
        view->Draw(Bounds());
    }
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
    case B_TRASH_TARGET:
        if (!view->isPrefsIcon && !view->isTrashIcon)
            BMessenger(view).SendMessage(kRemoveIcon);
        break;
    default:
        // Refs without a dock icon's mark open the drop dialogue once it exists; the rest
        // is ignored.
        break;
    }
}

bool VelmoraWindow::QuitRequested() {
    be_app_messenger.SendMessage(B_QUIT_REQUESTED);
    return true;
}
