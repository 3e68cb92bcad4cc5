// A thread with a message queue and a recursive lock. The thread holds the lock while it
// dispatches a message, so everything done to a looper from elsewhere under its lock is
// serialised with its own work.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "../support/Errors.h"
#include "ChangeClock.h"
#include "Handler.h"
#include "Message.h"
#include "OS.h"

class LooperState;

class BLooper : public BHandler {
public:
    explicit BLooper(const char* name = nullptr, int32 priority = B_NORMAL_PRIORITY);
    ~BLooper() override;

    // Starts the looper's thread; the looper must be locked by the caller, and Run unlocks
    // it once, as the platform does for a newly made looper.
    virtual thread_id Run();
    // Ends the loop and deletes the looper. From the looper's own thread it takes effect
    // when the current message is done; from another thread the caller must hold the lock,
    // and Quit returns once the looper is gone.
    virtual void Quit();
    virtual bool QuitRequested();

    status_t PostMessage(uint32 command);
    status_t PostMessage(BMessage* message, BHandler* handler = nullptr,
                         BHandler* replyTo = nullptr);

    virtual void DispatchMessage(BMessage* message, BHandler* handler);
    void MessageReceived(BMessage* message) override;
    BMessage* CurrentMessage() const { return fCurrentMessage; }
    // Takes the message being dispatched away from the looper: the caller must delete it.
    BMessage* DetachCurrentMessage();

    bool Lock();
    status_t LockWithTimeout(bigtime_t timeout);
    void Unlock();
    bool IsLocked() const;
    thread_id LockingThread() const;
    int32 CountLocks() const;
    thread_id Thread() const { return fThread; }

    void AddHandler(BHandler* handler);
    bool RemoveHandler(BHandler* handler);
    int32 CountHandlers() const { return int32(fHandlers.size()); }
    BHandler* HandlerAt(int32 index) const;
    BHandler* PreferredHandler() const { return fPreferred; }
    void SetPreferredHandler(BHandler* handler) { fPreferred = handler; }

    // Number of messages waiting in the queue.
    int32 CountQueuedMessages() const;
    // True while the thread waits for a message with an empty queue.
    bool IsIdle() const;

    int32 _LooperToken() const { return _Token(); }
    const std::shared_ptr<LooperState>& _State() const { return fState; }
    // Locks the looper named by pointer if it still exists; never touches a deleted one.
    static status_t _LockLooper(const BLooper* looper, bigtime_t timeout);
    // Posts to the looper with that token, if it exists. The message is copied.
    static status_t _PostTo(int32 looperToken, int32 handlerToken, const BMessage& message,
                            const BMessenger& replyTo,
                            std::shared_ptr<BMessage::ReplyWaiter> waiter = nullptr);
    // A handler token that means: whatever the looper finds under the drop point.
    static constexpr int32 kDropTargetToken = -2;

protected:
    // Hooks for windows: when the loop must wake without a message, and what it does then.
    virtual bigtime_t _NextWakeTime() { return B_INFINITE_TIMEOUT; }
    // Whether the loop waits for the change clock to move past the value given back instead
    // of for its next wake time; `reads` is given back as what that value counts.
    virtual bool _WakesOnChange(uint32* seen, const ChangeClock::Reads** reads) {
        (void)seen;
        (void)reads;
        return false;
    }
    // Whose own changes the messages this looper handles are (a window's), or none: then a
    // message handled counts for every reader of the change clock.
    virtual ChangeClock::Owner* _ChangeOwner() { return nullptr; }
    // While set on the looper's thread, what it posts to itself is part of a pulse.
    void _SetPulsing(bool pulsing) { fPulsing = pulsing; }
    virtual void _WakeTimeReached() {}
    // Called with the lock held after every message or wake-up.
    virtual void _AfterDispatch() {}
    // The handler a dropped message goes to; a window picks the view under the drop point.
    virtual BHandler* _DropTarget(BMessage*) { return this; }
    // Called by Unlock just before the calling thread gives the lock up for good.
    virtual void _BeforeLastUnlock() {}
    // Runs the loop in the calling thread until Quit; used by BApplication::Run.
    void _Loop();
    // Whether Quit must also delete the looper (not so for the application).
    bool fDeleteOnQuit = true;

private:
    static int32 LoopEntry(void* looper);
    void WakeForQuit();

    std::shared_ptr<LooperState> fState;
    // Read by other threads (Quit, Thread) while the loop's own thread may still be
    // recording itself in it, as the application's loop does when Run starts.
    std::atomic<thread_id> fThread{-1};
    BMessage* fCurrentMessage = nullptr;
    bool fCurrentDetached = false;
    std::vector<BHandler*> fHandlers;
    BHandler* fPreferred = nullptr;
    bool fQuitting = false;
    bool fPulsing = false;
};
