#include "TeamContextualMenu.h"

#include "Message.h"
#include "app/Commands.h"
#include "app/VelmoraApp.h"
#include "dock/BackWindow.h"

TeamContextualMenu::TeamContextualMenu() : BPopUpMenu("Team", true, true, B_ITEMS_IN_COLUMN) {
    cleanDesktop = new BMenuItem("Clean The Desktop", new BMessage(kCleanDesktop));
    hideAllExcept = new BMenuItem("Hide All Except", new BMessage(kHideAllExcept));
    minimizeTeam = new BMenuItem("Minimize All The Team", new BMessage(kMinimizeTeam));
    bringTeamToFront =
        new BMenuItem("Bring All The Team To Front", new BMessage(kBringTeamToFront));
    closeTeam = new BMenuItem("Close All This Team", new BMessage(kCloseTeam));
    closeWindow = new BMenuItem("Close This Window (Experimental)", new BMessage(kCloseWindow));

    AddItem(cleanDesktop);
    AddItem(hideAllExcept);
    AddSeparatorItem();
    AddItem(minimizeTeam);
    AddItem(bringTeamToFront);
    AddItem(closeTeam);
    AddItem(closeWindow);

    // The menu delivers its own copy of these to the bar, which has no use for them; the
    // copy the tile sends to the watcher, with the window's token, is the one that acts.
    if (VelmoraApplication* app = velmora_app(); app && app->backWindow) {
        minimizeTeam->SetTarget(app->backWindow);
        bringTeamToFront->SetTarget(app->backWindow);
        closeTeam->SetTarget(app->backWindow);
    }
}

TeamContextualMenu::~TeamContextualMenu() = default;
