/*
 * Builds the pop-up menu of a dock icon in two steps. The constructor makes one item for each
 * command, and then Construction or ConstructionTrash adds the ones that suit the kind of icon.
 * One filling per menu object is expected, since a second would add its separators again. Items
 * whose work belongs to the dock bar are aimed at it while the menu is filled, and the rest are
 * left without a target here.
 */
#include "DockIconMenu.h"

#include "app/Commands.h"
#include "app/VelmoraApp.h"
#include "dock/BackWindow.h"

namespace {
BMenuItem* Item(const char* label, uint32 code) {
    return new BMenuItem(label, new BMessage(code));
}
} // namespace

DockIconMenu::DockIconMenu() : BPopUpMenu("Options", true, true, B_ITEMS_IN_COLUMN) {
    removeItem = Item("Remove", kRemoveIcon);
    moveRightItem = Item("Move to Right", kMoveToRight);
    moveLeftItem = Item("Move to Left", kMoveToLeft);
    modifyShortcutItem = Item("Modify Shortcut", kModifyShortcut);
    modifyIconItem = Item("Modify Icon", kModifyIcon);
    setPrefsItem = Item("Set As Prefs Icon", kTogglePrefsIcon);
    addIconItem = Item("Add an icon", kAddIconWindow);
    settingsItem = Item("Settings", kOpenSettingsWindow);
    quitItem = Item("Quit Velmora", kCloseAndSave);
    setTrashItem = Item("Set As Trash", kToggleTrashIcon);
    emptyTrashItem = Item("Empty Trash", kEmptyTrash);
    newCopyItem = Item("Open New Copy", kOpenNewCopy);
}

// The base class deletes the items that are in the menu, so only those IndexOf cannot find are
// deleted here. An item added to the class must join this list, or it leaks whenever it is not
// shown.
DockIconMenu::~DockIconMenu() {
    // Items that no filling added belong to the menu object all the same.
    for (BMenuItem* item :
         {removeItem, moveRightItem, moveLeftItem, modifyShortcutItem, modifyIconItem, setPrefsItem,
          addIconItem, settingsItem, quitItem, setTrashItem, emptyTrashItem, newCopyItem})
        if (IndexOf(item) < 0)
            delete item;
}

void DockIconMenu::Construction(bool prefsIcon) {
    BackWindow* bar = velmora_app()->backWindow;
    if (prefsIcon) {
        AddItem(addIconItem);
        AddItem(settingsItem);
        AddSeparatorItem();
        AddItem(moveLeftItem);
        AddItem(moveRightItem);
        AddSeparatorItem();
        AddItem(setPrefsItem);
        AddSeparatorItem();
        AddItem(quitItem);
        addIconItem->SetTarget(bar);
        settingsItem->SetTarget(bar);
        quitItem->SetTarget(bar);
        return;
    }
    AddItem(modifyShortcutItem);
    AddItem(modifyIconItem);
    AddSeparatorItem();
    AddItem(moveLeftItem);
    AddItem(moveRightItem);
    AddSeparatorItem();
    AddItem(removeItem);
    AddSeparatorItem();
    AddItem(setPrefsItem);
    AddItem(setTrashItem);
}

// False falls back to the ordinary filling, which also offers the trash mark.
void DockIconMenu::ConstructionTrash(bool trashIcon) {
    if (!trashIcon) {
        Construction(false);
        return;
    }
    AddItem(emptyTrashItem);
    AddSeparatorItem();
    AddItem(setTrashItem);
    emptyTrashItem->SetTarget(velmora_app()->backWindow);
}
