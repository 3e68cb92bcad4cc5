/*
 * Keeps the process's display in one atomic pointer, null until one is installed.
 */
#include "DisplayBackend.h"

#include <atomic>

static std::atomic<DisplayBackend*> gBackend{nullptr};

DisplayBackend* DisplayBackend::Current() {
    return gBackend.load();
}

void DisplayBackend::Install(DisplayBackend* backend) {
    gBackend.store(backend);
}
