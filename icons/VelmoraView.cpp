#include "VelmoraView.h"

#include "Bitmap.h"
#include "BitmapTools.h"
#include "TranslationUtils.h"
#include "app/VelmoraApp.h"

VelmoraView::VelmoraView(BRect frame, const char* picture, const char* target)
    : BView(frame, "", B_FOLLOW_ALL_SIDES,
            B_FULL_UPDATE_ON_RESIZE | B_WILL_DRAW | B_PULSE_NEEDED | B_FRAME_EVENTS |
                B_SUBPIXEL_PRECISE) {
    targetPath = target;
    picturePath = picture;
    iconSizeAtCreation = velmora_app()->iconSize;
    bitmap = BTranslationUtils::GetBitmap(picture);
    SetDoubleBuffering(15);
    mouseInside = false;
    SetHighColor(0, 0, 0, 0);
    SetViewColor(0, 0, 0, 0);
}

VelmoraView::~VelmoraView() { delete bitmap; }

void VelmoraView::Draw(BRect) {
    if (!bitmap)
        return;
    BExperimental::blend_bitmap_color(bitmap, B_TRANSPARENT_32_BIT, 0);
    DrawBitmapAsync(bitmap, Bounds());
}

void VelmoraView::Pulse() {
    BPoint point;
    uint32 buttons;
    GetMouse(&point, &buttons, true);
    BRect b = Bounds();
    mouseInside = b.left + 1 < point.x && point.x < b.right - 1 && b.top + 1 < point.y &&
                  point.y < b.bottom - 1;
}
