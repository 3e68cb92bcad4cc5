// An icon of the dock: a small borderless window holding one view, shaped to its picture when
// the picture is small enough, taking drops and asking the whole program to quit on close.
#pragma once

#include "EntryRef.h"
#include "String.h"
#include "Window.h"

class BPicture;
class VelmoraView;

class VelmoraWindow : public BWindow {
public:
    VelmoraWindow(BRect frame, const char* picturePath, const char* targetPath, bool transparency);
    ~VelmoraWindow() override;

    void MessageReceived(BMessage* message) override;
    void DispatchMessage(BMessage* message, BHandler* handler) override;
    bool QuitRequested() override;
    void FrameResized(float width, float height) override;
    void WindowActivated(bool active) override;
    // The drop dialogue: what to do with each file dropped on the icon.
    virtual void RefsReceived(BMessage* message);

    void ResizeOnScaledView(BRect rect);
    // The shape for the rectangle, or null when the picture cannot be read: no shape is
    // ever built from a missing picture.
    BPicture* ClippedPicture(BRect rect, const char* picturePath);
    // Asks the roster whether the target's application runs, and shows it.
    void UpdateRunning();

    VelmoraView* view = nullptr;
    BString picturePath;
    BString targetPath;
    bool savedTransparency = false;
    bool transparency = false;
    BPicture* clipPicture = nullptr;

private:
    void Reshape();
    // Adds a new icon for a dropped application, showing its own picture; false when it has
    // none the store can keep.
    bool AddApplicationIcon(const entry_ref& ref);
};
