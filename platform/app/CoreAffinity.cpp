#include "CoreAffinity.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

cpu_set_t gStarted;
bool gKept = false;

// A list as sysfs writes it ("0-3,8,10-11"), within the allowed set.
std::vector<int> ListedCores(const std::string& path, const cpu_set_t& allowed) {
    std::vector<int> cores;
    std::ifstream in(path);
    std::string text;
    if (!std::getline(in, text))
        return cores;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(',', at);
        std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        int first = -1, last = -1;
        if (std::sscanf(part.c_str(), "%d-%d", &first, &last) == 1)
            last = first;
        for (int core = first; core >= 0 && core <= last && core < CPU_SETSIZE; core++)
            if (CPU_ISSET(core, &allowed))
                cores.push_back(core);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return cores;
}

} // namespace

namespace CoreAffinity {

void KeepTogether() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 3)
        return;
    int here = sched_getcpu();
    if (here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &allowed))
        return;
    cpu_set_t kept;
    CPU_ZERO(&kept);
    CPU_SET(here, &kept);
    // Its hyperthreads share all of its caches, then the cores sharing its second and its
    // last level; the nearest by number first, which is how the firmware counts neighbours.
    std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(here);
    for (const char* level : {"/topology/thread_siblings_list", "/cache/index2/shared_cpu_list",
                              "/cache/index3/shared_cpu_list"}) {
        std::vector<int> near = ListedCores(base + level, allowed);
        int best = -1;
        for (int core : near)
            if (core != here && (best < 0 || std::abs(core - here) < std::abs(best - here)))
                best = core;
        if (best >= 0) {
            CPU_SET(best, &kept);
            break;
        }
    }
    if (CPU_COUNT(&kept) < 2) {
        for (int core = 0; core < CPU_SETSIZE; core++)
            if (core != here && CPU_ISSET(core, &allowed)) {
                CPU_SET(core, &kept);
                break;
            }
    }
    gStarted = allowed;
    if (sched_setaffinity(0, sizeof kept, &kept) == 0)
        gKept = true;
}

void GiveBackInChild() {
    if (gKept)
        sched_setaffinity(0, sizeof gStarted, &gStarted);
}

} // namespace CoreAffinity
