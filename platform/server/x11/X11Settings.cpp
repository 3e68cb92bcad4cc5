/*
 * Searches a serialized settings block for one string by walking its entries from the start.
 * Entries vary in length and have no index, so each value must be consumed, wanted or not, to
 * reach the next entry. A Reader holds the position and byte order, and its first failed read ends
 * the search.
 */
#include "X11Settings.h"

#include <cstdint>

namespace {

constexpr unsigned char kLsbFirst = 0;
constexpr unsigned char kMsbFirst = 1;
constexpr unsigned char kIntegerSetting = 0;
constexpr unsigned char kStringSetting = 1;
constexpr unsigned char kColorSetting = 2;

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
size_t Padded(size_t length) {
    return (length + 3) & ~size_t(3);
}

// Keeps fAt at or below fSize, so the subtraction fSize - fAt cannot wrap. The bytes are borrowed
// and must outlive the reader.
class Reader {
public:
    Reader(const unsigned char* data, size_t size, bool msbFirst)
        : fData(data), fSize(size), fMsbFirst(msbFirst) {}

    bool Skip(size_t count) {
        // Compared with what remains, since adding a huge count to fAt could overflow.
        if (count > fSize - fAt)
            return false;
        fAt += count;
        return true;
    }
    bool Card8(unsigned char* value) {
        if (fSize - fAt < 1)
            return false;
        *value = fData[fAt++];
        return true;
    }
    bool Card16(uint32_t* value) { return Card(2, value); }
    bool Card32(uint32_t* value) { return Card(4, value); }
    bool Bytes(size_t count, std::string* text) {
        if (count > fSize - fAt)
            return false;
        text->assign(reinterpret_cast<const char*>(fData + fAt), count);
        // Padding missing at the very end of the data is tolerated: the step is cut to what is
        // left.
        return Skip(Padded(count) > fSize - fAt ? fSize - fAt : Padded(count));
    }

private:
    bool Card(size_t bytes, uint32_t* value) {
        if (fSize - fAt < bytes)
            return false;
        *value = 0;
        for (size_t i = 0; i < bytes; i++) {
            // Takes the most significant byte first in either order. The LSB-first bytes 34 12 are
            // read from index 1, then 0, giving 0x1234.
            uint32_t byte = fData[fAt + (fMsbFirst ? i : bytes - 1 - i)];
            *value = (*value << 8) | byte;
        }
        fAt += bytes;
        return true;
    }

    const unsigned char* fData;
    size_t fSize;
    size_t fAt = 0;
    bool fMsbFirst;
};

} // namespace

bool FindXSettingsString(const unsigned char* data, size_t size, const std::string& name,
                         std::string* value) {
    // Twelve bytes are the header: the byte order and three unused bytes, then the serial and the
    // count.
    if (!data || size < 12 || (data[0] != kLsbFirst && data[0] != kMsbFirst))
        return false;
    Reader reader(data, size, data[0] == kMsbFirst);
    uint32_t serial, count;
    if (!reader.Skip(4) || !reader.Card32(&serial) || !reader.Card32(&count))
        return false;
    // The count is the writer's word; the bytes decide how many there really are.
    for (uint32_t i = 0; i < count; i++) {
        unsigned char type, pad;
        uint32_t nameLength, lastChange;
        std::string settingName;
        if (!reader.Card8(&type) || !reader.Card8(&pad) || !reader.Card16(&nameLength) ||
            !reader.Bytes(nameLength, &settingName) || !reader.Card32(&lastChange))
            return false;
        switch (type) {
        case kIntegerSetting:
            if (!reader.Skip(4))
                return false;
            break;
        case kStringSetting: {
            uint32_t length;
            std::string text;
            if (!reader.Card32(&length) || !reader.Bytes(length, &text))
                return false;
            // The first string of that name wins, and entries after it are not examined. An
            // integer or colour of the same name is passed over.
            if (settingName == name) {
                *value = text;
                return true;
            }
            break;
        }
        case kColorSetting:
            if (!reader.Skip(8))
                return false;
            break;
        // The length of an unknown type is unknown too, so the next entry cannot be found.
        default:
            return false;
        }
    }
    return false;
}
