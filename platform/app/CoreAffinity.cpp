/*
 * Narrows the calling thread's affinity mask to one core, which threads it creates later inherit,
 * and saves the old mask for a forked child to restore.
 */
#include "CoreAffinity.h"

#include <sched.h>

namespace {

cpu_set_t gStarted;
bool gKept = false;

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
    // Saved before the mask narrows; it counts only once gKept is set.
    gStarted = allowed;
    if (sched_setaffinity(0, sizeof kept, &kept) == 0)
        gKept = true;
}

void GiveBackInChild() {
    if (gKept)
        sched_setaffinity(0, sizeof gStarted, &gStarted);
}

} // namespace CoreAffinity
