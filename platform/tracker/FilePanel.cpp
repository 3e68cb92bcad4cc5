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
constexpr uint32 kPanelShown = FourCC("_PSH");
constexpr float kRowHeight = 18;

struct Row {
    entry_ref ref;
    bool folder;
};

class PathView : public BView {
public:
    explicit PathView(BRect frame) : BView(frame, "path", B_FOLLOW_LEFT_RIGHT, B_WILL_DRAW) {
        SetViewColor(B_PANEL_BACKGROUND_COLOR);
    }
    void SetText(const char* text) {
        fText = text;
        Invalidate();
    }
    void Draw(BRect) override {
        SetHighColor(0, 0, 0);
        SetDrawingMode(B_OP_OVER);
        BString text = fText;
        BFont font;
        GetFont(&font);
        font.TruncateString(&text, B_TRUNCATE_BEGINNING, Bounds().Width());
        DrawString(text.String(), BPoint(0, 13));
    }

private:
    BString fText;
};

class PanelList : public BView {
public:
    explicit PanelList(BRect frame)
        : BView(frame, "entries", B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_NAVIGABLE) {
        SetViewColor(255, 255, 255);
    }

    void SetRows(std::vector<Row> rows) {
        fRows = std::move(rows);
        fSelected = fRows.empty() ? -1 : 0;
        fTop = 0;
        Invalidate();
    }
    const Row* Selected() const {
        return fSelected >= 0 && size_t(fSelected) < fRows.size() ? &fRows[size_t(fSelected)]
                                                                  : nullptr;
    }

    void Draw(BRect) override {
        SetDrawingMode(B_OP_COPY);
        font_height fh;
        GetFontHeight(&fh);
        int32 visible = int32(Bounds().Height() / kRowHeight);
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
    void Select(int32 index) {
        if (fRows.empty())
            return;
        fSelected = std::clamp(index, 0, int32(fRows.size()) - 1);
        int32 visible = std::max(1, int32(Bounds().Height() / kRowHeight));
        if (fSelected < fTop)
            fTop = fSelected;
        if (fSelected >= fTop + visible)
            fTop = fSelected - visible + 1;
        Invalidate();
    }

    std::vector<Row> fRows;
    int32 fSelected = -1;
    int32 fTop = 0;
    bigtime_t fLastClick = 0;
    int32 fLastClicked = -1;
};

} // namespace

class PanelWindow : public BWindow {
public:
    PanelWindow(BFilePanel* panel, window_feel feel, uint32 flags)
        : BWindow(BRect(0, 0, 420, 340), "Open", B_TITLED_WINDOW_LOOK, feel, flags), fPanel(panel) {
        BRect screen = BScreen().Frame();
        MoveTo(std::round(screen.left + (screen.Width() - 420) / 2),
               std::round(screen.top + (screen.Height() - 340) / 3));
        BView* back = new BView(Bounds(), "back", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
        back->SetViewColor(B_PANEL_BACKGROUND_COLOR);
        AddChild(back);
        fPath = new PathView(BRect(10, 8, 410, 26));
        back->AddChild(fPath);
        fList = new PanelList(BRect(10, 32, 410, 290));
        back->AddChild(fList);
        BButton* cancel = new BButton(BRect(230, 302, 310, 328), "cancel", "Cancel",
                                      new BMessage(kPanelCancel), B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
        BButton* open = new BButton(BRect(320, 302, 410, 328), "open", "Open",
                                    new BMessage(kPanelOpen), B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
        back->AddChild(cancel);
        back->AddChild(open);
        open->MakeDefault(true);
        fList->MakeFocus();
    }

    void Refresh() {
        std::vector<Row> rows;
        BString directory = fPanel->Directory();
        BPath here(directory.String());
        BPath parent;
        if (here.GetParent(&parent) == B_OK)
            rows.push_back(Row{entry_ref(parent.Path()), true});
        for (const entry_ref& ref : fPanel->ListedEntries())
            rows.push_back(Row{ref, BEntry(&ref, true).IsDirectory()});
        // The parent shows as "..".
        if (!rows.empty() && here.GetParent(&parent) == B_OK)
            rows[0].ref.path = std::string(here.Path()) + "/..";
        static_cast<PanelList*>(fList)->SetRows(std::move(rows));
        fPath->SetText(directory.String());
        SetTitle(fPanel->fMode == B_OPEN_PANEL ? "Open" : "Save");
    }

    void OpenSelected() {
        const Row* row = static_cast<PanelList*>(fList)->Selected();
        if (!row)
            return;
        entry_ref ref = row->ref;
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
        return false;
    }

    BFilePanel* fPanel;
    PathView* fPath;
    BView* fList;
};

void PanelList::MouseDown(BPoint where) {
    int32 index = fTop + int32(where.y / kRowHeight);
    if (index < 0 || index >= int32(fRows.size()))
        return;
    bigtime_t now = system_time();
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
    default:
        break;
    }
}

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
    ScriptedAnswers::ClearWaiting(ScriptedAnswers::Kind::Panel);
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

BString BFilePanel::Directory() const {
    std::lock_guard<std::mutex> guard(fLock);
    return fDirectory;
}

void BFilePanel::EnterParent() {
    BPath parent;
    if (BPath(Directory().String()).GetParent(&parent) == B_OK)
        SetPanelDirectory(parent.Path());
}

void BFilePanel::SetMessage(BMessage* message) {
    std::lock_guard<std::mutex> guard(fLock);
    if (message) {
        fMessage = *message;
        fHasMessage = true;
        delete message;
    } else {
        fHasMessage = false;
    }
}

void BFilePanel::SetRefFilter(BRefFilter* filter) {
    fFilter = filter;
}

void BFilePanel::SetPanelDirectory(const char* path) {
    // An empty or missing folder means the user's home, as the platform's panels start.
    BEntry entry(path ? path : "", true);
    BPath resolved;
    if (path && *path && entry.IsDirectory())
        entry.GetPath(&resolved);
    else
        find_directory(B_USER_DIRECTORY, &resolved);
    {
        std::lock_guard<std::mutex> guard(fLock);
        fDirectory = resolved.Path();
    }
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
        if (fWindow->IsHidden())
            fWindow->Show();
        fWindow->Activate();
        fWindow->Unlock();
    }
    window.SendMessage(kPanelShown);
    // A choice given ahead of time answers the panel as soon as it shows.
    ScriptedAnswers::SetWaiting(ScriptedAnswers::Kind::Panel, [this] {
        std::optional<std::string> path;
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
    entry_ref copy = ref;
    return fFilter->Filter(&copy, &node, &st, type);
}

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
    uint32 flavors = fNodeFlavors == 0 ? B_FILE_NODE : fNodeFlavors;
    bool choosable =
        symlink ? (flavors & (B_SYMLINK_NODE | (folder ? B_DIRECTORY_NODE : B_FILE_NODE))) != 0
                : (flavors & (folder ? B_DIRECTORY_NODE : B_FILE_NODE)) != 0;
    if (folder && !choosable) {
        // A folder the panel may not choose is opened, as a double click would.
        BPath path;
        target.GetPath(&path);
        SetPanelDirectory(path.Path());
        return B_NOT_ALLOWED;
    }
    if (!choosable)
        return B_NOT_ALLOWED;
    BMessage choice;
    BMessenger to;
    {
        std::lock_guard<std::mutex> guard(fLock);
        choice = fHasMessage ? fMessage : BMessage(B_REFS_RECEIVED);
        to = fTarget;
    }
    choice.AddRef("refs", &ref);
    status_t status = to.SendMessage(&choice);
    if (fHideWhenDone)
        Hide();
    return status;
}

void BFilePanel::Cancel() {
    BMessage cancel(B_CANCEL);
    BMessenger to;
    {
        std::lock_guard<std::mutex> guard(fLock);
        cancel.AddInt32("old_what", int32(fHasMessage ? fMessage.what : uint32(B_REFS_RECEIVED)));
        to = fTarget;
    }
    if (to.IsValid())
        to.SendMessage(&cancel);
    Hide();
}
