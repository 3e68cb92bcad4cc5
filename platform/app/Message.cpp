/*
 * Stores a message's named, typed values and carries its replies back to the sender. Adding,
 * replacing and finding go through a few central methods that work on raw bytes, and the typed
 * variants only convert to and from those bytes. Copies of a message share one counted field store
 * until one of them is about to change, when the writer gets a store of its own. Nested messages
 * and specifiers are kept in flattened form inside ordinary fields. A reply goes straight to a
 * sender waiting synchronously, if there is one, and otherwise to the stored reply target.
 */
#include "Message.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "MessagePrivate.h"

// Assignment does the work, so a copy made this way shares the fields as well and takes no reply
// waiter with it.
BMessage::BMessage(const BMessage& other) {
    *this = other;
}

BMessage& BMessage::operator=(const BMessage& other) {
    // Without this test, assigning a message to itself would tell its waiting sender that no reply
    // is coming and drop the waiter.
    if (this == &other)
        return *this;
    what = other.what;
    // Shares the field store instead of copying values, so the cost does not grow with the number
    // of fields. The first write on either side separates the two.
    fFields = other.fFields;
    fWasDropped = other.fWasDropped;
    fDropPoint = other.fDropPoint;
    fDropOffset = other.fDropOffset;
    fIsReply = other.fIsReply;
    fReplyTo = other.fReplyTo;
    // The message assigned over dies here as surely as in the destructor, so a sender
    // waiting for its reply must hear now that none will come.
    if (fReplyWaiter)
        fReplyWaiter->Answer(nullptr);
    // A copy is a new message: whoever waits for a reply waits for the original's.
    fReplyWaiter.reset();
    fPrevious = other.fPrevious;
    return *this;
}

BMessage::~BMessage() {
    // A synchronous sender must never wait forever for a message that died unanswered.
    if (fReplyWaiter)
        fReplyWaiter->Answer(nullptr);
}

// The first value sits in the list itself and the later ones in fMore, so a field with one value
// needs no vector storage. Value i, for i above 0, is therefore fMore[i - 1]. The count, not the
// text, tells whether fFirst is in use, because an empty value is a value too.
void BMessage::ValueList::emplace_back(const char* data, size_t length) {
    if (fCount == 0)
        fFirst.assign(data, length);
    else
        fMore.emplace_back(data, length);
    fCount++;
}

// Removes one value and moves the later ones down by one; an index past the end is ignored. With
// values a, b, c, erasing index 2 removes fMore[1], while erasing index 0 moves b into fFirst and
// leaves only c in fMore.
void BMessage::ValueList::erase(size_t index) {
    if (index >= fCount)
        return;
    if (index > 0) {
        fMore.erase(fMore.begin() + ptrdiff_t(index - 1));
    } else if (fMore.empty()) {
        fFirst.clear();
    } else {
        fFirst = std::move(fMore.front());
        fMore.erase(fMore.begin());
    }
    fCount--;
}

namespace {
constexpr size_t kFieldsInPlace = 4;
}

// The counted block behind one or more field lists. Its vector takes its memory from a buffer
// inside the block, so a message with up to four fields needs one allocation for the store and
// none for the array of fields. The names and values inside the fields still manage their own
// memory.
struct BMessage::FieldList::Store {
    Store() { fields.reserve(kFieldsInPlace); }
    // Reserving before assigning makes the array fit in one request: two fields still reserve four
    // places, and six reserve six, which come from the heap because the buffer is too small. The
    // sharer count is not copied; the new store starts with one.
    Store(const Store& other) {
        fields.reserve(std::max(kFieldsInPlace, other.fields.size()));
        fields.assign(other.fields.begin(), other.fields.end());
    }
    Store& operator=(const Store&) = delete;

    // A new store, and a copy, belong to the one list that made them.
    std::atomic<int32> sharers{1};

    // The order of these three members matters. The resource hands out this buffer and the vector
    // uses the resource, so they are built in this order and destroyed in reverse, with the fields
    // gone before their memory.
    alignas(std::max_align_t) std::byte room[kFieldsInPlace * sizeof(Field) + 64];
    std::pmr::monotonic_buffer_resource resource{room, sizeof room};
    Fields fields{&resource};
};

// One immutable empty list for the whole program, so a caller gets a valid reference without a
// store being allocated.
const BMessage::FieldList::Fields& BMessage::FieldList::Empty() {
    static const Fields empty;
    return empty;
}

// Needs a store: the pointer is followed without a test for null.
const BMessage::FieldList::Fields& BMessage::FieldList::StoreFields() const {
    return fStore->fields;
}

// Relaxed order is enough for counting up, since the list copied from already holds a share and
// keeps the store alive meanwhile.
BMessage::FieldList::FieldList(const FieldList& other) : fStore(other.fStore) {
    if (fStore)
        fStore->sharers.fetch_add(1, std::memory_order_relaxed);
}

// The new share is taken before the old one is given up. When both lists already use the same
// store, or are the same list, the count goes for example from 1 to 2 and back to 1, and never
// touches 0, which would delete the store.
BMessage::FieldList& BMessage::FieldList::operator=(const FieldList& other) {
    if (other.fStore)
        other.fStore->sharers.fetch_add(1, std::memory_order_relaxed);
    Release(fStore);
    fStore = other.fStore;
    return *this;
}

// Takes over the other list's share, so the count of the moved store stays as it is and the source
// is left without a store. Moving a list onto itself must be skipped, or its only share could be
// released first.
BMessage::FieldList& BMessage::FieldList::operator=(FieldList&& other) noexcept {
    if (this != &other) {
        Release(fStore);
        fStore = other.fStore;
        other.fStore = nullptr;
    }
    return *this;
}

void BMessage::FieldList::Release(Store* store) {
    // Release ordering makes this sharer's reads come before whatever the last one does next
    // (a delete here, or a write in place after Write's acquire load).
    if (store && store->sharers.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete store;
}

// Every change to the fields must go through here. A missing store is created, a store with one
// sharer is written in place, and a shared one is copied first. References and pointers into the
// fields taken before the call may point into the old store afterwards, so callers carry an index
// across it.
BMessage::FieldList::Fields& BMessage::FieldList::Write() {
    if (!fStore) {
        fStore = new Store;
    } else if (fStore->sharers.load(std::memory_order_acquire) != 1) {
        // The copy is finished before the share in the old store is released. Other sharers may
        // let go meanwhile, which can make this release the last one and delete the old store.
        Store* own = new Store(*fStore);
        Release(fStore);
        fStore = own;
    }
    return fStore->fields;
}

// Replaces all fields at once. They are moved one by one because the vector passed in has a
// different allocator from the store's, so its buffer can't be taken over. Other sharers of the
// old store keep seeing the old fields.
void BMessage::FieldList::Set(std::vector<Field>&& fields) {
    Store* store = new Store;
    store->fields.reserve(fields.size());
    for (Field& field : fields)
        store->fields.push_back(std::move(field));
    Release(fStore);
    fStore = store;
}

// The variant for callers that will write. A name that is not found leaves the store shared, but a
// name that is found separates it at once, even if the caller then fails on a type or index check.
BMessage::Field* BMessage::FindField(const char* name) {
    if (!name)
        return nullptr;
    // Only the reading is shared: a field about to change belongs to this message alone.
    const Field* found = static_cast<const BMessage*>(this)->FindField(name);
    if (!found)
        return nullptr;
    // The position is worked out before Write, which may move the fields to another store and
    // leave the found pointer referring to the old one.
    size_t index = size_t(found - fFields.Read().data());
    return &fFields.Write()[index];
}

const BMessage::Field* BMessage::FindField(const char* name) const {
    if (!name)
        return nullptr;
    // Lengths first: most names differ in length, and then no bytes need comparing.
    size_t length = strlen(name);
    for (const Field& field : fFields.Read())
        if (field.name.size() == length && memcmp(field.name.data(), name, length) == 0)
            return &field;
    return nullptr;
}

// Appends a value to the named field, creating the field on first use. A field has one type, so
// adding a string to an int32 field gives B_BAD_TYPE. B_ANY_TYPE is refused because lookups use it
// as a wildcard. All checks come before the new field is created, so a refused value leaves no
// empty field behind.
status_t BMessage::AddData(const char* name, type_code type, const void* data, ssize_t numBytes) {
    if (!name || !*name || numBytes < 0 || (!data && numBytes > 0) || type == B_ANY_TYPE)
        return B_BAD_VALUE;
    // A value the flattened form would reject must not get in: the settings file written
    // from this message could otherwise never be read back.
    if (!IsValidMessageValue(type, data, size_t(numBytes)))
        return B_BAD_VALUE;
    Field* field = FindField(name);
    if (field && field->type != type)
        return B_BAD_TYPE;
    if (!field) {
        FieldList::Fields& fields = fFields.Write();
        fields.push_back(Field{name, type, {}});
        field = &fields.back();
    }
    field->values.emplace_back(static_cast<const char*>(data), size_t(numBytes));
    return B_OK;
}

// The shared lookup behind the Find methods. It tests name, type and index in that order, so the
// status tells which one failed first, and B_ANY_TYPE accepts whatever type is stored. On success
// the caller gets a pointer to the stored value, not a copy.
status_t BMessage::FindValue(const char* name, type_code type, int32 index,
                             const std::string** value) const {
    const Field* field = FindField(name);
    if (!field)
        return B_NAME_NOT_FOUND;
    if (type != B_ANY_TYPE && field->type != type)
        return B_BAD_TYPE;
    if (index < 0 || size_t(index) >= field->values.size())
        return B_BAD_INDEX;
    *value = &field->values[size_t(index)];
    return B_OK;
}

// The data pointer given back refers to the message's own storage; do not use it once the message
// is changed or destroyed. Either output may be null.
status_t BMessage::FindData(const char* name, type_code type, int32 index, const void** data,
                            ssize_t* numBytes) const {
    const std::string* value;
    status_t status = FindValue(name, type, index, &value);
    if (status != B_OK)
        return status;
    if (data)
        *data = value->data();
    if (numBytes)
        *numBytes = ssize_t(value->size());
    return B_OK;
}

// Overwrites an existing value and never adds one. The new bytes may differ in length from the
// old, but the type must match the field's exactly. Validation comes before the assignment, so a
// refused value leaves the old one in place.
status_t BMessage::ReplaceData(const char* name, type_code type, int32 index, const void* data,
                               ssize_t numBytes) {
    if (numBytes < 0 || (!data && numBytes > 0))
        return B_BAD_VALUE;
    Field* field = FindField(name);
    if (!field)
        return B_NAME_NOT_FOUND;
    if (field->type != type)
        return B_BAD_TYPE;
    if (index < 0 || size_t(index) >= field->values.size())
        return B_BAD_INDEX;
    if (!IsValidMessageValue(type, data, size_t(numBytes)))
        return B_BAD_VALUE;
    field->values[size_t(index)].assign(static_cast<const char*>(data), size_t(numBytes));
    return B_OK;
}

status_t BMessage::RemoveData(const char* name, int32 index) {
    Field* field = FindField(name);
    if (!field)
        return B_NAME_NOT_FOUND;
    if (index < 0 || size_t(index) >= field->values.size())
        return B_BAD_INDEX;
    field->values.erase(size_t(index));
    // Removing the last value removes the field as well, so the name is then reported as not found
    // instead of as a field with no values.
    if (field->values.empty())
        return RemoveName(name);
    return B_OK;
}

// The search reads only, so a missing name does not cause a shared store to be copied. As in
// FindField, the index is taken before Write because the pointer may not survive it.
status_t BMessage::RemoveName(const char* name) {
    const Field* found = static_cast<const BMessage*>(this)->FindField(name);
    if (!found)
        return B_NAME_NOT_FOUND;
    size_t index = size_t(found - fFields.Read().data());
    FieldList::Fields& fields = fFields.Write();
    fields.erase(fields.begin() + ptrdiff_t(index));
    return B_OK;
}

// Only the fields go; the code in what, the drop data and the reply data stay as they are.
status_t BMessage::MakeEmpty() {
    fFields.Clear();
    return B_OK;
}

bool BMessage::HasData(const char* name, type_code type, int32 index) const {
    const std::string* value = nullptr;
    return FindValue(name, type, index, &value) == B_OK;
}

status_t BMessage::GetInfo(const char* name, type_code* type, int32* count) const {
    const Field* field = FindField(name);
    if (!field)
        return B_NAME_NOT_FOUND;
    if (type)
        *type = field->type;
    if (count)
        *count = int32(field->values.size());
    return B_OK;
}

// Here index counts only the fields of the wanted type. With fields of type int32, string, int32,
// asking for B_INT32_TYPE and index 1 gives the third field. The name given back points into the
// message's storage.
status_t BMessage::GetInfo(type_code type, int32 index, const char** name, type_code* typeFound,
                           int32* count) const {
    if (index < 0)
        return B_BAD_INDEX;
    int32 seen = 0;
    for (const Field& field : fFields.Read()) {
        if (type != B_ANY_TYPE && field.type != type)
            continue;
        if (seen++ == index) {
            if (name)
                *name = field.name.c_str();
            if (typeFound)
                *typeFound = field.type;
            if (count)
                *count = int32(field.values.size());
            return B_OK;
        }
    }
    // No match at all is reported as a wrong type, even for B_ANY_TYPE on a message without
    // fields; some matches but too few is a bad index.
    return seen == 0 ? B_BAD_TYPE : B_BAD_INDEX;
}

int32 BMessage::CountNames(type_code type) const {
    int32 count = 0;
    for (const Field& field : fFields.Read())
        if (type == B_ANY_TYPE || field.type == type)
            count++;
    return count;
}

template <typename T>
status_t BMessage::AddFixed(const char* name, type_code type, const T& value) {
    return AddData(name, type, &value, sizeof(T));
}

// T may be an array, as with the two floats of a point, and sizeof(T) is then the size of the
// whole array. Without an output pointer the call still checks name, type, index and size.
template <typename T>
status_t BMessage::FindFixed(const char* name, type_code type, int32 index, T* value) const {
    const std::string* stored = nullptr;
    status_t status = FindValue(name, type, index, &stored);
    if (status != B_OK)
        return status;
    // The copy below reads sizeof(T) bytes, so a value of another length must be turned away
    // first. Copying with memcpy also avoids any need for the stored bytes to be aligned for T.
    if (stored->size() != sizeof(T))
        return B_BAD_DATA;
    if (value)
        memcpy(value, stored->data(), sizeof(T));
    return B_OK;
}

status_t BMessage::AddBool(const char* name, bool value) {
    // Stored as one byte of 0 or 1, whatever size bool has; FindBool takes any nonzero byte as
    // true.
    uint8 byte = value ? 1 : 0;
    return AddFixed(name, B_BOOL_TYPE, byte);
}
status_t BMessage::AddInt8(const char* name, int8 value) {
    return AddFixed(name, B_INT8_TYPE, value);
}
status_t BMessage::AddInt32(const char* name, int32 value) {
    return AddFixed(name, B_INT32_TYPE, value);
}
status_t BMessage::AddInt64(const char* name, int64 value) {
    return AddFixed(name, B_INT64_TYPE, value);
}
status_t BMessage::AddFloat(const char* name, float value) {
    return AddFixed(name, B_FLOAT_TYPE, value);
}
status_t BMessage::AddDouble(const char* name, double value) {
    return AddFixed(name, B_DOUBLE_TYPE, value);
}
status_t BMessage::AddPoint(const char* name, BPoint value) {
    // The floats are laid out by hand so that the stored order, x then y, does not depend on how
    // BPoint is declared. FindPoint reads them back in the same order.
    float xy[2] = {value.x, value.y};
    return AddData(name, B_POINT_TYPE, xy, sizeof xy);
}
status_t BMessage::AddRect(const char* name, BRect value) {
    float ltrb[4] = {value.left, value.top, value.right, value.bottom};
    return AddData(name, B_RECT_TYPE, ltrb, sizeof ltrb);
}
status_t BMessage::AddPointer(const char* name, const void* pointer) {
    // Only the address is stored. The message does not keep the object alive, so whoever reads the
    // pointer must know that it still exists.
    return AddFixed(name, B_POINTER_TYPE, pointer);
}

status_t BMessage::AddString(const char* name, const char* value) {
    // Strings are stored with their terminating NUL, as the flattened form keeps them.
    const char* text = value ? value : "";
    return AddData(name, B_STRING_TYPE, text, ssize_t(strlen(text) + 1));
}

status_t BMessage::AddRef(const char* name, const entry_ref* ref) {
    if (!ref)
        return B_BAD_VALUE;
    // The path is stored with its terminating NUL, hence the added 1; FindRef refuses a value
    // without it.
    return AddData(name, B_REF_TYPE, ref->path.String(), ssize_t(ref->path.Length() + 1));
}

status_t BMessage::AddMessenger(const char* name, const BMessenger& messenger) {
    int32 parts[3] = {messenger.fTeam, messenger.fLooperToken, messenger.fHandlerToken};
    return AddData(name, B_MESSENGER_TYPE, parts, sizeof parts);
}

// The nested message is stored flattened, as a snapshot: changing the original afterwards does not
// change what was added.
status_t BMessage::AddMessage(const char* name, const BMessage* message) {
    if (!message)
        return B_BAD_VALUE;
    std::string flat = message->Flatten();
    // Only a message too large for the flattened form has no flattened form.
    if (flat.empty())
        return B_BAD_VALUE;
    return AddData(name, B_MESSAGE_TYPE, flat.data(), ssize_t(flat.size()));
}

status_t BMessage::FindBool(const char* name, int32 index, bool* value) const {
    uint8 byte = 0;
    status_t status = FindFixed(name, B_BOOL_TYPE, index, &byte);
    if (status == B_OK && value)
        *value = byte != 0;
    return status;
}
status_t BMessage::FindInt8(const char* name, int32 index, int8* value) const {
    return FindFixed(name, B_INT8_TYPE, index, value);
}
status_t BMessage::FindInt32(const char* name, int32 index, int32* value) const {
    return FindFixed(name, B_INT32_TYPE, index, value);
}
status_t BMessage::FindInt64(const char* name, int32 index, int64* value) const {
    return FindFixed(name, B_INT64_TYPE, index, value);
}
status_t BMessage::FindFloat(const char* name, int32 index, float* value) const {
    return FindFixed(name, B_FLOAT_TYPE, index, value);
}
status_t BMessage::FindDouble(const char* name, int32 index, double* value) const {
    return FindFixed(name, B_DOUBLE_TYPE, index, value);
}
status_t BMessage::FindPointer(const char* name, int32 index, void** pointer) const {
    return FindFixed(name, B_POINTER_TYPE, index, pointer);
}

status_t BMessage::FindPoint(const char* name, int32 index, BPoint* value) const {
    float xy[2];
    status_t status = FindFixed(name, B_POINT_TYPE, index, &xy);
    if (status == B_OK && value)
        *value = BPoint(xy[0], xy[1]);
    return status;
}

status_t BMessage::FindRect(const char* name, int32 index, BRect* value) const {
    float ltrb[4];
    status_t status = FindFixed(name, B_RECT_TYPE, index, &ltrb);
    if (status == B_OK && value)
        *value = BRect(ltrb[0], ltrb[1], ltrb[2], ltrb[3]);
    return status;
}

// A stored text must end with its NUL and hold no other: the flattened form may come from
// a file, and a reader must never run past the value.
static bool IsTerminatedText(const std::string& value) {
    return IsValidMessageValue(B_STRING_TYPE, value.data(), value.size());
}

// Gives back a pointer into the message, to be used only until the message is changed or
// destroyed. The BString variant below copies the text and has no such limit.
status_t BMessage::FindString(const char* name, int32 index, const char** value) const {
    const std::string* stored = nullptr;
    status_t status = FindValue(name, B_STRING_TYPE, index, &stored);
    if (status != B_OK)
        return status;
    if (!IsTerminatedText(*stored))
        return B_BAD_DATA;
    if (value)
        *value = stored->c_str();
    return B_OK;
}

status_t BMessage::FindString(const char* name, int32 index, BString* value) const {
    const char* text;
    status_t status = FindString(name, index, &text);
    if (status == B_OK && value)
        value->SetTo(text);
    return status;
}

status_t BMessage::FindRef(const char* name, int32 index, entry_ref* ref) const {
    const std::string* stored = nullptr;
    status_t status = FindValue(name, B_REF_TYPE, index, &stored);
    if (status != B_OK)
        return status;
    if (!IsTerminatedText(*stored))
        return B_BAD_DATA;
    if (ref)
        ref->path.SetTo(stored->c_str());
    return B_OK;
}

status_t BMessage::FindMessenger(const char* name, int32 index, BMessenger* messenger) const {
    int32 parts[3];
    status_t status = FindFixed(name, B_MESSENGER_TYPE, index, &parts);
    if (status == B_OK && messenger) {
        messenger->fTeam = parts[0];
        messenger->fLooperToken = parts[1];
        messenger->fHandlerToken = parts[2];
    }
    return status;
}

status_t BMessage::FindMessage(const char* name, int32 index, BMessage* message) const {
    const std::string* stored = nullptr;
    status_t status = FindValue(name, B_MESSAGE_TYPE, index, &stored);
    if (status != B_OK)
        return status;
    // Without an output message, success means only that the value exists with the right type; its
    // bytes are not unflattened.
    if (!message)
        return B_OK;
    return message->Unflatten(stored->data(), stored->size());
}

status_t BMessage::ReplaceBool(const char* name, int32 index, bool value) {
    uint8 byte = value ? 1 : 0;
    return ReplaceData(name, B_BOOL_TYPE, index, &byte, 1);
}
status_t BMessage::ReplaceInt32(const char* name, int32 index, int32 value) {
    return ReplaceData(name, B_INT32_TYPE, index, &value, sizeof value);
}
status_t BMessage::ReplaceFloat(const char* name, int32 index, float value) {
    return ReplaceData(name, B_FLOAT_TYPE, index, &value, sizeof value);
}
// A null text replaces the value with an empty string, just as AddString stores one for null.
status_t BMessage::ReplaceString(const char* name, int32 index, const char* value) {
    const char* text = value ? value : "";
    return ReplaceData(name, B_STRING_TYPE, index, text, ssize_t(strlen(text) + 1));
}

// The default stands in for every failure, so a field of the wrong type gives it just like a
// missing one. The local value is read only after a successful find.
int32 BMessage::GetInt32(const char* name, int32 defaultValue) const {
    int32 value;
    return FindInt32(name, &value) == B_OK ? value : defaultValue;
}
float BMessage::GetFloat(const char* name, float defaultValue) const {
    float value;
    return FindFloat(name, &value) == B_OK ? value : defaultValue;
}
bool BMessage::GetBool(const char* name, bool defaultValue) const {
    bool value;
    return FindBool(name, &value) == B_OK ? value : defaultValue;
}
// The result is either a pointer into the message or the caller's own default, so it must not be
// freed, and it lasts only as long as whichever of the two it came from.
const char* BMessage::GetString(const char* name, const char* defaultValue) const {
    const char* value;
    return FindString(name, &value) == B_OK ? value : defaultValue;
}

// Specifiers live in the field "specifiers" as nested messages; the last one added is the
// current one.

status_t BMessage::AddSpecifier(const char* property) {
    BMessage specifier(B_DIRECT_SPECIFIER);
    specifier.AddString("property", property);
    return AddSpecifier(&specifier);
}

status_t BMessage::AddSpecifier(const BMessage* specifier) {
    return AddMessage("specifiers", specifier);
}

bool BMessage::HasSpecifiers() const {
    return HasData("specifiers", B_MESSAGE_TYPE);
}

// Reads the specifier added last without removing it: with three stored, the index given back is
// 2. With none, the index is -1 and the status B_NAME_NOT_FOUND. Each output may be null.
status_t BMessage::GetCurrentSpecifier(int32* index, BMessage* specifier, int32* whatOut,
                                       const char** property) const {
    int32 count = 0;
    if (GetInfo("specifiers", nullptr, &count) != B_OK || count == 0) {
        if (index)
            *index = -1;
        return B_NAME_NOT_FOUND;
    }
    int32 current = count - 1;
    if (index)
        *index = current;
    const std::string* stored = nullptr;
    if (FindValue("specifiers", B_MESSAGE_TYPE, current, &stored) != B_OK)
        return B_BAD_DATA;
    // The property text lives in the specifier message, so without one from the caller it
    // is kept in a per-thread message that outlives the call.
    static thread_local BMessage lastSpecifier;
    // When the caller passes no specifier, the property text lives in the per-thread message. The
    // next such call on the same thread overwrites it, so copy the text if it is needed longer.
    BMessage& specifierMessage = specifier ? *specifier : lastSpecifier;
    status_t status = specifierMessage.Unflatten(stored->data(), stored->size());
    if (status != B_OK)
        return status;
    if (whatOut)
        *whatOut = int32(specifierMessage.what);
    // A specifier without a property still counts as success; the caller then sees a null
    // property.
    if (property) {
        *property = nullptr;
        specifierMessage.FindString("property", property);
    }
    return B_OK;
}

BPoint BMessage::DropPoint(BPoint* offset) const {
    if (offset)
        *offset = fDropOffset;
    return fDropPoint;
}

void BMessage::_SetDropped(BPoint dropPoint, BPoint offset) {
    fWasDropped = true;
    fDropPoint = dropPoint;
    fDropOffset = offset;
}

// Keeps a copy of the message being answered but cuts off that message's own predecessor. If B
// answers A and C answers B, then C holds B without A, so a long exchange does not pile up every
// earlier message.
void BMessage::_SetPrevious(const BMessage& previous) {
    fPrevious = std::make_shared<BMessage>(previous);
    fPrevious->fPrevious.reset();
}

status_t BMessage::SendReply(uint32 command, BHandler* replyTo) {
    BMessage reply(command);
    return SendReply(&reply, replyTo);
}

status_t BMessage::SendReply(BMessage* reply, BHandler* replyTo, bigtime_t timeout) {
    if (!reply)
        return B_BAD_VALUE;
    // The reply is copied so that the marks set below do not touch the caller's message, which
    // stays the caller's to destroy.
    BMessage answer(*reply);
    answer._SetIsReply(true);
    answer._SetPrevious(*this);
    if (fReplyWaiter) {
        // Moving the waiter out makes this the only answer it gets: the destructor then finds none
        // to notify, and a second reply goes to the reply target below or fails with B_BAD_REPLY.
        // Neither replyTo nor the timeout plays a part on this path.
        std::shared_ptr<ReplyWaiter> waiter = std::move(fReplyWaiter);
        waiter->Answer(&answer);
        return B_OK;
    }
    if (!fReplyTo.IsValid())
        return B_BAD_REPLY;
    BMessenger target = fReplyTo;
    return target.SendMessage(&answer, replyTo, timeout);
}

void BMessage::PrintToStream() const {
    // The code is shown as four characters, highest byte first, so 0x41424344 prints as ABCD.
    printf("BMessage('%c%c%c%c') {\n", char(what >> 24), char(what >> 16), char(what >> 8),
           char(what));
    for (const Field& field : fFields.Read()) {
        for (size_t i = 0; i < field.values.size(); i++) {
            const std::string& v = field.values[i];
            printf("    %s[%zu] (%c%c%c%c, %zu bytes)", field.name.c_str(), i,
                   char(field.type >> 24), char(field.type >> 16), char(field.type >> 8),
                   char(field.type), v.size());
            // Values are printed only after their size or termination has been checked, so a
            // malformed one shows just its type and length.
            if ((field.type == B_STRING_TYPE || field.type == B_REF_TYPE) && IsTerminatedText(v))
                printf(" \"%s\"", v.c_str());
            else if (field.type == B_INT32_TYPE && v.size() == 4) {
                int32 n;
                memcpy(&n, v.data(), 4);
                printf(" %d", n);
            } else if (field.type == B_FLOAT_TYPE && v.size() == 4) {
                float f;
                memcpy(&f, v.data(), 4);
                printf(" %f", double(f));
            } else if (field.type == B_BOOL_TYPE && v.size() == 1)
                printf(" %s", v[0] ? "true" : "false");
            printf("\n");
        }
    }
    printf("}\n");
}
