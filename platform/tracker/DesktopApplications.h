// The applications installed on the desktop: the desktop entries of the "applications"
// folders of the data directories ($XDG_DATA_HOME, then each of $XDG_DATA_DIRS), by desktop
// id as freedesktop desktops name them (the path below the folder,
// slashes made dashes: "org.gnome.Nautilus.desktop"); the first folder that has an id wins,
// and an entry marked Hidden takes its id away. An application's name on these desktops is
// its Name= in the user's language, and its picture the theme icon its Icon= names.
#pragma once

#include <string>
#include <vector>

#include "../support/Errors.h"

struct DesktopApplication {
    // The desktop id, ".desktop" included.
    std::string id;
    std::string hostPath;
    // Name= in the user's language.
    std::string name;
    // The program Exec= starts, without its folder ("firefox-esr").
    std::string program;
    // Icon=, as written.
    std::string icon;
    // Categories=, as written.
    std::string categories;
};

namespace DesktopApplications {

// Every installed application (Type=Application), ordered by id.
std::vector<DesktopApplication> List();

// The application with that desktop id; B_ENTRY_NOT_FOUND when none is installed.
status_t FindById(const std::string& id, DesktopApplication* found);

// The application a person names: by desktop id (with or without ".desktop"), else by Name=
// (in the user's language or plain), else by the program it starts, each without regard to
// case. When several fit equally, the first by id is found and the others are listed in
// alsoFitting. B_ENTRY_NOT_FOUND when none fits; nearest then holds the names that come
// closest (at most five).
status_t Find(const std::string& query, DesktopApplication* found,
              std::vector<DesktopApplication>* alsoFitting, std::vector<std::string>* nearest);

// The desktop's own choices for a first row, those installed, in this order: the file
// manager (xdg-mime's default for inode/directory), the terminal (the x-terminal-emulator
// alternative, else the first application in the TerminalEmulator category), the web browser
// (x-scheme-handler/https) and the text editor (text/plain). An application named twice is
// given once. Each tool runs without a shell and is given timeoutMs to answer.
std::vector<DesktopApplication> Defaults(int timeoutMs = 3000);

// The name the desktop shows for a desktop entry at a host path: its Name= in the user's
// language. False when the file is no desktop entry or has no name. Kept per file while the
// file does not change, since the dock asks for the hovered icon's name on every pass.
bool ShownName(const std::string& hostPath, std::string* name);

// Runs a program (argv[0] looked up in PATH) without a shell, with standard input and errors
// on /dev/null, and collects what it writes (at most 64 KB) until it ends. B_TIMED_OUT, with
// the program killed, when it runs longer than timeoutMs; B_ERROR when it cannot run or ends
// with a status other than 0.
status_t RunForOutput(const std::vector<std::string>& argv, int timeoutMs, std::string* output);

} // namespace DesktopApplications
