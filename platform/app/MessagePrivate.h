// The rendezvous between a synchronous sender and the handler that answers its message.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "Message.h"

struct BMessage::ReplyWaiter {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    std::unique_ptr<BMessage> reply;

    // A null reply means the message was deleted without an answer.
    void Answer(const BMessage* answer) {
        std::lock_guard<std::mutex> guard(lock);
        if (done)
            return;
        if (answer)
            reply = std::make_unique<BMessage>(*answer);
        done = true;
        answered.notify_all();
    }
};
