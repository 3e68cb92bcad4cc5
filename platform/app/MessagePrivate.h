// The rendezvous between a synchronous sender and the handler that answers its message.
#pragma once

#include <condition_variable>
#include <cstring>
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

// The byte length every value of a fixed-size type has, or -1 when values of the type may
// have any length. Adding and reading a message enforce the same lengths, so whatever a
// message can hold it can also flatten and read back.
inline ssize_t MessageFixedValueSize(type_code type) {
    switch (type) {
    case B_BOOL_TYPE:
    case B_INT8_TYPE:
        return 1;
    case B_INT32_TYPE:
    case B_UINT32_TYPE:
    case B_FLOAT_TYPE:
        return 4;
    case B_INT64_TYPE:
    case B_DOUBLE_TYPE:
    case B_POINT_TYPE:
        return 8;
    case B_MESSENGER_TYPE:
        return 12;
    case B_RECT_TYPE:
        return 16;
    case B_POINTER_TYPE:
        return ssize_t(sizeof(void*));
    default:
        return -1;
    }
}

// Whether the bytes are a value a field of the type may hold: the exact length for a
// fixed-size type, and exactly one NUL-terminated text for strings and refs, so a reader
// handing out the text as a C string never runs past the value.
inline bool IsValidMessageValue(type_code type, const void* data, size_t size) {
    ssize_t fixedSize = MessageFixedValueSize(type);
    if (fixedSize >= 0)
        return size == size_t(fixedSize);
    if (type == B_STRING_TYPE || type == B_REF_TYPE) {
        const char* text = static_cast<const char*>(data);
        return size > 0 && text[size - 1] == '\0' && memchr(text, '\0', size - 1) == nullptr;
    }
    return true;
}
