// velmora-wl-pointer: a pointer for scripts on a Wayland compositor with the wlroots virtual
// pointer (the demo on a headless sway, which has no pointer of its own). It reads one
// command a line from standard input and answers "ok" or "error: ..." on standard output once
// the compositor has handled it:
//   move X Y        the pointer to (X, Y) of the output
//   press | release | click     the left button
//   wheel STEPS     wheel steps, positive down
// The seat has a pointer only while this runs.
#include <linux/input-event-codes.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "WaylandHarness.h"

int main() {
    VirtualPointer pointer;
    if (!pointer.Ready()) {
        fprintf(stderr, "velmora-wl-pointer: the compositor offers no virtual pointer (%s)\n",
                pointer.ConnectionError().c_str());
        return 1;
    }
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        bool done = false;
        if (command == "move") {
            int x = 0, y = 0;
            done = bool(words >> x >> y) && pointer.MoveTo(x, y);
        } else if (command == "press") {
            done = pointer.Press(BTN_LEFT);
        } else if (command == "release") {
            done = pointer.Release(BTN_LEFT);
        } else if (command == "click") {
            done = pointer.Click(BTN_LEFT);
        } else if (command == "wheel") {
            int steps = 0;
            done = bool(words >> steps) && pointer.Wheel(steps);
        } else if (command.empty()) {
            continue;
        }
        std::cout << (done ? "ok" : "error: " + line) << std::endl;
    }
    return 0;
}
