// The roster: which applications run, and launching them or handing them a message.
#pragma once

#include "../storage/EntryRef.h"
#include "../support/List.h"
#include "Message.h"
#include "Messenger.h"

struct app_info {
    thread_id thread = -1;
    team_id team = -1;
    uint32 flags = 0;
    char signature[256] = {};
};

class BRoster {
public:
    // Hands message to the running application with that signature, or opens it through
    // the platform's launcher (a type is opened by the application preferred for it).
    status_t Launch(const char* mimeType, BMessage* message = nullptr,
                    team_id* team = nullptr) const;
    status_t Launch(const char* mimeType, BList* messages, team_id* team = nullptr) const;
    status_t Launch(const entry_ref* ref, BMessage* message = nullptr,
                    team_id* team = nullptr) const;

    bool IsRunning(const char* signature) const;
    team_id TeamFor(const char* signature) const;
    status_t GetRunningAppInfo(team_id team, app_info* info) const;
    status_t GetAppInfo(const char* signature, app_info* info) const;
    void GetAppList(BList* teams) const;
};

extern const BRoster* be_roster;
