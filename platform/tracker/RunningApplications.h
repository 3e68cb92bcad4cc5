// Which running programs an entry stands for. On these desktops an application is its desktop
// entry (a ".desktop" file of Type=Application) or its executable file, and a running program
// is a team of the roster with windows on the display. An entry is matched to a team by what
// both sides say of the program: the entry's StartupWMClass, or else its program (Exec's, or
// the executable itself) against the team's executable file and its windows' WM_CLASS (an
// app_id on a display that has those). The roster's TeamFor and IsRunning for an entry, and the
// Tracker's opening of an application that runs already, are built on this.
#pragma once

#include <string>
#include <vector>

#include "../support/SupportDefs.h"

// What an entry says of the program it stands for.
struct ApplicationIdentity {
    // The entry is a program: an executable file, or a desktop entry of an application.
    bool application = false;
    // StartupWMClass. When the entry gives one, a window is known by it alone: the same
    // program started with other arguments (a browser's web application) is another
    // application.
    std::string startupClass;
    // Names a window's class or instance may carry: the program's file name (Exec's program,
    // or what an interpreter or "env" runs), the desktop id.
    std::vector<std::string> names;
    // The program's file as a host path with every link resolved; empty when it is not
    // found, or when the entry runs an interpreter, whose file says nothing of the program.
    std::string executable;
};

// A running team as the roster and the display know it.
struct RunningTeamFacts {
    // Its executable as a host path with every link resolved; empty when unknown.
    std::string executable;
    // The class and instance of each of its windows.
    std::vector<std::pair<std::string, std::string>> classes;
};

namespace RunningApplications {
// Reads what the entry at a platform path says of its program. Files are read again only
// when they changed. An entry that is no program (a folder, a document, a missing file) gives
// an identity that is no application.
ApplicationIdentity Identify(const char* platformPath);
// The identity of a desktop entry's text (entryHostPath names it: its file name is the
// desktop id). Exec's program is looked up in PATH.
ApplicationIdentity IdentifyDesktopEntry(const std::string& text, const std::string& entryHostPath);
// Whether the team runs the program the identity describes. Names compare without regard to
// case, as window classes are written in every case.
bool Matches(const ApplicationIdentity& identity, const RunningTeamFacts& team);
// The running teams (other than this program's own) that the entry stands for, in the
// roster's order.
std::vector<team_id> TeamsFor(const char* platformPath);
// Brings every window of the teams to the front, restoring minimized ones, each team's topmost
// last so that it has the focus.
void BringToFront(const std::vector<team_id>& teams);
// Brings the windows of the teams the entry stands for to the front. False, doing nothing,
// when none runs.
bool Activate(const char* platformPath);
} // namespace RunningApplications
