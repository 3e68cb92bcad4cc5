// The part of a looper that outlives it: its lock and its queue. Messengers and lockers
// reach a looper through its state, so a looper that is gone is found dead instead of
// touched after deletion.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "Activity.h"
#include "Message.h"
#include "OS.h"
#include "WakeWord.h"

class BLooper;

struct Envelope {
    std::unique_ptr<BMessage> message;
    // -1: the looper's preferred handler.
    int32 handlerToken = -1;
    bool quit = false;
    // Posted by the looper's own pulse to itself: handling it is part of the pulse, so it
    // counts as a change only through what it changes.
    bool fromPulse = false;
};

class LooperState : public std::enable_shared_from_this<LooperState> {
public:
    explicit LooperState(BLooper* looper) : fLooper(looper) {}

    status_t Acquire(bigtime_t timeout);
    void Release();
    // Gives up every count the calling thread holds; returns how many it held.
    int32 ReleaseAll();
    bool IsLockedBy(thread_id thread) const;
    thread_id Owner() const;
    int32 Count() const;

    // Queues the message and wakes the looper's thread if it sleeps. A kit thread that holds a
    // looper's lock puts the wake-up off until it lets go of its last lock or sleeps: a thread
    // that changes several windows in one go (the row's pass resizes and moves each icon, each
    // change a message) then wakes each window once, with all its messages waiting, instead
    // of once a message, and never wakes one only for it to wait for a lock it holds.
    status_t Post(Envelope envelope, bool atFront = false);
    // Wakes the looper's thread if it is waiting for its queue.
    void WakeIfWaiting();
    // Waits for a message until the time given; returns false when none came. With
    // `changeSeen`, it also returns false once the change clock has moved past it. A wait
    // with no time to end it leaves the calling thread's mark idle until a message or an
    // advance of the clock comes; a wait for a time keeps it busy.
    bool Next(Envelope* envelope, bigtime_t until, const uint32* changeSeen = nullptr,
              const ChangeClock::Reads* reads = nullptr);
    int32 QueueLength() const;
    // Whether a message with this code waits in the queue.
    bool HasQueued(uint32 what) const;
    // A copy of the first message with this code waiting in the queue, if there is one.
    bool FirstQueued(uint32 what, BMessage* copy) const;
    bool IsIdle() const;
    void Kill();
    bool IsAlive() const;
    // The looper, only to be used while its lock is held.
    BLooper* Looper() const { return fLooper; }

private:
    BLooper* fLooper;
    mutable std::mutex fMutex;
    std::condition_variable fLockFree;
    // Changed whenever a message arrives or the looper dies; the looper's thread sleeps on
    // it while its queue is empty.
    WakeWord fQueueChanged;
    thread_id fOwner = -1;
    int32 fCount = 0;
    bool fAlive = true;
    bool fWaiting = false;
    std::deque<Envelope> fQueue;
    // Busy while a message waits in the queue; changed under the mutex with the queue.
    BusyMark fQueued;
};

namespace LooperRegistry {
void Add(int32 token, const BLooper* looper, std::shared_ptr<LooperState> state);
void Remove(int32 token, const BLooper* looper);
std::shared_ptr<LooperState> FindByToken(int32 token);
std::shared_ptr<LooperState> FindByPointer(const BLooper* looper);
// Every live looper's state, for waiting until the whole program is idle.
std::vector<std::shared_ptr<LooperState>> All();
} // namespace LooperRegistry
