/*
 * Maps the well-known folders to fixed platform paths and makes folders on the host.
 * find_directory looks up the path, has create_directory make it if asked, and hands the platform
 * path, not the host one, to the BPath.
 */
#include "FindDirectory.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "BootMapping.h"
#include "Path.h"

static const char* PlatformPathOf(directory_which which) {
    switch (which) {
    case B_USER_DIRECTORY:
        return "/boot/home";
    case B_USER_CONFIG_DIRECTORY:
        return "/boot/home/config";
    case B_USER_SETTINGS_DIRECTORY:
        return "/boot/home/config/settings";
    case B_USER_ADDONS_DIRECTORY:
        return "/boot/home/config/add-ons";
    case B_USER_DESKBAR_DIRECTORY:
        return "/boot/home/config/be";
    case B_DESKTOP_DIRECTORY:
        return "/boot/home/Desktop";
    case B_TRASH_DIRECTORY:
        return "/boot/home/Desktop/Trash";
    case B_BEOS_DIRECTORY:
        return "/boot/beos";
    case B_BEOS_SYSTEM_DIRECTORY:
    case B_SYSTEM_DIRECTORY:
        return "/boot/beos/system";
    case B_BEOS_APPS_DIRECTORY:
        return "/boot/beos/apps";
    case B_PREFERENCES_DIRECTORY:
        return "/boot/preferences";
    case B_APPS_DIRECTORY:
        return "/boot/apps";
    case B_SYSTEM_TEMP_DIRECTORY:
        return "/boot/var/tmp";
    }
    // Reached by a value outside the enum; find_directory turns the null into B_BAD_VALUE.
    return nullptr;
}

status_t find_directory(directory_which which, BPath* path, bool create) {
    const char* platformPath = PlatformPathOf(which);
    // Checked before anything is created, so a bad call leaves no folder behind.
    if (!path || !platformPath)
        return B_BAD_VALUE;
    if (create) {
        status_t status = create_directory(platformPath, 0755);
        if (status != B_OK)
            return status;
    }
    return path->SetTo(platformPath);
}

status_t create_directory(const char* path, mode_t mode) {
    if (!path || !path[0])
        return B_BAD_VALUE;
    std::string host = ToHostPath(path);
    // Walk down from the root, making each missing folder; the host path is normalised, so
    // every component is a real name.
    size_t at = 0;
    while (at != std::string::npos) {
        // Starting one past the last slash skips the root. For "/a/b/c" the parts are "/a", "/a/b"
        // and, when find returns npos, the whole path; npos then ends the loop.
        at = host.find('/', at + 1);
        std::string part = host.substr(0, at);
        struct stat info;
        // stat follows links, so a link to a folder counts as a folder.
        if (stat(part.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return B_NOT_A_DIRECTORY;
            continue;
        }
        if (errno != ENOENT)
            return status_from_errno(errno);
        // EEXIST means something took the name after the stat above, such as another program
        // making the same folder, so the walk goes on.
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return status_from_errno(errno);
    }
    return B_OK;
}
