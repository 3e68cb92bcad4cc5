// The icon's pop-up menu, filled for an ordinary icon, the prefs icon or the trash icon.
#pragma once

#include "Menu.h"

class DockIconMenu : public BPopUpMenu {
public:
    DockIconMenu();
    ~DockIconMenu() override;

    // Fills the menu for the prefs icon (true) or an ordinary icon (false).
    void Construction(bool prefsIcon);
    // Fills the menu for the trash icon (true) or, with false, as for an ordinary icon.
    void ConstructionTrash(bool trashIcon);

    BMenuItem* removeItem;
    BMenuItem* moveRightItem;
    BMenuItem* moveLeftItem;
    BMenuItem* modifyShortcutItem;
    BMenuItem* modifyIconItem;
    BMenuItem* setPrefsItem;
    BMenuItem* addIconItem;
    BMenuItem* settingsItem;
    BMenuItem* quitItem;
    BMenuItem* setTrashItem;
    BMenuItem* emptyTrashItem;
    // Offered on an icon whose application runs, whose click then brings it to the front.
    BMenuItem* newCopyItem;
};
