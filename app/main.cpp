// velmora: the dock on a Wayland or X11 desktop. It opens the display, makes sure it is the only
// dock on it, maps /boot onto the user's own folders, writes a first row of the desktop's own
// programs when the user has no settings yet, starts the Tracker with the desktop's opener
// and runs the application until it quits or is told to by a signal.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "AppDefs.h"
#include "Application.h"
#include "BootMapping.h"
#include "CoreAffinity.h"
#include "DesktopDisplay.h"
#include "HostOpener.h"
#include "Messenger.h"
#include "TrackerService.h"
#include "app/VelmoraApp.h"
#include "dock/SettingsFile.h"

namespace {

// Held on the display by the running dock; a second one finds it taken.
constexpr const char* kRunningSelection = "_VELMORA_RUNNING";

void PrintUsage(FILE* out) {
    fputs("Usage: velmora [--display wayland|x11]\n"
          "Runs the Velmora dock on the desktop: natively on a Wayland compositor with the\n"
          "layer shell (sway, KDE Plasma, Hyprland...) named by WAYLAND_DISPLAY, else on the\n"
          "X11 display named by DISPLAY. --display picks one of the two.\n",
          out);
}

} // namespace

int main(int argc, char** argv) {
    const char* displayKind = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            PrintUsage(stdout);
            return 0;
        }
        const char* kind = nullptr;
        if (strcmp(argv[i], "--display") == 0 && i + 1 < argc)
            kind = argv[++i];
        else if (strncmp(argv[i], "--display=", 10) == 0)
            kind = argv[i] + 10;
        if (kind) {
            if (strcmp(kind, "wayland") != 0 && strcmp(kind, "x11") != 0) {
                fprintf(stderr, "velmora: --display is \"wayland\" or \"x11\", not \"%s\".\n",
                        kind);
                return 2;
            }
            displayKind = kind;
            continue;
        }
        fprintf(stderr, "velmora: unknown argument \"%s\".\n", argv[i]);
        PrintUsage(stderr);
        return 2;
    }

    // Every window has a thread, and glibc gives each thread that allocates an arena of its
    // own (up to eight per core), each keeping the memory freed into it. The dock's threads
    // allocate little and seldom at the same moment, so two arenas serve them all and the
    // program keeps a fraction of the memory.
    mallopt(M_ARENA_MAX, 2);
    // Before any thread starts, so that every one of them runs on the same core.
    CoreAffinity::KeepTogether();

    // The signals that end the program are taken by one thread of ours, which asks the
    // application to quit. They are blocked before any other thread exists, so every thread
    // inherits the block and none is interrupted by them.
    sigset_t endings;
    sigemptyset(&endings);
    sigaddset(&endings, SIGINT);
    sigaddset(&endings, SIGTERM);
    sigaddset(&endings, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &endings, nullptr);
    // A reader that went away must not end the program when it prints.
    signal(SIGPIPE, SIG_IGN);

    std::string error, warning;
    std::unique_ptr<DesktopDisplay> display = DesktopDisplay::Open(displayKind, &error, &warning);
    if (!display) {
        fprintf(stderr,
                "velmora: %s\nVelmora runs on a Wayland compositor with the layer shell or an "
                "X11 desktop: start it from one, or set WAYLAND_DISPLAY or DISPLAY.\n",
                error.c_str());
        return 1;
    }
    if (!warning.empty())
        fprintf(stderr, "velmora: warning: %s.\n", warning.c_str());
    if (!display->Claim(kRunningSelection)) {
        fprintf(stderr, "velmora: Velmora is already running on display %s.\n",
                display->Name().c_str());
        return 1;
    }
    display->Install();
    SetHostMappingFromEnvironment();
    // A new user's dock starts with the desktop's own programs rather than an empty row.
    BString settingsPath = SettingsFile::Path();
    int32 firstIcons = 0;
    if (settingsPath.Length() > 0 &&
        SettingsFile::WriteFirstRow(settingsPath.String(), &firstIcons) == B_OK && firstIcons > 0)
        fprintf(stderr, "velmora: first start: a row of %d icons was written to %s.\n",
                int(firstIcons), ToHostPath(settingsPath.String()).c_str());
    TrackerService::Start(std::make_unique<HostOpener>());

    {
        VelmoraApplication app;
        std::atomic<bool> finished{false};
        std::thread signalWaiter([&endings, &finished] {
            int received = 0;
            while (sigwait(&endings, &received) == 0 && !finished.load())
                be_app_messenger.SendMessage(B_QUIT_REQUESTED);
        });
        app.Run();
        finished = true;
        pthread_kill(signalWaiter.native_handle(), SIGTERM);
        signalWaiter.join();
    }

    TrackerService::Stop();
    display->Uninstall();
    // With the server gone, the connection cannot be closed as it should; what mattered (the
    // settings) is written, and the process ends here.
    if (display->Lost()) {
        fflush(nullptr);
        _exit(1);
    }
    return 0;
}
