// Menus: items with labels, marks and messages, separators, and the pop-up menu that shows
// them in a window of its own under the pointer.
#pragma once

#include <string>
#include <vector>

#include "../support/Point.h"
#include "../support/String.h"
#include "Invoker.h"

class BMenu;

class BMenuItem : public BInvoker {
public:
    BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
    ~BMenuItem() override = default;

    const char* Label() const { return fLabel.String(); }
    void SetLabel(const char* label) { fLabel = label; }
    void SetMarked(bool marked);
    bool IsMarked() const { return fMarked; }
    void SetEnabled(bool enabled) { fEnabled = enabled; }
    bool IsEnabled() const { return fEnabled; }
    bool IsSeparator() const { return fSeparator; }
    BMenu* Menu() const { return fMenu; }

protected:
    friend class BMenu;
    BString fLabel;
    bool fMarked = false;
    bool fEnabled = true;
    bool fSeparator = false;
    BMenu* fMenu = nullptr;
};

class BSeparatorItem : public BMenuItem {
public:
    BSeparatorItem();
};

enum menu_layout { B_ITEMS_IN_ROW = 0, B_ITEMS_IN_COLUMN, B_ITEMS_IN_MATRIX };

class BMenu {
public:
    explicit BMenu(const char* name, menu_layout layout = B_ITEMS_IN_COLUMN);
    virtual ~BMenu();

    // The menu owns its items once added.
    bool AddItem(BMenuItem* item);
    bool AddItem(BMenuItem* item, int32 index);
    bool AddSeparatorItem();
    BMenuItem* RemoveItem(int32 index);
    bool RemoveItem(BMenuItem* item);
    BMenuItem* ItemAt(int32 index) const;
    int32 CountItems() const { return int32(fItems.size()); }
    BMenuItem* FindItem(const char* label) const;
    BMenuItem* FindMarked() const;
    int32 IndexOf(BMenuItem* item) const;
    void SetRadioMode(bool on) { fRadioMode = on; }
    bool IsRadioMode() const { return fRadioMode; }
    void SetLabelFromMarked(bool on) { fLabelFromMarked = on; }
    bool IsLabelFromMarked() const { return fLabelFromMarked; }
    const char* Name() const { return fName.String(); }
    // Sets the target of every item.
    status_t SetTargetForItems(BHandler* handler);

protected:
    friend class BMenuItem;
    void ItemMarked(BMenuItem* item);

private:
    BString fName;
    menu_layout fLayout;
    std::vector<BMenuItem*> fItems;
    bool fRadioMode = false;
    bool fLabelFromMarked = false;
};

// What an open pop-up menu shows, for scenarios and tests to read back.
struct OpenMenuItem {
    std::string label;
    bool marked;
    bool separator;
};
// The items of the pop-up menu shown in that display window, when one is open there.
bool open_menu_items(int32 serverWindow, std::vector<OpenMenuItem>* items);

class BPopUpMenu : public BMenu {
public:
    BPopUpMenu(const char* name, bool radioMode = true, bool labelFromMarked = true,
               menu_layout layout = B_ITEMS_IN_COLUMN);
    ~BPopUpMenu() override;

    // Shows the menu with its top-left corner at a screen point. Synchronous: waits for the
    // user and returns the chosen item (null when closed without a choice); with
    // deliversMessage the item is also invoked, to its own target. Asynchronous: returns at
    // once with null, and the chosen item is invoked when chosen.
    BMenuItem* Go(BPoint screenWhere, bool deliversMessage = false, bool openAnyway = false,
                  bool async = false);

    struct Wait;
};
