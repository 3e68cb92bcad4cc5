/*
 * Lets a user pick a file system entry in a window and sends the pick to a messenger. BFilePanel
 * keeps the state (folder, target, message, filter) and works without a window; PanelWindow and
 * its views only draw that state and turn clicks and keys into calls back on the panel. A folder
 * change stores the new path under fLock and posts kPanelShown, and the window answers by
 * rereading the folder and refilling its views. A pick runs through Choose, which either enters a
 * folder or sends the message with "refs"; Cancel sends B_CANCEL instead. fWindowLock covers the
 * window pointer, its messenger, feel and flags.
 */
#include "FilePanel.h"

#include <algorithm>
#include <cstring>

#include "AppDefs.h"
#include "BootMapping.h"
#include "Button.h"
#include "Directory.h"
#include "Entry.h"
#include "FindDirectory.h"
#include "Node.h"
#include "NodeInfo.h"
#include "Path.h"
#include "Screen.h"
#include "ScriptedAnswers.h"
#include "StorageDefs.h"
#include "Window.h"

namespace {

constexpr uint32 kPanelOpen = FourCC("_POP");
constexpr uint32 kPanelCancel = FourCC("_PCN");
// Asks the window to reread the panel's state. SetPanelDirectory and Show post it rather than
// touch the views, so the refresh runs in the window's own thread.
constexpr uint32 kPanelShown = FourCC("_PSH");
constexpr float kRowHeight = 18;

// One line of the list. The folder flag follows links, so a link to a folder is drawn and sorted
// as a folder; the row for the parent has a ref ending in "/..".
struct Row {
    entry_ref ref;
    bool folder;
};

// One line of text on the panel's background: the folder's path above the list when nothing
// is typed, what went wrong below it.
class LabelView : public BView {
public:
    LabelView(BRect frame, const char* name, uint32 resizing)
        : BView(frame, name, resizing, B_WILL_DRAW) {
        SetViewColor(B_PANEL_BACKGROUND_COLOR);
    }
    // Refresh clears the text and PanelWindow::GoTo fills it, so a message stays until the panel
    // next refreshes.
    void SetText(const char* text) {
        fText = text;
        Invalidate();
    }
    const BString& Text() const { return fText; }
    void Draw(BRect) override {
        SetHighColor(120, 20, 20);
        SetDrawingMode(B_OP_OVER);
        BString text = fText;
        BFont font;
        GetFont(&font);
        font.TruncateString(&text, B_TRUNCATE_END, Bounds().Width());
        DrawString(text.String(), BPoint(0, 13));
    }

private:
    BString fText;
};

// The folder's path, which a path may be typed into: a click or "/" or "~" in the list starts
// typing, Enter goes there, Escape gives the folder's path back.
class PathField : public BView {
public:
    explicit PathField(BRect frame)
        : BView(frame, "path", B_FOLLOW_LEFT_RIGHT, B_WILL_DRAW | B_NAVIGABLE) {
        SetViewColor(255, 255, 255);
    }
    void SetText(const char* text) {
        fText = text;
        Invalidate();
    }
    const BString& Text() const { return fText; }
    void Draw(BRect) override {
        BRect b = Bounds();
        SetDrawingMode(B_OP_COPY);
        SetHighColor(IsFocus() ? make_color(50, 100, 200) : make_color(150, 150, 150));
        StrokeRect(b);
        SetHighColor(0, 0, 0);
        SetDrawingMode(B_OP_OVER);
        BString text = fText;
        BFont font;
        GetFont(&font);
        font_height fh;
        font.GetHeight(&fh);
        // The text is cut at its beginning because the end is where typing happens and where the
        // caret stands. The 10 pixels taken off leave room for the left margin of 4 and the caret.
        font.TruncateString(&text, B_TRUNCATE_BEGINNING, b.Width() - 10);
        // Centres the text's height in the field: with a height of 20, an ascent of 10 and a
        // descent of 3 this gives 13.5, rounded to 14.
        float baseline = std::round((b.Height() + fh.ascent - fh.descent) / 2);
        DrawString(text.String(), BPoint(4, baseline));
        if (IsFocus()) {
            // The caret, after the last character: the field is edited at its end.
            float x = 4 + font.StringWidth(text.String()) + 1;
            SetDrawingMode(B_OP_COPY);
            StrokeLine(BPoint(x, 3), BPoint(x, b.bottom - 3));
        }
    }
    void MakeFocus(bool focus) override {
        BView::MakeFocus(focus);
        Invalidate();
    }
    void MouseDown(BPoint) override { MakeFocus(true); }
    void KeyDown(const char* bytes, int32 numBytes) override;

    // Typing that began in the list, with its first character.
    void StartTyping(const char* bytes, int32 numBytes) {
        // The shown path is dropped first, so the "/" or "~" that began the typing becomes the
        // start of a new path instead of being added to the old one.
        fText.SetTo("");
        MakeFocus(true);
        KeyDown(bytes, numBytes);
    }

private:
    BString fText;
};

// The places beside the list; a click goes to one, the one shown is marked.
class PlacesView : public BView {
public:
    explicit PlacesView(BRect frame)
        : BView(frame, "places", B_FOLLOW_TOP_BOTTOM | B_FOLLOW_LEFT, B_WILL_DRAW) {
        SetViewColor(B_PANEL_BACKGROUND_COLOR);
    }
    void SetPlaces(std::vector<BFilePanel::Place> places, const BString& current) {
        fPlaces = std::move(places);
        fCurrent = current;
        Invalidate();
    }
    void Draw(BRect) override {
        font_height fh;
        GetFontHeight(&fh);
        for (size_t i = 0; i < fPlaces.size(); i++) {
            float y = float(i) * kRowHeight;
            // The strings are compared as they are, so a place is marked only when the panel's
            // folder has exactly its path.
            bool here = fPlaces[i].path == fCurrent;
            SetDrawingMode(B_OP_COPY);
            SetHighColor(here ? make_color(190, 210, 240) : ViewColor());
            FillRect(BRect(0, y, Bounds().right, y + kRowHeight - 1));
            SetHighColor(40, 70, 150);
            SetDrawingMode(B_OP_OVER);
            DrawString(fPlaces[i].label.String(), BPoint(6, y + fh.ascent + 2));
        }
    }
    void MouseDown(BPoint where) override;

private:
    std::vector<BFilePanel::Place> fPlaces;
    BString fCurrent;
};

// The folder's entries, one row of kRowHeight each, with one selected row and its own scrolling by
// whole rows. It holds no file system state: Refresh hands it finished rows, and opening goes
// through PanelWindow::OpenSelected.
class PanelList : public BView {
public:
    explicit PanelList(BRect frame)
        : BView(frame, "entries", B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_NAVIGABLE) {
        SetViewColor(255, 255, 255);
    }

    // Starts again at the top with the first row selected, which is ".." wherever the folder has a
    // parent. An empty list has the selection -1.
    void SetRows(std::vector<Row> rows) {
        fRows = std::move(rows);
        fSelected = fRows.empty() ? -1 : 0;
        fTop = 0;
        Invalidate();
    }
    // The pointer leads into fRows and holds only until the next SetRows; null means that nothing
    // is selected.
    const Row* Selected() const {
        return fSelected >= 0 && size_t(fSelected) < fRows.size() ? &fRows[size_t(fSelected)]
                                                                  : nullptr;
    }

    void Draw(BRect) override {
        SetDrawingMode(B_OP_COPY);
        font_height fh;
        GetFontHeight(&fh);
        int32 visible = int32(Bounds().Height() / kRowHeight);
        // One row more than fits is drawn, to fill the strip at the bottom: at a height of 254, 14
        // rows of 18 fit in full and a fifteenth shows partly.
        for (int32 i = fTop; i < int32(fRows.size()) && i < fTop + visible + 1; i++) {
            float y = float(i - fTop) * kRowHeight;
            BRect row(0, y, Bounds().right, y + kRowHeight - 1);
            SetHighColor(i == fSelected ? make_color(190, 210, 240) : make_color(255, 255, 255));
            FillRect(row);
            SetHighColor(fRows[size_t(i)].folder ? make_color(40, 70, 150) : make_color(0, 0, 0));
            std::string label = fRows[size_t(i)].ref.name();
            if (fRows[size_t(i)].folder)
                label += "/";
            SetDrawingMode(B_OP_OVER);
            DrawString(label.c_str(), BPoint(8, y + fh.ascent + 1));
            SetDrawingMode(B_OP_COPY);
        }
    }

    void MouseDown(BPoint where) override;
    void KeyDown(const char* bytes, int32 numBytes) override;

private:
    // Clamps the index, so the arrow keys stop at the first and last rows, then scrolls just far
    // enough to show the selection. With 14 visible rows and fTop 0, selecting row 20 sets fTop to
    // 7, so rows 7 to 20 show.
    void Select(int32 index) {
        if (fRows.empty())
            return;
        fSelected = std::clamp(index, 0, int32(fRows.size()) - 1);
        // At least 1, so that a list lower than one row still scrolls to the selected row itself.
        int32 visible = std::max(1, int32(Bounds().Height() / kRowHeight));
        if (fSelected < fTop)
            fTop = fSelected;
        if (fSelected >= fTop + visible)
            fTop = fSelected - visible + 1;
        Invalidate();
    }

    std::vector<Row> fRows;
    int32 fSelected = -1;
    // Index of the row drawn at the top; Draw and MouseDown both count from it, so they must agree
    // on how it maps to y.
    int32 fTop = 0;
    bigtime_t fLastClick = 0;
    int32 fLastClicked = -1;
};

} // namespace

// The panel's window. It keeps no folder of its own but asks fPanel each time, and the views reach
// the panel through it by casting Window(), so they work only inside a PanelWindow.
class PanelWindow : public BWindow {
public:
    PanelWindow(BFilePanel* panel, window_feel feel, uint32 flags)
        : BWindow(BRect(0, 0, kWidth, 340), "Open", B_TITLED_WINDOW_LOOK, feel, flags),
          fPanel(panel) {
        BRect screen = BScreen().Frame();
        // Centred across the screen, with a third of the spare height above it: a screen frame
        // 1079 high leaves 739, which puts the top 246 below the screen's.
        MoveTo(std::round(screen.left + (screen.Width() - kWidth) / 2),
               std::round(screen.top + (screen.Height() - 340) / 3));
        BView* back = new BView(Bounds(), "back", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
        back->SetViewColor(B_PANEL_BACKGROUND_COLOR);
        AddChild(back);
        fPath = new PathField(BRect(10, 8, kWidth - 10, 28));
        back->AddChild(fPath);
        fPlaces = new PlacesView(BRect(10, 36, 105, 290));
        back->AddChild(fPlaces);
        fList = new PanelList(BRect(112, 36, kWidth - 10, 290));
        back->AddChild(fList);
        fStatus = new LabelView(BRect(10, 308, kWidth - 200, 326), "status",
                                B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM);
        back->AddChild(fStatus);
        // Neither button is given a target, so their messages go to the window they are in and
        // arrive in MessageReceived.
        BButton* cancel =
            new BButton(BRect(kWidth - 190, 302, kWidth - 110, 328), "cancel", "Cancel",
                        new BMessage(kPanelCancel), B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
        BButton* open = new BButton(BRect(kWidth - 100, 302, kWidth - 10, 328), "open", "Open",
                                    new BMessage(kPanelOpen), B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
        back->AddChild(cancel);
        back->AddChild(open);
        open->MakeDefault(true);
        fList->MakeFocus();
    }

    // Brings each view in line with the panel's current folder. It touches views, so it must run
    // with the window locked, as it does when called from MessageReceived.
    void Refresh() {
        std::vector<Row> rows;
        BString directory = fPanel->Directory();
        // The parent shows as "..".
        if (!PlatformParentPath(directory.String()).empty()) {
            Row up{entry_ref(directory.String()), true};
            // The path ends in "/.." so that the ref's name is "..", which is what the list shows
            // and what OpenSelected tests for.
            up.ref.path = std::string(directory.String()) + "/..";
            rows.push_back(up);
        }
        for (const entry_ref& ref : fPanel->ListedEntries())
            rows.push_back(Row{ref, BEntry(&ref, true).IsDirectory()});
        static_cast<PanelList*>(fList)->SetRows(std::move(rows));
        fPath->SetText(directory.String());
        fPlaces->SetPlaces(fPanel->Places(), directory);
        fStatus->SetText("");
        // Once a typed path has led to a folder, the keys go back to the list.
        if (fPath->IsFocus())
            fList->MakeFocus();
        SetTitle(fPanel->fMode == B_OPEN_PANEL ? "Open" : "Save");
    }

    // Handles Enter in the path field. Empty or unchanged text just returns to the list. When
    // nothing is found, the field keeps its text and the focus, so the path can be corrected; a
    // folder that is found reaches the views later, through kPanelShown.
    void GoTo(const BString& typed) {
        if (typed.IsEmpty() || typed == fPanel->Directory()) {
            fList->MakeFocus();
            fPath->SetText(fPanel->Directory().String());
            return;
        }
        if (fPanel->GoTo(typed.String()) == B_ENTRY_NOT_FOUND)
            fStatus->SetText((BString("Nothing is at ") << typed).String());
    }

    void OpenSelected() {
        const Row* row = static_cast<PanelList*>(fList)->Selected();
        if (!row)
            return;
        entry_ref ref = row->ref;
        // The parent is always entered, never chosen: passed to Choose, it would be sent as the
        // choice by a panel that may choose folders.
        if (BString(ref.name()) == "..") {
            fPanel->EnterParent();
            return;
        }
        fPanel->Choose(ref);
    }

    void MessageReceived(BMessage* message) override {
        switch (message->what) {
        case kPanelOpen:
            OpenSelected();
            break;
        case kPanelCancel:
            fPanel->Cancel();
            break;
        case kPanelShown:
            Refresh();
            break;
        default:
            BWindow::MessageReceived(message);
            break;
        }
    }

    bool QuitRequested() override {
        // Closing the panel is cancelling it; the panel object keeps its window.
        fPanel->Cancel();
        // Refusing to quit keeps fWindow valid, so a later Show can use the same window again; it
        // ends in the panel's destructor.
        return false;
    }

    static constexpr float kWidth = 540;

    // Not owned. The panel quits this window in its own destructor.
    BFilePanel* fPanel;
    PathField* fPath;
    PlacesView* fPlaces;
    LabelView* fStatus;
    // Held as a BView though it is a PanelList, hence the casts in Refresh and OpenSelected.
    BView* fList;
};

// Edits at the end of the text only. A character of several bytes arrives in one call with
// numBytes above 1 and skips the switch, which deals with single keys.
void PathField::KeyDown(const char* bytes, int32 numBytes) {
    PanelWindow* window = static_cast<PanelWindow*>(Window());
    if (numBytes == 1) {
        switch (bytes[0]) {
        case B_ENTER:
            window->GoTo(fText);
            return;
        case B_ESCAPE:
            SetText(window->fPanel->Directory().String());
            window->fList->MakeFocus();
            return;
        case B_BACKSPACE: {
            // A whole UTF-8 character goes.
            std::string text = fText.Std();
            // Continuation bytes have the form 10xxxxxx, so they are dropped first and then the
            // lead byte: for "é" (c3 a9) the loop removes a9 and the pop_back below removes c3.
            while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xc0) == 0x80)
                text.pop_back();
            if (!text.empty())
                text.pop_back();
            SetText(text.c_str());
            return;
        }
        // Left to BView, which moves the focus to the next view.
        case B_TAB:
            BView::KeyDown(bytes, numBytes);
            return;
        default:
            // Control characters, the arrow keys among them, and Delete have no place in a path
            // and are ignored.
            if (static_cast<unsigned char>(bytes[0]) < 0x20 || bytes[0] == 0x7f)
                return;
            break;
        }
    }
    if (numBytes <= 0)
        return;
    // The bytes are copied by their count, so the text does not depend on a terminating null after
    // them.
    fText << std::string(bytes, size_t(numBytes)).c_str();
    Invalidate();
}

void PlacesView::MouseDown(BPoint where) {
    int32 index = int32(where.y / kRowHeight);
    if (index < 0 || index >= int32(fPlaces.size()))
        return;
    static_cast<PanelWindow*>(Window())->fPanel->SetPanelDirectory(
        fPlaces[size_t(index)].path.String());
}

void PanelList::MouseDown(BPoint where) {
    // The click's row on screen plus the rows scrolled away: with fTop 7, a click at y 40 is on
    // screen row 2 and gives index 9.
    int32 index = fTop + int32(where.y / kRowHeight);
    if (index < 0 || index >= int32(fRows.size()))
        return;
    bigtime_t now = system_time();
    // Two clicks on the same row within half a second (system_time counts microseconds) open it; a
    // quick click on another row only selects that one.
    bool doubleClick = index == fLastClicked && now - fLastClick < 500000;
    fLastClick = now;
    fLastClicked = index;
    Select(index);
    MakeFocus();
    if (doubleClick)
        static_cast<PanelWindow*>(Window())->OpenSelected();
}

void PanelList::KeyDown(const char* bytes, int32 numBytes) {
    if (numBytes != 1)
        return;
    PanelWindow* window = static_cast<PanelWindow*>(Window());
    switch (bytes[0]) {
    case B_UP_ARROW:
        Select(fSelected - 1);
        break;
    case B_DOWN_ARROW:
        Select(fSelected + 1);
        break;
    case B_ENTER:
        window->OpenSelected();
        break;
    case B_BACKSPACE:
        window->fPanel->EnterParent();
        break;
    case B_ESCAPE:
        window->fPanel->Cancel();
        break;
    case '/':
    case '~':
        window->fPath->StartTyping(bytes, numBytes);
        break;
    default:
        break;
    }
}

// Takes ownership of message and deletes it after copying, so it must come from new; target is
// copied and filter stays the caller's. No window exists yet, so SetPanelDirectory only stores the
// folder, the user's home when directory is null.
BFilePanel::BFilePanel(file_panel_mode mode, BMessenger* target, const entry_ref* directory,
                       uint32 nodeFlavors, bool, BMessage* message, BRefFilter* filter, bool,
                       bool hideWhenDone)
    : fMode(mode), fNodeFlavors(nodeFlavors), fFilter(filter), fHideWhenDone(hideWhenDone) {
    if (target)
        fTarget = *target;
    if (message) {
        fMessage = *message;
        fHasMessage = true;
        delete message;
    }
    SetPanelDirectory(directory);
}

// A program keeps its panels from its start and shows them seldom, and a window costs a
// thread, a backing image of its size and a server window. So the panel's window is made
// the first time the panel shows; until then the panel only keeps what it was told.
BWindow* BFilePanel::EnsureWindow() {
    // Held while the window is made, so that two threads showing the panel for the first time end
    // up with one window.
    std::lock_guard<std::mutex> guard(fWindowLock);
    if (!fWindow) {
        PanelWindow* window = new PanelWindow(this, fWindowFeel, fWindowFlags);
        // The window runs hidden from the start, so no thread keeps its lock while it waits
        // to be shown.
        window->Hide();
        window->Show();
        fWindowMessenger = BMessenger(nullptr, window);
        fWindow = window;
    }
    return fWindow;
}

BFilePanel::~BFilePanel() {
    // The waiting answer calls back into this object, so it is withdrawn before anything is torn
    // down.
    ScriptedAnswers::ClearWaiting(ScriptedAnswers::Kind::Panel);
    // Locking fails when no window was ever made. Quit must be called on a locked window and ends
    // it together with its lock, so no Unlock follows.
    if (WindowMessenger().LockTarget())
        fWindow->Quit();
}

BWindow* BFilePanel::Window() const {
    std::lock_guard<std::mutex> guard(fWindowLock);
    return fWindow;
}

window_feel BFilePanel::WindowFeel() const {
    std::lock_guard<std::mutex> guard(fWindowLock);
    return fWindowFeel;
}

// Stores the feel first and changes the window second, so a window made at any moment gets it one
// way or the other. The inner block must end before WindowMessenger is called, since that takes
// the same mutex, which is not recursive.
void BFilePanel::SetWindowFeel(window_feel feel) {
    {
        std::lock_guard<std::mutex> guard(fWindowLock);
        fWindowFeel = feel;
    }
    // A window made meanwhile was made with the new feel already; setting it again is no change.
    BMessenger window = WindowMessenger();
    if (window.LockTarget()) {
        fWindow->SetFeel(feel);
        fWindow->Unlock();
    }
}

uint32 BFilePanel::WindowFlags() const {
    std::lock_guard<std::mutex> guard(fWindowLock);
    return fWindowFlags;
}

// Works in the same order as SetWindowFeel, for the same reasons.
void BFilePanel::SetWindowFlags(uint32 flags) {
    {
        std::lock_guard<std::mutex> guard(fWindowLock);
        fWindowFlags = flags;
    }
    BMessenger window = WindowMessenger();
    if (window.LockTarget()) {
        fWindow->SetFlags(flags);
        fWindow->Unlock();
    }
}

void BFilePanel::SetTarget(BMessenger target) {
    std::lock_guard<std::mutex> guard(fLock);
    fTarget = target;
}

BMessenger BFilePanel::Target() const {
    std::lock_guard<std::mutex> guard(fLock);
    return fTarget;
}

// Hands out a copy made under fLock, so the caller may use it while another thread changes the
// folder.
BString BFilePanel::Directory() const {
    std::lock_guard<std::mutex> guard(fLock);
    return fDirectory;
}

// An empty parent means the top has been reached, and the panel stays where it is.
void BFilePanel::EnterParent() {
    std::string parent = PlatformParentPath(Directory().String());
    if (!parent.empty())
        SetPanelDirectory(parent.c_str());
}

std::vector<BFilePanel::Place> BFilePanel::Places() const {
    BPath home;
    find_directory(B_USER_DIRECTORY, &home);
    const Place candidates[] = {
        {"Home", home.Path()},
        {"Pictures", PicturesFolder().c_str()},
        {"Icons", "/usr/share/icons"},
        {"Pixmaps", "/usr/share/pixmaps"},
        {"Applications", "/usr/share/applications"},
    };
    std::vector<Place> places;
    // Links are followed, so a place that is a link to a folder is listed too; the order of the
    // candidates is kept.
    for (const Place& place : candidates)
        if (BEntry(place.path.String(), true).IsDirectory())
            places.push_back(place);
    return places;
}

// Trims blanks, makes the text an absolute path, then enters a folder or chooses a file.
// "~/Desktop" becomes the home path plus "/Desktop", and "icons" typed in /usr/share becomes
// /usr/share/icons. Text of blanks alone gives B_BAD_VALUE; for a file the result is that of
// Choose.
status_t BFilePanel::GoTo(const char* typed) {
    std::string text = typed ? typed : "";
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t");
    if (first == std::string::npos)
        return B_BAD_VALUE;
    text = text.substr(first, last - first + 1);
    std::string path;
    // Only "~" alone or before a slash means home; a name such as "~old" is taken relative to the
    // folder shown.
    if (text == "~" || text.compare(0, 2, "~/") == 0) {
        BPath home;
        find_directory(B_USER_DIRECTORY, &home);
        path = std::string(home.Path()) + text.substr(1);
    } else if (text[0] == '/') {
        path = text;
    } else {
        path = std::string(Directory().String()) + "/" + text;
    }
    path = NormalizePath(path);
    BEntry entry(path.c_str(), true);
    if (!entry.Exists())
        return B_ENTRY_NOT_FOUND;
    if (entry.IsDirectory()) {
        SetPanelDirectory(path.c_str());
        return B_OK;
    }
    return Choose(entry_ref(path.c_str()));
}

void BFilePanel::SetMessage(BMessage* message) {
    std::lock_guard<std::mutex> guard(fLock);
    if (message) {
        fMessage = *message;
        fHasMessage = true;
        delete message;
    } else {
        // fMessage keeps its old content, but Choose and Cancel look at fHasMessage first and fall
        // back to B_REFS_RECEIVED.
        fHasMessage = false;
    }
}

void BFilePanel::SetRefFilter(BRefFilter* filter) {
    // The panel never deletes the filter, so it must outlive its use here. Setting it does not
    // refresh a shown list; it counts from the next time the entries are read.
    fFilter = filter;
}

void BFilePanel::SetPanelDirectory(const char* path) {
    // An empty or missing folder means the user's home, as the platform's panels start.
    BEntry entry(path ? path : "", true);
    BPath resolved;
    // A path that names a file also falls back to home. The entry follows links, so for a link to
    // a folder the folder it leads to is stored.
    if (path && *path && entry.IsDirectory())
        entry.GetPath(&resolved);
    else
        find_directory(B_USER_DIRECTORY, &resolved);
    {
        std::lock_guard<std::mutex> guard(fLock);
        fDirectory = resolved.Path();
    }
    // Before the first Show the messenger is not valid and nothing is sent; Show posts its own
    // refresh. fLock is free again by now, which Refresh needs in order to read the folder.
    BMessenger window = WindowMessenger();
    if (window.IsValid())
        window.SendMessage(kPanelShown);
}

void BFilePanel::SetPanelDirectory(const entry_ref* ref) {
    SetPanelDirectory(ref ? ref->path.String() : nullptr);
}

void BFilePanel::GetPanelDirectory(entry_ref* ref) const {
    if (ref)
        ref->path = Directory();
}

BMessenger BFilePanel::WindowMessenger() const {
    std::lock_guard<std::mutex> guard(fWindowLock);
    return fWindowMessenger;
}

// False also when no window has been made or it cannot be locked.
bool BFilePanel::IsShowing() const {
    bool showing = false;
    if (WindowMessenger().LockTarget()) {
        showing = !fWindow->IsHidden();
        fWindow->Unlock();
    }
    return showing;
}

void BFilePanel::Show() {
    EnsureWindow();
    BMessenger window = WindowMessenger();
    if (window.LockTarget()) {
        // Calls to Show and Hide nest in a BWindow, so each is made only when it changes the
        // state; an extra one would have to be undone by a second opposite call.
        if (fWindow->IsHidden())
            fWindow->Show();
        fWindow->Activate();
        fWindow->Unlock();
    }
    // Sent on each Show, so a panel shown again lists what its folder holds now.
    window.SendMessage(kPanelShown);
    // A choice given ahead of time answers the panel as soon as it shows.
    ScriptedAnswers::SetWaiting(ScriptedAnswers::Kind::Panel, [this] {
        std::optional<std::string> path;
        // False means there was no answer to take. An answer without a path stands for cancelling.
        if (!ScriptedAnswers::TakePanel(&path))
            return false;
        if (path)
            Choose(entry_ref(AbsolutePlatformPath(path->c_str()).c_str()));
        else
            Cancel();
        return true;
    });
}

void BFilePanel::Hide() {
    ScriptedAnswers::ClearWaiting(ScriptedAnswers::Kind::Panel);
    if (WindowMessenger().LockTarget()) {
        if (!fWindow->IsHidden())
            fWindow->Hide();
        fWindow->Unlock();
    }
}

// Decides whether an entry is listed. The entry itself must exist, not its target, so a broken
// link can still be listed. The filter is asked about folders as well as files, so one that
// refuses folders also hides them from the user. isFolder is left unset when the entry does not
// exist.
bool BFilePanel::Accepts(const entry_ref& ref, bool* isFolder) const {
    BEntry entry(&ref, false);
    if (!entry.Exists())
        return false;
    BEntry target(&ref, true);
    *isFolder = target.IsDirectory();
    // Hidden entries are not listed, as a file manager hides them.
    if (ref.name()[0] == '.')
        return false;
    if (!fFilter)
        return true;
    BNode node(&entry);
    BNodeInfo info(&node);
    char type[B_MIME_TYPE_LENGTH] = "";
    info.GetType(type);
    struct stat st = {};
    entry.GetStat(&st);
    // The filter is given a copy, so it works on its own ref and not on the caller's.
    entry_ref copy = ref;
    return fFilter->Filter(&copy, &node, &st, type);
}

// Folders come first, then files, each group sorted without regard to case: "b.png", "A.txt" and
// the folder "src" are listed as src, A.txt, b.png. Refresh adds the ".." row itself.
std::vector<entry_ref> BFilePanel::ListedEntries() const {
    std::vector<entry_ref> folders, files;
    BDirectory directory(Directory().String());
    BEntry entry;
    while (directory.GetNextEntry(&entry) == B_OK) {
        entry_ref ref;
        entry.GetRef(&ref);
        bool isFolder = false;
        if (!Accepts(ref, &isFolder))
            continue;
        (isFolder ? folders : files).push_back(ref);
    }
    auto byName = [](const entry_ref& a, const entry_ref& b) {
        return strcasecmp(a.name(), b.name()) < 0;
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    folders.insert(folders.end(), files.begin(), files.end());
    return folders;
}

status_t BFilePanel::Choose(const entry_ref& ref) {
    BEntry link(&ref, false);
    BEntry target(&ref, true);
    if (!link.Exists())
        return B_ENTRY_NOT_FOUND;
    bool folder = target.IsDirectory();
    bool symlink = link.IsSymLink();
    // No flavors given means that only files may be chosen.
    uint32 flavors = fNodeFlavors == 0 ? B_FILE_NODE : fNodeFlavors;
    bool choosable =
        symlink ? (flavors & (B_SYMLINK_NODE | (folder ? B_DIRECTORY_NODE : B_FILE_NODE))) != 0
                : (flavors & (folder ? B_DIRECTORY_NODE : B_FILE_NODE)) != 0;
    if (folder && !choosable) {
        // A folder the panel may not choose is opened, as a double click would.
        BPath path;
        target.GetPath(&path);
        SetPanelDirectory(path.Path());
        // The folder is entered, yet no choice was sent, and the result says so.
        return B_NOT_ALLOWED;
    }
    if (!choosable)
        return B_NOT_ALLOWED;
    BMessage choice;
    BMessenger to;
    {
        std::lock_guard<std::mutex> guard(fLock);
        // Copied under the lock and sent after it is released. AddRef below then changes only the
        // copy, so refs do not pile up in fMessage from one choice to the next.
        choice = fHasMessage ? fMessage : BMessage(B_REFS_RECEIVED);
        to = fTarget;
    }
    // The ref is the entry as it was picked: for a link the target receives the link, not what it
    // points to.
    choice.AddRef("refs", &ref);
    status_t status = to.SendMessage(&choice);
    // The panel hides even if sending failed; the caller learns of that from the returned status.
    if (fHideWhenDone)
        Hide();
    return status;
}

// Reached from the Cancel button, Escape in the list, closing the window and a scripted answer.
// Unlike Choose, it hides the panel whatever fHideWhenDone says.
void BFilePanel::Cancel() {
    BMessage cancel(B_CANCEL);
    BMessenger to;
    {
        std::lock_guard<std::mutex> guard(fLock);
        // Carries the code of the message a choice would have sent, so a target serving several
        // panels can tell which one was cancelled.
        cancel.AddInt32("old_what", int32(fHasMessage ? fMessage.what : uint32(B_REFS_RECEIVED)));
        to = fTarget;
    }
    if (to.IsValid())
        to.SendMessage(&cancel);
    Hide();
}
