// The pointer tracker and the magnification pass. The bar has no pointer events of its own
// (it is invisible), so a thread polls the pointer and, while it is near the bottom of the
// screen, sizes every icon by its distance from the pointer.
#include <cmath>
#include <cstring>

#include "BackView.h"
#include "BackWindow.h"
#include "Entry.h"
#include "Font.h"
#include "Path.h"
#include "Screen.h"
#include "StorageDefs.h"
#include "app/VelmoraApp.h"
#include "icons/VelmoraView.h"
#include "icons/VelmoraWindow.h"

namespace {

struct Zone {
    int32 magnified;
    float enter;
    float leave;
};

// The zone is derived afresh from the current settings in every cycle and every pass.
Zone ZoneFor(int32 iconSize, float zoomRatio, int32 namePosition, float textSize) {
    Zone zone;
    zone.magnified = int32((1 + zoomRatio) * float(iconSize));
    zone.enter = float(-iconSize - 20);
    zone.leave = namePosition != 1 ? float(-zone.magnified - 10)
                                   : std::trunc(float(-zone.magnified - 10) - textSize - 10);
    return zone;
}

// The name shown for an icon: its mark, or the name of the entry at its target, without
// following links (an application's name, where the desktop gives it one).
BString NameFor(const VelmoraView* view) {
    BString name;
    char entryName[B_FILE_NAME_LENGTH];
    if (view->isPrefsIcon)
        name = "Preferences";
    else if (view->isTrashIcon)
        name = "Trash";
    else if (view->targetPath.Length() > 0 &&
             BEntry(view->targetPath.String(), false).GetName(entryName) == B_OK)
        name = entryName;
    else if (view->targetPath.Length() > 0)
        name = BPath(view->targetPath.String()).Leaf();
    name.Truncate(255);
    return name;
}

} // namespace

int32 BackWindow::Thread_Position_Souris(void* data) {
    BackWindow* bar = static_cast<BackWindow*>(data);
    VelmoraApplication* app = velmora_app();
    uint32 seen = 0;
    for (;;) {
        if (bar->Lock()) {
            BPoint p;
            uint32 buttons;
            bar->trackingView->GetMouse(&p, &buttons, true);
            Zone zone = ZoneFor(app->iconSize, app->zoomRatio, bar->namePosition, bar->textSize);
            // The zone runs along the bottom of the main screen only: with two monitors side
            // by side, the bottom of the other one is not the row's.
            BRect s = BScreen(B_MAIN_SCREEN_ID).Frame();
            float x = bar->trackingView->ConvertToScreen(p).x;
            bool overMainScreen = s.left <= x && x <= s.right;
            if (p.y >= zone.enter && overMainScreen)
                bar->pointerInZone = true;
            if (bar->pointerInZone && p.y >= zone.leave && overMainScreen) {
                bar->Resize();
                bar->ShowIcons();
                bar->iconsHidden = false;
            } else {
                bar->pointerInZone = false;
                if (bar->iconsShown)
                    bar->HideIcons();
                bar->iconsShown = false;
            }
            bar->Unlock();
        }
        snooze_until_change(10000, &seen);
    }
    return 0;
}

void BackWindow::PlaceLabel(VelmoraWindow* hovered, const char* name) {
    if (!nameLabelWindow->Lock())
        return;
    BFont font;
    nameLabelView->GetFont(&font);
    font.SetSize(textSize);
    nameLabelView->SetFont(&font, B_FONT_SIZE | B_FONT_FLAGS);
    float w = nameLabelView->StringWidth(name);
    font_height fh;
    nameLabelView->GetFontHeight(&fh);
    float height = fh.ascent + fh.descent + fh.leading;

    BRect f = hovered->Frame();
    BRect b = hovered->Bounds();
    BRect s = BScreen(B_MAIN_SCREEN_ID).Frame();
    float left = f.left + b.right * 0.5f - w * 0.5f;
    float top = nameLabelWindow->Frame().top;
    if (namePosition == 0)
        top = f.top - textSize - 10;
    else if (namePosition == 1)
        top = s.bottom - textSize - 10;
    nameLabelWindow->MoveTo(left, top);
    nameLabelWindow->ResizeTo(w + 9, height);
    BRect lb = nameLabelWindow->Bounds();
    nameLabelView->ResizeTo(lb.Width(), lb.Height());
    nameLabelView->FillRect(nameLabelView->Bounds(), B_SOLID_LOW);
    nameLabelView->DrawString(name, BPoint(5, textSize));
    nameLabelText = name;
    nameLabelWindow->Unlock();
}

void BackWindow::Resize() {
    passCount++;
    VelmoraApplication* app = velmora_app();
    int32 size = app->iconSize;
    float ratio = app->zoomRatio;
    BRect s = BScreen(B_MAIN_SCREEN_ID).Frame();
    float sh = s.bottom - s.top;
    Zone zone = ZoneFor(size, ratio, namePosition, textSize);

    // A held primary button (a press or a drag on an icon) is waited out, with the bar
    // locked, and the pass then works where the button was released. Another program's
    // press or drag is not: the row rises under a file dragged from a file manager.
    BPoint p;
    uint32 buttons;
    trackingView->GetMouse(&p, &buttons, true);
    uint32 seen = 0;
    while (buttons == B_PRIMARY_MOUSE_BUTTON && pointer_press_is_ours()) {
        snooze_until_change(1000, &seen);
        trackingView->GetMouse(&p, &buttons, true);
    }

    rowWidth = 0;
    VelmoraWindow* hovered = nullptr;
    for (int32 i = 0; i < iconList.CountItems() && !hovered; i++)
        if (IconAt(i)->view->mouseInside)
            hovered = IconAt(i);

    if (p.y <= zone.leave - 1) {
        int32 shrunk = 0;
        for (int32 i = 0; i < iconList.CountItems(); i++) {
            VelmoraWindow* icon = IconAt(i);
            if (icon->Bounds().Width() > float(size)) {
                icon->ResizeTo(float(size), float(size));
                shrunk++;
            }
        }
        if (shrunk > 0)
            Organise(iconList.CountItems() * size);
        ParkLabel();
        return;
    }

    bool sameAsLastPass = p == lastPassPoint;
    if (hovered) {
        // The target changes in the icon's own thread, so it is read under its lock.
        BString name;
        if (hovered->Lock()) {
            name = NameFor(hovered->view);
            hovered->Unlock();
        }
        if (namePosition == 2) {
            ParkLabel();
            // Without a label there is nothing to save by stopping: the row is laid out.
            sameAsLastPass = false;
        } else {
            PlaceLabel(hovered, name.String());
        }
    } else {
        ParkLabel();
    }
    if (sameAsLastPass)
        return;

    for (int32 i = 0; i < iconList.CountItems(); i++) {
        VelmoraWindow* icon = IconAt(i);
        BRect f = icon->Frame();
        BRect b = icon->Bounds();
        float cx = f.left + (b.right - b.left) / 2;
        // The band is measured from the reference line, which is the screen's second-lowest
        // row wherever the screen starts.
        bool inBand = f.top - 20 - (s.top + sh) <= p.y && p.y <= f.bottom + 150 - (s.top + sh);
        float reach = float(zoomDistance);
        bool inReach = (cx - reach < p.x && p.x < cx) || (cx <= p.x && p.x < cx + reach);
        float newSize = float(size);
        if (inReach && inBand) {
            float d = std::fabs(p.x - cx);
            float closeness = (100 - 100 * d / reach) / 100;
            newSize = float(size) + closeness * ratio * float(size);
        }
        icon->ResizeTo(newSize, newSize);
        rowWidth = int32(float(rowWidth) + icon->Bounds().Width());
    }
    Organise(rowWidth);
    lastLayoutPoint = p;
    // The point the row was just laid out for. Reading the pointer again here would take a
    // move made during the pass for one already laid out, and leave the row sized for where
    // the pointer was until it moved once more.
    lastPassPoint = p;
}
