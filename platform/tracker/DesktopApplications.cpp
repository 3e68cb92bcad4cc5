/*
 * Finds the host's installed applications by reading desktop entries from the XDG application
 * folders. List gathers the entry files by id, where the first folder to hold an id wins, and
 * turns the usable ones into records; searching by id, by free text and for the default programs
 * all start from that list, read afresh on each call. The defaults come from running xdg-mime
 * through RunForOutput, which bounds both time and output. ShownName stands apart: it reads a
 * single entry and keeps the results in a cache under a lock.
 */
#include "DesktopApplications.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "HostOpener.h"

// Handed to posix_spawn so that the program inherits our environment.
extern char** environ;

namespace {

// The most output kept from a program; what comes after it is read and dropped.
constexpr size_t kMaxOutput = 64 * 1024;
// A desktop entry is a few kilobytes; anything far bigger is not one.
constexpr off_t kMaxEntrySize = 1 << 20;
constexpr size_t kNearestCount = 5;

std::string Lower(std::string text) {
    for (char& c : text)
        c = char(tolower(static_cast<unsigned char>(c)));
    return text;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool ReadEntry(const std::string& path, HostOpener::DesktopEntry* entry) {
    struct stat info;
    // stat follows links, so a link to an entry counts. The check for a regular file comes before
    // opening, because opening a named pipe could block.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxEntrySize)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream text;
    text << in.rdbuf();
    return HostOpener::ParseDesktopEntry(text.str(), entry) == B_OK;
}

// The order is the precedence: the user's folder first, then the system ones, and Collect lets the
// first holder of an id win. Relative paths are skipped, so XDG_DATA_DIRS set to "/a::b:/c" gives
// /a/applications and /c/applications.
std::vector<std::string> ApplicationFolders() {
    std::vector<std::string> folders;
    const char* dataHome = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    // A relative XDG_DATA_HOME counts as unset and falls back to HOME.
    if (dataHome && dataHome[0] == '/')
        folders.push_back(std::string(dataHome) + "/applications");
    else if (home && home[0] == '/')
        folders.push_back(std::string(home) + "/.local/share/applications");
    const char* dataDirs = getenv("XDG_DATA_DIRS");
    std::stringstream dirs(dataDirs && dataDirs[0] ? dataDirs : "/usr/local/share:/usr/share");
    std::string folder;
    while (std::getline(dirs, folder, ':')) {
        if (!folder.empty() && folder[0] == '/')
            folders.push_back(folder + "/applications");
    }
    return folders;
}

// The program an Exec line starts: its first word, past an "env VAR=value" prefix.
std::string ProgramOf(const HostOpener::DesktopEntry& entry, const std::string& path) {
    std::vector<std::string> argv;
    if (HostOpener::ExpandExec(entry.Value("Exec"), entry, path, {}, &argv) != B_OK)
        return "";
    size_t at = 0;
    // For "env LANG=C /usr/bin/foo" this steps over "env" and "LANG=C", and the result below is
    // "foo".
    if (at < argv.size() && (argv[at] == "env" || EndsWith(argv[at], "/env"))) {
        at++;
        while (at < argv.size() && argv[at].find('=') != std::string::npos)
            at++;
    }
    if (at >= argv.size())
        return "";
    const std::string& program = argv[at];
    size_t slash = program.rfind('/');
    return slash == std::string::npos ? program : program.substr(slash + 1);
}

// Walks one applications folder: each entry's id is its path below the folder, slashes made
// dashes.
void Collect(const std::string& folder, const std::string& prefix, int depth,
             std::map<std::string, std::string>* paths, std::set<std::string>* seen) {
    // Folders are followed through links, so a link back to a parent would otherwise recurse
    // without end.
    if (depth > 8)
        return;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    // All names are read and the folder closed before going deeper, so the recursion holds no more
    // than one folder open at a time.
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    }
    closedir(dir);
    // Sorting makes the outcome independent of the order on disk. It matters when a/b.desktop and
    // a-b.desktop share the id "a-b.desktop": "a" sorts first, so the file in the subfolder wins.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        struct stat info;
        if (stat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            Collect(path, prefix + name + "-", depth + 1, paths, seen);
        } else if (S_ISREG(info.st_mode) && EndsWith(name, ".desktop")) {
            std::string id = prefix + name;
            // An earlier folder has this id already: it wins, Hidden or not.
            if (seen->insert(id).second)
                (*paths)[id] = path;
        }
    }
}

// Returns false for an entry that should not be listed. Its id has been claimed by then, so a
// Hidden entry in the user's folder also masks the system's entry of that id.
bool MakeApplication(const std::string& id, const std::string& path, DesktopApplication* app) {
    HostOpener::DesktopEntry entry;
    if (!ReadEntry(path, &entry))
        return false;
    if (entry.Value("Type") != "Application" || entry.Value("Hidden") == "true")
        return false;
    std::string tryExec = entry.Value("TryExec");
    // TryExec names a program that must be present for the entry to count as installed.
    if (!tryExec.empty() && HostOpener::FindProgram(tryExec).empty())
        return false;
    app->id = id;
    app->hostPath = path;
    app->name = entry.LocalizedName();
    app->program = ProgramOf(entry, path);
    app->icon = entry.Value("Icon");
    app->categories = entry.Value("Categories");
    return !app->name.empty();
}

// Counts the fewest single-byte insertions, removals and replacements that turn a into b, keeping
// one row of the usual table. For "ab" and "b" the row goes from 0 1 to 1 1 to 2 1, so the result
// is 1.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); j++) {
            // The old value is saved before it is overwritten, since the next column needs it as
            // its diagonal.
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : "";
}

// The desktop id xdg-mime names as the default for a type, or empty.
std::string DefaultFor(const std::string& type, int timeoutMs) {
    std::string output;
    if (DesktopApplications::RunForOutput({"xdg-mime", "query", "default", type}, timeoutMs,
                                          &output) != B_OK)
        return "";
    // One line; some versions list several ids separated by semicolons.
    std::string id = output.substr(0, output.find_first_of(";\n"));
    // The cut above may leave a carriage return or blanks at the end, and the id must match
    // exactly later on.
    while (!id.empty() && isspace(static_cast<unsigned char>(id.back())))
        id.pop_back();
    return id;
}

// Compares whole items of the semicolon list, so a category that merely contains the wanted word
// does not count.
bool InCategory(const DesktopApplication& app, const std::string& category) {
    std::stringstream list(app.categories);
    std::string item;
    while (std::getline(list, item, ';')) {
        if (item == category)
            return true;
    }
    return false;
}

// Prefers the application behind the system's chosen terminal; failing that, takes the first one
// in list order that has the terminal category.
bool FindTerminal(const std::vector<DesktopApplication>& apps, DesktopApplication* found) {
    std::string alternative = HostOpener::FindProgram("x-terminal-emulator");
    if (!alternative.empty()) {
        // The alternative is a chain of links to the program itself.
        std::string real = RealPath(alternative);
        for (const DesktopApplication& app : apps) {
            std::string program = HostOpener::FindProgram(app.program);
            // An unresolved path is the empty string, so without these checks two failures could
            // pass for the same program.
            if (!program.empty() && !real.empty() && RealPath(program) == real) {
                *found = app;
                return true;
            }
        }
    }
    for (const DesktopApplication& app : apps) {
        if (InCategory(app, "TerminalEmulator")) {
            *found = app;
            return true;
        }
    }
    return false;
}

// A cached result with the file's identity and state when it was read. ShownName rereads the file
// as soon as one of these fields differs.
struct KnownName {
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
    // The language it was read for.
    std::string language;
    std::string name;
    // False records that the file gave no name, so a broken entry is not parsed again on each
    // call.
    bool valid;
};

// Builds a cache key from the locale variables. The newline after each keeps their places apart:
// only LC_ALL set to "de" gives "de\n\n\n", only LANG set to "de" gives "\n\nde\n".
std::string Language() {
    std::string language;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(variable);
        language += value ? value : "";
        language += '\n';
    }
    return language;
}

// Guards gNames, including the iterators that ShownName holds into it.
std::mutex gNamesLock;
std::map<std::string, KnownName> gNames;
constexpr size_t kKnownNames = 256;

} // namespace

namespace DesktopApplications {

// The map orders the result by id, which also settles which application comes first wherever
// several fit.
std::vector<DesktopApplication> List() {
    std::map<std::string, std::string> paths;
    std::set<std::string> seen;
    for (const std::string& folder : ApplicationFolders())
        Collect(folder, "", 0, &paths, &seen);
    std::vector<DesktopApplication> apps;
    for (const auto& [id, path] : paths) {
        DesktopApplication app;
        if (MakeApplication(id, path, &app))
            apps.push_back(std::move(app));
    }
    return apps;
}

// Needs the exact id with its ".desktop" ending and case. *found is untouched when nothing
// matches.
status_t FindById(const std::string& id, DesktopApplication* found) {
    for (const DesktopApplication& app : List()) {
        if (app.id == id) {
            *found = app;
            return B_OK;
        }
    }
    return B_ENTRY_NOT_FOUND;
}

// Tries id, then name, then program, ignoring case, and stops at the first kind of match that fits
// anything. Further fits of that kind go to alsoFitting; nearest is filled only when all three
// find nothing.
status_t Find(const std::string& query, DesktopApplication* found,
              std::vector<DesktopApplication>* alsoFitting, std::vector<std::string>* nearest) {
    std::vector<DesktopApplication> apps = List();
    std::string wanted = Lower(query);
    std::string wantedId = EndsWith(wanted, ".desktop") ? wanted : wanted + ".desktop";
    // app.name is the translated name, so the entry is read again for the untranslated one. That
    // lets a user of a translated desktop find an application by its original name.
    auto plainName = [](const DesktopApplication& app) {
        HostOpener::DesktopEntry entry;
        return ReadEntry(app.hostPath, &entry) ? entry.Value("Name") : std::string();
    };
    std::vector<std::function<bool(const DesktopApplication&)>> tests = {
        [&](const DesktopApplication& app) { return Lower(app.id) == wantedId; },
        [&](const DesktopApplication& app) {
            return Lower(app.name) == wanted || Lower(plainName(app)) == wanted;
        },
        [&](const DesktopApplication& app) { return Lower(app.program) == wanted; },
    };
    for (const auto& fits : tests) {
        std::vector<DesktopApplication> fitting;
        for (const DesktopApplication& app : apps) {
            if (fits(app))
                fitting.push_back(app);
        }
        if (!fitting.empty()) {
            *found = fitting.front();
            if (alsoFitting)
                alsoFitting->assign(fitting.begin() + 1, fitting.end());
            return B_OK;
        }
    }

    if (nearest) {
        // Each application by the nearest of its three names; a name that holds the query
        // (or is held by it) comes before any that merely looks like it.
        std::vector<std::pair<size_t, std::string>> ranked;
        for (const DesktopApplication& app : apps) {
            // Collect accepts only names ending in ".desktop", so the subtraction cannot wrap.
            std::string id = app.id.substr(0, app.id.size() - strlen(".desktop"));
            size_t best = SIZE_MAX;
            for (const std::string& name : {id, app.name, app.program}) {
                std::string lower = Lower(name);
                if (lower.empty())
                    continue;
                size_t distance = EditDistance(wanted, lower);
                // For "code" and "visual studio code" the plain distance is 14; containment lowers
                // it to 1.
                if (lower.find(wanted) != std::string::npos ||
                    wanted.find(lower) != std::string::npos)
                    distance = std::min(distance, size_t(1));
                best = std::min(best, distance);
            }
            // Far from everything is no suggestion.
            if (best <= std::max<size_t>(2, wanted.size() / 2))
                ranked.emplace_back(best, app.name + " (" + id + ")");
        }
        // Being stable, the sort leaves equally near applications in id order.
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        nearest->clear();
        for (size_t i = 0; i < ranked.size() && i < kNearestCount; i++)
            nearest->push_back(ranked[i].second);
    }
    return B_ENTRY_NOT_FOUND;
}

// Gives the defaults in a fixed order: folder, terminal, web link, text. The timeout applies to
// each of the three xdg-mime queries, so the whole call can take about three times as long. A role
// without an answer is skipped.
std::vector<DesktopApplication> Defaults(int timeoutMs) {
    std::vector<DesktopApplication> apps = List();
    auto byId = [&apps](const std::string& id, DesktopApplication* found) {
        for (const DesktopApplication& app : apps) {
            if (!id.empty() && app.id == id) {
                *found = app;
                return true;
            }
        }
        return false;
    };
    std::vector<DesktopApplication> chosen;
    auto add = [&chosen](const DesktopApplication& app) {
        // One application may fill several roles but is listed once, at its first place.
        for (const DesktopApplication& other : chosen) {
            if (other.id == app.id)
                return;
        }
        chosen.push_back(app);
    };
    DesktopApplication app;
    if (byId(DefaultFor("inode/directory", timeoutMs), &app))
        add(app);
    if (FindTerminal(apps, &app))
        add(app);
    if (byId(DefaultFor("x-scheme-handler/https", timeoutMs), &app))
        add(app);
    if (byId(DefaultFor("text/plain", timeoutMs), &app))
        add(app);
    return chosen;
}

bool ShownName(const std::string& hostPath, std::string* name) {
    if (!EndsWith(hostPath, ".desktop"))
        return false;
    struct stat info;
    if (stat(hostPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    std::string language = Language();
    // Held until the return, because known points into gNames and another thread could clear it.
    std::lock_guard<std::mutex> guard(gNamesLock);
    auto known = gNames.find(hostPath);
    if (known == gNames.end() || known->second.language != language ||
        known->second.device != info.st_dev || known->second.inode != info.st_ino ||
        known->second.size != info.st_size ||
        known->second.modified.tv_sec != info.st_mtim.tv_sec ||
        known->second.modified.tv_nsec != info.st_mtim.tv_nsec) {
        HostOpener::DesktopEntry entry;
        // These values come from the stat made before reading. If the file changes in between, the
        // next call sees a difference and reads it again.
        KnownName read{info.st_dev, info.st_ino, info.st_size, info.st_mtim, language, "", false};
        if (ReadEntry(hostPath, &entry)) {
            read.name = entry.LocalizedName();
            read.valid = !read.name.empty();
        }
        // A full cache is simply emptied. This invalidates known, which the insertion below sets
        // anew.
        if (gNames.size() >= kKnownNames)
            gNames.clear();
        known = gNames.insert_or_assign(hostPath, read).first;
    }
    if (!known->second.valid)
        return false;
    *name = known->second.name;
    return true;
}

// Runs a program without a shell, so arguments arrive exactly as given, and blocks until it ends
// or the timeout passes. B_OK means exit status 0; another status or death by a signal gives
// B_ERROR.
status_t RunForOutput(const std::vector<std::string>& argv, int timeoutMs, std::string* output) {
    output->clear();
    if (argv.empty())
        return B_BAD_VALUE;
    std::string program = HostOpener::FindProgram(argv[0]);
    if (program.empty())
        return B_ENTRY_NOT_FOUND;
    int pipeEnds[2];
    // Close-on-exec keeps the pipe out of programs that other threads start meanwhile; a stray
    // copy of the write end would delay the end of output.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return status_from_errno(errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With input and error output on /dev/null, the program cannot wait for our terminal or write
    // messages to it.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copy made by dup2 does not carry close-on-exec, so standard output survives the exec.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The program gets the signal mask and handlers a program expects, not ours.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Without these flags posix_spawn ignores the mask and the handler set stored above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    for (const std::string& argument : argv)
        args.push_back(const_cast<char*>(argument.c_str()));
    // The list must end in a null pointer; the others point into argv's strings, which outlive the
    // spawn.
    args.push_back(nullptr);
    pid_t child;
    int spawned = posix_spawn(&child, program.c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Our copy of the write end must go, or read would never report the end of output.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        // posix_spawn returns the error number itself, so errno is not consulted.
        return status_from_errno(spawned);
    }

    // One deadline covers both reading the output and waiting for the exit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd reading = {pipeEnds[0], POLLIN, 0};
        int ready = poll(&reading, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        // After a poll that ran out, the top of the loop checks the deadline and ends it.
        if (ready <= 0)
            continue;
        char buffer[4096];
        ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        output->append(buffer, size_t(got));
        // Reading goes on past the limit, because a program facing a full pipe would block and
        // never finish.
        if (output->size() > kMaxOutput)
            output->resize(kMaxOutput);
    }
    close(pipeEnds[0]);
    // A program that closed its output may still run: it too has until the deadline.
    int status = 0;
    while (!timedOut) {
        // waitpid has no timeout of its own, so it is asked without blocking every 2 milliseconds
        // until the deadline.
        pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR))
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            timedOut = true;
        else
            usleep(2000);
    }
    if (timedOut) {
        kill(child, SIGKILL);
        // SIGKILL cannot be caught, so this wait is for the kernel to end the program; it also
        // collects the child, which would otherwise stay a zombie.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return B_TIMED_OUT;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? B_OK : B_ERROR;
}

} // namespace DesktopApplications
