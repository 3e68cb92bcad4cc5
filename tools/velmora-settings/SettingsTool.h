// velmora-settings: reads and changes the dock's settings file from the command line. The
// program's main is a thin wrapper around RunSettingsTool, so the tests run exactly the code a
// person does.
#pragma once

#include <ostream>
#include <string>

// Runs one command line; argv[0] is the program's name. Results go to out, errors and
// warnings to err. Returns the exit status: 0 when the command did what it was asked, 1 for
// an error, 2 for a command line that is not understood. The caller sets up the /boot mapping
// first (the program maps it onto the host, tests onto a folder of their own).
int RunSettingsTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The session's autostart entry that starts the dock program at the given host path, as
// "autostart on" writes it: the path is quoted and escaped so that a desktop reads it back as
// that one program whatever characters it holds.
std::string AutostartEntry(const std::string& program);
