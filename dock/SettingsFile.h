// Reading and writing the settings file as a whole message, shared by the dock and the
// velmora-settings tool, and the icon store's functions, usable without a dock bar.
#pragma once

#include <optional>
#include <vector>

#include "DataIO.h"
#include "Message.h"
#include "Rect.h"
#include "String.h"
#include "TypeConstants.h"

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
// The fields of the file. They are written in this order: the ten below, then each icon's
// fields (docs/architecture.md, "The settings file").
inline constexpr const char* kIconSizeKey = "icon_size";
inline constexpr const char* kExpandedSizeKey = "icon_expanded_size";
inline constexpr const char* kDistanceKey = "distance";
inline constexpr const char* kRatioKey = "ratio";
inline constexpr const char* kTextSizeKey = "text_size";
inline constexpr const char* kFrontWindowKey = "front_window";
inline constexpr const char* kTextFeelKey = "text_feel";
inline constexpr const char* kLastShortcutFolderKey = "derniers_raccourcis";
inline constexpr const char* kLastIconFolderKey = "derniers_icones";
inline constexpr const char* kIconNumberKey = "icon_number";
// Icon N's fields are one of these prefixes followed by N in decimal ("shortcut_3"), written
// in this order, with one value of kTransparencyKey after its picture: the field holds one
// value per icon, the N-th being icon N's.
inline constexpr const char* kShortcutPrefix = "shortcut_";
inline constexpr const char* kIconPrefix = "icon_";
inline constexpr const char* kTransparencyKey = "transparency";
inline constexpr const char* kPrefPrefix = "pref_";
inline constexpr const char* kTrashPrefix = "trash_";

struct FieldKey {
    const char* name;
    type_code type;
};
// The fields before the icons, in the order they are written, with the types they are read
// with.
inline constexpr FieldKey kLeadingFields[] = {
    {kIconSizeKey, B_INT32_TYPE},        {kExpandedSizeKey, B_INT32_TYPE},
    {kDistanceKey, B_INT32_TYPE},        {kRatioKey, B_FLOAT_TYPE},
    {kTextSizeKey, B_FLOAT_TYPE},        {kFrontWindowKey, B_BOOL_TYPE},
    {kTextFeelKey, B_INT32_TYPE},        {kLastShortcutFolderKey, B_STRING_TYPE},
    {kLastIconFolderKey, B_STRING_TYPE}, {kIconNumberKey, B_INT32_TYPE},
};
// An icon's prefixed fields, in the order they are written (transparency aside).
inline constexpr FieldKey kIconFields[] = {
    {kShortcutPrefix, B_STRING_TYPE},
    {kIconPrefix, B_STRING_TYPE},
    {kPrefPrefix, B_BOOL_TYPE},
    {kTrashPrefix, B_BOOL_TYPE},
};

// Whether an icon with a picture of these bounds is shaped to its picture (its transparency,
// which the file keeps). Shaping a big picture on every resize costs too much, so one whose
// bounds span more than 40,000 (a square of 201 pixels keeps it, one of 202 does not) shows
// as a square.
inline bool KeepsTransparency(const BRect& bounds) {
    return (bounds.right - bounds.left) * (bounds.bottom - bounds.top) <= 40000;
}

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
// The message the dock starts from when it has no settings file: every leading field with
// its default, and no icon.
BMessage Defaults();
// The first start: with no settings file at all (an empty or damaged one counts as one, and
// so does its backup or a damaged file's copy beside it), a first row is written to path, the
// desktop's file manager, terminal, web browser and text editor (those installed, each showing its
// theme icon) and then the Trash. Returns the number of icons written, 0 when there was a file or
// nothing to put in it, or an error.
status_t WriteFirstRow(const char* path, int32* icons);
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
