#include "HostOpener.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "BootMapping.h"
#include "CoreAffinity.h"
#include "DisplayBackend.h"

extern char** environ;

namespace {

constexpr const char* kTrashPlatformPath = "/boot/home/Desktop/Trash";
// Deeper folders than this in the Trash are left for the user: each level holds a file
// descriptor while its contents go.
constexpr int kMaxTrashDepth = 256;

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Trim(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos)
        return "";
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

// The string escapes of desktop entry values.
std::string Unescape(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); i++) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        char next = value[++i];
        switch (next) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            // Other escapes belong to the Exec quoting rules, which come next.
            out += '\\';
            out += next;
            break;
        }
    }
    return out;
}

} // namespace

std::string HostOpener::FindProgram(const std::string& program) {
    if (program.empty())
        return "";
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = getenv("PATH");
    std::string folders = path && path[0] ? path : "/usr/local/bin:/usr/bin:/bin";
    std::stringstream stream(folders);
    std::string folder;
    while (std::getline(stream, folder, ':')) {
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

namespace {

status_t RemoveContents(int folder, int depth) {
    if (depth > kMaxTrashDepth)
        return B_NAME_TOO_LONG;
    int listing = dup(folder);
    if (listing < 0)
        return status_from_errno(errno);
    DIR* dir = fdopendir(listing);
    if (!dir) {
        close(listing);
        return status_from_errno(errno);
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    closedir(dir);

    status_t result = B_OK;
    auto keep = [&result](status_t status) {
        if (result == B_OK && status != B_OK)
            result = status;
    };
    for (const std::string& name : names) {
        struct stat st;
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                keep(status_from_errno(errno));
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // Opened without following a link, so a folder swapped for a link meanwhile is
            // not entered.
            int sub = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                keep(status_from_errno(errno));
                continue;
            }
            // A folder without write permission cannot lose its contents; it is ours to open.
            struct stat own;
            if (fstat(sub, &own) == 0 && (own.st_mode & 0700) != 0700)
                fchmod(sub, (own.st_mode & 07777) | 0700);
            keep(RemoveContents(sub, depth + 1));
            close(sub);
            if (unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                keep(status_from_errno(errno));
        } else if (unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
            keep(status_from_errno(errno));
        }
    }
    return result;
}

} // namespace

// Desktop entries

std::string HostOpener::DesktopEntry::Value(const std::string& key) const {
    auto it = keys.find(key);
    return it == keys.end() ? "" : Unescape(it->second);
}

std::string HostOpener::DesktopEntry::LocalizedName() const {
    const char* locale = nullptr;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(variable);
        if (value && value[0]) {
            locale = value;
            break;
        }
    }
    if (locale) {
        // lang_COUNTRY.ENCODING@MODIFIER: the encoding never counts; the rest is tried from
        // the most precise form down.
        std::string full = locale;
        std::string modifier;
        size_t at = full.find('@');
        if (at != std::string::npos) {
            modifier = full.substr(at);
            full = full.substr(0, at);
        }
        size_t dot = full.find('.');
        if (dot != std::string::npos)
            full = full.substr(0, dot);
        std::string language = full.substr(0, full.find('_'));
        for (const std::string& candidate :
             {full + modifier, full, language + modifier, language}) {
            if (candidate.empty() || candidate == "C" || candidate == "POSIX")
                continue;
            std::string value = Value("Name[" + candidate + "]");
            if (!value.empty())
                return value;
        }
    }
    return Value("Name");
}

status_t HostOpener::ParseDesktopEntry(const std::string& text, DesktopEntry* entry) {
    entry->keys.clear();
    std::istringstream stream(text);
    std::string line;
    bool inGroup = false, found = false;
    while (std::getline(stream, line)) {
        std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        if (trimmed[0] == '[') {
            inGroup = trimmed == "[Desktop Entry]";
            found = found || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        size_t equals = trimmed.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = Trim(trimmed.substr(0, equals));
        // The first value of a key counts, as in every reader of these files.
        if (!key.empty() && !entry->keys.count(key))
            entry->keys[key] = Trim(trimmed.substr(equals + 1));
    }
    return found ? B_OK : B_BAD_DATA;
}

status_t HostOpener::ExpandExec(const std::string& exec, const DesktopEntry& entry,
                                const std::string& entryPath, const std::vector<std::string>& files,
                                std::vector<std::string>* argv) {
    argv->clear();
    std::string command = Unescape(exec);
    // Splitting first, expanding afterwards: a file name with spaces stays one argument.
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < command.size(); i++) {
        char c = command[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < command.size() &&
                       strchr("\"`$\\", command[i + 1]) != nullptr) {
                word += command[++i];
            } else {
                word += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '"')
            quoted = true;
        else
            word += c;
    }
    if (quoted)
        return B_BAD_VALUE;
    if (inWord)
        words.push_back(word);

    std::string icon = entry.Value("Icon");
    std::string first = files.empty() ? "" : files.front();
    for (const std::string& w : words) {
        if (w == "%F" || w == "%U") {
            argv->insert(argv->end(), files.begin(), files.end());
            continue;
        }
        if (w == "%i") {
            if (!icon.empty()) {
                argv->push_back("--icon");
                argv->push_back(icon);
            }
            continue;
        }
        std::string expanded;
        bool hadCode = false;
        for (size_t i = 0; i < w.size(); i++) {
            if (w[i] != '%') {
                expanded += w[i];
                continue;
            }
            if (i + 1 == w.size())
                return B_BAD_VALUE;
            char code = w[++i];
            hadCode = true;
            switch (code) {
            case '%':
                expanded += '%';
                break;
            case 'f':
            case 'u':
            case 'F':
            case 'U':
                expanded += first;
                break;
            case 'i':
                expanded += icon;
                break;
            case 'c':
                expanded += entry.LocalizedName();
                break;
            case 'k':
                expanded += entryPath;
                break;
            case 'd':
            case 'D':
            case 'n':
            case 'N':
            case 'v':
            case 'm':
                // Deprecated codes expand to nothing.
                break;
            default:
                return B_BAD_VALUE;
            }
        }
        // A code that stood alone and expanded to nothing is removed with its word.
        if (hadCode && expanded.empty() && w != "%%")
            continue;
        argv->push_back(expanded);
    }
    if (argv->empty() || argv->front().empty())
        return B_BAD_VALUE;
    return B_OK;
}

// Opening

HostOpener::HostOpener(std::unique_ptr<Launcher> launcher)
    : fLauncher(launcher ? std::move(launcher) : std::make_unique<ProcessLauncher>()) {}

status_t HostOpener::Open(const char* platformPath) {
    if (!platformPath || !platformPath[0])
        return B_BAD_VALUE;
    std::string host = ToHostPath(platformPath);
    if (host.empty())
        return B_BAD_VALUE;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) {
        // The platform's Backgrounds preferences have no file on a desktop; its own
        // background settings stand for them when it has any.
        if (NormalizePath(platformPath) == "/boot/preferences/Backgrounds")
            return OpenBackgroundSettings();
        return status_from_errno(errno);
    }
    if (S_ISREG(st.st_mode) && EndsWith(host, ".desktop"))
        return OpenDesktopEntry(host);
    LaunchRequest request;
    request.name = PathLeaf(host);
    if (S_ISREG(st.st_mode) && access(host.c_str(), X_OK) == 0) {
        request.argv = {host};
    } else {
        // The host path is absolute, so the opener cannot take it for an option.
        request.argv = {"xdg-open", host};
        request.reportQuickFailure = true;
    }
    return fLauncher->Launch(request);
}

status_t HostOpener::OpenBackgroundSettings() {
    // The desktops' own tools for the background, the first one installed wins.
    static const std::vector<std::vector<std::string>> kTools = {
        {"gnome-control-center", "background"},
        {"cinnamon-settings", "backgrounds"},
        {"mate-appearance-properties", "--show-page=background"},
        {"xfdesktop-settings"},
        {"plasma-open-settings", "kcm_wallpaper"},
        {"lxqt-config-appearance"},
        {"pcmanfm", "--desktop-pref"},
        {"nitrogen"},
    };
    for (const std::vector<std::string>& tool : kTools)
        if (!FindProgram(tool[0]).empty())
            return fLauncher->Launch({tool, ""});
    return B_LAUNCH_FAILED_APP_NOT_FOUND;
}

status_t HostOpener::OpenDesktopEntry(const std::string& hostPath) {
    std::ifstream file(hostPath, std::ios::binary);
    if (!file)
        return B_PERMISSION_DENIED;
    std::stringstream text;
    text << file.rdbuf();
    DesktopEntry entry;
    status_t status = ParseDesktopEntry(text.str(), &entry);
    if (status != B_OK)
        return status;
    LaunchRequest request;
    request.name = entry.LocalizedName();
    request.icon = entry.Value("Icon");
    std::string type = entry.Value("Type");
    if (type == "Link") {
        std::string url = entry.Value("URL");
        if (url.empty())
            return B_BAD_VALUE;
        request.argv = {"xdg-open", url};
        request.reportQuickFailure = true;
        return fLauncher->Launch(request);
    }
    if (type != "Application")
        return B_BAD_VALUE;
    std::string tryExec = entry.Value("TryExec");
    if (!tryExec.empty() && FindProgram(tryExec).empty())
        return B_LAUNCH_FAILED_APP_NOT_FOUND;
    request.windowClass = entry.Value("StartupWMClass");
    request.startupNotify = entry.Value("StartupNotify") != "false";
    status = ExpandExec(entry.keys.count("Exec") ? entry.keys.at("Exec") : "", entry, hostPath, {},
                        &request.argv);
    if (status != B_OK)
        return status;
    if (entry.Value("Terminal") == "true")
        request.argv.insert(request.argv.begin(), {"x-terminal-emulator", "-e"});
    request.workingDirectory = entry.Value("Path");
    return fLauncher->Launch(request);
}

status_t HostOpener::OpenWithType(const char*, const char* platformPath) {
    // The host keeps no table of ours from types to programs. Its own opener, given the
    // entry, chooses as the preferred program would; and an entry that is a program (which
    // the dock asks to open by its type) still runs rather than being shown.
    if (!platformPath || !platformPath[0])
        return B_ENTRY_NOT_FOUND;
    return Open(platformPath);
}

// The Trash

status_t HostOpener::EmptyFolder(const std::string& hostFolder) {
    if (hostFolder.empty())
        return B_BAD_VALUE;
    int folder = open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return errno == ENOENT ? B_OK : status_from_errno(errno);
    status_t result = RemoveContents(folder, 0);
    close(folder);
    return result;
}

status_t HostOpener::EmptyTrash() {
    std::string files = ToHostPath(kTrashPlatformPath);
    status_t result = EmptyFolder(files);
    // The freedesktop Trash keeps a description of each trashed file beside the files, and a
    // cache of folder sizes; both go with the files.
    size_t slash = files.find_last_of('/');
    if (slash != std::string::npos && files.substr(slash + 1) == "files") {
        std::string trash = files.substr(0, slash);
        status_t info = EmptyFolder(trash + "/info");
        if (result == B_OK)
            result = info;
        if (unlink((trash + "/directorysizes").c_str()) != 0 && errno != ENOENT && result == B_OK)
            result = status_from_errno(errno);
    }
    return result;
}

// Starting programs

status_t HostOpener::ProcessLauncher::Launch(const LaunchRequest& request) {
    if (request.argv.empty() || request.argv.front().empty())
        return B_BAD_VALUE;
    std::string program = FindProgram(request.argv.front());
    if (program.empty())
        return B_LAUNCH_FAILED_APP_NOT_FOUND;
    // Everything the children need is made now: between fork and exec only calls that are
    // safe in a copy of a threaded process are made.
    std::vector<char*> args;
    for (const std::string& arg : request.argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const char* directory =
        request.workingDirectory.empty() ? nullptr : request.workingDirectory.c_str();
    // Our own environment, less a startup token we were given (it was ours to use, once),
    // plus a new one for this launch where the display gives one: the program's first
    // window may then take the focus, which a window manager or compositor refuses a window
    // nobody asked for, and the desktop shows the program starting until it is up.
    StartupRequest startup;
    startup.name = request.name;
    startup.binary = PathLeaf(program);
    startup.icon = request.icon;
    startup.windowClass = request.windowClass;
    startup.feedback = request.startupNotify;
    StartupToken token;
    if (DisplayBackend* display = DisplayBackend::Current())
        token = display->BeginStartup(startup);
    std::vector<std::string> ownEnvironment;
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "XDG_ACTIVATION_TOKEN=", 21) != 0 &&
            strncmp(*e, "DESKTOP_STARTUP_ID=", 19) != 0)
            ownEnvironment.push_back(*e);
    if (!token.variable.empty() && !token.value.empty())
        ownEnvironment.push_back(token.variable + "=" + token.value);
    std::vector<char*> environmentList;
    for (std::string& e : ownEnvironment)
        environmentList.push_back(e.data());
    environmentList.push_back(nullptr);
    status_t status =
        Start(program, args.data(), directory, environmentList.data(), request.reportQuickFailure);
    if (status != B_OK && !token.value.empty())
        if (DisplayBackend* display = DisplayBackend::Current())
            display->StartupFailed(token);
    return status;
}

status_t HostOpener::ProcessLauncher::Start(const std::string& program, char* const* args,
                                            const char* directory, char* const* environment,
                                            bool reportQuickFailure) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return status_from_errno(errno);

    pid_t child = fork();
    if (child < 0) {
        int error = errno;
        close(report[0]);
        close(report[1]);
        return status_from_errno(error);
    }
    if (child == 0) {
        close(report[0]);
        setsid();
        // The program is the child's child: it is nobody's to wait for but init's, so it
        // leaves no zombie behind in the dock.
        pid_t program_pid = fork();
        if (program_pid < 0)
            _exit(1);
        if (program_pid > 0) {
            // xdg-open that finds no program for the entry says so by its status, at once;
            // one that found one may wait for it, and is left to run.
            for (int waited = 0; reportQuickFailure && waited < 200; waited++) {
                int programStatus = 0;
                if (waitpid(program_pid, &programStatus, WNOHANG) == program_pid) {
                    int exited[2] = {3, WIFEXITED(programStatus) ? WEXITSTATUS(programStatus) : 1};
                    if (exited[1] != 0) {
                        ssize_t ignored = write(report[1], exited, sizeof exited);
                        (void)ignored;
                    }
                    break;
                }
                struct timespec pause = {0, 10000000};
                nanosleep(&pause, nullptr);
            }
            _exit(0);
        }
        CoreAffinity::GiveBackInChild();
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD})
            sigaction(signal, &byDefault, nullptr);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (null > 2)
                close(null);
        }
        // Nothing of ours (the X connection, pipes, files) goes with the program.
        if (close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
            for (int fd = 3; fd < 1024; fd++)
                if (fd != report[1])
                    close(fd);
        // What failed, and why: 1 for the working directory, 2 for the program (3, from the
        // parent above: the program's own failure status).
        int failure[2] = {1, 0};
        if (!directory || chdir(directory) == 0) {
            execve(program.c_str(), args, environment);
            failure[0] = 2;
        }
        failure[1] = errno;
        ssize_t ignored = write(report[1], failure, sizeof failure);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int failure[2] = {0, 0};
    ssize_t got;
    do {
        got = read(report[0], failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == ssize_t(sizeof failure)) {
        if (failure[0] == 2 && failure[1] == ENOENT)
            return B_LAUNCH_FAILED_APP_NOT_FOUND;
        // xdg-open: 3, a tool it needs is missing; 4, nothing could open the entry.
        if (failure[0] == 3)
            return failure[1] == 3 || failure[1] == 4 ? B_LAUNCH_FAILED_APP_NOT_FOUND
                                                      : B_LAUNCH_FAILED;
        return status_from_errno(failure[1]);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return B_LAUNCH_FAILED;
    return B_OK;
}
