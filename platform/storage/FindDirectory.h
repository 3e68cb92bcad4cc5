// The well-known folders of the platform, as platform paths (see BootMapping.h for where they
// are on the host).
#pragma once

#include <sys/types.h>

#include "../support/Errors.h"

class BPath;

enum directory_which {
    B_USER_DIRECTORY,          // /boot/home
    B_USER_CONFIG_DIRECTORY,   // /boot/home/config
    B_USER_SETTINGS_DIRECTORY, // /boot/home/config/settings
    B_USER_ADDONS_DIRECTORY,   // /boot/home/config/add-ons
    B_USER_DESKBAR_DIRECTORY,  // /boot/home/config/be: the menu of applications
    B_DESKTOP_DIRECTORY,       // /boot/home/Desktop
    B_TRASH_DIRECTORY,         // /boot/home/Desktop/Trash
    B_BEOS_DIRECTORY,          // /boot/beos
    B_BEOS_SYSTEM_DIRECTORY,   // /boot/beos/system: Tracker, the servers
    B_BEOS_APPS_DIRECTORY,     // /boot/beos/apps
    B_SYSTEM_DIRECTORY,        // /boot/beos/system, as B_BEOS_SYSTEM_DIRECTORY
    B_PREFERENCES_DIRECTORY,   // /boot/preferences
    B_APPS_DIRECTORY,          // /boot/apps
    B_SYSTEM_TEMP_DIRECTORY,   // /boot/var/tmp
};

// The platform path of a well-known folder. With create, the folder (and any missing parent)
// is made on the host first.
status_t find_directory(directory_which which, BPath* path, bool create = false);

// Makes a folder and any missing parents, given a platform path; a folder that is already
// there is fine, anything else in the way is B_NOT_A_DIRECTORY.
status_t create_directory(const char* path, mode_t mode);
