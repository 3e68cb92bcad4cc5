// The running applications this program knows of. Every application, ours and the others
// a backend stands in for (the file manager, other programs' teams), is reached through a
// looper of this process; its team id tells them apart.
#pragma once

#include <functional>
#include <vector>

#include "../support/String.h"
#include "Message.h"
#include "Messenger.h"

struct RunningApp {
    team_id team = -1;
    BString signature;
    uint32 flags = 0;
    // The looper that receives the application's messages; -1 when it takes none.
    int32 looperToken = -1;
    thread_id thread = -1;
    // The application's file, as a platform path; empty when unknown.
    BString appPath;
};

namespace AppRegistry {
team_id NewTeamId();
void Register(const RunningApp& app);
void Unregister(team_id team);
bool FindBySignature(const char* signature, RunningApp* app);
bool FindByTeam(team_id team, RunningApp* app);
std::vector<RunningApp> List();

// Roster watchers: each is told, by a message posted to it, of what its mask asks for
// (B_REQUEST_* bits). Registering tells them B_SOME_APP_LAUNCHED, unregistering
// B_SOME_APP_QUIT, both with "be:team" and "be:signature".
void StartWatching(const BMessenger& target, uint32 mask);
void StopWatching(const BMessenger& target);
// Posts what (with "be:team") to every watcher whose mask holds maskBit.
void Notify(uint32 what, uint32 maskBit, team_id team);

// Opens what no running application was asked for: a type or signature with a message
// (usually "refs"). Set by the backend; without one, launching fails.
using LaunchHandler =
    std::function<status_t(const char* type, const BMessage* message, team_id* team)>;
void SetLaunchHandler(LaunchHandler handler);
status_t LaunchThroughHandler(const char* type, const BMessage* message, team_id* team);
} // namespace AppRegistry
