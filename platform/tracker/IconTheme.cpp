/*
 * Turns an icon name and a pixel size into the path of a picture, by searching the icon themes and
 * pixmap folders of the environment. The free functions at the end take one lock and go through a
 * single shared lookup object, which is rebuilt when the environment variables it depends on or
 * the desktop's theme name change. That object reads theme indexes and folder listings from disk
 * on first need and keeps them along with every answer, found or not. New files on disk can
 * therefore go unnoticed until the lookup is forgotten or rebuilt.
 */
#include "IconTheme.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

namespace {

// The formats a theme may hold, in the order freedesktop desktops look for them.
const char* const kExtensions[] = {".png", ".svg", ".xpm"};
const char kGtkTheme[] = "Adwaita";

// Carriage returns count as blanks, so lines of a file with CRLF endings come out clean once
// getline has taken the newline.
std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return "";
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// Blank items are dropped, so a trailing or doubled separator is harmless:
// "16x16/apps,,48x48/apps," gives two items.
std::vector<std::string> SplitList(const std::string& text, char separator) {
    std::vector<std::string> items;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, separator)) {
        item = Trim(item);
        if (!item.empty())
            items.push_back(item);
    }
    return items;
}

// An ini file as group -> key -> value; the first value of a key counts.
using IniFile = std::map<std::string, std::map<std::string, std::string>>;

// Groups that appear twice are merged, and keys ahead of the first header land in the group with
// the empty name.
bool ReadIni(const std::string& path, IniFile* ini) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line, group;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        // A single character cannot be both brackets, so the line has at least two here and size()
        // - 2 cannot wrap around; "[]" names the empty group.
        if (line.front() == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = Trim(line.substr(0, equals));
        std::string value = Trim(line.substr(equals + 1));
        // One pair of surrounding quotes is taken off. The size check keeps a value that is a lone
        // quote from being treated as a pair.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        (*ini)[group].emplace(key, value);
    }
    return true;
}

bool IsFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Accepts a whole decimal number from 1 to 65536 and gives the fallback for the rest: "48" is 48,
// while "48px" stops at the p and falls back.
int ToInt(const std::string& text, int fallback) {
    char* end = nullptr;
    long value = strtol(text.c_str(), &end, 10);
    // Empty text needs its own check because strtol leaves end on the terminator there, as it does
    // after a full parse. Numbers too big for a long are clamped by strtol and then fail the upper
    // bound.
    if (text.empty() || *end != '\0' || value < 1 || value > 65536)
        return fallback;
    return int(value);
}

// An unset variable and an empty one look the same to callers, which test for empty to choose
// their defaults.
std::string Environment(const char* name) {
    const char* value = getenv(name);
    return value ? value : "";
}

// A theme name is a folder's name, never a path.
bool UsableThemeName(const std::string& name) {
    // ThemeNamed appends the name to each icon folder, so a slash or ".." would lead out of that
    // folder, and an empty name or "." would mean the folder itself.
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// One picture folder of a theme, as its group in index.theme describes it. The kind decides which
// of the size fields count: minSize and maxSize for scalable folders, threshold for threshold
// folders.
struct ThemeFolder {
    enum Kind { kFixed, kScalable, kThreshold };
    std::string name;
    int size = 0;
    int scale = 1;
    int minSize = 0;
    int maxSize = 0;
    int threshold = 2;
    Kind kind = kThreshold;

    // Whether pictures here serve the wanted size as they are. A threshold folder of size 48 with
    // threshold 2 takes 46 through 50; a scalable one takes its whole range, ends included.
    bool MatchesSize(int wanted) const {
        if (scale != 1)
            return false;
        switch (kind) {
        case kFixed:
            return size == wanted;
        case kScalable:
            return minSize <= wanted && wanted <= maxSize;
        case kThreshold:
            return size - threshold <= wanted && wanted <= size + threshold;
        }
        return false;
    }
    // How many pixels the wanted size lies outside what the folder covers, 0 when inside. For 64
    // wanted, a fixed folder of 48 is 16 away, but a threshold folder of 48 with threshold 2 is 14
    // away, measured from 50.
    int Distance(int wanted) const {
        switch (kind) {
        case kFixed:
            return std::abs(size - wanted);
        case kScalable:
            return wanted < minSize ? minSize - wanted : wanted > maxSize ? wanted - maxSize : 0;
        case kThreshold:
            return wanted < size - threshold   ? size - threshold - wanted
                   : wanted > size + threshold ? wanted - size - threshold
                                               : 0;
        }
        return 0;
    }
};

struct Theme {
    // The theme's folder in every icon folder that has one, in the icon folders' order.
    std::vector<std::string> roots;
    // Kept in the order of the Directories list, which settles ties in FindIn.
    std::vector<ThemeFolder> folders;
    std::vector<std::string> inherits;
};

// Everything read for one environment: the icon folders, the themes, the folders' listings
// and the answers given.
class Lookup {
public:
    Lookup(const std::string& home, const std::string& dataHome, const std::string& dataDirs,
           const std::string& configHome, const std::string& desktopTheme);

    std::string Find(const std::string& name, int size);
    const std::string& ThemeName() const { return fThemeName; }

private:
    // The pointer stays owned by fThemes and is null for a theme without a readable index.
    const Theme* ThemeNamed(const std::string& name);
    std::string FindInTheme(const std::string& name, int size, const std::string& themeName,
                            std::set<std::string>* visited);
    std::string FindIn(const Theme& theme, const std::string& name, int size);
    bool Holds(const std::string& folder, const std::string& file);

    std::vector<std::string> fIconFolders;
    std::vector<std::string> fPixmapFolders;
    std::string fThemeName = "hicolor";
    // A null entry records that the theme was looked for and has no index, so the disk is not
    // asked again.
    std::map<std::string, std::unique_ptr<Theme>> fThemes;
    std::map<std::string, std::set<std::string>> fListings;
    // Keyed by the name as asked for, extension included, and the size. An empty path is a
    // remembered miss.
    std::map<std::pair<std::string, int>, std::string> fAnswers;
};

// Folder order is search order, the user's before the system's. With HOME=/home/user and the XDG
// variables unset, the icon folders are /home/user/.icons, /home/user/.local/share/icons,
// /usr/local/share/icons and /usr/share/icons.
Lookup::Lookup(const std::string& home, const std::string& dataHome, const std::string& dataDirs,
               const std::string& configHome, const std::string& desktopTheme) {
    if (!home.empty())
        fIconFolders.push_back(home + "/.icons");
    std::string userData = !dataHome.empty() ? dataHome
                           : home.empty()    ? ""
                                             : home + "/.local/share";
    std::vector<std::string> data;
    if (!userData.empty())
        data.push_back(userData);
    for (const std::string& folder :
         SplitList(dataDirs.empty() ? "/usr/local/share:/usr/share" : dataDirs, ':'))
        data.push_back(folder);
    for (const std::string& folder : data) {
        fIconFolders.push_back(folder + "/icons");
        fPixmapFolders.push_back(folder + "/pixmaps");
    }
    if (std::find(fPixmapFolders.begin(), fPixmapFolders.end(), "/usr/share/pixmaps") ==
        fPixmapFolders.end())
        fPixmapFolders.push_back("/usr/share/pixmaps");

    // A usable name from the desktop wins outright, and GTK's settings are not read. Without one,
    // settings.ini may replace the hicolor default.
    if (UsableThemeName(desktopTheme)) {
        fThemeName = desktopTheme;
        return;
    }
    std::string config = !configHome.empty() ? configHome : home.empty() ? "" : home + "/.config";
    IniFile settings;
    if (!config.empty() && ReadIni(config + "/gtk-3.0/settings.ini", &settings)) {
        auto group = settings.find("Settings");
        if (group != settings.end()) {
            auto name = group->second.find("gtk-icon-theme-name");
            if (name != group->second.end() && UsableThemeName(name->second))
                fThemeName = name->second;
        }
    }
}

const Theme* Lookup::ThemeNamed(const std::string& name) {
    auto known = fThemes.find(name);
    if (known != fThemes.end())
        return known->second.get();
    auto theme = std::make_unique<Theme>();
    IniFile index;
    bool indexed = false;
    for (const std::string& folder : fIconFolders) {
        std::string root = folder + "/" + name;
        if (!IsFolder(root))
            continue;
        // Roots are collected even after the index was read, so pictures a user adds under the
        // same theme name in another icon folder are found too.
        theme->roots.push_back(root);
        // The first index.theme found describes the theme.
        if (!indexed && ReadIni(root + "/index.theme", &index))
            indexed = true;
    }
    if (!indexed) {
        fThemes[name] = nullptr;
        return nullptr;
    }
    // operator[] makes an empty group when the header is absent; the theme then has no folders and
    // no parents, but still counts as known.
    const auto& head = index["Icon Theme"];
    auto value = [](const std::map<std::string, std::string>& group, const char* key) {
        auto found = group.find(key);
        return found == group.end() ? std::string() : found->second;
    };
    theme->inherits = SplitList(value(head, "Inherits"), ',');
    for (const std::string& folderName : SplitList(value(head, "Directories"), ',')) {
        // A folder listed in Directories without a group of its own has no size to go by and is
        // left out.
        auto group = index.find(folderName);
        if (group == index.end())
            continue;
        ThemeFolder folder;
        folder.name = folderName;
        // Size comes first because MinSize and MaxSize default to it; 0 stands for missing or
        // unusable and drops the folder.
        folder.size = ToInt(value(group->second, "Size"), 0);
        if (folder.size == 0)
            continue;
        folder.scale = ToInt(value(group->second, "Scale"), 1);
        folder.minSize = ToInt(value(group->second, "MinSize"), folder.size);
        folder.maxSize = ToInt(value(group->second, "MaxSize"), folder.size);
        folder.threshold = ToInt(value(group->second, "Threshold"), 2);
        std::string kind = value(group->second, "Type");
        folder.kind = kind == "Fixed"      ? ThemeFolder::kFixed
                      : kind == "Scalable" ? ThemeFolder::kScalable
                                           : ThemeFolder::kThreshold;
        theme->folders.push_back(folder);
    }
    // The raw pointer is taken before the move empties the local one. The Theme itself does not
    // move, so the pointer stays good as long as fThemes holds it.
    const Theme* result = theme.get();
    fThemes[name] = std::move(theme);
    return result;
}

// Folders are listed once: a lookup asks a theme's every folder for a few names.
bool Lookup::Holds(const std::string& folder, const std::string& file) {
    auto listing = fListings.find(folder);
    if (listing == fListings.end()) {
        std::set<std::string> names;
        if (DIR* dir = opendir(folder.c_str())) {
            while (dirent* entry = readdir(dir))
                names.insert(entry->d_name);
            closedir(dir);
        }
        // A folder that could not be opened is stored as an empty listing, so the many theme
        // folders missing under one root cost one attempt each.
        listing = fListings.emplace(folder, std::move(names)).first;
    }
    return listing->second.count(file) != 0;
}

std::string Lookup::FindIn(const Theme& theme, const std::string& name, int size) {
    // An exact fit first, a scalable picture before the others; then the nearest size, a
    // larger picture (which scales down cleanly) before a smaller one as far away, and SVG
    // before the others at the same distance.
    std::string exact, exactScalable, nearest;
    int nearestDistance = 0;
    bool nearestLarger = false, nearestSvg = false;
    for (const ThemeFolder& folder : theme.folders) {
        if (folder.scale != 1)
            continue;
        for (const std::string& root : theme.roots) {
            std::string path = root + "/" + folder.name;
            for (const char* extension : kExtensions) {
                if (!Holds(path, name + extension))
                    continue;
                std::string file = path + "/" + name + extension;
                bool svg = std::string(extension) == ".svg";
                if (folder.MatchesSize(size)) {
                    // Only the first fit is kept, so among equals the order of folders, then
                    // roots, then extensions decides. The loop goes on, since a later scalable SVG
                    // still takes precedence.
                    if (exact.empty())
                        exact = file;
                    if (svg && folder.kind == ThemeFolder::kScalable && exactScalable.empty())
                        exactScalable = file;
                    continue;
                }
                int distance = folder.Distance(size);
                bool larger = folder.size > size;
                // With 32 wanted and fixed folders of 24 and 40, both are 8 away and the 40 wins
                // whichever comes first. On a complete tie the earlier find stays.
                bool better = nearest.empty() || distance < nearestDistance ||
                              (distance == nearestDistance &&
                               ((larger && !nearestLarger) ||
                                (larger == nearestLarger && svg && !nearestSvg)));
                if (better) {
                    nearest = file;
                    nearestDistance = distance;
                    nearestLarger = larger;
                    nearestSvg = svg;
                }
            }
        }
    }
    if (!exactScalable.empty())
        return exactScalable;
    if (!exact.empty())
        return exact;
    return nearest;
}

// Searches the theme, then its parents depth first in the order listed. A nearest-size picture in
// the theme itself therefore beats an exact fit in a parent.
std::string Lookup::FindInTheme(const std::string& name, int size, const std::string& themeName,
                                std::set<std::string>* visited) {
    // Themes may inherit from each other in a circle; a name already in the set ends that branch,
    // so the recursion stops.
    if (!visited->insert(themeName).second)
        return "";
    const Theme* theme = ThemeNamed(themeName);
    if (!theme)
        return "";
    std::string found = FindIn(*theme, name, size);
    if (!found.empty())
        return found;
    for (const std::string& parent : theme->inherits) {
        found = FindInTheme(name, size, parent, visited);
        if (!found.empty())
            return found;
    }
    return "";
}

std::string Lookup::Find(const std::string& iconName, int size) {
    auto key = std::make_pair(iconName, size);
    auto known = fAnswers.find(key);
    if (known != fAnswers.end())
        return known->second;

    std::string found;
    // An absolute path is answered as it stands if a regular file is there, whatever the size. A
    // relative path with a slash matches neither branch and gives an empty answer.
    if (!iconName.empty() && iconName[0] == '/') {
        if (IsFile(iconName))
            found = iconName;
    } else if (!iconName.empty() && iconName.find('/') == std::string::npos) {
        // Many entries name their icon with its extension, which the lookup leaves out.
        std::string name = iconName;
        // At most one extension goes: "editor.png" becomes "editor". A name that is nothing but an
        // extension is kept, since it would otherwise be empty.
        for (const char* extension : kExtensions) {
            std::string suffix = extension;
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                name.resize(name.size() - suffix.size());
                break;
            }
        }
        // The set is shared by the three theme searches below, so hicolor or the GTK theme is not
        // gone through again when it was already reached by inheritance.
        std::set<std::string> visited;
        found = FindInTheme(name, size, fThemeName, &visited);
        if (found.empty())
            found = FindInTheme(name, size, "hicolor", &visited);
        // GTK's own theme, which its programs show where the desktop names none (a plain
        // window manager) and which has the pictures hicolor leaves to themes (the Trash).
        if (found.empty())
            found = FindInTheme(name, size, kGtkTheme, &visited);
        // Pixmap folders carry no sizes, so the first file with the name is taken, trying each
        // extension in one folder before the next folder.
        for (size_t i = 0; found.empty() && i < fPixmapFolders.size(); i++) {
            for (const char* extension : kExtensions) {
                if (Holds(fPixmapFolders[i], name + extension)) {
                    found = fPixmapFolders[i] + "/" + name + extension;
                    break;
                }
            }
        }
    }
    fAnswers[key] = found;
    return found;
}

// Guards the three variables below and the caches inside the lookup, which even a search changes.
std::mutex gLock;
std::string gDesktopTheme;
std::string gEnvironment;
std::unique_ptr<Lookup> gLookup;

// The lookup for the environment as it is now, made afresh when it changed.
Lookup& Current() {
    // The caller must hold gLock, and keep it while using the returned reference, because another
    // call may replace the object.
    std::string home = Environment("HOME"), dataHome = Environment("XDG_DATA_HOME"),
                dataDirs = Environment("XDG_DATA_DIRS"),
                configHome = Environment("XDG_CONFIG_HOME");
    // The newlines keep neighbouring values apart, so "a" with "bc" does not read the same as "ab"
    // with "c". The desktop's theme name is part of the key, which is how a new one takes effect.
    std::string environment =
        home + '\n' + dataHome + '\n' + dataDirs + '\n' + configHome + '\n' + gDesktopTheme;
    if (!gLookup || environment != gEnvironment) {
        gLookup = std::make_unique<Lookup>(home, dataHome, dataDirs, configHome, gDesktopTheme);
        gEnvironment = environment;
    }
    return *gLookup;
}

} // namespace

namespace IconTheme {

std::string Find(const std::string& iconName, int size) {
    std::lock_guard<std::mutex> guard(gLock);
    return Current().Find(iconName, size);
}

// Only stores the name; the next search or theme query notices the difference and rebuilds the
// lookup.
void SetDesktopThemeName(const std::string& name) {
    std::lock_guard<std::mutex> guard(gLock);
    gDesktopTheme = name;
}

std::string CurrentThemeName() {
    std::lock_guard<std::mutex> guard(gLock);
    // The name is copied into the return value before the guard lets go, so the caller holds no
    // reference into the lookup.
    return Current().ThemeName();
}

void Forget() {
    std::lock_guard<std::mutex> guard(gLock);
    // gEnvironment may stay as it is, since Current tests for a missing lookup before comparing.
    gLookup.reset();
}

} // namespace IconTheme
