// The flattened form of a message, in which the settings file stores it. The layout and
// every rule the reader enforces are described in docs/message-format.md.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "Message.h"
#include "MessagePrivate.h"

// Values are written as the message holds them, in the host's byte order, while the format
// promises little-endian numbers throughout. Refusing to build elsewhere is better than
// writing settings files another machine would misread.
static_assert(std::endian::native == std::endian::little,
              "the flattened message form stores values in little-endian order");

namespace {

constexpr char kMagic[4] = {'V', 'M', 'S', 'G'};
constexpr uint32 kFormatVersion = 1;
// Magic, version, what, total size, field count.
constexpr size_t kHeaderSize = 20;
// Type code, name length, value count.
constexpr size_t kFieldHeaderSize = 12;
// The byte length in front of every value.
constexpr size_t kValueHeaderSize = 4;
// The smallest field: its header, a one-byte name and one empty value.
constexpr size_t kMinFieldSize = kFieldHeaderSize + 1 + kValueHeaderSize;
// A stream cannot be measured before it is read, so its header is believed only up to this
// size: a damaged file must not make the reader wait for, or allocate, gigabytes.
constexpr uint32 kMaxStreamMessageSize = 64 * 1024 * 1024;
// Streams are read in pieces of this size, so memory grows only as data really arrives.
constexpr size_t kStreamChunkSize = 64 * 1024;

void PutUint32(char*& out, uint32 value) {
    out[0] = char(value & 0xff);
    out[1] = char((value >> 8) & 0xff);
    out[2] = char((value >> 16) & 0xff);
    out[3] = char((value >> 24) & 0xff);
    out += 4;
}

uint32 GetUint32(const char* in) {
    const uint8* bytes = reinterpret_cast<const uint8*>(in);
    return uint32(bytes[0]) | (uint32(bytes[1]) << 8) | (uint32(bytes[2]) << 16) |
           (uint32(bytes[3]) << 24);
}

// Walks the input, refusing to step past its end. Every check is a comparison against the
// bytes left, so no length read from the input can overflow an addition.
class Cursor {
public:
    Cursor(const char* data, size_t size) : fData(data), fLeft(size) {}

    size_t Left() const { return fLeft; }

    bool Take(size_t size, const char** bytes) {
        if (size > fLeft)
            return false;
        *bytes = fData;
        fData += size;
        fLeft -= size;
        return true;
    }

    bool TakeUint32(uint32* value) {
        const char* bytes;
        if (!Take(4, &bytes))
            return false;
        *value = GetUint32(bytes);
        return true;
    }

private:
    const char* fData;
    size_t fLeft;
};

// Reads exactly size bytes; a stream that ends early is truncated data, while an error the
// stream reports is passed on as it is.
status_t ReadFully(BDataIO* stream, char* buffer, size_t size) {
    while (size > 0) {
        ssize_t got = stream->Read(buffer, size);
        if (got < 0)
            return status_t(got);
        if (got == 0)
            return B_BAD_DATA;
        if (size_t(got) > size)
            return B_IO_ERROR;
        buffer += got;
        size -= size_t(got);
    }
    return B_OK;
}

} // namespace

class MessageFlattener {
public:
    // The flattened size, counted in 64 bits so that a message too large for the format's
    // 32-bit sizes is noticed rather than wrapped.
    static uint64 Size(const BMessage& message) {
        uint64 size = kHeaderSize;
        for (const BMessage::Field& field : message.fFields.Read()) {
            size += kFieldHeaderSize + field.name.size();
            for (const std::string& value : field.values)
                size += kValueHeaderSize + value.size();
        }
        return size;
    }

    // Writes exactly Size(message) bytes, which the caller has checked fit in 32 bits.
    static void Write(const BMessage& message, uint32 size, char* out) {
        memcpy(out, kMagic, sizeof kMagic);
        out += sizeof kMagic;
        PutUint32(out, kFormatVersion);
        PutUint32(out, message.what);
        PutUint32(out, size);
        PutUint32(out, uint32(message.fFields.Read().size()));
        for (const BMessage::Field& field : message.fFields.Read()) {
            PutUint32(out, field.type);
            PutUint32(out, uint32(field.name.size()));
            PutUint32(out, uint32(field.values.size()));
            memcpy(out, field.name.data(), field.name.size());
            out += field.name.size();
            for (const std::string& value : field.values) {
                PutUint32(out, uint32(value.size()));
                if (!value.empty())
                    memcpy(out, value.data(), value.size());
                out += value.size();
            }
        }
    }

    // Checks the magic and version and returns the total size the header declares.
    static status_t ReadHeader(const char* header, uint32* totalSize) {
        if (memcmp(header, kMagic, sizeof kMagic) != 0)
            return B_BAD_DATA;
        if (GetUint32(header + 4) != kFormatVersion)
            return B_BAD_DATA;
        *totalSize = GetUint32(header + 12);
        if (*totalSize < kHeaderSize)
            return B_BAD_DATA;
        return B_OK;
    }

    // Parses into the caller's variables only, so the message being read into is left
    // untouched until the whole input has proved valid; the input may even be one of its
    // own values.
    static status_t Parse(const char* data, size_t size, uint32* what,
                          std::vector<BMessage::Field>* fields) {
        if (size < kHeaderSize)
            return B_BAD_DATA;
        uint32 totalSize;
        status_t status = ReadHeader(data, &totalSize);
        if (status != B_OK)
            return status;
        if (totalSize != size)
            return B_BAD_DATA;
        *what = GetUint32(data + 8);
        uint32 fieldCount = GetUint32(data + 16);

        Cursor cursor(data + kHeaderSize, size - kHeaderSize);
        // The declared count is only a claim: reserve no more than the input could hold.
        fields->reserve(std::min<size_t>(fieldCount, cursor.Left() / kMinFieldSize));
        std::unordered_set<std::string_view> names;
        for (uint32 i = 0; i < fieldCount; i++) {
            uint32 type, nameLength, valueCount;
            if (!cursor.TakeUint32(&type) || !cursor.TakeUint32(&nameLength) ||
                !cursor.TakeUint32(&valueCount))
                return B_BAD_DATA;
            if (type == B_ANY_TYPE || nameLength == 0 || valueCount == 0)
                return B_BAD_DATA;
            const char* name;
            if (!cursor.Take(nameLength, &name))
                return B_BAD_DATA;
            if (memchr(name, '\0', nameLength) != nullptr)
                return B_BAD_DATA;
            if (!names.insert(std::string_view(name, nameLength)).second)
                return B_BAD_DATA;
            if (valueCount > cursor.Left() / kValueHeaderSize)
                return B_BAD_DATA;

            BMessage::Field field{std::string(name, nameLength), type, {}};
            field.values.reserve(valueCount);
            for (uint32 v = 0; v < valueCount; v++) {
                uint32 valueLength;
                const char* value;
                if (!cursor.TakeUint32(&valueLength) || !cursor.Take(valueLength, &value))
                    return B_BAD_DATA;
                if (!IsValidMessageValue(type, value, valueLength))
                    return B_BAD_DATA;
                field.values.emplace_back(value, valueLength);
            }
            fields->push_back(std::move(field));
        }
        // Bytes inside the declared size that no field accounts for mean the counts lie.
        if (cursor.Left() != 0)
            return B_BAD_DATA;
        return B_OK;
    }

    // Makes the message a fresh, empty one: the flattened form carries no delivery
    // details, so none of the old message's may survive reading a new one into it.
    static void Reset(BMessage& message) {
        // Like a destroyed message, a replaced one will never be answered.
        if (message.fReplyWaiter)
            message.fReplyWaiter->Answer(nullptr);
        message.fReplyWaiter.reset();
        message.what = 0;
        message.fFields.Clear();
        message.fWasDropped = false;
        message.fDropPoint = BPoint();
        message.fDropOffset = BPoint();
        message.fIsReply = false;
        message.fReplyTo = BMessenger();
        message.fPrevious.reset();
    }

    static status_t Unflatten(BMessage& message, const char* data, size_t size) {
        uint32 what = 0;
        std::vector<BMessage::Field> fields;
        status_t status = Parse(data, size, &what, &fields);
        Reset(message);
        if (status != B_OK)
            return status;
        message.what = what;
        message.fFields.Set(std::move(fields));
        return B_OK;
    }
};

ssize_t BMessage::FlattenedSize() const {
    uint64 size = MessageFlattener::Size(*this);
    if (size > UINT32_MAX)
        return B_BAD_VALUE;
    return ssize_t(size);
}

status_t BMessage::Flatten(char* buffer, ssize_t size) const {
    if (!buffer || size < 0)
        return B_BAD_VALUE;
    ssize_t needed = FlattenedSize();
    if (needed < 0)
        return status_t(needed);
    if (size < needed)
        return B_BUFFER_OVERFLOW;
    MessageFlattener::Write(*this, uint32(needed), buffer);
    return B_OK;
}

std::string BMessage::Flatten() const {
    ssize_t size = FlattenedSize();
    if (size < 0)
        return std::string();
    std::string flat(size_t(size), '\0');
    MessageFlattener::Write(*this, uint32(size), flat.data());
    return flat;
}

status_t BMessage::Flatten(BDataIO* stream, ssize_t* size) const {
    if (!stream)
        return B_BAD_VALUE;
    std::string flat = Flatten();
    if (flat.empty())
        return B_BAD_VALUE;
    // A stream may take the bytes in several writes; one that takes none has run out of room.
    const char* next = flat.data();
    size_t left = flat.size();
    while (left > 0) {
        ssize_t written = stream->Write(next, left);
        if (written < 0)
            return status_t(written);
        if (written == 0 || size_t(written) > left)
            return B_IO_ERROR;
        next += written;
        left -= size_t(written);
    }
    if (size)
        *size = ssize_t(flat.size());
    return B_OK;
}

status_t BMessage::Unflatten(const char* data, size_t size) {
    if (!data && size > 0) {
        MessageFlattener::Reset(*this);
        return B_BAD_VALUE;
    }
    return MessageFlattener::Unflatten(*this, data, size);
}

status_t BMessage::Unflatten(BDataIO* stream) {
    if (!stream) {
        MessageFlattener::Reset(*this);
        return B_BAD_VALUE;
    }
    std::string data(kHeaderSize, '\0');
    uint32 totalSize = 0;
    status_t status = ReadFully(stream, data.data(), kHeaderSize);
    if (status == B_OK)
        status = MessageFlattener::ReadHeader(data.data(), &totalSize);
    if (status == B_OK && totalSize > kMaxStreamMessageSize)
        status = B_BAD_DATA;
    // Exactly the declared size is read, so a stream holding several messages one after
    // the other is left at the start of the next.
    while (status == B_OK && data.size() < totalSize) {
        size_t offset = data.size();
        size_t chunk = std::min<size_t>(kStreamChunkSize, totalSize - offset);
        data.resize(offset + chunk);
        status = ReadFully(stream, data.data() + offset, chunk);
    }
    if (status != B_OK) {
        MessageFlattener::Reset(*this);
        return status;
    }
    return MessageFlattener::Unflatten(*this, data.data(), data.size());
}
