// The icon as the user sees it: its picture scaled to the window, and whether the pointer is
// over it (the magnification reads that).
#pragma once

#include "SharedValue.h"
#include "String.h"
#include "View.h"

struct entry_ref;

class BBitmap;
class BMessage;

class VelmoraView : public BView {
public:
    VelmoraView(BRect frame, const char* picturePath, const char* targetPath);
    ~VelmoraView() override;

    void MessageReceived(BMessage* message) override;
    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void Pulse() override;

    void ChangeShortcut(entry_ref* ref);
    void ChangeIcon(entry_ref ref);
    void Launch();

    BBitmap* bitmap = nullptr;
    // The bitmap with its translucent pixels made transparent, as it is drawn and as the
    // window's shape is cut from it: blended once, since blending it again changes nothing.
    BBitmap* BlendedBitmap();
    BString targetPath;
    BString picturePath;
    int32 iconSizeAtCreation = 0;
    // Written by this window's pulse, read by the tracker without this window's lock.
    SharedValue<bool> mouseInside{false};
    // Read across threads by the tracker and the settings writer; changed only while the
    // bar cannot be laying out (loading, or commands run in the icon's or bar's thread).
    SharedValue<bool> isPrefsIcon{false};
    SharedValue<bool> isTrashIcon{false};

    // The target is an application that runs: a dot under the picture says so, a click
    // brings its windows to the front and the menu offers a new copy.
    bool IsRunning() const { return fRunning; }
    void SetRunning(bool running);
    // Where the dot goes in a view of these bounds: centred across, inside the icon's window,
    // low in the part a tucked row shows, at a size that follows the icon's.
    static BRect RunningDotFrame(BRect bounds);
    // Draws the dot opaque, so it is part of the icon's shape too.
    static void DrawRunningDot(BView* view, BRect bounds);

private:
    void Open(bool newCopy);
    void Clicked();
    void OpenTrash();
    void StartDrag(BPoint where);
    void ShowMenu(BPoint where);
    void AskBar(uint32 what, const char* field = nullptr, int32 value = 0);
    void Remove();
    BBitmap* MakeDragImage() const;

    bool fRunning = false;
    // The bitmap as it was last blended: blending a blended picture again changes nothing,
    // and the icon is drawn at every resize.
    const BBitmap* fBlended = nullptr;
};
