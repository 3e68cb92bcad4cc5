// Reading and writing the settings file as a whole message, shared by the dock and the
// velmora-settings tool, and the icon store's functions, usable without a dock bar.
#pragma once

#include <optional>
#include <vector>

#include "DataIO.h"
#include "Message.h"
#include "String.h"

class BBitmap;

// What the dock takes from a settings message. A value the message does not hold is absent and
// leaves the dock's own as it is, except the two that have a default of their own.
struct DockSettings {
    struct Icon {
        BString target;
        BString picture;
        bool isPrefs = false;
        bool isTrash = false;
    };

    std::optional<int32> iconSize;
    std::optional<int32> expandedSize;
    std::optional<int32> distance;
    std::optional<float> ratio;
    std::optional<float> textSize;
    bool frontWindow = true;
    int32 textFeel = 0;
    // In the order of their stored indexes.
    std::vector<Icon> icons;
    std::optional<BString> lastShortcutFolder;
    std::optional<BString> lastIconFolder;
};

namespace SettingsFile {
// The dock's folder in the user settings directory, and the file in it.
BString Folder();
BString Path();
BString BackupPath();
// Reads a flattened message. An error opening or reading the file (B_ENTRY_NOT_FOUND without
// one) is returned as it is; a file that is not a flattened message gives B_BAD_DATA. On any
// error the message is left empty.
status_t Read(const char* path, BMessage* settings);
// The same from a stream, left at the first byte after the message.
status_t Read(BDataIO* in, BMessage* settings);
// What the dock makes of a message read from the file; needs no dock, so anything can check it.
DockSettings Interpret(const BMessage& settings);
// The name of one icon's field: the prefix and the icon's index ("shortcut_3").
BString IndexedKey(const char* prefix, int32 index);
// Writes the message beside the file and renames it over it, so a failure midway never
// loses the old file. The folder is made first.
status_t Write(const char* path, const BMessage& settings);
// Copies the file to its backup beside it, then deletes it. B_ENTRY_NOT_FOUND without a
// file; the file stays when the copy fails.
status_t Remove(const char* path, const char* backupPath);
} // namespace SettingsFile

namespace IconStore {
// A path in the store that no entry has and no other caller was given; reserved until Store
// for it is done.
BString NewName();
// Stores the picture scaled to 96 pixels wide in the platform's bitmap format. B_OK only when
// a copy that reads back was written; a picture with no proportion to keep (one pixel wide or
// high, or so wide that the copy would have no height) is refused with B_BAD_VALUE.
status_t Store(const char* picturePath, const char* destination);
// Writes source scaled to the width into a new file in the format of the MIME type.
status_t StoreScaled(BBitmap* source, const char* destination, const char* mimeType, int size);
} // namespace IconStore
