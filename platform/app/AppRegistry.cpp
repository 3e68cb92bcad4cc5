/*
 * Keeps a process-wide list of running applications and a list of watchers, each behind its own
 * mutex. Adding or removing an application edits the list under its lock, then posts the news once
 * that lock is released. Launch requests go to one replaceable handler, which shares the
 * application lock. Lookups hand out copies, so a result can be out of date as soon as it is
 * returned.
 */
#include "AppRegistry.h"

#include <algorithm>
#include <mutex>
#include <unistd.h>

#include "AppDefs.h"

namespace {
std::mutex gAppsLock;
std::vector<RunningApp> gApps;
team_id gNextTeam = 1000;
AppRegistry::LaunchHandler gLaunchHandler;

struct Watcher {
    BMessenger target;
    uint32 mask;
};
std::mutex gWatchersLock;
std::vector<Watcher> gWatchers;

// Targets are copied under the watcher lock and messaged after it is released, so sending never
// holds up StartWatching or StopWatching.
void NotifyApp(uint32 what, uint32 maskBit, const RunningApp& app) {
    std::vector<BMessenger> targets;
    {
        std::lock_guard<std::mutex> guard(gWatchersLock);
        // A mask of 0x1B (launch, quit and both window bits) matches bit 0x8 but not 0x4,
        // activation.
        for (const Watcher& watcher : gWatchers)
            if (watcher.mask & maskBit)
                targets.push_back(watcher.target);
    }
    if (targets.empty())
        return;
    BMessage message(what);
    message.AddInt32("be:team", app.team);
    if (app.signature.Length() > 0)
        message.AddString("be:signature", app.signature.String());
    // The cast picks the reply-handler overload, and the zero timeout keeps a full queue from
    // blocking the sender.
    for (const BMessenger& target : targets)
        target.SendMessage(&message, static_cast<BHandler*>(nullptr), 0);
}
} // namespace

namespace AppRegistry {

team_id NewTeamId() {
    std::lock_guard<std::mutex> guard(gAppsLock);
    return gNextTeam++;
}

void Register(const RunningApp& app) {
    {
        std::lock_guard<std::mutex> guard(gAppsLock);
        for (RunningApp& existing : gApps) {
            if (existing.team == app.team) {
                // A team already listed is replaced in place and nobody is notified, so watchers
                // hear of a launch only when the team is new.
                existing = app;
                return;
            }
        }
        gApps.push_back(app);
    }
    NotifyApp(B_SOME_APP_LAUNCHED, B_REQUEST_LAUNCHED, app);
}

void Unregister(team_id team) {
    RunningApp gone;
    {
        std::lock_guard<std::mutex> guard(gAppsLock);
        auto found = std::find_if(gApps.begin(), gApps.end(),
                                  [team](const RunningApp& app) { return app.team == team; });
        if (found == gApps.end())
            return;
        // Copied before the erase, because the notice still needs the signature.
        gone = *found;
        gApps.erase(found);
    }
    NotifyApp(B_SOME_APP_QUIT, B_REQUEST_QUIT, gone);
}

void StartWatching(const BMessenger& target, uint32 mask) {
    std::lock_guard<std::mutex> guard(gWatchersLock);
    for (Watcher& watcher : gWatchers) {
        if (watcher.target == target) {
            // The new mask replaces the old one: 0x1 followed by 0x2 leaves only 0x2.
            watcher.mask = mask;
            return;
        }
    }
    gWatchers.push_back({target, mask});
}

void StopWatching(const BMessenger& target) {
    std::lock_guard<std::mutex> guard(gWatchersLock);
    std::erase_if(gWatchers,
                  [&target](const Watcher& watcher) { return watcher.target == target; });
}

void Notify(uint32 what, uint32 maskBit, team_id team) {
    RunningApp app;
    // An unknown team is still announced, but without a signature.
    if (!FindByTeam(team, &app))
        app.team = team;
    NotifyApp(what, maskBit, app);
}

bool FindBySignature(const char* signature, RunningApp* app) {
    std::lock_guard<std::mutex> guard(gAppsLock);
    for (const RunningApp& existing : gApps) {
        // Case is ignored, and the earliest entry in the list wins.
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
        // The handler runs from a copy with the lock released, so it can call Register or the
        // lookups, which take this same non-recursive mutex.
        handler = gLaunchHandler;
    }
    if (!handler)
        return B_LAUNCH_FAILED_APP_NOT_FOUND;
    return handler(type, message, team);
}

} // namespace AppRegistry
