// The test program's watchdog (Watchdog.cpp) aborts a test that runs past its limit.
#pragma once

// Tells the watchdog that a long test is still making progress: its limit counts again from
// now, so only a step that hangs trips it.
void WatchdogProgress();
