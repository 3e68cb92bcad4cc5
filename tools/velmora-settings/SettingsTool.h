// velmora-settings: reads and changes the dock's settings file from the command line. The
// program's main is a thin wrapper around RunSettingsTool, so the tests run exactly the code a
// person does.
#pragma once

#include <ostream>

// Runs one command line; argv[0] is the program's name. Results go to out, errors and
// warnings to err. Returns the exit status: 0 when the command did what it was asked, 1 for
// an error, 2 for a command line that is not understood. The caller sets up the /boot mapping
// first (the program maps it onto the host, tests onto a folder of their own).
int RunSettingsTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
