// velmora-settings: shows and changes the dock's settings file (docs/velmora-settings.md).
#include <iostream>

#include "BootMapping.h"
#include "SettingsTool.h"

int main(int argc, char** argv) {
    // The dock on the desktop sees the host's own folders: /boot/home is $HOME and the user
    // settings folder is $XDG_CONFIG_HOME (or ~/.config), so this tool must map them the same
    // way to find the same file.
    SetHostMappingFromEnvironment();
    return RunSettingsTool(argc, argv, std::cout, std::cerr);
}
