// Something that sends a message to a target when it is invoked: buttons, menu items,
// sliders, panels.
#pragma once

#include "../app/Message.h"
#include "../app/Messenger.h"

class BHandler;
class BLooper;

class BInvoker {
public:
    BInvoker() = default;
    BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper = nullptr);
    BInvoker(BMessage* message, BMessenger target);
    virtual ~BInvoker();

    // Takes the message over.
    virtual status_t SetMessage(BMessage* message);
    BMessage* Message() const { return fMessage; }
    uint32 Command() const { return fMessage ? fMessage->what : 0; }
    virtual status_t SetTarget(const BHandler* handler, const BLooper* looper = nullptr);
    virtual status_t SetTarget(BMessenger messenger);
    BMessenger Messenger() const { return fTarget; }
    bool IsTargetLocal() const { return fTarget.IsTargetLocal(); }
    BHandler* Target(BLooper** looper = nullptr) const { return fTarget.Target(looper); }
    // Sends the message (or the given one) to the target; a copy goes, the invoker keeps its.
    virtual status_t Invoke(BMessage* message = nullptr);

private:
    BMessage* fMessage = nullptr;
    BMessenger fTarget;
};
