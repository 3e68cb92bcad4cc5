// velmora-wl-toplevels: the desktop's windows from the command line, for a person looking at
// the harness's sway by hand (run-wayland-tests bash) and for the tests.
//
//   velmora-wl-toplevels list                 one line a window: title, app_id, states
//   velmora-wl-toplevels activate|close|minimize|fullscreen TITLE
#include <cstdio>
#include <cstring>
#include <string>

#include "WaylandHarness.h"

namespace {

// The numbers follow the state enum of the wlr foreign toplevel protocol. A value outside it
// becomes "?", so list still prints its line.
const char* StateName(uint32_t state) {
    switch (state) {
    case 0:
        return "maximized";
    case 1:
        return "minimized";
    case 2:
        return "activated";
    case 3:
        return "fullscreen";
    default:
        return "?";
    }
}

// The text goes to stderr, which leaves stdout to the window lines. The result 2 lets a script
// tell a wrong command line from the 1 of a failed request.
int Usage() {
    fprintf(stderr, "usage: velmora-wl-toplevels list\n"
                    "       velmora-wl-toplevels activate|close|minimize|fullscreen TITLE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    std::string command = argv[1];
    // The constructor connects and gathers the windows, so both list and the title lookups below
    // can work at once.
    ToplevelList list;
    if (!list.Ready()) {
        fprintf(stderr, "velmora-wl-toplevels: no foreign toplevel manager: %s\n",
                list.ConnectionError().c_str());
        return 1;
    }
    if (command == "list" && argc == 2) {
        for (const Toplevel& window : list.Windows()) {
            printf("%s\t%s\t", window.title.c_str(), window.appId.c_str());
            // Puts a comma before every state but the first: states 0 and 2 print as
            // "maximized,activated". A window without states ends in an empty column.
            bool first = true;
            for (uint32_t state : window.states) {
                printf("%s%s", first ? "" : ",", StateName(state));
                first = false;
            }
            printf("\n");
        }
        return 0;
    }
    // Must come before argv[2] is read. A "list" with a further argument passes this check but
    // matches no command below, so it ends in Usage too.
    if (argc != 3)
        return Usage();
    std::string title = argv[2];
    bool found;
    if (command == "activate")
        found = list.Activate(title);
    else if (command == "close")
        found = list.Close(title);
    else if (command == "minimize")
        found = list.Minimize(title);
    else if (command == "fullscreen")
        found = list.SetFullscreen(title, true);
    else
        return Usage();
    if (!found) {
        fprintf(stderr, "velmora-wl-toplevels: no window is titled \"%s\"\n", title.c_str());
        return 1;
    }
    std::string error = list.ConnectionError();
    if (!error.empty()) {
        fprintf(stderr, "velmora-wl-toplevels: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
