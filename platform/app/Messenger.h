// An address for messages: a handler in a looper of this program, or a running
// application known to the roster. A messenger never keeps its target alive; sending to a
// target that is gone fails with B_BAD_HANDLER.
#pragma once

#include "../support/Errors.h"
#include "../support/SupportDefs.h"

class BHandler;
class BLooper;
class BMessage;

class BMessenger {
public:
    BMessenger() = default;
    // A handler in a looper; with no handler, the looper's preferred handler.
    explicit BMessenger(const BHandler* handler, const BLooper* looper = nullptr,
                        status_t* result = nullptr);
    // A running application by signature, or by team when team is not -1.
    explicit BMessenger(const char* signature, team_id team = -1, status_t* result = nullptr);

    bool IsValid() const;
    bool IsTargetLocal() const { return fTeam < 0 || fTeam == LocalTeam(); }
    team_id Team() const { return fTeam; }
    // The handler and looper, when they are still there; null otherwise.
    BHandler* Target(BLooper** looper) const;
    bool LockTarget() const;
    status_t LockTargetWithTimeout(bigtime_t timeout) const;

    status_t SendMessage(uint32 command, BHandler* replyTo = nullptr) const;
    status_t SendMessage(BMessage* message, BHandler* replyTo = nullptr,
                         bigtime_t timeout = B_INFINITE_TIMEOUT) const;
    status_t SendMessage(BMessage* message, BMessenger replyTo,
                         bigtime_t timeout = B_INFINITE_TIMEOUT) const;
    // Sends and waits for the reply, which the caller's message receives.
    status_t SendMessage(BMessage* message, BMessage* reply,
                         bigtime_t deliveryTimeout = B_INFINITE_TIMEOUT,
                         bigtime_t replyTimeout = B_INFINITE_TIMEOUT) const;

    bool operator==(const BMessenger& o) const {
        return fTeam == o.fTeam && fLooperToken == o.fLooperToken &&
               fHandlerToken == o.fHandlerToken;
    }
    bool operator!=(const BMessenger& o) const { return !(*this == o); }

    static team_id LocalTeam();
    // A messenger to a looper of this program named by its token.
    static BMessenger _ForLooper(int32 looperToken, int32 handlerToken = -1);

private:
    friend class BLooper;
    friend class BMessage;
    team_id fTeam = -1;
    int32 fLooperToken = -1;
    // -1 means the looper's preferred handler.
    int32 fHandlerToken = -1;
};
