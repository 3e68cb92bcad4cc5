// Where the program's threads run. The kit's threads hand work to each other many times a
// frame (the pointer tracker to every icon's window, each window to the display's thread), and
// spread over the machine each hand-over wakes another core, whose caches hold none of the
// pictures and frames just drawn. On one pair of cores that share a cache they pass the work
// warm, and a sweep of the row costs about half the CPU time (measured on the X11 display).
#pragma once

namespace CoreAffinity {

// Keeps the calling process, and the threads it starts after this, on the core it runs on and
// one neighbour (its hyperthread, else a core sharing its cache), within the cores it may use.
// Does nothing when it may use fewer than three or the system does not say where it runs.
void KeepTogether();

// In a child between fork and exec: gives back the cores the program started with, so a
// program opened from the dock runs wherever the system puts it. Async-signal-safe.
void GiveBackInChild();

} // namespace CoreAffinity
