// velmora-sim: the dock on the simulated display, driven by commands on standard input.
#include <iostream>

#include "ScenarioRunner.h"

int main() {
    std::ios::sync_with_stdio(true);
    ScenarioRunner runner(std::cout);
    return runner.Run(std::cin);
}
