// velmora-sim: the dock on the simulated display, driven by commands on standard input.
// "velmora-sim help" lists the commands; "velmora-sim help --markdown" writes them as the table
// of docs/velmora-sim.md.
#include <cstring>
#include <iostream>

#include "ScenarioRunner.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(true);
    if (argc == 2 && strcmp(argv[1], "help") == 0) {
        std::cout << "velmora-sim reads one command per line on standard input and answers each "
                     "(docs/velmora-sim.md):\n\n";
        ScenarioRunner::WriteHelp(std::cout, false);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "help") == 0 && strcmp(argv[2], "--markdown") == 0) {
        ScenarioRunner::WriteHelp(std::cout, true);
        return 0;
    }
    if (argc > 1) {
        std::cerr << "usage: velmora-sim < SCENARIO\n       velmora-sim help [--markdown]\n";
        return 2;
    }
    ScenarioRunner runner(std::cout);
    return runner.Run(std::cin);
}
