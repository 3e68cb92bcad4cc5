// The Tracker's opener on a real desktop. Opening an entry runs it when it is a program,
// launches the program a desktop entry (".desktop" file) names, and hands anything else to
// the desktop's own opener, xdg-open. Nothing is ever started through a shell: every program
// gets its arguments as a vector, so no file name can be taken for a command. Emptying the
// Trash deletes the contents of the freedesktop Trash that /boot/home/Desktop/Trash maps to.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TrackerService.h"

// One program to start: argv[0] is a path, or a name looked up in PATH.
struct LaunchRequest {
    std::vector<std::string> argv;
    // Where the program starts; empty: where we are.
    std::string workingDirectory;
    // For the desktop's opener, whose exit says whether anything could open the entry: a
    // failure within the first seconds is the launch's failure.
    bool reportQuickFailure = false;
    // For the desktop's feedback while the program starts: what the user knows it by, its
    // icon and its windows' class, where known. False when the program is known not to end
    // that feedback (its desktop entry's StartupNotify=false).
    std::string name{};
    std::string icon{};
    std::string windowClass{};
    bool startupNotify = true;
};

class HostOpener : public TrackerService::Opener {
public:
    // How a program is started. Tests give one that records instead.
    class Launcher {
    public:
        virtual ~Launcher() = default;
        virtual status_t Launch(const LaunchRequest& request) = 0;
    };

    // Starts programs for good: in a session of their own (so they outlive us and no signal
    // of ours reaches them), with standard input and output on /dev/null, with the signal
    // mask and handlers a program expects. Returns once the program is running, or with the
    // reason it could not be run.
    // The program gets the display's startup token for the launch (DisplayBackend::
    // BeginStartup) in its environment, never one we were given ourselves; the display is
    // told when the launch failed, so no feedback is left showing.
    class ProcessLauncher : public Launcher {
    public:
        status_t Launch(const LaunchRequest& request) override;

    private:
        // Forks and runs the program, everything it needs made beforehand.
        static status_t Start(const std::string& program, char* const* args, const char* directory,
                              char* const* environment, bool reportQuickFailure);
    };

    // The keys of a desktop entry's [Desktop Entry] group, their values as written.
    struct DesktopEntry {
        std::map<std::string, std::string> keys;
        // A key's value with the string escapes (\s \n \t \r \\) undone; empty when absent.
        std::string Value(const std::string& key) const;
        // The Name for the current locale (LC_ALL, LC_MESSAGES, LANG), or plain Name.
        std::string LocalizedName() const;
    };

    explicit HostOpener(std::unique_ptr<Launcher> launcher = nullptr);

    // Also opens the desktop's background settings for the platform's Backgrounds
    // preferences, when the desktop has a tool for them.
    status_t Open(const char* platformPath) override;
    status_t OpenBackgroundSettings();
    // Opens the entry as Open does; without an entry there is nothing to open.
    status_t OpenWithType(const char* type, const char* platformPath) override;
    status_t EmptyTrash() override;

    // Reads a desktop entry; B_BAD_DATA when the text has no [Desktop Entry] group.
    static status_t ParseDesktopEntry(const std::string& text, DesktopEntry* entry);
    // The program and arguments of an Exec value, split by its quoting rules and with its
    // field codes expanded for the given files (%f %F %u %U %i %c %k %%). B_BAD_VALUE for an
    // unterminated quote, an unknown field code or a command that names no program.
    static status_t ExpandExec(const std::string& exec, const DesktopEntry& entry,
                               const std::string& entryPath, const std::vector<std::string>& files,
                               std::vector<std::string>* argv);
    // A program name looked up in PATH, as the exec family would (done before forking, so a
    // child only has to exec); a name with a slash is taken as it is. Empty when nothing
    // executable has the name.
    static std::string FindProgram(const std::string& program);
    // Deletes everything inside a host folder, never following a symbolic link (a link is
    // deleted, not what it points to); the folder itself stays. A missing folder is empty.
    static status_t EmptyFolder(const std::string& hostFolder);

private:
    status_t OpenDesktopEntry(const std::string& hostPath);

    std::unique_ptr<Launcher> fLauncher;
};
