/*
 * Starts and ends the helper processes of the X tests: the sample client, an Xvfb server and
 * desktop programs. A start spawns the child with redirected descriptors and records it in fPid,
 * where -1 means there is no child to end. Stop signals the child and then waits for it, so that
 * no zombie is left, and does nothing when called again. SampleRun also holds the write end of the
 * pipe that feeds the client's standard input.
 */
#include "SampleRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "X11Probe.h"

extern char** environ;

namespace {

// The result points into the strings themselves, so the vector must outlive it and stay unchanged
// once this is called. The closing null marks the end of the array for the spawn calls.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

std::vector<std::string> EnvironmentOn(const std::string& display) {
    std::vector<std::string> environment;
    // The comparison takes in the equals sign, so only DISPLAY itself is dropped: for display
    // ":5", "DISPLAY=:0" is left out and "DISPLAY=:5" added at the end, while "DISPLAY_X=1" would
    // stay.
    for (char** e = environ; *e; e++)
        if (display.empty() || strncmp(*e, "DISPLAY=", 8) != 0)
            environment.push_back(*e);
    if (!display.empty())
        environment.push_back("DISPLAY=" + display);
    return environment;
}

bool SampleRun::Start(const std::vector<std::string>& arguments, const std::string& display) {
    int fds[2];
    // Without close-on-exec, a program spawned later would inherit the write end and hold the pipe
    // open after Stop closes it here.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> argv = {SAMPLE_CLIENT};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args = Pointers(argv);
    std::vector<std::string> environment = EnvironmentOn(display);
    std::vector<char*> env = Pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy on standard input is the sample's; the pipe's own ends close on exec.
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    bool started =
        posix_spawn(&fPid, SAMPLE_CLIENT, &actions, nullptr, args.data(), env.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    // Kept even when the spawn failed; Stop closes it.
    fInput = fds[1];
    if (!started)
        fPid = -1;
    return started;
}

bool SampleRun::Send(const std::string& line) {
    std::string text = line + "\n";
    // A short write counts as a failure: for "open A" all 7 bytes, newline included, must go.
    return fInput >= 0 && write(fInput, text.data(), text.size()) == ssize_t(text.size());
}

bool SampleRun::Exited(bigtime_t timeout) {
    if (fPid < 0)
        return true;
    int status;
    // The waitpid that succeeds also reaps the child, so fPid is cleared below: Stop must not
    // signal a number the system may since have given to another process.
    if (!WaitFor([&] { return waitpid(fPid, &status, WNOHANG) == fPid; }, timeout))
        return false;
    fPid = -1;
    return true;
}

void SampleRun::Stop() {
    if (fPid > 0) {
        kill(fPid, SIGTERM);
        waitpid(fPid, nullptr, 0);
        fPid = -1;
    }
    if (fInput >= 0)
        close(fInput);
    fInput = -1;
}

bool PrivateXvfb::Start() {
    // As scripts/with-x11 does: the first number from 1 up with neither a lock file nor a
    // socket, the next one when another server took it first.
    for (int n = 1; n < 1000; n++) {
        std::string number = std::to_string(n);
        if (access(("/tmp/.X" + number + "-lock").c_str(), F_OK) == 0 ||
            access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) == 0)
            continue;
        if (StartOn(number))
            return true;
    }
    return false;
}

bool PrivateXvfb::StartOn(const std::string& number) {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    std::string name = ":" + number;
    const char* args[] = {"Xvfb", name.c_str(),  "-displayfd", "3",   "-screen",
                          "0",    "1280x800x24", "-nolisten",  "tcp", nullptr};
    bool started = posix_spawnp(&fPid, "Xvfb", &actions, nullptr, const_cast<char* const*>(args),
                                environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // With this copy left open, the read below would never see the end of the pipe when the server
    // dies without telling a number.
    close(fds[1]);
    // The number comes once the server listens; the pipe closes without it when it failed.
    std::string told;
    char c;
    // Reading ends at the newline, since a running server may keep its end open: "5\n" gives "5",
    // and an empty result means failure.
    while (started && read(fds[0], &c, 1) == 1 && c != '\n')
        told += c;
    close(fds[0]);
    if (!started || told.empty()) {
        Stop();
        return false;
    }
    fName = ":" + told;
    return true;
}

void PrivateXvfb::Stop() {
    if (fPid <= 0)
        return;
    kill(fPid, SIGTERM);
    waitpid(fPid, nullptr, 0);
    fPid = -1;
}

// The first argument is the program, looked up on PATH, so the list must not be empty. True means
// only that it was spawned, not that it is ready.
bool DesktopProgram::Start(const std::string& display, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = arguments;
    std::vector<char*> args = Pointers(argv);
    std::vector<std::string> environment = EnvironmentOn(display);
    std::vector<char*> env = Pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    bool started =
        posix_spawnp(&fPid, argv[0].c_str(), &actions, nullptr, args.data(), env.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started)
        fPid = -1;
    return started;
}

void DesktopProgram::Stop() {
    if (fPid <= 0)
        return;
    // Ended at once: its server is the test's and goes too, and some (Fluxbox) do not end
    // on SIGTERM at all.
    kill(fPid, SIGKILL);
    waitpid(fPid, nullptr, 0);
    fPid = -1;
}
