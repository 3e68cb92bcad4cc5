/*
 * Translates paths between the platform's names and the host's by walking an ordered table of
 * prefix rules. One process-wide mapping holds the table, and a reader-writer lock guards it. The
 * setters replace the mapping whole; the lookups take the lock for reading and reach the table
 * through CurrentMapping, which builds the environment's mapping if none is set. Paths are made
 * absolute and normalised before they are compared with a rule, since the prefix test is purely
 * textual. The lock is not recursive, so a function that takes it must not be called while it is
 * held.
 */
#include "BootMapping.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace {

struct Rule {
    std::string platform;
    std::string host;
};

struct Mapping {
    bool initialized = false;
    std::string bootRoot;
    // Narrowest platform prefix first; ToHostPath takes the first that matches.
    std::vector<Rule> rules;
};

std::shared_mutex sLock;
Mapping sMapping;

// Grows the buffer on ERANGE (4096, 8192 and so on) and gives up once a buffer above 1 MiB was
// still too small. Other failures, such as a working directory that has been deleted, give "/" at
// once.
std::string WorkingDirectory() {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// A host path made absolute against the working directory and normalised.
std::string HostAbsolute(const char* path) {
    return NormalizePath(path[0] == '/' ? std::string(path) : WorkingDirectory() + "/" + path);
}

// HOME counts only when it is absolute; otherwise the user database is asked, and "/" is the last
// resort. The strings in entry point into the local buffer, so the folder has to be copied out
// before returning.
std::string EnvironmentHome() {
    const char* home = getenv("HOME");
    if (home && home[0] == '/')
        return NormalizePath(home);
    struct passwd entry;
    struct passwd* result = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result &&
        result->pw_dir && result->pw_dir[0] == '/')
        return NormalizePath(result->pw_dir);
    return "/";
}

// XDG variables only count when they hold an absolute path.
std::string EnvironmentFolder(const char* variable, const std::string& fallback) {
    const char* value = getenv(variable);
    if (value && value[0] == '/')
        return NormalizePath(value);
    return fallback;
}

// A folder named in the XDG user-dirs file (key "XDG_DESKTOP_DIR=" and the like), or empty.
std::string EnvironmentUserFolder(const std::string& home, const std::string& configDir,
                                  const std::string& key) {
    // A file that cannot be opened yields no lines, so it ends in the same empty result as a
    // missing key.
    std::ifstream file(configDir + "/user-dirs.dirs");
    std::string line;
    while (std::getline(file, line)) {
        size_t start = line.find_first_not_of(" \t");
        // The key carries its "=", so a longer variable name that starts the same way does not
        // match, nor does a line starting with "#".
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0)
            continue;
        std::string value = line.substr(start + key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // With home "/home/u", "$HOME/Desktop" becomes "/home/u/Desktop". A value that is still
        // not absolute is passed over and the search goes on.
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return NormalizePath(value);
    }
    return {};
}

// The desktop folder named in the XDG user-dirs file, or ~/Desktop.
std::string EnvironmentDesktop(const std::string& home, const std::string& configDir) {
    std::string named = EnvironmentUserFolder(home, configDir, "XDG_DESKTOP_DIR=");
    return named.empty() ? home + "/Desktop" : named;
}

// rest is empty or starts with a slash. For folder "/" it is the whole answer, because "/" + "/x"
// would give "//x".
std::string Join(const std::string& folder, const std::string& rest) {
    if (rest.empty())
        return folder;
    if (folder == "/")
        return rest;
    return folder + rest;
}

// CurrentMapping calls this with the write lock held, so nothing here may take sLock; ToHostPath
// or ToPlatformPath would deadlock. The order matters too: the settings default needs the home
// folder, and the desktop default needs both.
void BuildHostRules(Mapping& mapping, const char* home, const char* configDir, const char* trashDir,
                    const char* desktopDir, const char* otherRoot) {
    auto given = [](const char* value) { return value && value[0]; };
    std::string hostHome = given(home) ? HostAbsolute(home) : EnvironmentHome();
    std::string hostConfig = given(configDir)
                                 ? HostAbsolute(configDir)
                                 : EnvironmentFolder("XDG_CONFIG_HOME", Join(hostHome, "/.config"));
    std::string dataHome = EnvironmentFolder("XDG_DATA_HOME", Join(hostHome, "/.local/share"));
    std::string hostTrash =
        given(trashDir) ? HostAbsolute(trashDir) : Join(dataHome, "/Trash/files");
    std::string hostDesktop =
        given(desktopDir) ? HostAbsolute(desktopDir) : EnvironmentDesktop(hostHome, hostConfig);
    std::string hostOther =
        given(otherRoot) ? HostAbsolute(otherRoot) : Join(dataHome, "/velmora/boot");

    // An empty bootRoot is what tells callers of BootRoot that host mode is in force.
    mapping.bootRoot.clear();
    mapping.rules = {
        {"/boot/home/Desktop/Trash", hostTrash},
        {"/boot/home/Desktop", hostDesktop},
        {"/boot/home/config/settings", hostConfig},
        {"/boot/home/config", Join(hostOther, "/home/config")},
        {"/boot/home", hostHome},
        {"/boot", hostOther},
    };
    mapping.initialized = true;
}

// Called with the lock held for reading; makes sure a mapping exists.
const Mapping& CurrentMapping(std::shared_lock<std::shared_mutex>& readLock) {
    if (sMapping.initialized)
        return sMapping;
    // A shared lock cannot be turned into an exclusive one, so it is dropped first. The reference
    // returned below is good only while the caller keeps readLock.
    readLock.unlock();
    {
        std::unique_lock<std::shared_mutex> writeLock(sLock);
        // Checked again because another thread may have set a mapping between the two locks;
        // building here regardless would overwrite it.
        if (!sMapping.initialized)
            BuildHostRules(sMapping, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    readLock.lock();
    return sMapping;
}

} // namespace

// Keeps a stack of parts, which ".." pops: "/a/./b//../c" pushes a and b, drops b, pushes c and
// gives "/a/c". Symbolic links are not consulted.
std::string NormalizePath(const std::string& path) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    if (parts.empty())
        return "/";
    std::string result;
    for (const std::string& part : parts) {
        result += '/';
        result += part;
    }
    return result;
}

// The character after the prefix must be a slash or the end, so "/boot/homework" is not within
// "/boot/home". "/" needs its own case because it already ends in the slash.
bool PathIsWithin(const std::string& path, const std::string& prefix) {
    if (prefix == "/")
        return !path.empty() && path[0] == '/';
    return path.compare(0, prefix.size(), prefix) == 0 &&
           (path.size() == prefix.size() || path[prefix.size()] == '/');
}

std::string AbsolutePlatformPath(const char* path) {
    if (!path || !path[0])
        return "";
    if (path[0] == '/')
        return path;
    // The working directory is a host path, so it is mapped back before the relative part is
    // added. This takes sLock for reading.
    std::string base = ToPlatformPath(WorkingDirectory().c_str());
    return base == "/" ? "/" + std::string(path) : base + "/" + path;
}

void SetBootRoot(const char* hostFolder) {
    if (!hostFolder || !hostFolder[0]) {
        SetHostMappingFromEnvironment();
        return;
    }
    // Made absolute before locking, so the lock is held only for the assignments.
    std::string root = HostAbsolute(hostFolder);
    std::unique_lock<std::shared_mutex> lock(sLock);
    sMapping.bootRoot = root;
    sMapping.rules = {{"/boot", root}};
    sMapping.initialized = true;
}

void SetHostMapping(const char* home, const char* configDir, const char* trashDir,
                    const char* desktopDir, const char* otherRoot) {
    // Built aside, so the environment and the user-dirs file are read without the lock and readers
    // see either the old mapping or the new one, whole.
    Mapping mapping;
    BuildHostRules(mapping, home, configDir, trashDir, desktopDir, otherRoot);
    std::unique_lock<std::shared_mutex> lock(sLock);
    sMapping = std::move(mapping);
}

void SetHostMappingFromEnvironment() {
    SetHostMapping(nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::string BootRoot() {
    std::shared_lock<std::shared_mutex> lock(sLock);
    return CurrentMapping(lock).bootRoot;
}

std::string ToHostPath(const char* platformPath) {
    if (!platformPath || !platformPath[0])
        return "";
    // Must come before the lock: for a relative path this takes sLock itself, and one thread may
    // not lock it twice.
    std::string path = NormalizePath(AbsolutePlatformPath(platformPath));
    std::shared_lock<std::shared_mutex> lock(sLock);
    for (const Rule& rule : CurrentMapping(lock).rules) {
        // With home at "/home/u", "/boot/home/Docs/a" passes the narrower rules, matches
        // "/boot/home" and keeps "/Docs/a", giving "/home/u/Docs/a".
        if (PathIsWithin(path, rule.platform))
            return Join(rule.host, path.substr(rule.platform.size()));
    }
    return path;
}

std::string ToPlatformPath(const char* hostPath) {
    if (!hostPath || !hostPath[0])
        return "";
    std::string path = HostAbsolute(hostPath);
    std::shared_lock<std::shared_mutex> lock(sLock);
    const Rule* best = nullptr;
    // The longest host folder wins; among equal ones the first, narrower, rule.
    for (const Rule& rule : CurrentMapping(lock).rules) {
        // With the desktop at "/home/u/Desktop", a file in it lies within both the home and the
        // desktop rule; the longer folder gives "/boot/home/Desktop/...".
        if (PathIsWithin(path, rule.host) && (!best || rule.host.size() > best->host.size()))
            best = &rule;
    }
    if (!best)
        return path;
    // A host folder of "/" has no prefix to cut off, so the whole path is the rest. If that path
    // is "/" itself, rest is cleared to avoid a trailing slash.
    std::string rest = best->host == "/" ? path : path.substr(best->host.size());
    if (rest == "/")
        rest.clear();
    return best->platform + rest;
}

std::string PathLeaf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string PlatformParentPath(const char* platformPath) {
    std::string path = NormalizePath(AbsolutePlatformPath(platformPath));
    if (path == "/")
        return {};
    // /boot hangs from the root of the namespace, wherever its folder is on the host.
    if (path == "/boot")
        return "/";
    // The last part is cut from the host path, not the platform path: a desktop at "/data/Desk"
    // has "/data" as its parent, not "/boot/home".
    std::string host = ToHostPath(path.c_str());
    if (host == "/")
        return {};
    size_t slash = host.rfind('/');
    // For "/x" the cut leaves an empty string, which ToPlatformPath would answer with an empty
    // path, so "/" is passed instead.
    return ToPlatformPath(slash == 0 ? "/" : host.substr(0, slash).c_str());
}

std::string PicturesFolder() {
    // Asking the mapping in force, not HOME, makes this follow SetBootRoot and SetHostMapping as
    // well.
    std::string home = ToHostPath("/boot/home");
    std::string config = ToHostPath("/boot/home/config/settings");
    std::string named = EnvironmentUserFolder(home, config, "XDG_PICTURES_DIR=");
    return ToPlatformPath((named.empty() ? home + "/Pictures" : named).c_str());
}
