// Reading the settings file into what the dock takes from it. It needs only the kits, so the
// fuzz build checks this very code with no dock running.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "SettingsFile.h"

namespace {

// The indexes below count for which a target is stored, in increasing order. Walking the
// fields instead of counting up to the stored number keeps a damaged count (two billion,
// say) from holding the dock in a loop that finds nothing.
std::vector<int32> StoredIconIndexes(const BMessage& settings, int32 count) {
    std::vector<int32> indexes;
    const char* name;
    for (int32 f = 0; settings.GetInfo(B_STRING_TYPE, f, &name, nullptr) == B_OK; f++) {
        size_t prefixLength = strlen(SettingsFile::kShortcutPrefix);
        if (strncmp(name, SettingsFile::kShortcutPrefix, prefixLength) != 0)
            continue;
        const char* digits = name + prefixLength;
        char* end = nullptr;
        long index = strtol(digits, &end, 10);
        // Only the writer's own spelling counts: decimal, no sign, no leading zeros.
        if (end == digits || *end != '\0' || (digits[0] == '0' && digits[1] != '\0') ||
            digits[0] < '0' || digits[0] > '9' || index >= count)
            continue;
        indexes.push_back(int32(index));
    }
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

} // namespace

BString SettingsFile::IndexedKey(const char* prefix, int32 index) {
    BString key(prefix);
    key << index;
    return key;
}

status_t SettingsFile::Read(BDataIO* in, BMessage* settings) {
    status_t status = settings->Unflatten(in);
    if (status != B_OK) {
        settings->MakeEmpty();
        // A disk that failed to read is not a damaged file; the caller may want to tell.
        return status == B_BAD_DATA || status == B_NO_MEMORY ? B_BAD_DATA : status;
    }
    return B_OK;
}

DockSettings SettingsFile::Interpret(const BMessage& settings) {
    DockSettings values;
    int32 value;
    float real;
    if (settings.FindInt32(kIconSizeKey, &value) == B_OK)
        values.iconSize = value;
    if (settings.FindInt32(kExpandedSizeKey, &value) == B_OK)
        values.expandedSize = value;
    if (settings.FindInt32(kDistanceKey, &value) == B_OK)
        values.distance = value;
    if (settings.FindFloat(kRatioKey, &real) == B_OK)
        values.ratio = real;
    if (settings.FindFloat(kTextSizeKey, &real) == B_OK)
        values.textSize = real;
    values.frontWindow = settings.GetBool(kFrontWindowKey, true);
    values.textFeel = settings.GetInt32(kTextFeelKey, 0);

    for (int32 i : StoredIconIndexes(settings, settings.GetInt32(kIconNumberKey, 0))) {
        const char* target;
        const char* picture;
        // The writer always writes both; an entry missing one is skipped, never guessed.
        if (settings.FindString(IndexedKey(kShortcutPrefix, i).String(), &target) != B_OK ||
            settings.FindString(IndexedKey(kIconPrefix, i).String(), &picture) != B_OK)
            continue;
        values.icons.push_back({target, picture,
                                settings.GetBool(IndexedKey(kPrefPrefix, i).String(), false),
                                settings.GetBool(IndexedKey(kTrashPrefix, i).String(), false)});
    }

    const char* text;
    if (settings.FindString(kLastShortcutFolderKey, &text) == B_OK)
        values.lastShortcutFolder = BString(text);
    if (settings.FindString(kLastIconFolderKey, &text) == B_OK)
        values.lastIconFolder = BString(text);
    return values;
}
