// Something that receives messages inside a looper.
#pragma once

#include "../support/Errors.h"
#include "../support/String.h"

class BLooper;
class BMessage;

class BHandler {
public:
    explicit BHandler(const char* name = nullptr);
    BHandler(const BHandler&) = delete;
    BHandler& operator=(const BHandler&) = delete;
    virtual ~BHandler();

    virtual void MessageReceived(BMessage* message);

    BLooper* Looper() const { return fLooper; }
    const char* Name() const { return fName.String(); }
    void SetName(const char* name) { fName.SetTo(name); }
    BHandler* NextHandler() const { return fNextHandler; }
    void SetNextHandler(BHandler* handler) { fNextHandler = handler; }

    // Locks the handler's looper if the looper is still there.
    bool LockLooper();
    status_t LockLooperWithTimeout(bigtime_t timeout);
    void UnlockLooper();

    int32 _Token() const { return fToken; }
    // The handler with that token while it exists; the caller holds HandlerLock().
    static BHandler* _FromToken(int32 token);

private:
    friend class BLooper;
    BString fName;
    BLooper* fLooper = nullptr;
    BHandler* fNextHandler = nullptr;
    int32 fToken;
};
