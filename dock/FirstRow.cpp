// The row a new user starts with: the desktop's own programs for folders, a terminal, the web
// and text, then the Trash. It is written as a settings file before the dock starts, so the
// dock reads it as it reads any other.
#include <cstdio>
#include <memory>
#include <string>

#include "Bitmap.h"
#include "BootMapping.h"
#include "DesktopApplications.h"
#include "Directory.h"
#include "Entry.h"
#include "IconTheme.h"
#include "NodeInfo.h"
#include "Path.h"
#include "TranslationUtils.h"
#include "dock/SettingsFile.h"

namespace {

// Where the Trash icon points: the platform's Trash, which is the desktop's.
constexpr const char* kTrashTarget = "/boot/home/Desktop/Trash";

struct FirstIcon {
    BString target;
    BString picture;
    bool shaped;
    bool isTrash;
};

// Stores the picture of an icon; an application without a picture of its own shows the one
// desktops give such programs.
bool StorePicture(const std::string& platformPicture, FirstIcon* icon) {
    BString destination = IconStore::NewName();
    status_t status = platformPicture.empty()
                          ? B_ENTRY_NOT_FOUND
                          : IconStore::Store(platformPicture.c_str(), destination.String());
    if (status != B_OK && !icon->isTrash) {
        // The failed store gave its name back; this one stays taken, as its file does.
        destination = IconStore::NewName();
        BBitmap generic(*BNodeInfo::_GenericApplicationIcon());
        status = IconStore::StoreScaled(&generic, destination.String(), "image/x-be-bitmap",
                                        IconTheme::kDockIconSize);
    }
    if (status != B_OK)
        return false;
    std::unique_ptr<BBitmap> copy(BTranslationUtils::GetBitmap(destination.String()));
    if (!copy) {
        BEntry(destination.String()).Remove();
        return false;
    }
    icon->picture = destination;
    icon->shaped = SettingsFile::KeepsTransparency(copy->Bounds());
    return true;
}

bool HasEarlierSettings(const char* path) {
    BPath file(path), folder;
    if (file.InitCheck() != B_OK || file.GetParent(&folder) != B_OK)
        return false;
    std::string prefix = std::string(file.Leaf()) + ".";
    BDirectory directory(folder.Path());
    BEntry entry;
    while (directory.GetNextEntry(&entry) == B_OK) {
        if (std::string(BPath(entry._PlatformPath().c_str()).Leaf()).rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

} // namespace

BMessage SettingsFile::Defaults() {
    BMessage settings;
    settings.AddInt32(kIconSizeKey, 50);
    settings.AddInt32(kExpandedSizeKey, 75);
    settings.AddInt32(kDistanceKey, 150);
    settings.AddFloat(kRatioKey, 0.5f);
    settings.AddFloat(kTextSizeKey, 20);
    settings.AddBool(kFrontWindowKey, true);
    settings.AddInt32(kTextFeelKey, 1);
    settings.AddString(kLastShortcutFolderKey, "");
    settings.AddString(kLastIconFolderKey, "");
    settings.AddInt32(kIconNumberKey, 0);
    return settings;
}

status_t SettingsFile::WriteFirstRow(const char* path, int32* count) {
    *count = 0;
    // Any entry at all, a damaged file or a link to nowhere included, is the user's; and so
    // is what is left of earlier settings beside it (the backup a deletion makes, a damaged
    // file's copy): a user who deleted the settings starts again from an empty row.
    BEntry existing(path, false);
    if (existing.Exists() || HasEarlierSettings(path))
        return B_OK;

    std::vector<FirstIcon> icons;
    for (const DesktopApplication& app : DesktopApplications::Defaults()) {
        FirstIcon icon{ToPlatformPath(app.hostPath.c_str()).c_str(), "", true, false};
        // The entry reads as its application's picture.
        if (StorePicture(icon.target.Std(), &icon))
            icons.push_back(icon);
    }
    FirstIcon trash{kTrashTarget, "", true, true};
    std::string trashPicture = IconTheme::Find("user-trash");
    if (!trashPicture.empty() && StorePicture(ToPlatformPath(trashPicture.c_str()), &trash))
        icons.push_back(trash);
    if (icons.empty())
        return B_OK;

    BMessage settings = Defaults();
    settings.ReplaceInt32(kIconNumberKey, 0, int32(icons.size()));
    for (size_t i = 0; i < icons.size(); i++) {
        int32 index = int32(i);
        settings.AddString(IndexedKey(kShortcutPrefix, index).String(), icons[i].target);
        settings.AddString(IndexedKey(kIconPrefix, index).String(), icons[i].picture);
        settings.AddBool(kTransparencyKey, icons[i].shaped);
        settings.AddBool(IndexedKey(kPrefPrefix, index).String(), false);
        settings.AddBool(IndexedKey(kTrashPrefix, index).String(), icons[i].isTrash);
    }
    status_t status = Write(path, settings);
    if (status != B_OK) {
        for (const FirstIcon& icon : icons)
            BEntry(icon.picture.String()).Remove();
        return status;
    }
    *count = int32(icons.size());
    return B_OK;
}
