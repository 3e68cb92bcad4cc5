#include "Invoker.h"

#include "Handler.h"
#include "Looper.h"

BInvoker::BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper)
    : fMessage(message) {
    SetTarget(handler, looper);
}

BInvoker::BInvoker(BMessage* message, BMessenger target) : fMessage(message), fTarget(target) {}

BInvoker::~BInvoker() {
    delete fMessage;
}

status_t BInvoker::SetMessage(BMessage* message) {
    if (message != fMessage)
        delete fMessage;
    fMessage = message;
    return B_OK;
}

status_t BInvoker::SetTarget(const BHandler* handler, const BLooper* looper) {
    status_t status = B_OK;
    // A handler that is not yet in a looper (a view before it is attached) is remembered
    // by the messenger as soon as it is; until then the target is empty.
    if (handler || looper)
        fTarget = BMessenger(handler, looper, &status);
    else
        fTarget = BMessenger();
    return status;
}

status_t BInvoker::SetTarget(BMessenger messenger) {
    fTarget = messenger;
    return B_OK;
}

status_t BInvoker::Invoke(BMessage* message) {
    BMessage* sent = message ? message : fMessage;
    if (!sent)
        return B_BAD_VALUE;
    if (!fTarget.IsValid())
        return B_BAD_HANDLER;
    BMessage copy(*sent);
    copy.AddInt64("when", system_time());
    return fTarget.SendMessage(&copy);
}
