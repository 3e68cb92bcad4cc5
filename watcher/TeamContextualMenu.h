// The menu of a preview tile: commands for the whole desktop, for the window's team and for
// the window itself.
#pragma once

#include "Menu.h"

class TeamContextualMenu : public BPopUpMenu {
public:
    TeamContextualMenu();
    ~TeamContextualMenu() override;

    BMenuItem* cleanDesktop;
    BMenuItem* hideAllExcept;
    BMenuItem* minimizeTeam;
    BMenuItem* bringTeamToFront;
    BMenuItem* closeTeam;
    BMenuItem* closeWindow;
};
