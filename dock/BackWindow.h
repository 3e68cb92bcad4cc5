// The dock bar: an invisible window at the bottom-left corner that owns the icon row, lays it
// out, raises and tucks it, magnifies it under the pointer and handles the dock's commands.
#pragma once

#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "List.h"
#include "Messenger.h"
#include "SettingsFile.h"
#include "String.h"
#include "Window.h"
#include "prefs/DockPreferencesWindow.h"

class BackView;
class BBitmap;
class DockImageFilter;
struct entry_ref;
class BFilePanel;
class VelmoraWindow;

// The type code of the first installed translator that writes a MIME type, or 0.
uint32 mime2type(const char* mimeType);

class BackWindow : public BWindow {
public:
    explicit BackWindow(BRect frame);
    ~BackWindow() override;

    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;
    void WorkspaceActivated(int32 workspace, bool active) override;
    void ScreenChanged(BRect frame, color_space mode) override;

    void AddIcon(const char* iconPath, const char* targetPath);
    void Organise(int totalWidth);
    void HideIcons();
    void ShowIcons();
    void MoveAfterSettings(float ratio);

    // The magnification pass and the pointer tracker.
    void Resize();
    static int32 Thread_Position_Souris(void* bar);

    // The settings file.
    void LoadInitSettings(BMessage* settings);
    // Writes the dock's settings into the message and the file; the file's status.
    status_t SaveInitSettings(BMessage* settings);
    // Copies the settings file to its backup beside it, then deletes it; without a backup
    // nothing is deleted and the copy's status is returned.
    status_t RemoveSettingsFile();
    static BString SettingsFolder();
    // Tells the user, once, what the start could not take from the settings file.
    void TellSettingsProblems();
    // Puts an unreadable settings file aside (or, when it cannot be, marks it never to be
    // written over) and remembers why.
    void KeepDamagedSettings(const BString& path, status_t why);

    // The icon store.
    BString generateur_nom_fichier();
    status_t StoreIcon(entry_ref picture, const char* destination);
    void StoreIdealBitmap(BBitmap* source, const char* destination, const char* mimeType, int size);
    void CheckIfPrefIconExist();
    // Opens the preferences window by the pointer, unless one is open already.
    void PreferencesWindow();

    // The icon row, read from other threads. The row changes only in this window's thread
    // with the window locked; these readers take a small lock that the writer also takes,
    // never held while taking another, so they can neither race nor deadlock.
    int32 CountIcons() const;
    VelmoraWindow* IconAt(int32 index) const;
    int32 IndexOfIcon(const VelmoraWindow* icon) const;

    BList iconList;
    DockPreferencesWindow* prefsWindow = nullptr;
    BackView* trackingView = nullptr;
    bool alwaysFront = true;
    int32 zoomDistance = 150;
    // Written by this window's thread (opening) and the preferences window's (closing).
    std::atomic<bool> prefsOpen{false};
    // Declared after the flag, so it lets go of the flag before the flag goes.
    PreferencesLinkOwner preferencesLink{&prefsOpen};
    // The open preferences window; locking through it fails once the window is gone.
    BMessenger prefsMessenger;
    // Unset points are not-a-number, so they differ from every pointer position.
    BPoint lastLayoutPoint{NAN, NAN};
    bool loadingSettings = false;
    int32 rowWidth = 0;
    BWindow* nameLabelWindow = nullptr;
    BView* nameLabelView = nullptr;
    // The name the label last showed; guarded by the label window's lock.
    BString nameLabelText;
    BFilePanel* addIconPanel = nullptr;
    BFilePanel* changeIconPanel = nullptr;
    BFilePanel* changeShortcutPanel = nullptr;
    BString lastShortcutFolder;
    BString lastIconFolder;
    float textSize = 20.0f;
    int32 namePosition = 1;
    thread_id trackerThread = -1;
    BPoint lastPassPoint{NAN, NAN};
    // Set once the settings were written (or deliberately not) for the program's end, so
    // that however it ends, they are written once.
    bool settingsWritten = false;
    // Entries of the settings file whose picture could not be read at the start: written
    // back after the row's own icons, so a picture on a disk that is away costs no icon.
    std::vector<DockSettings::Icon> keptIcons;
    // Where an unreadable settings file was put aside (empty: none), and whether it could
    // not be: then it is never written over.
    BString damagedSettingsCopy;
    bool settingsFileKept = false;
    BString damagedSettingsReason;
    bool pointerInZone = false;
    bool iconsHidden = false;
    bool iconsShown = false;
    // Magnification passes run so far; tests and benchmarks wait on it.
    std::atomic<uint32> passCount{0};

private:
    // Reads the current value of one of the preferences window's sliders, only while the
    // window is open; false when it is gone.
    bool ReadSlider(const char* name, int32* value);
    void HandleCommand(BMessage* message);
    void SaveAndQuit();
    void DeleteSettingsAndQuit();

    DockImageFilter* fImageFilter = nullptr;

    // The raised line for an expanded size: where the tops of raised icons sit, or a negative
    // value when namePosition names no known place.
    float RaisedLine(int32 expanded) const;
    bool HasRaisedLine() const { return namePosition >= 0 && namePosition <= 2; }
    void ParkLabel();
    void PlaceLabel(VelmoraWindow* hovered, const char* name);
    void ApplyRowChange(BMessage* message);
    void MoveIcon(int32 index, int32 direction);
    void ToggleMark(VelmoraWindow* icon, bool prefs);
    void RemoveIcon(int32 index);
    void LockRow() const { fRowLock.lock(); }
    void UnlockRow() const { fRowLock.unlock(); }

    mutable std::mutex fRowLock;
};
