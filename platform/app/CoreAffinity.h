// Where the program's threads run. The kit's threads hand work to each other many times a
// frame (the pointer tracker to every icon's window, each window to the display's thread), and
// spread over the machine each hand-over wakes another core, whose caches hold none of the
// pictures and frames just drawn. On one core they pass the work warm, without waking another
// one: a sweep of the row costs about half the CPU time of the spread threads, and an eighth to
// a fifth less than on two neighbouring cores (measured on the X11 display). The program
// needs a few per cent of one core, and its threads seldom have work at the same moment.
#pragma once

namespace CoreAffinity {

// Keeps the calling process, and the threads it starts after this, on the core it runs on.
// Does nothing when it may use fewer than three or the system does not say where it runs.
void KeepTogether();

// In a child between fork and exec: gives back the cores the program started with, so a
// program opened from the dock runs wherever the system puts it. Async-signal-safe.
void GiveBackInChild();

} // namespace CoreAffinity
