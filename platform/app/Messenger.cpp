/*
 * Addresses a looper, or one handler in it, by number rather than by pointer, and delivers
 * messages there. The constructors and _ForLooper fill in a team, a looper token and a handler
 * token. Later calls look the looper token up again in LooperRegistry, so a messenger can outlive
 * its target and then fails instead of following a stale pointer. The sending overloads end in
 * BLooper::_PostTo, and the one that takes a reply message then blocks on a ReplyWaiter.
 */
#include "Messenger.h"

#include <chrono>

#include "AppDefs.h"
#include "AppRegistry.h"
#include "Looper.h"
#include "LooperState.h"
#include "MessagePrivate.h"
#include "WakeWord.h"

// The static is initialised once, on the first call, even when threads race, so the id stays the
// same afterwards.
team_id BMessenger::LocalTeam() {
    static team_id team = AppRegistry::NewTeamId();
    return team;
}

BMessenger::BMessenger(const BHandler* handler, const BLooper* looper, status_t* result) {
    status_t status = B_OK;
    if (handler) {
        BLooper* owner = handler->Looper();
        // The handler must already belong to a looper, and to the given one if the caller names
        // it.
        if (!owner || (looper && owner != looper)) {
            status = B_BAD_HANDLER;
        } else {
            fLooperToken = owner->_LooperToken();
            // Addressing a looper itself means its preferred handler, as posting does.
            fHandlerToken = handler == owner ? -1 : handler->_Token();
            fTeam = LocalTeam();
        }
    } else if (looper) {
        fLooperToken = looper->_LooperToken();
        fTeam = LocalTeam();
    } else {
        status = B_BAD_VALUE;
    }
    if (result)
        *result = status;
}

BMessenger::BMessenger(const char* signature, team_id team, status_t* result) {
    // A team of 0 or more picks the application and the signature is then only a check, ignoring
    // case. With a negative team the signature does the search.
    RunningApp app;
    bool found = team >= 0 ? AppRegistry::FindByTeam(team, &app)
                           : AppRegistry::FindBySignature(signature, &app);
    if (found && team >= 0 && signature && app.signature.ICompare(signature) != 0)
        found = false;
    if (found) {
        fTeam = app.team;
        fLooperToken = app.looperToken;
    }
    if (result)
        *result = found ? B_OK : B_BAD_VALUE;
}

bool BMessenger::IsValid() const {
    if (fLooperToken < 0)
        return false;
    // The answer can be out of date on return, since the looper may quit right after the check.
    std::shared_ptr<LooperState> state = LooperRegistry::FindByToken(fLooperToken);
    return state && state->IsAlive();
}

BHandler* BMessenger::Target(BLooper** looper) const {
    std::shared_ptr<LooperState> state = LooperRegistry::FindByToken(fLooperToken);
    if (!state || !state->IsAlive()) {
        if (looper)
            *looper = nullptr;
        return nullptr;
    }
    // The looper is reported before the handler token is resolved, whatever that lookup yields.
    BLooper* owner = state->Looper();
    if (looper)
        *looper = owner;
    return fHandlerToken < 0 ? owner : BHandler::_FromToken(fHandlerToken);
}

bool BMessenger::LockTarget() const {
    return LockTargetWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}

status_t BMessenger::LockTargetWithTimeout(bigtime_t timeout) const {
    std::shared_ptr<LooperState> state = LooperRegistry::FindByToken(fLooperToken);
    if (!state)
        return B_BAD_HANDLER;
    return state->Acquire(timeout);
}

status_t BMessenger::SendMessage(uint32 command, BHandler* replyTo) const {
    // A local message is enough because posting copies it.
    BMessage message(command);
    return SendMessage(&message, replyTo);
}

status_t BMessenger::SendMessage(BMessage* message, BHandler* replyTo, bigtime_t timeout) const {
    BMessenger reply;
    if (replyTo)
        reply = BMessenger(replyTo);
    return SendMessage(message, reply, timeout);
}

status_t BMessenger::SendMessage(BMessage* message, BMessenger replyTo, bigtime_t) const {
    if (!message)
        return B_BAD_VALUE;
    if (fLooperToken < 0)
        return B_BAD_HANDLER;
    // Queues never fill up, so delivery never waits and the timeout is never reached.
    return BLooper::_PostTo(fLooperToken, fHandlerToken, *message, replyTo);
}

status_t BMessenger::SendMessage(BMessage* message, BMessage* reply, bigtime_t,
                                 bigtime_t replyTimeout) const {
    if (!message || !reply)
        return B_BAD_VALUE;
    std::shared_ptr<LooperState> state = LooperRegistry::FindByToken(fLooperToken);
    if (!state)
        return B_BAD_HANDLER;
    // The target's own thread would wait for itself.
    if (state->IsLockedBy(find_thread(nullptr)) && state->Looper() &&
        state->Looper()->Thread() == find_thread(nullptr))
        return B_MESSAGE_TO_SELF;
    // Ownership is shared because the sender may time out and leave first; a late Answer() then
    // still has a waiter to write to.
    auto waiter = std::make_shared<BMessage::ReplyWaiter>();
    status_t status = BLooper::_PostTo(fLooperToken, fHandlerToken, *message, BMessenger(), waiter);
    if (status != B_OK)
        return status;
    // The target may be a looper whose wake-up this thread put off.
    WakeDeferredLoopers();
    // Answer() sets done under this same lock, so a reply that came before the wait is seen at
    // once. A replyTimeout of 500000 waits up to half a second, and on a timeout *reply is left
    // unchanged.
    std::unique_lock<std::mutex> guard(waiter->lock);
    if (replyTimeout == B_INFINITE_TIMEOUT)
        waiter->answered.wait(guard, [&] { return waiter->done; });
    else if (!waiter->answered.wait_for(guard, std::chrono::microseconds(replyTimeout),
                                        [&] { return waiter->done; }))
        return B_TIMED_OUT;
    // A message deleted unanswered also ends in B_OK, so callers must look for B_NO_REPLY in
    // reply->what.
    if (waiter->reply)
        *reply = *waiter->reply;
    else
        *reply = BMessage(B_NO_REPLY);
    return B_OK;
}

BMessenger BMessenger::_ForLooper(int32 looperToken, int32 handlerToken) {
    BMessenger messenger;
    // A negative looper token gives a default messenger, without team or handler.
    if (looperToken < 0)
        return messenger;
    messenger.fTeam = LocalTeam();
    messenger.fLooperToken = looperToken;
    messenger.fHandlerToken = handlerToken;
    return messenger;
}
