#include "Looper.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

#include "AppDefs.h"
#include "ChangeClock.h"
#include "LooperState.h"
#include "MessagePrivate.h"

// LooperState

namespace {

// The loopers whose wake-up the calling thread put off, each once.
thread_local std::vector<std::shared_ptr<LooperState>> tDeferredWakes;

} // namespace

void WakeDeferredLoopers() {
    if (tDeferredWakes.empty())
        return;
    std::vector<std::shared_ptr<LooperState>> loopers;
    loopers.swap(tDeferredWakes);
    for (const std::shared_ptr<LooperState>& looper : loopers)
        looper->WakeIfWaiting();
}

void LooperState::WakeIfWaiting() {
    bool sleeping;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        sleeping = fWaiting;
    }
    if (sleeping)
        fQueueChanged.Wake();
}

status_t LooperState::Acquire(bigtime_t timeout) {
    thread_id me = find_thread(nullptr);
    bigtime_t deadline = timeout == B_INFINITE_TIMEOUT
                             ? B_INFINITE_TIMEOUT
                             : system_time() + std::max<bigtime_t>(0, timeout);
    std::unique_lock<std::mutex> guard(fMutex);
    if (!fAlive)
        return B_BAD_VALUE;
    if (fOwner == me) {
        fCount++;
        ThreadControl::LockTaken();
        return B_OK;
    }
    while (fOwner != -1 && fAlive) {
        // Waiting for a lock with no other lock held is a safe point: a killed thread must
        // be able to end here, so the wait wakes now and then to look.
        if (ThreadControl::LocksHeld() == 0 && ThreadControl::KillPending()) {
            guard.unlock();
            ThreadControl::SafePoint();
            guard.lock();
            continue;
        }
        bigtime_t now = system_time();
        if (now >= deadline)
            return B_TIMED_OUT;
        bigtime_t slice = std::min<bigtime_t>(deadline - now, 20000);
        // Whoever holds the lock may be waiting for a looper this thread has not woken yet.
        if (!tDeferredWakes.empty()) {
            guard.unlock();
            WakeDeferredLoopers();
            guard.lock();
            continue;
        }
        fLockFree.wait_for(guard, std::chrono::microseconds(slice));
        CountKitWakeUp();
    }
    if (!fAlive)
        return B_BAD_VALUE;
    fOwner = me;
    fCount = 1;
    ThreadControl::LockTaken();
    return B_OK;
}

void LooperState::Release() {
    {
        std::lock_guard<std::mutex> guard(fMutex);
        if (fOwner != find_thread(nullptr) || fCount == 0)
            return;
        ThreadControl::LockReleased();
        if (--fCount == 0) {
            fOwner = -1;
            fLockFree.notify_one();
        }
    }
    if (ThreadControl::LocksHeld() == 0)
        WakeDeferredLoopers();
}

int32 LooperState::ReleaseAll() {
    int32 held;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        if (fOwner != find_thread(nullptr))
            return 0;
        held = fCount;
        for (int32 i = 0; i < held; i++)
            ThreadControl::LockReleased();
        fCount = 0;
        fOwner = -1;
        fLockFree.notify_all();
    }
    if (ThreadControl::LocksHeld() == 0)
        WakeDeferredLoopers();
    return held;
}

bool LooperState::IsLockedBy(thread_id thread) const {
    std::lock_guard<std::mutex> guard(fMutex);
    return fOwner == thread;
}

thread_id LooperState::Owner() const {
    std::lock_guard<std::mutex> guard(fMutex);
    return fOwner;
}

int32 LooperState::Count() const {
    std::lock_guard<std::mutex> guard(fMutex);
    return fCount;
}

status_t LooperState::Post(Envelope envelope, bool atFront) {
    bool sleeping;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        if (!fAlive)
            return B_BAD_HANDLER;
        if (atFront)
            fQueue.push_front(std::move(envelope));
        else
            fQueue.push_back(std::move(envelope));
        fQueued.SetBusy();
        fQueueChanged.Change();
        sleeping = fWaiting;
    }
    // Only a thread waiting for its queue needs the kernel; a busy looper finds the message
    // when it next looks.
    if (!sleeping)
        return B_OK;
    if (ThreadControl::LocksHeld() > 0 && ThreadControl::IsKitThread()) {
        for (const std::shared_ptr<LooperState>& deferred : tDeferredWakes)
            if (deferred.get() == this)
                return B_OK;
        tDeferredWakes.push_back(shared_from_this());
        return B_OK;
    }
    fQueueChanged.Wake();
    return B_OK;
}

bool LooperState::Next(Envelope* envelope, bigtime_t until, const uint32* changeSeen,
                       const ChangeClock::Reads* reads) {
    BusyMark* self = ThreadControl::CurrentMark();
    bool listening = false;
    auto stopListening = [&] {
        if (listening)
            ChangeClock::Unlisten(&fQueueChanged);
        listening = false;
    };
    for (;;) {
        uint32_t seen;
        {
            std::lock_guard<std::mutex> guard(fMutex);
            if (!fQueue.empty()) {
                fWaiting = false;
                *envelope = std::move(fQueue.front());
                fQueue.pop_front();
                // The thread is busy from here with what it took.
                if (fQueue.empty())
                    fQueued.SetIdle();
                stopListening();
                return true;
            }
            // Read under the mutex, so a message posted after the look above changes it, and
            // before the look at the clock, so an advance after that look changes it too.
            seen = fQueueChanged.Value();
            bool timedOut = until != B_INFINITE_TIMEOUT && system_time() >= until;
            // With no time to wake, only a message (whose post marks the queue busy) or an
            // advance of the clock (which marks a listener busy) can end the wait, so the
            // thread is idle; the last look at the clock and the mark are one step.
            bool changed = false;
            if (listening && until == B_INFINITE_TIMEOUT)
                changed = !ChangeClock::IdleUnlessChangedSince(*changeSeen, self, reads);
            else if (listening)
                changed = ChangeClock::ChangedSince(*changeSeen, reads);
            else if (!changeSeen && until == B_INFINITE_TIMEOUT && self)
                self->SetIdle();
            if (timedOut || changed) {
                fWaiting = false;
                stopListening();
                return false;
            }
            fWaiting = true;
        }
        if (changeSeen && !listening) {
            // The clock is looked at again, now that an advance would change the word.
            ChangeClock::Listen(&fQueueChanged, self, reads);
            listening = true;
            continue;
        }
        fQueueChanged.Wait(seen, until);
        if (self)
            self->SetBusy();
    }
}

int32 LooperState::QueueLength() const {
    std::lock_guard<std::mutex> guard(fMutex);
    return int32(fQueue.size());
}

bool LooperState::FirstQueued(uint32 what, BMessage* copy) const {
    std::lock_guard<std::mutex> guard(fMutex);
    for (const Envelope& envelope : fQueue)
        if (envelope.message && envelope.message->what == what) {
            *copy = *envelope.message;
            return true;
        }
    return false;
}

bool LooperState::HasQueued(uint32 what) const {
    std::lock_guard<std::mutex> guard(fMutex);
    for (const Envelope& envelope : fQueue)
        if (envelope.message && envelope.message->what == what)
            return true;
    return false;
}

bool LooperState::IsIdle() const {
    std::lock_guard<std::mutex> guard(fMutex);
    // Another thread holding the lock for a moment (the pointer tracker does, every 10 ms)
    // does not make the looper busy: its own thread has nothing to do.
    return !fAlive || (fWaiting && fQueue.empty());
}

void LooperState::Kill() {
    std::deque<Envelope> dropped;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fAlive = false;
        dropped.swap(fQueue);
        fQueued.SetIdle();
        fLockFree.notify_all();
        fQueueChanged.Change();
    }
    fQueueChanged.Wake(INT32_MAX);
    // The dropped messages answer their waiting senders as they die, outside the mutex.
}

bool LooperState::IsAlive() const {
    std::lock_guard<std::mutex> guard(fMutex);
    return fAlive;
}

// LooperRegistry

namespace {
std::mutex gLoopersLock;
// Never destroyed: a looper that quits while the program exits still takes itself out of
// the registry after the static destructors may have run.
auto& gByToken = *new std::map<int32, std::shared_ptr<LooperState>>;
auto& gByPointer = *new std::map<const BLooper*, std::shared_ptr<LooperState>>;
} // namespace

namespace LooperRegistry {

void Add(int32 token, const BLooper* looper, std::shared_ptr<LooperState> state) {
    std::lock_guard<std::mutex> guard(gLoopersLock);
    gByToken[token] = state;
    gByPointer[looper] = state;
}

void Remove(int32 token, const BLooper* looper) {
    std::lock_guard<std::mutex> guard(gLoopersLock);
    gByToken.erase(token);
    gByPointer.erase(looper);
}

std::shared_ptr<LooperState> FindByToken(int32 token) {
    std::lock_guard<std::mutex> guard(gLoopersLock);
    auto it = gByToken.find(token);
    return it == gByToken.end() ? nullptr : it->second;
}

std::shared_ptr<LooperState> FindByPointer(const BLooper* looper) {
    std::lock_guard<std::mutex> guard(gLoopersLock);
    auto it = gByPointer.find(looper);
    return it == gByPointer.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<LooperState>> All() {
    std::lock_guard<std::mutex> guard(gLoopersLock);
    std::vector<std::shared_ptr<LooperState>> all;
    for (auto& [token, state] : gByToken)
        all.push_back(state);
    return all;
}

} // namespace LooperRegistry

// BLooper

BLooper::BLooper(const char* name, int32) : BHandler(name) {
    fState = std::make_shared<LooperState>(this);
    LooperRegistry::Add(_Token(), this, fState);
    AddHandler(this);
    // A new looper is locked by its maker until it runs.
    fState->Acquire(B_INFINITE_TIMEOUT);
}

BLooper::~BLooper() {
    LooperRegistry::Remove(_Token(), this);
    fState->Kill();
    for (BHandler* handler : fHandlers)
        handler->fLooper = nullptr;
    fHandlers.clear();
}

thread_id BLooper::Run() {
    if (fThread >= 0)
        return B_BAD_THREAD_STATE;
    fThread = spawn_thread(LoopEntry, Name(), B_NORMAL_PRIORITY, this);
    if (fThread < 0)
        return fThread;
    fState->Release();
    resume_thread(fThread);
    return fThread;
}

int32 BLooper::LoopEntry(void* data) {
    static_cast<BLooper*>(data)->_Loop();
    return B_OK;
}

void BLooper::_Loop() {
    fThread = find_thread(nullptr);
    std::shared_ptr<LooperState> state = fState;
    for (;;) {
        Envelope envelope;
        // A loop that waits for the clock has no time of its own to wake.
        uint32 changeSeen = 0;
        const ChangeClock::Reads* reads = nullptr;
        bool onChange = _WakesOnChange(&changeSeen, &reads);
        bool got = onChange ? state->Next(&envelope, B_INFINITE_TIMEOUT, &changeSeen, reads)
                            : state->Next(&envelope, _NextWakeTime());
        if (state->Acquire(B_INFINITE_TIMEOUT) != B_OK)
            return;
        if (got && envelope.quit) {
            fQuitting = true;
        } else if (got) {
            BHandler* handler = this;
            if (envelope.handlerToken == kDropTargetToken) {
                handler = _DropTarget(envelope.message.get());
            } else if (envelope.handlerToken >= 0) {
                handler = BHandler::_FromToken(envelope.handlerToken);
                if (handler && handler->Looper() != this)
                    handler = nullptr;
            } else if (fPreferred) {
                handler = fPreferred;
            }
            if (handler) {
                fCurrentMessage = envelope.message.release();
                fCurrentDetached = false;
                bool pulse = envelope.fromPulse || fCurrentMessage->what == B_PULSE;
                DispatchMessage(fCurrentMessage, handler);
                if (!fCurrentDetached)
                    delete fCurrentMessage;
                fCurrentMessage = nullptr;
                // A handled message may have changed anything a pulse or a loop reads; a
                // window's is one of its own changes.
                if (!pulse)
                    ChangeClock::AdvanceOwn(_ChangeOwner());
            }
        } else {
            _WakeTimeReached();
        }
        if (!fQuitting)
            _AfterDispatch();
        if (fQuitting)
            break;
        state->Release();
    }
    if (fDeleteOnQuit) {
        delete this;
        state->ReleaseAll();
    } else {
        state->ReleaseAll();
    }
}

void BLooper::Quit() {
    thread_id me = find_thread(nullptr);
    if (fThread >= 0 && me == fThread) {
        fQuitting = true;
        return;
    }
    if (fThread < 0) {
        // Never run: nothing else can reach it, so it ends here.
        if (fDeleteOnQuit) {
            std::shared_ptr<LooperState> state = fState;
            delete this;
            state->ReleaseAll();
        } else {
            fQuitting = true;
        }
        return;
    }
    // Once the lock is let go the looper may be gone at any moment: read what is needed
    // first.
    thread_id thread = fThread;
    bool waitForEnd = fDeleteOnQuit;
    std::shared_ptr<LooperState> state = fState;
    WakeForQuit();
    state->ReleaseAll();
    if (waitForEnd)
        wait_for_thread(thread, nullptr);
}

void BLooper::WakeForQuit() {
    Envelope envelope;
    envelope.quit = true;
    fState->Post(std::move(envelope), true);
}

bool BLooper::QuitRequested() {
    return true;
}

status_t BLooper::PostMessage(uint32 command) {
    BMessage message(command);
    return PostMessage(&message);
}

status_t BLooper::PostMessage(BMessage* message, BHandler* handler, BHandler* replyTo) {
    if (!message)
        return B_BAD_VALUE;
    if (handler && handler->Looper() != this)
        return B_MISMATCHED_VALUES;
    BMessenger reply;
    if (replyTo)
        reply = BMessenger(replyTo);
    Envelope envelope;
    envelope.message = std::make_unique<BMessage>(*message);
    envelope.message->_SetReplyTo(reply);
    envelope.handlerToken = handler ? handler->_Token() : -1;
    // Only the looper's own thread reads the flag it sets.
    envelope.fromPulse = find_thread(nullptr) == fThread && fPulsing;
    return fState->Post(std::move(envelope));
}

status_t BLooper::_PostTo(int32 looperToken, int32 handlerToken, const BMessage& message,
                          const BMessenger& replyTo,
                          std::shared_ptr<BMessage::ReplyWaiter> waiter) {
    std::shared_ptr<LooperState> state = LooperRegistry::FindByToken(looperToken);
    if (!state)
        return B_BAD_HANDLER;
    Envelope envelope;
    envelope.message = std::make_unique<BMessage>(message);
    envelope.message->_SetReplyTo(replyTo);
    envelope.message->_SetReplyWaiter(std::move(waiter));
    envelope.handlerToken = handlerToken;
    return state->Post(std::move(envelope));
}

void BLooper::DispatchMessage(BMessage* message, BHandler* handler) {
    if (message->what == B_QUIT_REQUESTED && handler == this) {
        if (QuitRequested())
            Quit();
        return;
    }
    handler->MessageReceived(message);
}

void BLooper::MessageReceived(BMessage* message) {
    BHandler::MessageReceived(message);
}

BMessage* BLooper::DetachCurrentMessage() {
    if (!fCurrentMessage)
        return nullptr;
    fCurrentDetached = true;
    return fCurrentMessage;
}

bool BLooper::Lock() {
    return _LockLooper(this, B_INFINITE_TIMEOUT) == B_OK;
}

status_t BLooper::LockWithTimeout(bigtime_t timeout) {
    return _LockLooper(this, timeout);
}

status_t BLooper::_LockLooper(const BLooper* looper, bigtime_t timeout) {
    // Found through the registry by address, so a looper that was deleted is never touched.
    std::shared_ptr<LooperState> state = LooperRegistry::FindByPointer(looper);
    if (!state)
        return B_BAD_VALUE;
    return state->Acquire(timeout);
}

void BLooper::Unlock() {
    if (fState->Count() == 1 && fState->IsLockedBy(find_thread(nullptr)))
        _BeforeLastUnlock();
    fState->Release();
}

bool BLooper::IsLocked() const {
    return fState->IsLockedBy(find_thread(nullptr));
}

thread_id BLooper::LockingThread() const {
    return fState->Owner();
}

int32 BLooper::CountLocks() const {
    return fState->Count();
}

void BLooper::AddHandler(BHandler* handler) {
    if (!handler || handler->fLooper == this)
        return;
    handler->fLooper = this;
    fHandlers.push_back(handler);
}

bool BLooper::RemoveHandler(BHandler* handler) {
    if (!handler || handler == this)
        return false;
    auto it = std::find(fHandlers.begin(), fHandlers.end(), handler);
    if (it == fHandlers.end())
        return false;
    fHandlers.erase(it);
    handler->fLooper = nullptr;
    if (fPreferred == handler)
        fPreferred = nullptr;
    return true;
}

BHandler* BLooper::HandlerAt(int32 index) const {
    if (index < 0 || size_t(index) >= fHandlers.size())
        return nullptr;
    return fHandlers[size_t(index)];
}

int32 BLooper::CountQueuedMessages() const {
    return fState->QueueLength();
}

bool BLooper::IsIdle() const {
    return fState->IsIdle();
}
