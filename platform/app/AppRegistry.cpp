#include "AppRegistry.h"

#include <mutex>
#include <unistd.h>

namespace {
std::mutex gAppsLock;
std::vector<RunningApp> gApps;
team_id gNextTeam = 1000;
AppRegistry::LaunchHandler gLaunchHandler;
} // namespace

namespace AppRegistry {

team_id NewTeamId() {
    std::lock_guard<std::mutex> guard(gAppsLock);
    return gNextTeam++;
}

void Register(const RunningApp& app) {
    std::lock_guard<std::mutex> guard(gAppsLock);
    for (RunningApp& existing : gApps) {
        if (existing.team == app.team) {
            existing = app;
            return;
        }
    }
    gApps.push_back(app);
}

void Unregister(team_id team) {
    std::lock_guard<std::mutex> guard(gAppsLock);
    std::erase_if(gApps, [team](const RunningApp& app) { return app.team == team; });
}

bool FindBySignature(const char* signature, RunningApp* app) {
    std::lock_guard<std::mutex> guard(gAppsLock);
    for (const RunningApp& existing : gApps) {
        if (existing.signature.ICompare(signature) == 0) {
            if (app)
                *app = existing;
            return true;
        }
    }
    return false;
}

bool FindByTeam(team_id team, RunningApp* app) {
    std::lock_guard<std::mutex> guard(gAppsLock);
    for (const RunningApp& existing : gApps) {
        if (existing.team == team) {
            if (app)
                *app = existing;
            return true;
        }
    }
    return false;
}

std::vector<RunningApp> List() {
    std::lock_guard<std::mutex> guard(gAppsLock);
    return gApps;
}

void SetLaunchHandler(LaunchHandler handler) {
    std::lock_guard<std::mutex> guard(gAppsLock);
    gLaunchHandler = std::move(handler);
}

status_t LaunchThroughHandler(const char* type, const BMessage* message, team_id* team) {
    LaunchHandler handler;
    {
        std::lock_guard<std::mutex> guard(gAppsLock);
        handler = gLaunchHandler;
    }
    if (!handler)
        return B_LAUNCH_FAILED_APP_NOT_FOUND;
    return handler(type, message, team);
}

} // namespace AppRegistry
