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

    bool Start(const std::vector<std::string>& arguments);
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
    pid_t fPid = -1;
    std::string fName;
};
