/*
 * Decides which running teams a desktop entry or an executable file stands for, and raises their
 * windows. Identify turns a path into an identity (a window class, names, a resolved executable),
 * TeamsFor gathers the matching facts about the other registered teams, and Matches compares the
 * two; Activate runs that whole path and hands the teams to BringToFront. Identities are kept in a
 * cache behind one lock, while teams and windows are asked for afresh on each call.
 */
#include "RunningApplications.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "AppRegistry.h"
#include "BootMapping.h"
#include "DisplayBackend.h"
#include "HostOpener.h"
#include "Messenger.h"

namespace {

// An empty name equals nothing, not even another empty one, so a window without a class cannot
// match by that lack. The uint8 casts keep bytes above 127 from reaching tolower as negative
// values, which is undefined.
bool SameName(const std::string& a, const std::string& b) {
    if (a.empty() || a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (tolower(uint8(a[i])) != tolower(uint8(b[i])))
            return false;
    return true;
}

// Gives one spelling per file, so two paths can be compared as strings even when one goes through
// a symbolic link. Empty stands both for no path and for one realpath cannot resolve, such as a
// missing file.
std::string Resolved(const std::string& hostPath) {
    if (hostPath.empty())
        return "";
    char resolved[PATH_MAX];
    return realpath(hostPath.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Programs that run another one named in their arguments: their own file says nothing of
// which program runs.
bool IsInterpreter(const std::string& name) {
    static const char* const kInterpreters[] = {"sh",   "bash", "dash", "zsh",  "ksh",    "fish",
                                                "node", "gjs",  "java", "mono", "tclsh",  "wish",
                                                "lua",  "php",  "perl", "ruby", "python", "pypy"};
    for (const char* interpreter : kInterpreters) {
        std::string prefix = interpreter;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // python3, python3.11, perl5.36: a version may follow.
        std::string rest = name.substr(prefix.size());
        // An empty rest passes too, so plain "python" counts. "python3.11" leaves "3.11" and is an
        // interpreter; "shotwell" leaves "otwell" after "sh" and goes on to the next prefix.
        if (rest.find_first_not_of("0123456789.") == std::string::npos)
            return true;
    }
    return false;
}

// The names and file of the program an Exec command line runs.
void IdentifyCommand(const std::vector<std::string>& argv, ApplicationIdentity* identity) {
    size_t i = 0;
    // env [OPTION]... [NAME=VALUE]... PROGRAM
    if (!argv.empty() && PathLeaf(argv[0]) == "env") {
        i = 1;
        // For "env -u LANG FOO=1 gimp", "-u" moves i from 1 past LANG to 3, the assignment moves
        // it to 4, and the loop stops at "gimp". Should the words run out first, the identity gets
        // no name from the command.
        while (i < argv.size() &&
               (argv[i].empty() || argv[i][0] == '-' || argv[i].find('=') != std::string::npos)) {
            // -u NAME and -C FOLDER take the next word with them.
            if (argv[i] == "-u" || argv[i] == "-C")
                i++;
            i++;
        }
    }
    if (i >= argv.size())
        return;
    std::string program = PathLeaf(argv[i]);
    if (program == "flatpak") {
        // flatpak run [OPTION]... APP-ID: the application's windows carry its id.
        bool run = false;
        // "flatpak run --branch=stable org.gimp.GIMP" gives the name "org.gimp.GIMP". The
        // executable stays empty, since flatpak's own file would be the same for every application
        // started through it.
        for (size_t j = i + 1; j < argv.size(); j++) {
            if (!run) {
                run = argv[j] == "run";
                continue;
            }
            if (!argv[j].empty() && argv[j][0] != '-') {
                identity->names.push_back(argv[j]);
                break;
            }
        }
        return;
    }
    if (IsInterpreter(program)) {
        for (size_t j = i + 1; j < argv.size(); j++) {
            const std::string& word = argv[j];
            // A command given inline names nothing.
            if (word == "-c" || word == "-e")
                return;
            if (word == "-m" && j + 1 < argv.size()) {
                identity->names.push_back(argv[j + 1]);
                return;
            }
            if (word.empty() || word[0] == '-')
                continue;
            std::string script = PathLeaf(word);
            // The extension goes, as in "/opt/tool/main.py", which gives "main". A dot at the
            // start is part of the name, so ".tool" stays whole.
            size_t dot = script.find_last_of('.');
            identity->names.push_back(dot == std::string::npos || dot == 0 ? script
                                                                           : script.substr(0, dot));
            return;
        }
        return;
    }
    identity->names.push_back(program);
    identity->executable = Resolved(HostOpener::FindProgram(argv[i]));
}

struct CachedIdentity {
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
    ApplicationIdentity identity;
};
std::mutex gCacheLock;
std::map<std::string, CachedIdentity> gCache;
// Enough for every icon of a row and the entries a session opens; past it the cache starts
// again rather than grow without end.
constexpr size_t kCacheLimit = 256;

ApplicationIdentity IdentifyFile(const std::string& host, const struct stat& st) {
    ApplicationIdentity identity;
    if (!S_ISREG(st.st_mode))
        return identity;
    // Tested before the execute permission, so a desktop entry marked executable is still read as
    // an entry and not taken for a program itself.
    if (host.size() > 8 && host.compare(host.size() - 8, 8, ".desktop") == 0) {
        std::ifstream file(host, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return RunningApplications::IdentifyDesktopEntry(text.str(), host);
    }
    if (access(host.c_str(), X_OK) != 0)
        return identity;
    identity.application = true;
    identity.names.push_back(PathLeaf(host));
    identity.executable = Resolved(host);
    return identity;
}

} // namespace

namespace RunningApplications {

ApplicationIdentity IdentifyDesktopEntry(const std::string& text,
                                         const std::string& entryHostPath) {
    ApplicationIdentity identity;
    HostOpener::DesktopEntry entry;
    if (HostOpener::ParseDesktopEntry(text, &entry) != B_OK || entry.Value("Type") != "Application")
        return identity;
    identity.application = true;
    identity.startupClass = entry.Value("StartupWMClass");
    // A program run in a terminal has the terminal's windows: only a class the entry names
    // tells them from the terminal's own.
    if (entry.Value("Terminal") == "true")
        return identity;
    std::vector<std::string> argv;
    // count comes first because at throws for a missing key. An entry without a usable Exec is
    // still an application, known by its startup class or its desktop id.
    if (entry.keys.count("Exec") &&
        HostOpener::ExpandExec(entry.keys.at("Exec"), entry, entryHostPath, {}, &argv) == B_OK)
        IdentifyCommand(argv, &identity);
    std::string id = PathLeaf(entryHostPath);
    // Cuts the eight characters of ".desktop", so "firefox.desktop" gives "firefox". The ending is
    // not checked here: the caller must pass a path that has it.
    if (id.size() > 8)
        identity.names.push_back(id.substr(0, id.size() - 8));
    return identity;
}

ApplicationIdentity Identify(const char* platformPath) {
    if (!platformPath || !platformPath[0])
        return {};
    std::string host = ToHostPath(platformPath);
    struct stat st;
    if (host.empty() || stat(host.c_str(), &st) != 0)
        return {};
    // Held while the file is read as well, so two threads do not read the same entry at once. The
    // mutex is not recursive: nothing called from IdentifyFile may come back to Identify.
    std::lock_guard<std::mutex> guard(gCacheLock);
    auto found = gCache.find(host);
    // A file replaced by another usually shows as a new inode, one edited in place as a new size
    // or time; any difference has it read again. Files that are no program are kept too, with
    // their empty identity.
    if (found != gCache.end() && found->second.device == st.st_dev &&
        found->second.inode == st.st_ino && found->second.size == st.st_size &&
        found->second.modified.tv_sec == st.st_mtim.tv_sec &&
        found->second.modified.tv_nsec == st.st_mtim.tv_nsec)
        return found->second.identity;
    if (gCache.size() >= kCacheLimit)
        gCache.clear();
    CachedIdentity cached{st.st_dev, st.st_ino, st.st_size, st.st_mtim, IdentifyFile(host, st)};
    gCache[host] = cached;
    return cached.identity;
}

bool Matches(const ApplicationIdentity& identity, const RunningTeamFacts& team) {
    if (!identity.application)
        return false;
    // A startup class decides alone, in both directions: when no window carries it, neither the
    // executable nor the names are tried.
    if (!identity.startupClass.empty()) {
        for (const auto& [windowClass, instance] : team.classes)
            if (SameName(windowClass, identity.startupClass) ||
                SameName(instance, identity.startupClass))
                return true;
        return false;
    }
    // An unknown executable is empty on both sides, so without the first test two unknowns would
    // count as the same program.
    if (!identity.executable.empty() && identity.executable == team.executable)
        return true;
    for (const auto& [windowClass, instance] : team.classes)
        for (const std::string& name : identity.names)
            if (SameName(windowClass, name) || SameName(instance, name))
                return true;
    return false;
}

std::vector<team_id> TeamsFor(const char* platformPath) {
    std::vector<team_id> teams;
    ApplicationIdentity identity = Identify(platformPath);
    if (!identity.application)
        return teams;
    DisplayBackend* display = DisplayBackend::Current();
    team_id own = BMessenger::LocalTeam();
    ClientWindowRecord record;
    for (const RunningApp& app : AppRegistry::List()) {
        if (app.team == own)
            continue;
        // The facts are left incomplete on purpose: Matches does not look at the executable when
        // there is a startup class, and without a display the classes stay empty, leaving the
        // executable as the only thing to match by.
        RunningTeamFacts facts;
        // Resolving a path costs system calls: only when the answer may hang on it.
        if (identity.startupClass.empty() && !identity.executable.empty() &&
            app.appPath.Length() > 0)
            facts.executable = Resolved(ToHostPath(app.appPath.String()));
        if (display)
            for (int32 token : display->ClientWindowTokens(app.team))
                if (display->GetClientWindow(token, &record))
                    facts.classes.emplace_back(record.windowClass.Std(),
                                               record.windowInstance.Std());
        if (Matches(identity, facts))
            teams.push_back(app.team);
    }
    return teams;
}

void BringToFront(const std::vector<team_id>& teams) {
    DisplayBackend* display = DisplayBackend::Current();
    if (!display)
        return;
    ClientWindowRecord record;
    for (team_id team : teams) {
        // Bottom first, so the team's topmost window ends on top with the focus. A window
        // the program keeps hidden (not minimized) is left as it is.
        for (int32 token : display->ClientWindowTokens(team))
            if (display->GetClientWindow(token, &record) && (record.level == 0 || record.minimized))
                display->ClientWindowAction(token, B_CLIENT_BRING_TO_FRONT, BRect(), false);
    }
}

// True says that a matching team runs, not that a window moved: it is also the answer when there
// is no display or the team's windows are all hidden.
bool Activate(const char* platformPath) {
    std::vector<team_id> teams = TeamsFor(platformPath);
    BringToFront(teams);
    return !teams.empty();
}

} // namespace RunningApplications
