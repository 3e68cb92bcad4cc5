// A panel for choosing an entry of the file system, and the filter that decides what it lists.
// The panel is a real window of the program: a folder's entries in a list, the places beside
// it, the folder's path above it (a field a path may be typed into), "Cancel" and "Open",
// driven with the mouse (a click selects, a double click opens, a click on a place goes there)
// and the keyboard (arrows, Enter, Backspace for the parent folder, Escape; "/" or "~" starts
// typing a path). It goes anywhere on the host: the parent of a folder is taken on the host
// (the parent of /boot/home is the folder holding the user's home), and a typed path may be
// a platform path, a host path, "~" for home or a path relative to the folder shown. It
// stays in the folder it was left in until it is told another. Its choice is sent to its
// target as its message with "refs"; closing it without a choice sends B_CANCEL.
#pragma once

#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

#include "../app/Message.h"
#include "../app/Messenger.h"
#include "../interface/InterfaceDefs.h"
#include "../storage/EntryRef.h"
#include "../support/String.h"

class BNode;
class BWindow;
class PanelWindow;

enum file_panel_mode { B_OPEN_PANEL, B_SAVE_PANEL };
enum file_panel_button { B_CANCEL_BUTTON, B_DEFAULT_BUTTON };

constexpr uint32 B_CANCEL = FourCC("_CNL");

class BRefFilter {
public:
    virtual ~BRefFilter() = default;
    // Whether the panel lists the entry; the node is the entry itself (links not followed),
    // mimeType its type.
    virtual bool Filter(const entry_ref* ref, BNode* node, struct stat* st,
                        const char* mimeType) = 0;
};

// The panel takes over the message it is given, in the constructor and in SetMessage.
class BFilePanel {
public:
    BFilePanel(file_panel_mode mode = B_OPEN_PANEL, BMessenger* target = nullptr,
               const entry_ref* directory = nullptr, uint32 nodeFlavors = 0,
               bool allowMultipleSelection = true, BMessage* message = nullptr,
               BRefFilter* filter = nullptr, bool modal = false, bool hideWhenDone = true);
    virtual ~BFilePanel();

    void Show();
    void Hide();
    bool IsShowing() const;

    void SetTarget(BMessenger target);
    BMessenger Target() const;
    // The folder shown.
    BString Directory() const;
    void EnterParent();
    void SetMessage(BMessage* message);
    void SetRefFilter(BRefFilter* filter);
    BRefFilter* RefFilter() const { return fFilter; }
    void SetPanelDirectory(const char* path);
    void SetPanelDirectory(const entry_ref* ref);
    void GetPanelDirectory(entry_ref* ref) const;
    void SetHideWhenDone(bool hide) { fHideWhenDone = hide; }
    // The panel's window, or null until the panel first shows.
    BWindow* Window() const;
    // The feel and flags of the panel's window. They may be set before the window exists, and
    // the window is then made with them, so a program that gives every window of its own a
    // feel or a flag gives them to its panels' windows too, whenever those are made; once the
    // window exists they change the window itself. A new panel's window is a normal window,
    // not zoomable, with asynchronous controls.
    window_feel WindowFeel() const;
    void SetWindowFeel(window_feel feel);
    uint32 WindowFlags() const;
    void SetWindowFlags(uint32 flags);
    uint32 NodeFlavors() const { return fNodeFlavors; }
    file_panel_mode PanelMode() const { return fMode; }

    struct Place {
        BString label;
        BString path;
    };
    // The places beside the list, those that exist: "Home", "Pictures", "Icons"
    // (/usr/share/icons), "Pixmaps" (/usr/share/pixmaps), "Applications"
    // (/usr/share/applications).
    std::vector<Place> Places() const;
    // Goes where a typed path says: a folder is shown, a file is chosen as if opened.
    // B_ENTRY_NOT_FOUND when nothing is there (the panel stays where it was).
    status_t GoTo(const char* typed);

    // The entries the panel lists for its current folder, in the order shown.
    std::vector<entry_ref> ListedEntries() const;
    // Chooses an entry as if the user had opened it; folders the panel may not choose are
    // entered instead. Returns B_OK when a choice was sent.
    status_t Choose(const entry_ref& ref);
    void Cancel();

private:
    friend class PanelWindow;
    bool Accepts(const entry_ref& ref, bool* isFolder) const;
    BWindow* EnsureWindow();
    BMessenger WindowMessenger() const;

    mutable std::mutex fLock;
    // Guards the window, its messenger, feel and flags, which the first Show makes the window
    // with; never taken while fLock or a window's lock is held.
    mutable std::mutex fWindowLock;
    file_panel_mode fMode;
    BMessenger fTarget;
    BMessage fMessage;
    bool fHasMessage = false;
    uint32 fNodeFlavors;
    BRefFilter* fFilter;
    bool fHideWhenDone;
    BString fDirectory;
    PanelWindow* fWindow = nullptr;
    BMessenger fWindowMessenger;
    window_feel fWindowFeel = B_NORMAL_WINDOW_FEEL;
    uint32 fWindowFlags = B_NOT_ZOOMABLE | B_ASYNCHRONOUS_CONTROLS;
};
