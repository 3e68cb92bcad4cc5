/*
 * Turns raw window-property data into bounded UTF-8 text, an application signature and one icon
 * picture. Both text converters pass code points one at a time to Append, which replaces controls
 * and enforces the byte limit; UTF-8 input goes through Decode first. ClientSignature asks
 * IsFileManagerClass before it builds a name of its own. No state is kept between calls, so the
 * functions can be called in any order.
 */
#include "X11ClientInfo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Appends a code point as UTF-8 unless that would pass the limit; false when it would.
bool Append(std::string* text, uint32 code, size_t limit) {
    // Controls (C0, DEL and C1) would move or hide what is drawn after them.
    if (code < 0x20 || (code >= 0x7f && code < 0xa0))
        code = ' ';
    char bytes[4];
    size_t length;
    if (code < 0x80) {
        bytes[0] = char(code);
        length = 1;
    } else if (code < 0x800) {
        // U+00E9 gives 0xc3 (0xc0 | 3) and 0xa9 (0x80 | 0x29).
        bytes[0] = char(0xc0 | (code >> 6));
        bytes[1] = char(0x80 | (code & 0x3f));
        length = 2;
    } else if (code < 0x10000) {
        bytes[0] = char(0xe0 | (code >> 12));
        bytes[1] = char(0x80 | ((code >> 6) & 0x3f));
        bytes[2] = char(0x80 | (code & 0x3f));
        length = 3;
    } else {
        bytes[0] = char(0xf0 | (code >> 18));
        bytes[1] = char(0x80 | ((code >> 12) & 0x3f));
        bytes[2] = char(0x80 | ((code >> 6) & 0x3f));
        bytes[3] = char(0x80 | (code & 0x3f));
        length = 4;
    }
    // The whole character is checked before anything is appended: at a limit of 512 with 511 bytes
    // held, a two-byte character is refused rather than split.
    if (text->size() + length > limit)
        return false;
    text->append(bytes, length);
    return true;
}

constexpr uint32 kReplacement = 0xfffd;

// Decodes one UTF-8 sequence at text[*at]; a malformed one (overlong, a surrogate, beyond
// U+10FFFF, cut short) is the replacement character and consumes one byte.
uint32 Decode(const uint8* text, size_t length, size_t* at) {
    uint8 lead = text[*at];
    size_t need = lead < 0x80             ? 0
                  : (lead & 0xe0) == 0xc0 ? 1
                  : (lead & 0xf0) == 0xe0 ? 2
                  : (lead & 0xf8) == 0xf0 ? 3
                                          : 4;
    if (need == 0) {
        (*at)++;
        return lead;
    }
    // A stray continuation byte, an impossible lead, or a sequence cut short.
    if (need == 4 || *at + need >= length) {
        (*at)++;
        return kReplacement;
    }
    // Keeps the lead's payload bits: the mask is 0x1f, 0x0f or 0x07 for one, two or three
    // continuation bytes.
    uint32 code = lead & (0x3f >> need);
    for (size_t i = 1; i <= need; i++) {
        uint8 next = text[*at + i];
        // Only the lead is consumed, so 0xc3 0x41 gives U+FFFD and then a plain A.
        if ((next & 0xc0) != 0x80) {
            (*at)++;
            return kReplacement;
        }
        code = (code << 6) | (next & 0x3f);
    }
    // Indexed by need: the bytes 0xc0 0x80 decode to 0, below 0x80, and are refused as overlong.
    static const uint32 smallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < smallest[need] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
        (*at)++;
        return kReplacement;
    }
    *at += need + 1;
    return code;
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte characters stay
// intact.
std::string Lowercase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

} // namespace

std::string ClientTextFromUtf8(const char* text, size_t length, size_t limit) {
    std::string result;
    const uint8* bytes = reinterpret_cast<const uint8*>(text);
    for (size_t at = 0; text && at < length;) {
        if (bytes[at] == 0)
            break;
        if (!Append(&result, Decode(bytes, length, &at), limit))
            break;
    }
    return result;
}

std::string ClientTextFromLatin1(const char* text, size_t length, size_t limit) {
    std::string result;
    // A Latin-1 byte is its own code point. Without the uint8 cast, a signed char would turn 0xe9
    // into 0xffffffe9.
    for (size_t at = 0; text && at < length && text[at]; at++)
        if (!Append(&result, uint8(text[at]), limit))
            break;
    return result;
}

void SplitClientClass(const char* data, size_t length, std::string* instance,
                      std::string* className) {
    // Cleared first, so null data or a missing separator leaves no value from an earlier call.
    instance->clear();
    className->clear();
    if (!data)
        return;
    const char* end = data + length;
    const char* split = static_cast<const char*>(memchr(data, 0, length));
    *instance = ClientTextFromLatin1(data, size_t((split ? split : end) - data), kClientClassLimit);
    if (!split)
        return;
    const char* second = split + 1;
    *className = ClientTextFromLatin1(second, size_t(end - second), kClientClassLimit);
}

bool IsFileManagerClass(const std::string& instance, const std::string& className) {
    static const char* const managers[] = {
        "nautilus",
        "org.gnome.nautilus",
        "nemo",
        "caja",
        "thunar",
        "pcmanfm",
        "pcmanfm-qt",
        "dolphin",
        "org.kde.dolphin",
        "spacefm",
        "doublecmd",
        "konqueror",
    };
    // Whole names are compared, and either one is enough. Table entries must be lowercase to
    // match.
    std::string a = Lowercase(instance), b = Lowercase(className);
    for (const char* manager : managers)
        if (a == manager || b == manager)
            return true;
    return false;
}

std::string ClientSignature(const std::string& instance, const std::string& className,
                            const std::string& fallback) {
    if (IsFileManagerClass(instance, className))
        return kTrackerSignature;
    std::string name = !className.empty() ? className : !instance.empty() ? instance : fallback;
    if (name.empty())
        name = "x11-app";
    // The cut is in bytes and may split a UTF-8 character; its leftover bytes become dashes below,
    // like other non-ASCII ones.
    name = Lowercase(name.substr(0, kClientClassLimit));
    for (char& c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                     c == '_' || c == '+';
        if (!plain)
            c = '-';
    }
    return "application/x-vnd." + name;
}

bool PickClientIcon(const long* values, size_t count, int32 wanted, ClientIcon* icon) {
    size_t best = 0, at = 0;
    int32 bestWidth = 0, bestHeight = 0;
    while (values && at + 2 <= count) {
        // Xlib widens each 32-bit value to a long; only the low 32 bits are the value.
        uint32 width = uint32(values[at]), height = uint32(values[at + 1]);
        // With both sides at most 1024 the product stays small, and the loop condition keeps count
        // - at - 2 from wrapping below zero.
        if (width == 0 || height == 0 || width > uint32(kClientIconSideLimit) ||
            height > uint32(kClientIconSideLimit) || size_t(width) * height > count - at - 2)
            break;
        int32 side = int32(std::max(width, height));
        int32 bestSide = std::max(bestWidth, bestHeight);
        int32 distance = std::abs(side - wanted), bestDistance = std::abs(bestSide - wanted);
        // For wanted 32, sides 16 and 48 are both 16 away, so 48 wins.
        if (bestSide == 0 || distance < bestDistance ||
            (distance == bestDistance && side > bestSide)) {
            best = at;
            bestWidth = int32(width);
            bestHeight = int32(height);
        }
        at += 2 + size_t(width) * height;
    }
    // Accepted widths are at least 1, so 0 means no picture was taken; icon is then left
    // untouched.
    if (bestWidth == 0)
        return false;
    icon->width = bestWidth;
    icon->height = bestHeight;
    icon->pixels.resize(size_t(bestWidth) * size_t(bestHeight));
    for (size_t i = 0; i < icon->pixels.size(); i++)
        icon->pixels[i] = uint32(values[best + 2 + i]);
    return true;
}
