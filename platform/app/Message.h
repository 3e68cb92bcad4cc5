// A message: a 32-bit command code and named, typed fields, each holding one or more values
// in the order they were added. Messages are what loopers queue and what the settings file
// stores (in the flattened form described in docs/message-format.md).
#pragma once

#include <memory>
#include <memory_resource>
#include <string>
#include <vector>

#include "../storage/EntryRef.h"
#include "../support/DataIO.h"
#include "../support/Errors.h"
#include "../support/Point.h"
#include "../support/Rect.h"
#include "../support/String.h"
#include "../support/TypeConstants.h"
#include "Messenger.h"

class BHandler;

// Specifier kinds of scripting messages.
enum : uint32 {
    B_NO_SPECIFIER = 0,
    B_DIRECT_SPECIFIER = 1,
    B_INDEX_SPECIFIER = 2,
    B_NAME_SPECIFIER = 5,
};

class BMessage {
public:
    uint32 what = 0;

    BMessage() = default;
    explicit BMessage(uint32 command) : what(command) {}
    BMessage(const BMessage& other);
    BMessage& operator=(const BMessage& other);
    ~BMessage();

    // Fields.
    status_t AddData(const char* name, type_code type, const void* data, ssize_t numBytes);
    status_t FindData(const char* name, type_code type, int32 index, const void** data,
                      ssize_t* numBytes) const;
    status_t FindData(const char* name, type_code type, const void** data,
                      ssize_t* numBytes) const {
        return FindData(name, type, 0, data, numBytes);
    }
    status_t ReplaceData(const char* name, type_code type, int32 index, const void* data,
                         ssize_t numBytes);
    status_t RemoveData(const char* name, int32 index = 0);
    status_t RemoveName(const char* name);
    status_t MakeEmpty();
    bool IsEmpty() const { return fFields.Read().empty(); }
    bool HasData(const char* name, type_code type, int32 index = 0) const;
    bool HasString(const char* name, int32 index = 0) const {
        return HasData(name, B_STRING_TYPE, index);
    }
    bool HasInt32(const char* name, int32 index = 0) const {
        return HasData(name, B_INT32_TYPE, index);
    }

    // The type and number of values of a named field.
    status_t GetInfo(const char* name, type_code* type, int32* count = nullptr) const;
    // The index-th field of a type (B_ANY_TYPE for every field), in the order added.
    status_t GetInfo(type_code type, int32 index, const char** name, type_code* typeFound,
                     int32* count = nullptr) const;
    int32 CountNames(type_code type) const;

    status_t AddBool(const char* name, bool value);
    status_t AddInt8(const char* name, int8 value);
    status_t AddInt32(const char* name, int32 value);
    status_t AddInt64(const char* name, int64 value);
    status_t AddFloat(const char* name, float value);
    status_t AddDouble(const char* name, double value);
    status_t AddString(const char* name, const char* value);
    status_t AddString(const char* name, const BString& value) {
        return AddString(name, value.String());
    }
    status_t AddPoint(const char* name, BPoint value);
    status_t AddRect(const char* name, BRect value);
    status_t AddRef(const char* name, const entry_ref* ref);
    status_t AddPointer(const char* name, const void* pointer);
    status_t AddMessenger(const char* name, const BMessenger& messenger);
    status_t AddMessage(const char* name, const BMessage* message);

    status_t FindBool(const char* name, int32 index, bool* value) const;
    status_t FindBool(const char* name, bool* value) const { return FindBool(name, 0, value); }
    status_t FindInt8(const char* name, int32 index, int8* value) const;
    status_t FindInt8(const char* name, int8* value) const { return FindInt8(name, 0, value); }
    status_t FindInt32(const char* name, int32 index, int32* value) const;
    status_t FindInt32(const char* name, int32* value) const { return FindInt32(name, 0, value); }
    status_t FindInt64(const char* name, int32 index, int64* value) const;
    status_t FindInt64(const char* name, int64* value) const { return FindInt64(name, 0, value); }
    status_t FindFloat(const char* name, int32 index, float* value) const;
    status_t FindFloat(const char* name, float* value) const { return FindFloat(name, 0, value); }
    status_t FindDouble(const char* name, int32 index, double* value) const;
    status_t FindDouble(const char* name, double* value) const {
        return FindDouble(name, 0, value);
    }
    status_t FindString(const char* name, int32 index, const char** value) const;
    status_t FindString(const char* name, const char** value) const {
        return FindString(name, 0, value);
    }
    status_t FindString(const char* name, int32 index, BString* value) const;
    status_t FindString(const char* name, BString* value) const {
        return FindString(name, 0, value);
    }
    status_t FindPoint(const char* name, int32 index, BPoint* value) const;
    status_t FindPoint(const char* name, BPoint* value) const { return FindPoint(name, 0, value); }
    status_t FindRect(const char* name, int32 index, BRect* value) const;
    status_t FindRect(const char* name, BRect* value) const { return FindRect(name, 0, value); }
    status_t FindRef(const char* name, int32 index, entry_ref* ref) const;
    status_t FindRef(const char* name, entry_ref* ref) const { return FindRef(name, 0, ref); }
    status_t FindPointer(const char* name, int32 index, void** pointer) const;
    status_t FindPointer(const char* name, void** pointer) const {
        return FindPointer(name, 0, pointer);
    }
    status_t FindMessenger(const char* name, int32 index, BMessenger* messenger) const;
    status_t FindMessenger(const char* name, BMessenger* messenger) const {
        return FindMessenger(name, 0, messenger);
    }
    status_t FindMessage(const char* name, int32 index, BMessage* message) const;
    status_t FindMessage(const char* name, BMessage* message) const {
        return FindMessage(name, 0, message);
    }

    status_t ReplaceBool(const char* name, int32 index, bool value);
    status_t ReplaceInt32(const char* name, int32 index, int32 value);
    status_t ReplaceFloat(const char* name, int32 index, float value);
    status_t ReplaceString(const char* name, int32 index, const char* value);

    // Convenience readers that return a default when the field is missing.
    int32 GetInt32(const char* name, int32 defaultValue) const;
    float GetFloat(const char* name, float defaultValue) const;
    bool GetBool(const char* name, bool defaultValue) const;
    const char* GetString(const char* name, const char* defaultValue) const;

    // Scripting: the specifier stack.
    status_t AddSpecifier(const char* property);
    status_t AddSpecifier(const BMessage* specifier);
    bool HasSpecifiers() const;
    status_t GetCurrentSpecifier(int32* index, BMessage* specifier = nullptr, int32* what = nullptr,
                                 const char** property = nullptr) const;

    // Delivery: set by the platform as the message travels.
    bool WasDropped() const { return fWasDropped; }
    // The screen point where a dropped message was released; the offset is where the
    // drag image was held, in the image's coordinates.
    BPoint DropPoint(BPoint* offset = nullptr) const;
    bool IsSourceWaiting() const { return fReplyWaiter != nullptr; }
    bool IsReply() const { return fIsReply; }
    const BMessage* Previous() const { return fPrevious.get(); }
    BMessenger ReturnAddress() const { return fReplyTo; }
    status_t SendReply(uint32 command, BHandler* replyTo = nullptr);
    status_t SendReply(BMessage* reply, BHandler* replyTo = nullptr,
                       bigtime_t timeout = B_INFINITE_TIMEOUT);

    // The flattened form (docs/message-format.md). Unflatten checks every length against
    // the data it is given and fails with B_BAD_DATA on malformed or truncated input,
    // leaving the message empty.
    ssize_t FlattenedSize() const;
    status_t Flatten(char* buffer, ssize_t size) const;
    status_t Flatten(BDataIO* stream, ssize_t* size = nullptr) const;
    std::string Flatten() const;
    status_t Unflatten(const char* data, size_t size);
    status_t Unflatten(BDataIO* stream);

    void PrintToStream() const;

    // Delivery details, set by the kit.
    struct ReplyWaiter;
    void _SetDropped(BPoint dropPoint, BPoint offset);
    void _SetReplyTo(const BMessenger& replyTo) { fReplyTo = replyTo; }
    void _SetReplyWaiter(std::shared_ptr<ReplyWaiter> waiter) { fReplyWaiter = std::move(waiter); }
    const std::shared_ptr<ReplyWaiter>& _ReplyWaiter() const { return fReplyWaiter; }
    void _SetPrevious(const BMessage& previous);
    void _SetIsReply(bool isReply) { fIsReply = isReply; }

private:
    // The values of one field. The first is kept in place: nearly every field has one, and
    // a message built, posted and read many times a second then costs few allocations.
    class ValueList {
    public:
        size_t size() const { return fCount; }
        bool empty() const { return fCount == 0; }
        const std::string& operator[](size_t i) const { return i == 0 ? fFirst : fMore[i - 1]; }
        std::string& operator[](size_t i) { return i == 0 ? fFirst : fMore[i - 1]; }
        void emplace_back(const char* data, size_t length);
        void erase(size_t index);
        void reserve(size_t count) {
            if (count > 1)
                fMore.reserve(count - 1);
        }

        class const_iterator {
        public:
            const_iterator(const ValueList* list, size_t index) : fList(list), fIndex(index) {}
            const std::string& operator*() const { return (*fList)[fIndex]; }
            const_iterator& operator++() {
                fIndex++;
                return *this;
            }
            bool operator!=(const const_iterator& o) const { return fIndex != o.fIndex; }

        private:
            const ValueList* fList;
            size_t fIndex;
        };
        const_iterator begin() const { return {this, 0}; }
        const_iterator end() const { return {this, fCount}; }

    private:
        std::string fFirst;
        std::vector<std::string> fMore;
        size_t fCount = 0;
    };

    struct Field {
        std::string name;
        type_code type;
        ValueList values;
    };

    Field* FindField(const char* name);
    const Field* FindField(const char* name) const;
    status_t FindValue(const char* name, type_code type, int32 index,
                       const std::string** value) const;
    template <typename T> status_t AddFixed(const char* name, type_code type, const T& value);
    template <typename T>
    status_t FindFixed(const char* name, type_code type, int32 index, T* value) const;

    // The fields, shared between a message and its copies until one of them changes:
    // posting copies every message, and nearly every copy is only read. The first few
    // fields live in the same allocation as the list itself. The count of sharers is its own
    // atomic, read with acquire ordering before a write in place, so that a copy's last
    // reads in another thread come before the write.
    class FieldList {
    public:
        using Fields = std::pmr::vector<Field>;
        FieldList() = default;
        FieldList(const FieldList& other);
        FieldList& operator=(const FieldList& other);
        FieldList(FieldList&& other) noexcept : fStore(other.fStore) { other.fStore = nullptr; }
        FieldList& operator=(FieldList&& other) noexcept;
        ~FieldList() { Release(fStore); }
        const Fields& Read() const { return fStore ? StoreFields() : Empty(); }
        // The list of this message alone, made or unshared first.
        Fields& Write();
        void Clear() {
            Release(fStore);
            fStore = nullptr;
        }
        void Set(std::vector<Field>&& fields);

    private:
        struct Store;
        static const Fields& Empty();
        static void Release(Store* store);
        const Fields& StoreFields() const;
        Store* fStore = nullptr;
    };

    friend class MessageFlattener;
    FieldList fFields;

    bool fWasDropped = false;
    BPoint fDropPoint;
    BPoint fDropOffset;
    bool fIsReply = false;
    BMessenger fReplyTo;
    std::shared_ptr<ReplyWaiter> fReplyWaiter;
    std::shared_ptr<BMessage> fPrevious;
};
