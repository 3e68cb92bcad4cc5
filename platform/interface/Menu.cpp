/*
 * Holds the items of a menu and shows them as a pop-up in a window of its own. Go() builds the
 * window, and a press, a key or a scripted answer reaches its Finish(), which records the chosen
 * index in a Wait shared by both sides. A synchronous Go() sleeps on that Wait and turns the index
 * back into an item; an asynchronous one returns at once and leaves Finish() to invoke the item.
 * Open menus are also listed in a locked global map, by display window, for other threads to read.
 * An index of -1 stands for no choice throughout.
 */
#include "Menu.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "../server/DisplayBackend.h"
#include "AppDefs.h"
#include "Screen.h"
#include "ScriptedAnswers.h"
#include "WakeWord.h"
#include "Window.h"

BMenuItem::BMenuItem(const char* label, BMessage* message, char, uint32)
    : BInvoker(message, nullptr), fLabel(label) {}

// The item's own flag is set before the menu is told, since ItemMarked() clears the others and
// leaves this one alone. An item in no menu just keeps its flag.
void BMenuItem::SetMarked(bool marked) {
    fMarked = marked;
    if (marked && fMenu)
        fMenu->ItemMarked(this);
}

// Being disabled is what makes the pointer and the arrow keys pass over a separator.
BSeparatorItem::BSeparatorItem() : BMenuItem("", nullptr) {
    fSeparator = true;
    fEnabled = false;
}

BMenu::BMenu(const char* name, menu_layout layout) : fName(name), fLayout(layout) {}

BMenu::~BMenu() {
    for (BMenuItem* item : fItems)
        delete item;
}

bool BMenu::AddItem(BMenuItem* item) {
    return AddItem(item, CountItems());
}

// An index equal to the count appends. On false nothing was taken over, and the item is still the
// caller's to delete; an item that already belongs to a menu is refused, so two menus never both
// delete it.
bool BMenu::AddItem(BMenuItem* item, int32 index) {
    if (!item || item->fMenu || index < 0 || index > CountItems())
        return false;
    fItems.insert(fItems.begin() + index, item);
    item->fMenu = this;
    return true;
}

bool BMenu::AddSeparatorItem() {
    return AddItem(new BSeparatorItem);
}

// Ownership goes back to the caller. Clearing fMenu lets the item be added to a menu again.
BMenuItem* BMenu::RemoveItem(int32 index) {
    if (index < 0 || index >= CountItems())
        return nullptr;
    BMenuItem* item = fItems[size_t(index)];
    fItems.erase(fItems.begin() + index);
    item->fMenu = nullptr;
    return item;
}

// An item from elsewhere gives index -1, which the other overload refuses.
bool BMenu::RemoveItem(BMenuItem* item) {
    return RemoveItem(IndexOf(item)) != nullptr;
}

// Any index out of range gives null. Go() and Finish() rely on this when they look up -1.
BMenuItem* BMenu::ItemAt(int32 index) const {
    return index >= 0 && index < CountItems() ? fItems[size_t(index)] : nullptr;
}

// The first of several equal labels wins. Separators are skipped, so an empty label does not find
// one, and a null label finds nothing.
BMenuItem* BMenu::FindItem(const char* label) const {
    for (BMenuItem* item : fItems)
        if (!item->IsSeparator() && label && strcmp(item->Label(), label) == 0)
            return item;
    return nullptr;
}

BMenuItem* BMenu::FindMarked() const {
    for (BMenuItem* item : fItems)
        if (item->IsMarked())
            return item;
    return nullptr;
}

int32 BMenu::IndexOf(BMenuItem* item) const {
    auto it = std::find(fItems.begin(), fItems.end(), item);
    return it == fItems.end() ? -1 : int32(it - fItems.begin());
}

void BMenu::ItemMarked(BMenuItem* marked) {
    // In radio mode one mark at a time.
    if (!fRadioMode)
        return;
    for (BMenuItem* item : fItems)
        if (item != marked)
            item->fMarked = false;
}

// Reaches the items present now; one added later keeps its own target.
status_t BMenu::SetTargetForItems(BHandler* handler) {
    for (BMenuItem* item : fItems)
        item->SetTarget(handler);
    return B_OK;
}

// The pop-up window.

namespace {

constexpr uint32 kMenuChoice = FourCC("_MCH");
constexpr float kItemHeight = 20;
constexpr float kSeparatorHeight = 8;

} // namespace

namespace {
// Guards gOpenMenus, which the menu windows write and open_menu_items() reads from whatever thread
// calls it.
std::mutex gOpenMenusLock;
std::map<int32, std::vector<OpenMenuItem>> gOpenMenus;
} // namespace

// Copies the list out under the lock. A null items just asks whether a menu is open there.
bool open_menu_items(int32 serverWindow, std::vector<OpenMenuItem>* items) {
    std::lock_guard<std::mutex> guard(gOpenMenusLock);
    auto it = gOpenMenus.find(serverWindow);
    if (it == gOpenMenus.end())
        return false;
    if (items)
        *items = it->second;
    return true;
}

// Held through a shared_ptr by Go() and by the window, so either may finish first. The lock guards
// both done and chosen.
struct BPopUpMenu::Wait {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    int32 chosen = -1;
};

namespace {

class MenuView : public BView {
public:
    MenuView(BRect frame, BPopUpMenu* menu)
        : BView(frame, "menu", B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_NAVIGABLE), fMenu(menu) {
        SetViewColor(240, 240, 240);
    }

    // The y where an item starts: a margin of 3, then the heights above it. With an item and a
    // separator before it, item 2 starts at 3 + 20 + 8 = 31.
    float Top(int32 index) const {
        float y = 3;
        for (int32 i = 0; i < index; i++)
            y += fMenu->ItemAt(i)->IsSeparator() ? kSeparatorHeight : kItemHeight;
        return y;
    }

    // Each item owns its top edge but not its bottom one, so in a menu of plain items y = 23
    // belongs to item 1, not item 0. The margins, separators and disabled items give -1.
    int32 ItemAtPoint(BPoint where) const {
        if (!Bounds().Contains(where))
            return -1;
        for (int32 i = 0; i < fMenu->CountItems(); i++) {
            float h = fMenu->ItemAt(i)->IsSeparator() ? kSeparatorHeight : kItemHeight;
            if (where.y >= Top(i) && where.y < Top(i) + h)
                return fMenu->ItemAt(i)->IsEnabled() ? i : -1;
        }
        return -1;
    }

    void Draw(BRect) override {
        BRect b = Bounds();
        SetDrawingMode(B_OP_COPY);
        SetHighColor(150, 150, 150);
        StrokeRect(b);
        font_height fh;
        GetFontHeight(&fh);
        for (int32 i = 0; i < fMenu->CountItems(); i++) {
            BMenuItem* item = fMenu->ItemAt(i);
            float top = Top(i);
            if (item->IsSeparator()) {
                SetHighColor(180, 180, 180);
                StrokeLine(BPoint(4, top + 3), BPoint(b.right - 4, top + 3));
                continue;
            }
            BRect row(1, top, b.right - 1, top + kItemHeight - 1);
            SetHighColor(i == fHighlighted ? make_color(80, 130, 220) : make_color(240, 240, 240));
            FillRect(row);
            rgb_color text = i == fHighlighted ? make_color(255, 255, 255) : make_color(0, 0, 0);
            SetHighColor(item->IsEnabled() ? text : make_color(150, 150, 150));
            SetDrawingMode(B_OP_OVER);
            // Centres the text in the row. With an ascent of 12 and a descent of 4 the baseline is
            // 14 below the top, leaving 2 above and 2 below the text.
            float baseline = top + (kItemHeight + fh.ascent - fh.descent) / 2;
            if (item->IsMarked())
                DrawString("\xe2\x9c\x93", BPoint(6, baseline));
            DrawString(item->Label(), BPoint(22, baseline));
            SetDrawingMode(B_OP_COPY);
        }
    }

    void Highlight(int32 index) {
        if (index == fHighlighted)
            return;
        fHighlighted = index;
        Invalidate();
    }

    void MouseMoved(BPoint where, uint32, const BMessage*) override {
        Highlight(ItemAtPoint(where));
    }

    void MouseDown(BPoint where) override;
    void KeyDown(const char* bytes, int32 numBytes) override;

    BPopUpMenu* fMenu;
    int32 fHighlighted = -1;
};

class MenuWindow : public BWindow {
public:
    MenuWindow(BPopUpMenu* menu, BPoint where, std::shared_ptr<BPopUpMenu::Wait> wait, bool async)
        : BWindow(BRect(where.x, where.y, where.x + 10, where.y + 10), menu->Name(),
                  B_BORDERED_WINDOW_LOOK, B_MODAL_ALL_WINDOW_FEEL,
                  B_NOT_MOVABLE | B_NOT_RESIZABLE | B_NOT_CLOSABLE | B_NOT_ZOOMABLE |
                      B_AVOID_FOCUS),
          fMenu(menu), fWait(std::move(wait)), fAsync(async) {
        // The height begins with the margins, 3 above and 3 below, matching Top(). The 40 added to
        // a label is the 22 to its left, where the mark goes, and 18 to its right.
        float width = 60, height = 6;
        for (int32 i = 0; i < menu->CountItems(); i++) {
            BMenuItem* item = menu->ItemAt(i);
            height += item->IsSeparator() ? kSeparatorHeight : kItemHeight;
            width = std::max(width, be_plain_font->StringWidth(item->Label()) + 40);
        }
        // The menu stays on the screen, moved in from an edge it would cross.
        BRect screen = BScreen().Frame();
        // The right and bottom edges are applied first and the left and top ones last, so a menu
        // larger than the screen still shows its beginning.
        float left = std::min(where.x, screen.right - width);
        float top = std::min(where.y, screen.bottom - height);
        MoveTo(std::max(screen.left, left), std::max(screen.top, top));
        ResizeTo(width, height);
        fView = new MenuView(Bounds(), menu);
        AddChild(fView);
        fView->MakeFocus();
        fServerId = _ServerWindow();
    }

    // Makes the open menu known to those who read it back, once it takes every press.
    void Announce(BPopUpMenu* menu) {
        // The list is built before the lock is taken, and is a snapshot: later changes to the
        // items do not show in it.
        std::vector<OpenMenuItem> shown;
        for (int32 i = 0; i < menu->CountItems(); i++) {
            BMenuItem* item = menu->ItemAt(i);
            shown.push_back(OpenMenuItem{item->Label(), item->IsMarked(), item->IsSeparator()});
        }
        std::lock_guard<std::mutex> guard(gOpenMenusLock);
        gOpenMenus[fServerId] = std::move(shown);
    }

    ~MenuWindow() override {
        // Erasing does nothing when the menu closed before it was announced.
        std::lock_guard<std::mutex> guard(gOpenMenusLock);
        gOpenMenus.erase(fServerId);
    }

    int32 fServerId = -1;

    void DispatchMessage(BMessage* message, BHandler* handler) override {
        // The display hands an open pop-up every press; one outside it closes the menu.
        BPoint where;
        // The outside press is used up here and does not reach the view.
        if (message->what == B_MOUSE_DOWN && message->FindPoint("where", &where) == B_OK &&
            !Bounds().Contains(where)) {
            Finish(-1);
            return;
        }
        BWindow::DispatchMessage(message, handler);
    }

    void MessageReceived(BMessage* message) override {
        if (message->what == kMenuChoice) {
            Finish(message->GetInt32("index", -1));
            return;
        }
        BWindow::MessageReceived(message);
    }

    // Every way of closing ends here, on the window's thread. The first call wins and later ones
    // are ignored.
    void Finish(int32 index) {
        if (fFinished)
            return;
        fFinished = true;
        {
            std::lock_guard<std::mutex> guard(fWait->lock);
            fWait->chosen = index;
            fWait->done = true;
        }
        // From here a waiting Go() can return and its caller may delete the menu, so fMenu is read
        // below only in the asynchronous case.
        fWait->answered.notify_all();
        // Shown without waiting, the menu invokes the chosen item itself; its owner keeps
        // the menu alive until then.
        if (fAsync)
            if (BMenuItem* item = fMenu->ItemAt(index))
                if (!item->IsSeparator() && item->IsEnabled())
                    item->Invoke();
        Quit();
    }

    MenuView* fView;
    BPopUpMenu* fMenu;
    std::shared_ptr<BPopUpMenu::Wait> fWait;
    bool fAsync;
    bool fFinished = false;
};

void MenuView::MouseDown(BPoint where) {
    // A press outside the menu closes it without a choice.
    static_cast<MenuWindow*>(Window())->Finish(ItemAtPoint(where));
}

void MenuView::KeyDown(const char* bytes, int32 numBytes) {
    if (numBytes != 1)
        return;
    // Finds the next enabled item, wrapping at both ends. The added n keeps the remainder from
    // going negative: with 3 items, going up from 0 gives (-1 + 3) % 3 = 2. The last try is the
    // starting item itself, and -1 means nothing is enabled.
    auto step = [&](int32 from, int32 direction) {
        int32 n = fMenu->CountItems();
        for (int32 k = 1; k <= n; k++) {
            int32 i = ((from + direction * k) % n + n) % n;
            if (fMenu->ItemAt(i)->IsEnabled())
                return i;
        }
        return -1;
    };
    switch (bytes[0]) {
    case B_DOWN_ARROW:
        // With nothing highlighted, starting from -1 makes item 0 the first one tried; for the up
        // arrow, starting from 0 makes it the last item.
        Highlight(step(fHighlighted < 0 ? -1 : fHighlighted, 1));
        break;
    case B_UP_ARROW:
        Highlight(step(fHighlighted < 0 ? 0 : fHighlighted, -1));
        break;
    case B_ENTER:
    case B_SPACE:
        // With nothing highlighted this passes -1 and closes the menu without a choice.
        static_cast<MenuWindow*>(Window())->Finish(fHighlighted);
        break;
    case B_ESCAPE:
        static_cast<MenuWindow*>(Window())->Finish(-1);
        break;
    default:
        break;
    }
}

} // namespace

BPopUpMenu::BPopUpMenu(const char* name, bool radioMode, bool labelFromMarked, menu_layout layout)
    : BMenu(name, layout) {
    SetRadioMode(radioMode);
    SetLabelFromMarked(labelFromMarked);
}

BPopUpMenu::~BPopUpMenu() = default;

BMenuItem* BPopUpMenu::Go(BPoint where, bool deliversMessage, bool, bool async) {
    auto wait = std::make_shared<Wait>();
    MenuWindow* window = new MenuWindow(this, where, wait, async);
    // Made before Show(), because once shown the window can close itself on its own thread.
    BMessenger messenger(nullptr, window);
    window->Show();
    if (DisplayBackend* display = DisplayBackend::Current())
        display->SetPopup(window->_ServerWindow(), true);
    // The menu may already be closed by a quick press; locking it through its messenger
    // fails then, and nothing is announced.
    if (messenger.LockTarget()) {
        window->Announce(this);
        window->Unlock();
    }
    // A choice given ahead of time picks the item with that label, or closes the menu.
    ScriptedAnswers::SetWaiting(ScriptedAnswers::Kind::Menu, [this, messenger] {
        std::optional<std::string> label;
        if (!ScriptedAnswers::TakeMenu(&label))
            return false;
        BMessage choice(kMenuChoice);
        BMenuItem* item = label ? FindItem(label->c_str()) : nullptr;
        // An unknown label or a disabled item becomes -1, so the menu closes instead of waiting
        // on.
        choice.AddInt32("index", item && item->IsEnabled() ? IndexOf(item) : -1);
        // Sent as a message so that Finish() runs on the window's thread. The captured messenger
        // is const inside the lambda, hence the copy.
        BMessenger(messenger).SendMessage(&choice);
        return true;
    });
    // The window's share of the Wait keeps it alive after this return.
    if (async)
        return nullptr;
    // The menu's window must not wait for a wake-up this thread put off.
    WakeDeferredLoopers();
    std::unique_lock<std::mutex> guard(wait->lock);
    // The condition is tested before sleeping, so an answer that came earlier is not missed, and a
    // stray wake-up just waits again.
    wait->answered.wait(guard, [&] { return wait->done; });
    guard.unlock();
    ScriptedAnswers::ClearWaiting(ScriptedAnswers::Kind::Menu);
    // What comes back is an index, so items must not be added, removed or moved while the menu is
    // open.
    BMenuItem* chosen = ItemAt(wait->chosen);
    if (chosen && chosen->IsSeparator())
        chosen = nullptr;
    // An item without a message or a valid target is not invoked, but is still returned as the
    // choice.
    if (chosen && deliversMessage && chosen->Message() && chosen->Messenger().IsValid())
        chosen->Invoke();
    return chosen;
}
