// A preview tile: one listed window's last picture, its name on a translucent band and its
// application's icon. It grows under the pointer, turns clicks into requests to the watcher,
// can be dragged as the window's document or application, and asks the watcher on every
// pulse whether its window still deserves a tile.
#pragma once

#include "String.h"
#include "View.h"

class BBitmap;
struct entry_ref;

class MinimizedView : public BView {
public:
    MinimizedView(BRect frame, BBitmap* capture, BBitmap* largeIcon, BBitmap* miniIcon);
    ~MinimizedView() override;

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void Pulse() override;
    void FrameResized(float width, float height) override;

    // What dragging the tile offers: the document or folder the title names when it is one,
    // else the application's file.
    status_t DraggedRef(entry_ref* ref) const;

    // Takes the picture over, releasing the previous one.
    void SetPicture(BBitmap* capture);

    bool expanded = false;
    BBitmap* picture = nullptr;
    BBitmap* largeIcon = nullptr;
    BBitmap* miniIcon = nullptr;
    BString signature;
    int32 windowID = -1;
    team_id team = -1;
    float aspectRatio = 0;
    BString title;
    BString displayName;

private:
    void PostToWatcher(uint32 what);
    void StartDrag(BPoint where);
    void ShowMenu(BPoint where);
    void Resize(float width, float minimumHeight);

    // The question a pulse asks, built once for the window and the signature it names.
    BMessage fPulseMessage;
    int32 fPulseWindow = -1;
    BString fPulseSignature;
};
