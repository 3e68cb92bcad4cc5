/*
 * Checks how loopers, handlers, messengers and the application pass messages between threads:
 * order, locking, replies and what is left after quitting. Most tests send numbered messages to
 * objects that note, during the dispatch, what they see in a journal shared with the test's
 * thread; the test waits until enough notes are there and then compares a copy. The journal and
 * the handlers must outlive the loopers, so the fixture ends the loopers before its members go.
 * The stress test uses plain counters guarded only by the looper's lock instead, and the last
 * tests run an application in a thread of its own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "AppDefs.h"
#include "Application.h"
#include "Handler.h"
#include "Looper.h"
#include "Message.h"
#include "Messenger.h"
#include "OS.h"
#include "Roster.h"
#include "support/Wait.h"

namespace {

// Recorded and otherwise left alone.
constexpr uint32 kRecord = FourCC("rcrd");
// Answered with kAnswer carrying "n" + 1.
constexpr uint32 kAsk = FourCC("ask ");
constexpr uint32 kAnswer = FourCC("answ");
// Neither answered nor kept: it dies unanswered after its dispatch.
constexpr uint32 kSilent = FourCC("slnt");
// Detached and kept by the journal, so it outlives its dispatch unanswered.
constexpr uint32 kHold = FourCC("hold");
// The looper sends kAsk synchronously to the messenger in "target" (itself when there is
// none) and answers with the status it got in "status".
constexpr uint32 kAskOnward = FourCC("onwd");
// The looper quits from its own thread and records once more after Quit returned.
constexpr uint32 kQuitSelf = FourCC("qslf");

// What a handler saw of one message, taken while it was being dispatched.
struct Record {
    uint32 what = 0;
    // Stays at -1 for a message without a number, so a numbered 0 can be told from none.
    int32 seq = -1;
    thread_id thread = -1;
    bool locked = false;
    int32 locks = 0;
    const BHandler* handler = nullptr;
    // Kept for comparing addresses only. Unless it was detached, the message may be gone once its
    // dispatch has ended.
    const BMessage* message = nullptr;
    bool isReply = false;
    uint32 previousWhat = 0;
};

// Everything the loopers and handlers of a test report. It outlives them all.
struct Journal {
    // Called from looper threads while the test's thread counts or copies, hence the mutex in each
    // of these methods.
    void Add(const Record& record) {
        std::lock_guard<std::mutex> guard(lock);
        records.push_back(record);
    }
    size_t Count() const {
        std::lock_guard<std::mutex> guard(lock);
        return records.size();
    }
    // Returns a copy, which the test can index and compare without holding the mutex while loopers
    // go on adding.
    std::vector<Record> Snapshot() const {
        std::lock_guard<std::mutex> guard(lock);
        return records;
    }
    bool HasKept() const {
        std::lock_guard<std::mutex> guard(lock);
        return kept != nullptr;
    }

    // Guards records and kept. It is not recursive, so code that holds it must read those fields
    // directly and not call the methods above.
    mutable std::mutex lock;
    std::vector<Record> records;
    // Owns the message a looper detached for kHold. As long as it sits here undeleted, its sender
    // gets neither an answer nor word that none comes.
    std::unique_ptr<BMessage> kept;
    std::atomic<int32> destroyed{0};
    std::atomic<int32> quitRequests{0};
    std::atomic<bool> allowQuit{true};
    std::atomic<bool> ready{false};
    // How long a looper's destructor takes, so that a Quit that did not wait for it would
    // be seen returning first.
    bigtime_t destructorTime = 0;
};

// Has to run in the thread and during the dispatch it describes, because the thread id and
// IsLocked are those of the caller. The looper may be null, for a handler that belongs to none,
// and then counts as unlocked.
Record Describe(BLooper* looper, const BHandler* handler, const BMessage* message) {
    Record record;
    record.what = message->what;
    record.seq = message->GetInt32("seq", -1);
    record.thread = find_thread(nullptr);
    record.locked = looper && looper->IsLocked();
    record.locks = looper ? looper->CountLocks() : 0;
    record.handler = handler;
    record.message = message;
    record.isReply = message->IsReply();
    record.previousWhat = message->Previous() ? message->Previous()->what : 0;
    return record;
}

// A request without "n" counts as 0 and is answered with 1. The sum lets a test see that the reply
// belongs to its own question: 41 comes back as 42.
void Answer(BMessage* message) {
    BMessage reply(kAnswer);
    reply.AddInt32("n", message->GetInt32("n", 0) + 1);
    message->SendReply(&reply);
}

class JournalHandler : public BHandler {
public:
    JournalHandler(Journal& journal, const char* name) : BHandler(name), fJournal(journal) {}

    void MessageReceived(BMessage* message) override {
        // Noted before the answer is sent, so a sender that has its reply can rely on the record
        // being there.
        fJournal.Add(Describe(Looper(), this, message));
        if (message->what == kAsk)
            Answer(message);
    }

private:
    Journal& fJournal;
};

// Acts on the codes defined above and reports to the journal, which it does not own. Its
// destructor and QuitRequested report there as well, since the test cannot ask a looper that is
// gone.
class JournalLooper : public BLooper {
public:
    JournalLooper(Journal& journal, const char* name) : BLooper(name), fJournal(journal) {}

    ~JournalLooper() override {
        if (fJournal.destructorTime > 0)
            snooze(fJournal.destructorTime);
        // Counted after the pause, so a test that sees the count rise knows the whole delay has
        // passed.
        fJournal.destroyed++;
    }

    // Counts the request even when it is refused, so a test can tell a refusal from a request that
    // never arrived.
    bool QuitRequested() override {
        fJournal.quitRequests++;
        return fJournal.allowQuit;
    }

    void MessageReceived(BMessage* message) override {
        fJournal.Add(Describe(this, this, message));
        switch (message->what) {
        case kAsk:
            Answer(message);
            break;
        case kHold: {
            // Add has already released this mutex, so taking it again does not block. Detaching
            // passes ownership to the journal; otherwise the message would be deleted after this
            // dispatch.
            std::lock_guard<std::mutex> guard(fJournal.lock);
            fJournal.kept.reset(DetachCurrentMessage());
            break;
        }
        case kAskOnward: {
            // Starts out as this looper and is overwritten only if the message carries a target.
            BMessenger target(nullptr, this);
            message->FindMessenger("target", &target);
            BMessage ask(kAsk);
            ask.AddInt32("n", 10);
            BMessage answer;
            // Runs in the looper's own thread with its lock held, the situation in which waiting
            // for itself could never end. A refused send leaves the answer without "n", so -1 goes
            // back in place of 11.
            status_t status = target.SendMessage(&ask, &answer);
            BMessage reply(kAnswer);
            reply.AddInt32("status", status);
            reply.AddInt32("n", answer.GetInt32("n", -1));
            message->SendReply(&reply);
            break;
        }
        case kQuitSelf: {
            // Called in the looper's own thread, Quit returns here and the object lives on until
            // the message is finished. The second record, number 1, is the proof that the code
            // after it ran.
            Quit();
            BMessage after(kQuitSelf);
            after.AddInt32("seq", 1);
            fJournal.Add(Describe(this, this, &after));
            break;
        }
        default:
            break;
        }
    }

private:
    Journal& fJournal;
};

BMessage Numbered(uint32 what, int32 seq) {
    BMessage message(what);
    message.AddInt32("seq", seq);
    return message;
}

// Ends a looper through its messenger if it is still there; one that is gone is left
// alone, never touched.
void QuitIfAlive(const BMessenger& messenger) {
    // A target that is locked cannot go away before Quit is called on it. Quit expects the lock
    // held and gives it up itself, so no Unlock follows.
    if (!messenger.LockTarget())
        return;
    BLooper* looper = nullptr;
    messenger.Target(&looper);
    looper->Quit();
}

// Keeps a messenger for each looper it starts instead of relying on the pointer, because a test
// may end a looper itself and the object is then deleted.
class LooperTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const BMessenger& messenger : fLoopers)
            QuitIfAlive(messenger);
    }

    // The looper is made with new and never deleted here: it deletes itself when it quits. The
    // pointer returned is good only until then. A negative result of Run would be an error in
    // place of a thread id.
    JournalLooper* Start(const char* name = "journal") {
        auto* looper = new JournalLooper(fJournal, name);
        fLoopers.push_back(BMessenger(nullptr, looper));
        EXPECT_GE(looper->Run(), 0);
        return looper;
    }

    // Made by the test and added to a looper under its lock; the handler outlives the
    // loopers, which the fixture ends first.
    JournalHandler* AddHandler(BLooper* looper, const char* name) {
        fHandlers.push_back(std::make_unique<JournalHandler>(fJournal, name));
        JournalHandler* handler = fHandlers.back().get();
        EXPECT_TRUE(looper->Lock());
        looper->AddHandler(handler);
        looper->Unlock();
        return handler;
    }

    // Waits for at least this many records. Tests that need an exact number check the size of the
    // snapshot afterwards.
    bool WaitForRecords(size_t count) {
        return WaitUntil([&] { return fJournal.Count() >= count; });
    }

    // Declared first and so destroyed last, after the handlers that hold a reference to it.
    Journal fJournal;
    std::vector<std::unique_ptr<JournalHandler>> fHandlers;
    std::vector<BMessenger> fLoopers;
};

TEST_F(LooperTest, DispatchesInOrderInItsOwnThreadWithTheLockHeld) {
    JournalLooper* looper = Start();
    BMessenger messenger(nullptr, looper);
    constexpr int32 kCount = 200;
    for (int32 i = 0; i < kCount; i++) {
        // Even numbers go through the messenger and odd ones through PostMessage. If the two had
        // separate queues, the sequence checked below could come out mixed.
        BMessage message = Numbered(kRecord, i);
        // Posting and sending through a messenger feed the same queue.
        ASSERT_EQ(i % 2 ? looper->PostMessage(&message) : messenger.SendMessage(&message), B_OK);
    }
    ASSERT_TRUE(WaitForRecords(kCount));

    thread_id looperThread = looper->Thread();
    EXPECT_GE(looperThread, 0);
    EXPECT_NE(looperThread, find_thread(nullptr));
    std::vector<Record> records = fJournal.Snapshot();
    ASSERT_EQ(records.size(), size_t(kCount));
    for (int32 i = 0; i < kCount; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].seq, i);
        EXPECT_EQ(records[i].thread, looperThread);
        EXPECT_TRUE(records[i].locked);
        // The looper takes its lock just once for a dispatch, so a handler that unlocks it would
        // leave it open.
        EXPECT_EQ(records[i].locks, 1);
        EXPECT_EQ(records[i].handler, looper);
    }
}

TEST_F(LooperTest, PostMessageCopiesAndLeavesTheMessageToTheCaller) {
    JournalLooper* looper = Start();
    BMessage message = Numbered(kRecord, 1);
    ASSERT_EQ(looper->PostMessage(&message), B_OK);
    // Changed right after posting: the queued copy must not see it.
    message.ReplaceInt32("seq", 0, 2);
    ASSERT_EQ(looper->PostMessage(&message), B_OK);
    // Changes the caller's message after both posts. The records must still show kRecord, which
    // they would not if the queue held a pointer to this object.
    message.what = kSilent;
    ASSERT_TRUE(WaitForRecords(2));

    std::vector<Record> records = fJournal.Snapshot();
    EXPECT_EQ(records[0].what, kRecord);
    EXPECT_EQ(records[0].seq, 1);
    EXPECT_EQ(records[1].what, kRecord);
    EXPECT_EQ(records[1].seq, 2);
    EXPECT_NE(records[0].message, &message);
    // The caller's message still exists with its last value, since posting did not take it over.
    EXPECT_EQ(message.GetInt32("seq", -1), 2);
    EXPECT_EQ(looper->PostMessage(nullptr), B_BAD_VALUE);
}

TEST_F(LooperTest, DetachedMessageOutlivesItsDispatch) {
    JournalLooper* looper = Start();
    BMessage hold(kHold);
    hold.AddString("note", "kept");
    ASSERT_EQ(looper->PostMessage(&hold), B_OK);
    ASSERT_TRUE(WaitUntil([&] { return fJournal.HasKept(); }));
    // Another dispatch after it: the looper is done with the detached message for good.
    BMessage later = Numbered(kRecord, 7);
    ASSERT_EQ(looper->PostMessage(&later), B_OK);
    ASSERT_TRUE(WaitForRecords(2));

    // Holds the mutex for the direct reads of kept and records; calling Count or Snapshot from
    // here would block on it.
    std::lock_guard<std::mutex> guard(fJournal.lock);
    ASSERT_NE(fJournal.kept, nullptr);
    // The same object that was dispatched, not a copy, and still intact after the looper has
    // handled another message.
    EXPECT_EQ(fJournal.kept.get(), fJournal.records[0].message);
    EXPECT_EQ(fJournal.kept->what, kHold);
    EXPECT_STREQ(fJournal.kept->GetString("note", ""), "kept");
}

TEST_F(LooperTest, LockWithTimeoutTimesOutAgainstAnotherOwnerAndNestsForTheOwner) {
    JournalLooper* looper = Start();
    BMessenger target(nullptr, looper);
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    // Owns the looper's lock from a second thread until told to release it. The flag is set only
    // once the lock is held, so the checks below cannot start too early.
    std::thread holder([&] {
        if (!target.LockTarget())
            return;
        held = true;
        WaitUntil([&] { return release.load(); });
        looper->Unlock();
    });
    ASSERT_TRUE(WaitUntil([&] { return held.load(); }));

    // A timeout of 0 tries once and gives up; the longer ones show that waiting ends too while the
    // other owner keeps the lock.
    EXPECT_EQ(looper->LockWithTimeout(0), B_TIMED_OUT);
    EXPECT_EQ(looper->LockWithTimeout(20000), B_TIMED_OUT);
    EXPECT_EQ(target.LockTargetWithTimeout(1000), B_TIMED_OUT);
    // IsLocked asks about the calling thread, CountLocks about the lock itself. With another owner
    // the first is false while the second is 1.
    EXPECT_FALSE(looper->IsLocked());
    EXPECT_EQ(looper->CountLocks(), 1);
    // The looper itself has to wait for the lock too before it can dispatch.
    BMessage message = Numbered(kRecord, 0);
    ASSERT_EQ(looper->PostMessage(&message), B_OK);
    EXPECT_FALSE(WaitUntil([&] { return fJournal.Count() > 0; }, 30000));

    release = true;
    // The looper's thread is waiting for the same lock and may get it first, so this needs a
    // timeout long enough for a dispatch. The two locks after it nest, which makes three.
    ASSERT_EQ(looper->LockWithTimeout(5000000), B_OK);
    EXPECT_EQ(looper->LockWithTimeout(0), B_OK);
    EXPECT_TRUE(looper->Lock());
    EXPECT_EQ(looper->CountLocks(), 3);
    EXPECT_EQ(looper->LockingThread(), find_thread(nullptr));
    looper->Unlock();
    looper->Unlock();
    // After two of the three unlocks the lock is still held; only the last one lets others in.
    EXPECT_TRUE(looper->IsLocked());
    looper->Unlock();
    EXPECT_FALSE(looper->IsLocked());
    holder.join();
    // The message held back by the lock was delayed, not lost.
    EXPECT_TRUE(WaitForRecords(1));
}

TEST_F(LooperTest, QuitFromAnotherThreadWaitsUntilTheLooperIsGoneAndLeavesItDead) {
    // Set before the looper exists, because the field is neither atomic nor guarded by the mutex.
    fJournal.destructorTime = 20000;
    JournalLooper* looper = Start();
    JournalHandler* handler = AddHandler(looper, "member");
    BMessenger toLooper(nullptr, looper);
    BMessenger toHandler(handler);
    ASSERT_TRUE(toHandler.IsValid());

    // Quit gives up every count the caller holds.
    ASSERT_TRUE(looper->Lock());
    ASSERT_TRUE(looper->Lock());
    looper->Quit();
    // Read straight after Quit with no waiting. Had Quit returned before the slow destructor was
    // done, this would still be 0.
    EXPECT_EQ(fJournal.destroyed, 1);

    // The handler object is still alive in the fixture, yet its messenger is as dead as the
    // looper's: without a looper nobody can dispatch to it.
    for (const BMessenger& messenger : {toLooper, toHandler}) {
        EXPECT_FALSE(messenger.IsValid());
        EXPECT_EQ(messenger.SendMessage(kRecord), B_BAD_HANDLER);
        BMessage ask(kAsk);
        BMessage reply;
        EXPECT_EQ(messenger.SendMessage(&ask, &reply), B_BAD_HANDLER);
        EXPECT_FALSE(messenger.LockTarget());
        EXPECT_EQ(messenger.LockTargetWithTimeout(0), B_BAD_HANDLER);
        // Starts with the old address, so the check below shows that Target clears the pointer and
        // does not merely leave it alone.
        BLooper* found = looper;
        EXPECT_EQ(messenger.Target(&found), nullptr);
        EXPECT_EQ(found, nullptr);
    }
    EXPECT_EQ(handler->Looper(), nullptr);
    EXPECT_FALSE(handler->LockLooper());
    // Only the address is looked up in the registry; the deleted object is not touched.
    EXPECT_NE(BLooper::_LockLooper(looper, 0), B_OK);
    // The refused sends left nothing behind that was dispatched later.
    EXPECT_EQ(fJournal.Count(), 0u);
}

TEST_F(LooperTest, QuitInItsOwnThreadFinishesTheMessageAndAnswersWaitingSenders) {
    JournalLooper* looper = Start();
    BMessenger target(nullptr, looper);
    // With the lock held here, the looper can take a message from its queue but not dispatch it.
    // That makes the order certain: the quit message is in hand before the question is queued.
    ASSERT_TRUE(looper->Lock());
    BMessage quit(kQuitSelf);
    ASSERT_EQ(looper->PostMessage(&quit), B_OK);
    // The looper takes the message and waits for the lock; then a synchronous sender's
    // message queues up behind it.
    ASSERT_TRUE(WaitUntil([&] { return looper->CountQueuedMessages() == 0; }));
    std::atomic<bool> done{false};
    status_t status = B_ERROR;
    BMessage reply;
    std::thread sender([&] {
        BMessage ask(kAsk);
        status = target.SendMessage(&ask, &reply);
        done = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return looper->CountQueuedMessages() == 1; }));
    // Lets the quit message run. The question queued behind it is then dropped, and dropping it is
    // what wakes its sender.
    looper->Unlock();

    ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
    // status and reply are plain variables written by the sender's thread, and joining it makes
    // them readable here.
    sender.join();
    EXPECT_EQ(status, B_OK);
    // The send itself worked, so its status is B_OK; that no answer comes is told by the code of
    // the reply.
    EXPECT_EQ(reply.what, B_NO_REPLY);
    // Quit in the looper's own thread waits for nobody, so the deletion can come after the sender
    // has been released and has to be waited for.
    ASSERT_TRUE(WaitUntil([&] { return fJournal.destroyed == 1; }));
    EXPECT_FALSE(target.IsValid());
    // The message that quit ran to its end; the one behind it was never dispatched.
    std::vector<Record> records = fJournal.Snapshot();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].what, kQuitSelf);
    EXPECT_EQ(records[1].what, kQuitSelf);
    EXPECT_EQ(records[1].seq, 1);
}

TEST_F(LooperTest, QuitRequestedDecidesWhetherTheLooperEnds) {
    fJournal.allowQuit = false;
    JournalLooper* looper = Start();
    BMessenger target(nullptr, looper);
    ASSERT_EQ(target.SendMessage(B_QUIT_REQUESTED), B_OK);
    // Answered after the refused request was handled: the looper is still there.
    BMessage ask(kAsk);
    ask.AddInt32("n", 1);
    BMessage reply;
    // Messages are handled in order, so an answer to this question means the quit request before
    // it has been dealt with. No delay is needed.
    ASSERT_EQ(target.SendMessage(&ask, &reply), B_OK);
    EXPECT_EQ(reply.what, kAnswer);
    EXPECT_EQ(reply.GetInt32("n", 0), 2);
    EXPECT_EQ(fJournal.quitRequests, 1);
    EXPECT_TRUE(target.IsValid());
    EXPECT_EQ(fJournal.destroyed, 0);

    fJournal.allowQuit = true;
    BMessage quit(B_QUIT_REQUESTED);
    // Nothing replies to a quit request, so a synchronous sender gets B_NO_REPLY even when the
    // looper agrees to end.
    ASSERT_EQ(target.SendMessage(&quit, &reply), B_OK);
    EXPECT_EQ(reply.what, B_NO_REPLY);
    EXPECT_TRUE(WaitUntil([&] { return fJournal.destroyed == 1; }));
    EXPECT_FALSE(target.IsValid());
    // One call for the refused request and one for the accepted one: the looper did not ask again
    // while ending.
    EXPECT_EQ(fJournal.quitRequests, 2);
    // The quit requests went to QuitRequested, never to MessageReceived.
    for (const Record& record : fJournal.Snapshot())
        EXPECT_NE(record.what, uint32(B_QUIT_REQUESTED));
}

TEST_F(LooperTest, HandlersReceiveWhatIsAddressedToThem) {
    JournalLooper* looper = Start();
    JournalLooper* other = Start("other");
    JournalHandler* first = AddHandler(looper, "first");
    JournalHandler* second = AddHandler(looper, "second");
    BMessenger toFirst(first);
    BMessenger toSecond(second);
    BMessenger toLooper(nullptr, looper);

    BMessage message = Numbered(kRecord, 0);
    ASSERT_EQ(toFirst.SendMessage(&message), B_OK);
    message.ReplaceInt32("seq", 0, 1);
    ASSERT_EQ(toSecond.SendMessage(&message), B_OK);
    message.ReplaceInt32("seq", 0, 2);
    ASSERT_EQ(toLooper.SendMessage(&message), B_OK);
    message.ReplaceInt32("seq", 0, 3);
    ASSERT_EQ(looper->PostMessage(&message, second), B_OK);
    // The handler belongs to the first looper, so the other one refuses the message. It must leave
    // no record, or the exact count below would be wrong.
    EXPECT_EQ(other->PostMessage(&message, first), B_MISMATCHED_VALUES);
    ASSERT_TRUE(WaitForRecords(4));

    // The handler expected for each number: the two handlers by their messengers, the looper
    // itself, and the second handler named in PostMessage.
    const BHandler* expected[] = {first, second, looper, second};
    std::vector<Record> records = fJournal.Snapshot();
    ASSERT_EQ(records.size(), 4u);
    for (int32 i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].seq, i);
        EXPECT_EQ(records[i].handler, expected[i]);
        EXPECT_EQ(records[i].thread, looper->Thread());
        EXPECT_TRUE(records[i].locked);
    }

    // The preferred handler takes what is addressed to the looper itself.
    ASSERT_TRUE(looper->Lock());
    // Changes which handler the looper dispatches to, and is done under its lock like adding and
    // removing one.
    looper->SetPreferredHandler(second);
    looper->Unlock();
    message.ReplaceInt32("seq", 0, 4);
    ASSERT_EQ(toLooper.SendMessage(&message), B_OK);
    ASSERT_TRUE(WaitForRecords(5));
    EXPECT_EQ(fJournal.Snapshot()[4].handler, second);

    // A handler taken out of its looper gets nothing more, and a synchronous sender is
    // told no reply comes instead of waiting.
    ASSERT_TRUE(looper->Lock());
    EXPECT_TRUE(looper->RemoveHandler(first));
    looper->Unlock();
    EXPECT_EQ(first->Looper(), nullptr);
    status_t result = B_OK;
    // A handler without a looper cannot be addressed, so making a new messenger for it fails at
    // once.
    BMessenger again(first, nullptr, &result);
    EXPECT_EQ(result, B_BAD_HANDLER);
    BMessage ask(kAsk);
    BMessage reply;
    // The messenger made earlier still leads to a living looper, so sending succeeds. The message
    // then finds no handler and is dropped, not passed on to the looper or the preferred handler,
    // as the unchanged count shows.
    ASSERT_EQ(toFirst.SendMessage(&ask, &reply), B_OK);
    EXPECT_EQ(reply.what, B_NO_REPLY);
    EXPECT_EQ(fJournal.Count(), 5u);
}

TEST_F(LooperTest, SynchronousSendGetsTheReplyOrLearnsThatNoneComes) {
    JournalLooper* looper = Start();
    BMessenger target(nullptr, looper);
    struct Case {
        uint32 what;
        bigtime_t replyTimeout;
        status_t status;
        uint32 replyWhat;
    };
    // Three ways a wait can end: an answer, a message deleted unanswered, and a message that is
    // neither. The last stays in the journal, so only the reply timeout ends the wait; with no
    // timeout the test would hang.
    for (const Case& c : {Case{kAsk, B_INFINITE_TIMEOUT, B_OK, kAnswer},
                          Case{kSilent, B_INFINITE_TIMEOUT, B_OK, B_NO_REPLY},
                          Case{kHold, 20000, B_TIMED_OUT, 0}}) {
        SCOPED_TRACE(c.what);
        BMessage message(c.what);
        message.AddInt32("n", 41);
        // Begins with code 0, so the timed-out case can show that the reply was left untouched.
        BMessage reply(0);
        EXPECT_EQ(target.SendMessage(&message, &reply, B_INFINITE_TIMEOUT, c.replyTimeout),
                  c.status);
        EXPECT_EQ(reply.what, c.replyWhat);
        if (c.replyWhat == kAnswer) {
            EXPECT_EQ(reply.GetInt32("n", 0), 42);
            EXPECT_TRUE(reply.IsReply());
        }
    }
    BMessage reply;
    EXPECT_EQ(target.SendMessage(nullptr, &reply), B_BAD_VALUE);
}

TEST_F(LooperTest, SynchronousSendFromALooperToItselfIsRefusedAndToAnotherIsAnswered) {
    JournalLooper* looper = Start();
    JournalLooper* other = Start("other");
    JournalHandler* member = AddHandler(looper, "member");
    struct Case {
        const char* what;
        BMessenger target;
        status_t status;
        int32 n;
    };
    // The looper's own handler is refused as well, because the same thread would have to dispatch
    // its message. The other looper adds one to the 10 it is sent, giving 11.
    for (const Case& c : {Case{"itself", BMessenger(nullptr, looper), B_MESSAGE_TO_SELF, -1},
                          Case{"its own handler", BMessenger(member), B_MESSAGE_TO_SELF, -1},
                          Case{"another looper", BMessenger(nullptr, other), B_OK, 11}}) {
        SCOPED_TRACE(c.what);
        BMessage onward(kAskOnward);
        onward.AddMessenger("target", c.target);
        BMessage reply;
        // This outer send comes from the test's thread, which may wait. The send under test is the
        // one the looper makes while handling it.
        ASSERT_EQ(BMessenger(nullptr, looper).SendMessage(&onward, &reply), B_OK);
        ASSERT_EQ(reply.what, kAnswer);
        EXPECT_EQ(reply.GetInt32("status", B_ERROR), c.status);
        EXPECT_EQ(reply.GetInt32("n", 0), c.n);
    }
}

TEST_F(LooperTest, ReplyGoesToTheReplyHandler) {
    JournalLooper* asker = Start("asker");
    JournalLooper* answerer = Start("answerer");
    JournalHandler* inbox = AddHandler(asker, "inbox");
    BMessage ask(kAsk);
    ask.AddInt32("n", 4);
    // Returns without waiting. The reply is queued to the asker's looper and dispatched to the
    // inbox there, in the asker's thread.
    ASSERT_EQ(BMessenger(nullptr, answerer).SendMessage(&ask, inbox), B_OK);
    ASSERT_TRUE(WaitForRecords(2));

    std::vector<Record> records = fJournal.Snapshot();
    // The order of the two records is fixed, since the answerer notes the question before it sends
    // the answer.
    EXPECT_EQ(records[0].what, kAsk);
    EXPECT_EQ(records[0].handler, answerer);
    EXPECT_EQ(records[1].what, kAnswer);
    EXPECT_EQ(records[1].handler, inbox);
    EXPECT_EQ(records[1].thread, asker->Thread());
    EXPECT_TRUE(records[1].isReply);
    // The reply gives access to the message it answers, so a receiver can tell which question it
    // belongs to.
    EXPECT_EQ(records[1].previousWhat, kAsk);
}

// The stress test's looper: counts what it gets in a tally that only code holding the
// looper's lock touches, so ThreadSanitizer checks that the lock really serialises.
struct Tally {
    // Plain integers on purpose: atomic ones would hide a missing lock. received is changed by the
    // looper's thread and bumps by the sending threads, each under that looper's lock.
    int64 received = 0;
    int64 bumps = 0;
};

class CountingLooper : public BLooper {
public:
    explicit CountingLooper(Tally& tally) : BLooper("counting"), fTally(tally) {}

    void MessageReceived(BMessage* message) override {
        fTally.received++;
        if (message->what == kAsk)
            Answer(message);
    }

private:
    Tally& fTally;
};

TEST(LooperStressTest, ThreadsPostingAndLockingConcurrentlyLoseNothing) {
    constexpr int32 kLoopers = 3;
    constexpr int32 kThreads = 4;
    constexpr int32 kRounds = 300;
    // The loopers keep references to these, so the tallies must live until the last Quit below has
    // returned.
    Tally tallies[kLoopers];
    std::vector<BMessenger> targets;
    for (Tally& tally : tallies) {
        auto* looper = new CountingLooper(tally);
        targets.push_back(BMessenger(nullptr, looper));
        ASSERT_GE(looper->Run(), 0);
    }

    // Counted by the senders without the loopers' locks, hence atomic. At the end they are
    // compared with the tallies kept under the locks.
    std::atomic<int64> sent[kLoopers] = {};
    std::atomic<int64> bumped[kLoopers] = {};
    std::atomic<int32> failures{0};
    std::vector<std::thread> threads;
    for (int32 t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int32 i = 0; i < kRounds; i++) {
                // Spreads the threads over the loopers and moves on each round: thread 1 in round
                // 4 sends to 5 % 3 = 2. One round in four is synchronous and expects its own
                // number plus one back.
                int32 to = (t + i) % kLoopers;
                BMessage message(i % 4 == 0 ? kAsk : kRecord);
                message.AddInt32("n", i);
                if (i % 4 == 0) {
                    // Synchronous sends only with no lock held, as a caller must.
                    BMessage reply;
                    if (targets[to].SendMessage(&message, &reply) != B_OK ||
                        reply.what != kAnswer || reply.GetInt32("n", 0) != i + 1)
                        failures++;
                } else if (targets[to].SendMessage(&message) != B_OK) {
                    failures++;
                }
                sent[to]++;

                // One looper further than the one just sent to. For thread 0 in round 0 the
                // message goes to 0, outer is 1 and inner is 2; in round 2 outer and inner are
                // both 0, and the nested lock is left out.
                int32 outer = (t + i + 1) % kLoopers;
                int32 inner = (t + 2 * i + 2) % kLoopers;
                if (!targets[outer].LockTarget()) {
                    failures++;
                    continue;
                }
                // The pointer is fetched while the target is locked, so the looper cannot
                // disappear before the Unlock.
                BLooper* looper = nullptr;
                targets[outer].Target(&looper);
                tallies[outer].bumps++;
                bumped[outer]++;
                // Nested locks in no fixed order may time out but never deadlock.
                if (inner != outer && targets[inner].LockTargetWithTimeout(1000) == B_OK) {
                    BLooper* nested = nullptr;
                    targets[inner].Target(&nested);
                    tallies[inner].bumps++;
                    bumped[inner]++;
                    nested->Unlock();
                }
                looper->Unlock();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);

    for (int32 l = 0; l < kLoopers; l++) {
        SCOPED_TRACE(l);
        BLooper* looper = nullptr;
        // The queues may still hold messages after the senders have ended, so this is tried until
        // the numbers agree. The tally is read under the looper's lock, as it is not atomic.
        auto counted = [&] {
            if (!targets[l].LockTarget())
                return false;
            targets[l].Target(&looper);
            bool all = tallies[l].received == sent[l];
            looper->Unlock();
            return all;
        };
        EXPECT_TRUE(WaitUntil(counted));
        // Locked again for the final checks, and kept locked because Quit needs it. Quit waits for
        // the looper to be gone, which is why the messenger is dead on the next line.
        ASSERT_TRUE(targets[l].LockTarget());
        targets[l].Target(&looper);
        EXPECT_EQ(tallies[l].received, sent[l].load());
        EXPECT_EQ(tallies[l].bumps, bumped[l].load());
        looper->Quit();
        EXPECT_FALSE(targets[l].IsValid());
    }
}

constexpr const char* kAppSignature = "application/x-vnd.velmora-looper-test";

class JournalApp : public BApplication {
public:
    explicit JournalApp(Journal& journal) : BApplication(kAppSignature), fJournal(journal) {}

    // Tells SetUp that the application is up. Before this, be_app and its messenger may not be
    // ready for the tests.
    void ReadyToRun() override { fJournal.ready = true; }
    void MessageReceived(BMessage* message) override {
        fJournal.Add(Describe(this, this, message));
    }

private:
    Journal& fJournal;
};

// Runs the application the way a program's main thread does, in a thread of its own.
class LooperApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        fRunner = std::thread([this] {
            // Stored before the application exists, so a test can compare it with the thread that
            // later dispatches.
            fRunnerId = find_thread(nullptr);
            BApplication* app = new JournalApp(fJournal);
            app->Run();
            fRunReturned = true;
            // The application is deleted by whoever ran it, after Run has returned. The flag is
            // set before that, so only joining the thread shows that the object is gone.
            delete app;
        });
        ASSERT_TRUE(WaitUntil([&] { return fJournal.ready.load(); }));
    }

    void TearDown() override {
        // A test that ended the application has joined the thread already. Otherwise it is asked
        // to quit, unless Run has returned, and then joined; destroying a thread that is still
        // joinable would end the whole process.
        if (!fRunner.joinable())
            return;
        if (!fRunReturned)
            be_app_messenger.SendMessage(B_QUIT_REQUESTED);
        fRunner.join();
    }

    // Declared before the thread and used by the application in it, so it must not go until that
    // thread has been joined.
    Journal fJournal;
    std::thread fRunner;
    std::atomic<thread_id> fRunnerId{-1};
    std::atomic<bool> fRunReturned{false};
};

TEST_F(LooperApplicationTest, RunsInTheCallingThreadAndIsReachedByMessengerAndRoster) {
    ASSERT_NE(be_app, nullptr);
    EXPECT_STREQ(be_app->Signature(), kAppSignature);
    EXPECT_EQ(be_app->Thread(), fRunnerId.load());
    BMessenger messenger = be_app_messenger;
    EXPECT_TRUE(messenger.IsValid());
    EXPECT_TRUE(be_roster->IsRunning(kAppSignature));

    BMessage first = Numbered(kRecord, 0);
    ASSERT_EQ(messenger.SendMessage(&first), B_OK);
    BMessage launched = Numbered(kRecord, 1);
    team_id team = -1;
    // Launching a running application starts no second one but still delivers the message: the
    // record with number 1 comes from this call. The team is filled in as well.
    EXPECT_EQ(be_roster->Launch(kAppSignature, &launched, &team), B_ALREADY_RUNNING);
    EXPECT_EQ(team, be_app->Team());
    BMessage bySignature = Numbered(kRecord, 2);
    ASSERT_EQ(BMessenger(kAppSignature).SendMessage(&bySignature), B_OK);
    ASSERT_TRUE(WaitUntil([&] { return fJournal.Count() >= 3; }));

    std::vector<Record> records = fJournal.Snapshot();
    ASSERT_EQ(records.size(), 3u);
    for (int32 i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].seq, i);
        EXPECT_EQ(records[i].thread, fRunnerId.load());
        EXPECT_TRUE(records[i].locked);
    }
}

TEST_F(LooperApplicationTest, QuitFromAnotherThreadEndsRun) {
    // A copy made while the application runs, used below to show that messengers made earlier
    // become invalid.
    BMessenger messenger = be_app_messenger;
    ASSERT_TRUE(be_app->Lock());
    be_app->Quit();
    // Quit ends Run in the other thread, which then deletes the application. Joining is needed
    // before be_app is looked at.
    fRunner.join();
    EXPECT_TRUE(fRunReturned);
    EXPECT_EQ(be_app, nullptr);
    EXPECT_FALSE(messenger.IsValid());
    EXPECT_EQ(messenger.SendMessage(kRecord), B_BAD_HANDLER);
    EXPECT_FALSE(be_roster->IsRunning(kAppSignature));
}

TEST_F(LooperApplicationTest, QuitRequestedWithoutWindowsEndsRun) {
    BMessenger messenger = be_app_messenger;
    // The test application does not override QuitRequested, so with no windows open the default
    // answer lets it end.
    ASSERT_EQ(messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
    fRunner.join();
    EXPECT_TRUE(fRunReturned);
    EXPECT_EQ(be_app, nullptr);
    EXPECT_FALSE(messenger.IsValid());
    // The signature is no longer registered as running. What else the launch reports does not
    // matter here.
    EXPECT_NE(be_roster->Launch(kAppSignature), B_ALREADY_RUNNING);
}

} // namespace
