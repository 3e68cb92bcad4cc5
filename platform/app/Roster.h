// The roster: which applications run, and launching them or handing them a message.
#pragma once

#include "../storage/EntryRef.h"
#include "../support/List.h"
#include "AppDefs.h"
#include "Message.h"
#include "Messenger.h"

// Application flags.
enum : uint32 {
    B_SINGLE_LAUNCH = 0x0,
    B_MULTIPLE_LAUNCH = 0x1,
    B_EXCLUSIVE_LAUNCH = 0x2,
    B_BACKGROUND_APP = 0x4,
    B_ARGV_ONLY = 0x8,
};

struct app_info {
    thread_id thread = -1;
    team_id team = -1;
    uint32 flags = 0;
    char signature[256] = {};
    // The application's file.
    entry_ref ref;
};

class BRoster {
public:
    // Hands message to the running application with that signature, or opens it through
    // the platform's launcher (a type is opened by the application preferred for it).
    status_t Launch(const char* mimeType, BMessage* message = nullptr,
                    team_id* team = nullptr) const;
    status_t Launch(const char* mimeType, BList* messages, team_id* team = nullptr) const;
    // An entry that stands for an application that runs already (RunningApplications.h:
    // its desktop entry or its executable) brings that application's windows to the front
    // and answers B_ALREADY_RUNNING, unless the message asks for a new copy
    // (B_LAUNCH_NEW_COPY); anything else is opened as the Tracker would.
    status_t Launch(const entry_ref* ref, BMessage* message = nullptr,
                    team_id* team = nullptr) const;

    bool IsRunning(const char* signature) const;
    team_id TeamFor(const char* signature) const;
    // For an application's entry (its desktop entry or its executable): whether it runs, and
    // a team that runs it (B_ERROR when none does).
    bool IsRunning(const entry_ref* ref) const;
    team_id TeamFor(const entry_ref* ref) const;
    status_t GetRunningAppInfo(team_id team, app_info* info) const;
    status_t GetAppInfo(const char* signature, app_info* info) const;
    void GetAppList(BList* teams) const;

    // The application's file, for a running application with that signature.
    status_t FindApp(const char* signature, entry_ref* app) const;
    // Gives the focus to the team's frontmost window.
    status_t ActivateApp(team_id team) const;
    // The window with the focus. With includeOwn false, a window of this program is not an
    // answer: the result is then invalid when one of ours has the focus.
    BMessenger ActiveWindow(bool includeOwn) const;

    // Roster notifications, posted to target as the mask (B_REQUEST_* bits) asks:
    // B_SOME_APP_LAUNCHED, B_SOME_APP_QUIT, B_SOME_APP_WINDOW_ADDED, each with "be:team".
    status_t StartWatching(BMessenger target,
                           uint32 mask = B_REQUEST_LAUNCHED | B_REQUEST_QUIT) const;
    status_t StopWatching(BMessenger target) const;
};

extern const BRoster* be_roster;
