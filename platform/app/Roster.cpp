/*
 * Answers questions about running applications and launches them, keeping no state of its own: the
 * single roster object has no fields, and the lookups go to the registry, the running-application
 * list or the display. Signatures and team numbers are looked up in AppRegistry, while entries are
 * matched by path through RunningApplications. Both kinds of launch look for a running application
 * first and fall back to AppRegistry::LaunchThroughHandler.
 */
#include "Roster.h"

#include <cstring>

#include "AppDefs.h"
#include "AppRegistry.h"
#include "ClientTeams.h"
#include "DisplayBackend.h"
#include "Looper.h"
#include "RunningApplications.h"

static BRoster gRoster;
const BRoster* be_roster = &gRoster;

status_t BRoster::Launch(const char* mimeType, BMessage* message, team_id* team) const {
    if (!mimeType || !*mimeType)
        return B_BAD_VALUE;
    RunningApp app;
    if (AppRegistry::FindBySignature(mimeType, &app)) {
        if (team)
            *team = app.team;
        // B_ALREADY_RUNNING tells only that the application was found: the message is posted just
        // when there is one and the looper token is 0 or more.
        if (message && app.looperToken >= 0)
            BLooper::_PostTo(app.looperToken, -1, *message, BMessenger());
        return B_ALREADY_RUNNING;
    }
    return AppRegistry::LaunchThroughHandler(mimeType, message, team);
}

status_t BRoster::Launch(const char* mimeType, BList* messages, team_id* team) const {
    if (!messages || messages->IsEmpty())
        return Launch(mimeType, static_cast<BMessage*>(nullptr), team);
    status_t status = B_OK;
    // Each message is a launch of its own, so the status and the team are those of the last one.
    // With three messages for a running application, each is handed to it in turn and the answer
    // is B_ALREADY_RUNNING.
    for (int32 i = 0; i < messages->CountItems(); i++)
        status = Launch(mimeType, static_cast<BMessage*>(messages->ItemAt(i)), team);
    return status;
}

status_t BRoster::Launch(const entry_ref* ref, BMessage* message, team_id* team) const {
    if (!ref || !ref->IsValid())
        return B_BAD_VALUE;
    bool newCopy = false;
    if (message)
        message->FindBool(B_LAUNCH_NEW_COPY, &newCopy);
    if (!newCopy) {
        std::vector<team_id> running = RunningApplications::TeamsFor(ref->path.String());
        if (!running.empty()) {
            RunningApplications::BringToFront(running);
            if (team)
                *team = running.front();
            return B_ALREADY_RUNNING;
        }
    }
    BMessage refs(B_REFS_RECEIVED);
    // The caller's message replaces the default whole, its command included, so B_REFS_RECEIVED
    // stands only when none was given. Adding the entry to a copy leaves the caller's message as
    // it was.
    if (message)
        refs = *message;
    refs.AddRef("refs", ref);
    return AppRegistry::LaunchThroughHandler(nullptr, &refs, team);
}

bool BRoster::IsRunning(const entry_ref* ref) const {
    // Works because TeamFor reports its failures as negative codes, below any team number.
    return TeamFor(ref) >= 0;
}

team_id BRoster::TeamFor(const entry_ref* ref) const {
    if (!ref || !ref->IsValid())
        return B_BAD_VALUE;
    std::vector<team_id> teams = RunningApplications::TeamsFor(ref->path.String());
    return teams.empty() ? B_ERROR : teams.front();
}

bool BRoster::IsRunning(const char* signature) const {
    return AppRegistry::FindBySignature(signature, nullptr);
}

team_id BRoster::TeamFor(const char* signature) const {
    RunningApp app;
    return AppRegistry::FindBySignature(signature, &app) ? app.team : B_ERROR;
}

static void Fill(const RunningApp& app, app_info* info) {
    info->thread = app.thread;
    info->team = app.team;
    info->flags = app.flags;
    // strncpy writes no terminator when the source fills the count, hence the explicit one: a
    // signature of 300 characters is cut to 255.
    strncpy(info->signature, app.signature.String(), sizeof info->signature - 1);
    info->signature[sizeof info->signature - 1] = '\0';
    info->ref = entry_ref(app.appPath.String());
}

status_t BRoster::GetRunningAppInfo(team_id team, app_info* info) const {
    RunningApp app;
    if (!info || !AppRegistry::FindByTeam(team, &app))
        return B_BAD_TEAM_ID;
    Fill(app, info);
    return B_OK;
}

status_t BRoster::GetAppInfo(const char* signature, app_info* info) const {
    RunningApp app;
    if (!info || !AppRegistry::FindBySignature(signature, &app))
        return B_ERROR;
    Fill(app, info);
    return B_OK;
}

void BRoster::GetAppList(BList* teams) const {
    if (!teams)
        return;
    // The team number itself is stored as the pointer, so the items must be cast back and never
    // dereferenced or freed. Items already in the list stay.
    for (const RunningApp& app : AppRegistry::List())
        teams->AddItem(reinterpret_cast<void*>(intptr_t(app.team)));
}

status_t BRoster::FindApp(const char* signature, entry_ref* app) const {
    RunningApp running;
    if (!signature || !app)
        return B_BAD_VALUE;
    if (!AppRegistry::FindBySignature(signature, &running) || running.appPath.Length() == 0)
        return B_LAUNCH_FAILED_APP_NOT_FOUND;
    *app = entry_ref(running.appPath.String());
    return B_OK;
}

status_t BRoster::ActivateApp(team_id team) const {
    if (!AppRegistry::FindByTeam(team, nullptr))
        return B_BAD_TEAM_ID;
    if (DisplayBackend* display = DisplayBackend::Current())
        display->ActivateClientTeam(team);
    return B_OK;
}

BMessenger BRoster::ActiveWindow(bool includeOwn) const {
    DisplayBackend* display = DisplayBackend::Current();
    int32 looperToken = -1, clientToken = -1;
    if (!display || !display->FocusedWindow(&looperToken, &clientToken))
        return BMessenger();
    // Tested before includeOwn, so that flag holds back only windows without a client token.
    if (clientToken >= 0)
        return ClientTeams::WindowMessenger(clientToken);
    if (!includeOwn)
        return BMessenger();
    return BMessenger::_ForLooper(looperToken);
}

status_t BRoster::StartWatching(BMessenger target, uint32 mask) const {
    if (!target.IsValid())
        return B_BAD_VALUE;
    AppRegistry::StartWatching(target, mask);
    return B_OK;
}

status_t BRoster::StopWatching(BMessenger target) const {
    AppRegistry::StopWatching(target);
    return B_OK;
}
