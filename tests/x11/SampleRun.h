// The sample client (SampleClient.cpp), started by a test as another application, with a
// pipe to its standard input for its commands.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "SupportDefs.h"

class SampleRun {
public:
    SampleRun() = default;
    SampleRun(const SampleRun&) = delete;
    SampleRun& operator=(const SampleRun&) = delete;
    ~SampleRun() { Stop(); }

    // On display when one is named, else on the test's own.
    bool Start(const std::vector<std::string>& arguments, const std::string& display = "");
    // Sends one line ("open TITLE").
    bool Send(const std::string& line);
    // Whether it ended within the timeout (microseconds).
    bool Exited(bigtime_t timeout);
    // Ends it if it still runs.
    void Stop();

private:
    pid_t fPid = -1;
    int fInput = -1;
};

// An X server of a test's own (Xvfb, no window manager), on a display number it picks itself,
// for a test that ends the server or plays the window manager.
class PrivateXvfb {
public:
    PrivateXvfb() = default;
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;
    ~PrivateXvfb() { Stop(); }

    bool Start();
    void Stop();
    // ":N".
    const std::string& Name() const { return fName; }

private:
    bool StartOn(const std::string& number);

    pid_t fPid = -1;
    std::string fName;
};

// A program of the machine's (a window manager, a compositor) started on a display for a
// test, and ended with it.
class DesktopProgram {
public:
    DesktopProgram() = default;
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;
    ~DesktopProgram() { Stop(); }

    // False when it cannot be started (not installed).
    bool Start(const std::string& display, const std::vector<std::string>& arguments);
    void Stop();

private:
    pid_t fPid = -1;
};

// The environment with DISPLAY set to display (unchanged when display is empty).
std::vector<std::string> EnvironmentOn(const std::string& display);
