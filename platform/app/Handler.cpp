/*
 * Gives each handler a token and maps that token to the object while it exists, so a message can
 * name a handler that may be gone by delivery. Messages a handler does not take pass down the
 * next-handler chain. Locking goes through the owning looper, which can change during the wait.
 */
#include "Handler.h"

#include <map>
#include <mutex>

#include "AppDefs.h"
#include "Looper.h"
#include "Message.h"

namespace {
std::mutex gHandlersLock;
// Never destroyed: a looper, a handler itself, that quits while the program exits still
// takes itself out of the registry after the static destructors may have run.
auto& gHandlers = *new std::map<int32, BHandler*>;
int32 gNextToken = 1;
} // namespace

BHandler::BHandler(const char* name) : fName(name) {
    std::lock_guard<std::mutex> guard(gHandlersLock);
    fToken = gNextToken++;
    gHandlers[fToken] = this;
}

BHandler::~BHandler() {
    if (fLooper && fLooper != this)
        fLooper->RemoveHandler(this);
    std::lock_guard<std::mutex> guard(gHandlersLock);
    gHandlers.erase(fToken);
}

BHandler* BHandler::_FromToken(int32 token) {
    std::lock_guard<std::mutex> guard(gHandlersLock);
    auto it = gHandlers.find(token);
    return it == gHandlers.end() ? nullptr : it->second;
}

void BHandler::MessageReceived(BMessage* message) {
    if (fNextHandler) {
        fNextHandler->MessageReceived(message);
        return;
    }
    // At the end of the chain, a sender blocked on a reply gets one here.
    if (message->IsSourceWaiting()) {
        BMessage reply(B_MESSAGE_NOT_UNDERSTOOD);
        message->SendReply(&reply);
    }
}

bool BHandler::LockLooper() {
    return LockLooperWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}

status_t BHandler::LockLooperWithTimeout(bigtime_t timeout) {
    BLooper* looper = fLooper;
    if (!looper)
        return B_BAD_VALUE;
    status_t status = BLooper::_LockLooper(looper, timeout);
    if (status != B_OK)
        return status;
    // The handler may have moved to another looper while this thread waited, so the lock just won
    // no longer covers it.
    if (fLooper != looper) {
        looper->Unlock();
        return B_MISMATCHED_VALUES;
    }
    return B_OK;
}

void BHandler::UnlockLooper() {
    if (fLooper)
        fLooper->Unlock();
}
