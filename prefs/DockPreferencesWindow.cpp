/*
 * Builds the dock's preferences window, a fixed column of boxes holding radio buttons, buttons and
 * sliders. Starting values are read straight from the application and the dock bar, but changes
 * travel the other way as messages: each control carries a command code and is targeted at the
 * bar. On closing, the window clears the bar's "preferences open" flag through a link shared with
 * the bar, under the link's lock.
 */
#include "DockPreferencesWindow.h"

#include "Box.h"
#include "Button.h"
#include "RadioButton.h"
#include "app/Commands.h"
#include "app/VelmoraApp.h"
#include "dock/BackWindow.h"
#include "prefs/DockSlider.h"

namespace {

constexpr uint32 kBoxFlags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP;
constexpr uint32 kControlFlags = B_WILL_DRAW | B_NAVIGABLE;
constexpr uint32 kCorner = B_FOLLOW_LEFT | B_FOLLOW_TOP;

// The box is attached to its parent before it is returned, so callers only need to fill it. Frames
// of the controls inside count from the box's own corner, not the window's.
BBox* AddBox(BView* parent, const char* name, const char* label, BRect frame) {
    BBox* box = new BBox(frame, name, kCorner, kBoxFlags, B_FANCY_BORDER);
    box->SetLabel(label);
    parent->AddChild(box);
    return box;
}

} // namespace

DockPreferencesWindow::DockPreferencesWindow(BRect frame)
    : BWindow(frame, "Preferences", B_DOCUMENT_WINDOW,
              B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_RESERVED_WINDOW_FLAG, B_ALL_WORKSPACES) {
    VelmoraApplication* app = velmora_app();
    // The application and its backWindow must exist before this window is made, as both are used
    // at once.
    BackWindow* bar = app->backWindow;
    // Kept so that QuitRequested() can reach the flag without touching the bar itself.
    fLink = bar->preferencesLink.link;

    BView* view = new BView(Bounds(), "dockpreferencesview", B_FOLLOW_ALL_SIDES,
                            B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE);
    view->SetViewColor(make_color(143, 166, 240, 255));
    AddChild(view);

    // Every control speaks to the dock bar, which applies the change in its own thread.
    auto target = [bar](BInvoker* control) { control->SetTarget(bar); };
    auto radio = [&](BBox* box, BRect frame, const char* name, const char* label, uint32 code,
                     bool on) {
        BRadioButton* button =
            new BRadioButton(frame, name, label, new BMessage(code), kCorner, kControlFlags);
        // Radio buttons with the same parent form one group, so the button joins its box before it
        // is switched on. That keeps the "Feel" choice and the "Info Names" choice independent.
        box->AddChild(button);
        target(button);
        if (on)
            button->SetValue(B_CONTROL_ON);
    };
    auto button = [&](BBox* box, BRect frame, const char* name, const char* label, uint32 code) {
        BButton* control =
            new BButton(frame, name, label, new BMessage(code), kCorner, kControlFlags);
        box->AddChild(control);
        target(control);
    };
    // Returns the slider so that the window can keep a pointer to it; the box it was added to
    // holds it as a child.
    auto slider = [&](BBox* box, uint32 code, int32 minValue, int32 maxValue, int step,
                      const char* minLabel, const char* maxLabel, int32 value) {
        DockSlider* control =
            new DockSlider(new BMessage(code), minValue, maxValue, step, minLabel, maxLabel);
        box->AddChild(control);
        control->SetValue(value);
        target(control);
        return control;
    };

    // Boxes are stacked by hand with a gap of 5: this one ends at 50 and the next starts at 55.
    // Making one taller means moving all those below it.
    BBox* feel = AddBox(view, "Feel", "Feel", BRect(5, 2, 160, 50));
    radio(feel, BRect(5, 10, 150, 20), "always_front_radiobutton", "Always Front Window",
          kAlwaysOnTop, bar->alwaysFront);
    radio(feel, BRect(5, 25, 150, 35), "not_always_front_radiobutton", "NOT Always Front Window",
          kNotAlwaysOnTop, !bar->alwaysFront);

    BBox* background =
        AddBox(view, "GeneralBackground", "General Background", BRect(5, 55, 160, 110));
    button(background, BRect(5, 17, 150, 37), "change_background", "Change", kChangeBackground);

    distanceSlider = slider(AddBox(view, "Zoom distance", "Zoom distance", BRect(5, 115, 160, 162)),
                            kZoomDistance, 30, 200, 5, "Near", "Far", bar->zoomDistance);
    // The slider works in whole tenths of the ratio, so 0 to 15 stands for 0.0 to 1.5. The cast
    // drops the rest: a ratio of 0.75 shows as 7.
    powerSlider = slider(AddBox(view, "Zoom power", "Zoom power", BRect(5, 167, 160, 214)),
                         kZoomPower, 0, 15, 1, "Small", "Big", int32(app->zoomRatio * 10));
    iconSizeSlider = slider(AddBox(view, "Icon size", "Icon size", BRect(5, 219, 160, 266)),
                            kIconSize, 24, 50, 4, "Small", "Big", app->iconSize);
    textSizeSlider = slider(AddBox(view, "Text size", "Text size", BRect(5, 271, 160, 318)),
                            kTextSize, 10, 30, 1, "Small", "Big", int32(bar->textSize));

    BBox* names = AddBox(view, "info Names", "Info Names", BRect(5, 323, 160, 383));
    // The three tests exclude each other, so at most one button starts switched on; a namePosition
    // outside 0 to 2 switches on none.
    radio(names, BRect(5, 10, 150, 20), "top text", "Top", kNamesOnTop, bar->namePosition == 0);
    radio(names, BRect(5, 25, 150, 35), "bottom text", "Bottom", kNamesAtBottom,
          bar->namePosition == 1);
    radio(names, BRect(5, 40, 150, 50), "no text", "No Names", kNoNames, bar->namePosition == 2);

    BBox* remove =
        AddBox(view, "Remove Settings File", "Remove Settings File", BRect(5, 388, 160, 430));
    // Pressing this only sends the command to the bar; no file is touched here.
    button(remove, BRect(5, 15, 150, 35), "delete", "Delete", kDeleteSettingsFile);
}

DockPreferencesWindow::~DockPreferencesWindow() = default;

// Always agrees to close, after clearing the flag if the link still has one.
bool DockPreferencesWindow::QuitRequested() {
    // The bar may be going away at this very moment (the application quitting); the link
    // tells whether its flag is still there to clear.
    std::lock_guard<std::mutex> guard(fLink->lock);
    // The test and the write share one hold of the lock, so the pointer cannot be cleared between
    // them by code that takes the same lock.
    if (fLink->prefsOpen)
        *fLink->prefsOpen = false;
    return true;
}
