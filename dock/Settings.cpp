// The settings file: one flattened message, "sysinit" in the dock's folder of the user
// settings directory, read once while the bar is built and written once when the user quits.
#include <cstdio>
#include <ctime>
#include <unistd.h>

#include "Alert.h"

#include "BackWindow.h"
#include "Entry.h"
#include "File.h"
#include "FindDirectory.h"
#include "Path.h"
#include "SettingsFile.h"
#include "app/VelmoraApp.h"
#include "icons/VelmoraView.h"
#include "icons/VelmoraWindow.h"

namespace {

constexpr const char* kSettingsFileName = "sysinit";
constexpr const char* kBackupFileName = "sysinit.bak";

// Copies a file byte for byte; the copy replaces whatever was at the destination.
status_t CopyFile(const char* from, const char* to) {
    BFile source(from, B_READ_ONLY);
    if (source.InitCheck() != B_OK)
        return source.InitCheck();
    BFile destination(to, B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
    if (destination.InitCheck() != B_OK)
        return destination.InitCheck();
    char buffer[16384];
    for (;;) {
        ssize_t n = source.Read(buffer, sizeof buffer);
        if (n < 0)
            return status_t(n);
        if (n == 0)
            return B_OK;
        for (ssize_t done = 0; done < n;) {
            ssize_t written = destination.Write(buffer + done, size_t(n - done));
            if (written <= 0)
                return written < 0 ? status_t(written) : B_IO_ERROR;
            done += written;
        }
    }
}

} // namespace

BString SettingsFile::Folder() {
    BPath path;
    if (find_directory(B_USER_SETTINGS_DIRECTORY, &path) != B_OK)
        return BString();
    path.Append("VELMora", true);
    return BString(path.Path());
}

BString SettingsFile::Path() {
    return BPath(Folder().String(), kSettingsFileName).Path();
}

BString SettingsFile::BackupPath() {
    return BPath(Folder().String(), kBackupFileName).Path();
}

status_t SettingsFile::Read(const char* path, BMessage* settings) {
    BFile in(path, B_READ_ONLY);
    if (in.InitCheck() != B_OK)
        return in.InitCheck();
    return Read(&in, settings);
}

status_t SettingsFile::Write(const char* path, const BMessage& settings) {
    BPath file(path);
    BPath folder;
    if (file.InitCheck() != B_OK || file.GetParent(&folder) != B_OK)
        return B_BAD_VALUE;
    create_directory(folder.Path(), 0777);
    // The new settings are written beside the old ones and renamed over them only once
    // complete, so a failure midway (a full disk, a crash) never loses what was saved.
    BString temporary(file.Path());
    temporary << ".new-" << int32(getpid());
    status_t status;
    {
        BFile out(temporary.String(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
        status = out.InitCheck();
        if (status == B_OK)
            status = settings.Flatten(&out);
    }
    BEntry written(temporary.String());
    if (status == B_OK)
        status = written.Rename(file.Path(), true);
    if (status != B_OK)
        written.Remove();
    return status;
}

status_t SettingsFile::Remove(const char* path, const char* backupPath) {
    BEntry entry(path);
    if (!entry.Exists())
        return B_ENTRY_NOT_FOUND;
    // Without a backup the settings are not deleted: the user was promised one.
    status_t status = CopyFile(path, backupPath);
    if (status != B_OK)
        return status;
    return entry.Remove();
}

BString BackWindow::SettingsFolder() {
    return SettingsFile::Folder();
}

status_t BackWindow::SaveInitSettings(BMessage* settings) {
    using namespace SettingsFile;
    VelmoraApplication* app = velmora_app();
    settings->MakeEmpty();
    int32 n = CountIcons();
    settings->AddInt32(kIconSizeKey, app->iconSize);
    settings->AddInt32(kExpandedSizeKey, app->expandedSize);
    settings->AddInt32(kDistanceKey, zoomDistance);
    settings->AddFloat(kRatioKey, app->zoomRatio);
    settings->AddFloat(kTextSizeKey, textSize);
    settings->AddBool(kFrontWindowKey, alwaysFront);
    settings->AddInt32(kTextFeelKey, namePosition);
    settings->AddString(kLastShortcutFolderKey, lastShortcutFolder);
    settings->AddString(kLastIconFolderKey, lastIconFolder);
    printf("dernier raccourcis : %s\n", lastShortcutFolder.String());
    printf("dernier icones : %s\n", lastIconFolder.String());
    fflush(stdout);
    // Each icon is read under its own lock, found through the looper registry: an icon
    // window that was closed (closing one ends the program) is gone, and has no entry.
    struct Entry {
        BString target, picture;
        bool transparency, prefs, trash;
    };
    std::vector<Entry> entries;
    bool prefsShown = false, trashShown = false;
    for (int32 i = 0; i < n; i++) {
        VelmoraWindow* icon = IconAt(i);
        if (BLooper::_LockLooper(icon, B_INFINITE_TIMEOUT) != B_OK)
            continue;
        entries.push_back({icon->targetPath, icon->picturePath, icon->savedTransparency,
                           icon->view->isPrefsIcon, icon->view->isTrashIcon});
        icon->Unlock();
        prefsShown = prefsShown || entries.back().prefs;
        trashShown = trashShown || entries.back().trash;
    }
    // The entries whose pictures could not be read at the start follow the row's icons. A
    // mark that a shown icon has now is that icon's alone.
    for (const DockSettings::Icon& kept : keptIcons)
        entries.push_back({kept.target, kept.picture, true, kept.isPrefs && !prefsShown,
                           kept.isTrash && !trashShown});
    settings->AddInt32(kIconNumberKey, int32(entries.size()));
    for (int32 i = 0; i < int32(entries.size()); i++) {
        const Entry& entry = entries[size_t(i)];
        settings->AddString(IndexedKey(kShortcutPrefix, i).String(), entry.target);
        settings->AddString(IndexedKey(kIconPrefix, i).String(), entry.picture);
        settings->AddBool(kTransparencyKey, entry.transparency);
        settings->AddBool(IndexedKey(kPrefPrefix, i).String(), entry.prefs);
        settings->AddBool(IndexedKey(kTrashPrefix, i).String(), entry.trash);
    }

    // A file the start could not read, nor put aside, is never written over.
    if (settingsFileKept)
        return B_NOT_ALLOWED;
    // A failed write leaves the old file as it was; the caller decides what the user hears.
    return SettingsFile::Write(SettingsFile::Path().String(), *settings);
}

void BackWindow::LoadInitSettings(BMessage* settings) {
    if (!Lock())
        return;
    VelmoraApplication* app = velmora_app();
    // A file that cannot be opened: every value keeps its default and the row stays empty. A
    // file that opens but cannot be interpreted leaves the message empty, so every value below
    // takes its default for a missing key.
    BString path = SettingsFile::Path();
    // A file that cannot be opened keeps the start-up values; one that opens but cannot be
    // read or interpreted leaves the message empty, so every lookup below takes its default.
    if (BFile(path.String(), B_READ_ONLY).InitCheck() != B_OK) {
        Unlock();
        return;
    }
    keptIcons.clear();
    if (status_t status = SettingsFile::Read(path.String(), settings); status != B_OK)
        KeepDamagedSettings(path, status);
    DockSettings values = SettingsFile::Interpret(*settings);

    if (values.iconSize)
        app->iconSize = *values.iconSize;
    if (values.expandedSize)
        app->expandedSize = *values.expandedSize;
    if (values.distance)
        zoomDistance = *values.distance;
    if (values.ratio)
        app->zoomRatio = *values.ratio;
    if (values.textSize)
        textSize = *values.textSize;
    alwaysFront = values.frontWindow;
    namePosition = values.textFeel;

    for (const DockSettings::Icon& entry : values.icons) {
        int32 before = iconList.CountItems();
        AddIcon(entry.picture.String(), entry.target.String());
        // An unreadable picture adds no icon, and its marks belong to nobody on the row; the
        // entry itself stays in the file.
        if (iconList.CountItems() == before) {
            keptIcons.push_back(entry);
            continue;
        }
        VelmoraWindow* icon = IconAt(iconList.CountItems() - 1);
        icon->view->isPrefsIcon = entry.isPrefs;
        icon->view->isTrashIcon = entry.isTrash;
    }

    if (values.lastShortcutFolder)
        lastShortcutFolder = *values.lastShortcutFolder;
    if (values.lastIconFolder)
        lastIconFolder = *values.lastIconFolder;
    Unlock();
}

void BackWindow::KeepDamagedSettings(const BString& path, status_t why) {
    // The file is moved aside under the time it was found, never written over: what it held
    // may still be recovered by hand.
    char stamp[32];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    BString aside(path);
    aside << ".damaged-" << stamp;
    damagedSettingsReason = strerror_status(why);
    if (BEntry(path.String()).Rename(aside.String(), true) == B_OK) {
        damagedSettingsCopy = aside;
        settingsFileKept = false;
    } else {
        damagedSettingsCopy = "";
        settingsFileKept = true;
    }
}

void BackWindow::TellSettingsProblems() {
    BString text;
    if (damagedSettingsCopy.Length() > 0 || settingsFileKept) {
        text << "The settings file could not be read (" << damagedSettingsReason << "). ";
        if (settingsFileKept)
            text << "It is left as it is and will not be written over;";
        else
            text << "It was kept as " << BPath(damagedSettingsCopy.String()).Leaf() << ", and";
        text << " the dock starts with its defaults.";
    }
    if (!keptIcons.empty()) {
        if (text.Length() > 0)
            text << "\n\n";
        text << (keptIcons.size() == 1 ? "This icon's picture" : "These icons' pictures")
             << " cannot be read now, so " << (keptIcons.size() == 1 ? "it is" : "they are")
             << " not shown; the settings file keeps " << (keptIcons.size() == 1 ? "it" : "them")
             << ":";
        for (const DockSettings::Icon& kept : keptIcons)
            text << "\n" << kept.picture << " (" << kept.target << ")";
    }
    if (text.Length() == 0)
        return;
    BAlert* alert = new BAlert("Settings", text.String(), "Ok", nullptr, nullptr, B_WIDTH_AS_USUAL,
                               B_WARNING_ALERT);
    alert->Go(nullptr);
}

status_t BackWindow::RemoveSettingsFile() {
    return SettingsFile::Remove(SettingsFile::Path().String(), SettingsFile::BackupPath().String());
}
