// What other programs' window properties say, read defensively. Titles, classes and icons
// come from programs we do not control: every length is bounded, no count is trusted, and
// text becomes valid UTF-8 before the kits draw it. Kept apart from the connection so these
// rules can be tested alone.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "../../support/SupportDefs.h"

// The longest title kept, in bytes.
constexpr size_t kClientTitleLimit = 512;
// The longest class name a signature is made from.
constexpr size_t kClientClassLimit = 64;
// The file manager's windows stand for the Tracker.
constexpr const char* kTrackerSignature = "application/x-vnd.Be-TRAK";

// Valid UTF-8 of at most limit bytes: a malformed sequence becomes U+FFFD, a control
// character a space, and the text is cut at a character boundary.
std::string ClientTextFromUtf8(const char* text, size_t length, size_t limit = kClientTitleLimit);
// The same from Latin-1 (a WM_NAME of type STRING).
std::string ClientTextFromLatin1(const char* text, size_t length, size_t limit = kClientTitleLimit);

// The instance and class of WM_CLASS: two strings, each ended by a NUL (a missing last NUL
// is tolerated).
void SplitClientClass(const char* data, size_t length, std::string* instance,
                      std::string* className);
// Whether WM_CLASS names a file manager, whose windows are the Tracker's.
bool IsFileManagerClass(const std::string& instance, const std::string& className);
// "application/x-vnd." and the class, lowercased, with anything but letters, digits and
// ".-_+" made a '-' (the instance when the class is empty, else the fallback, else "x11-app").
// The file manager's signature is the Tracker's.
std::string ClientSignature(const std::string& instance, const std::string& className,
                            const std::string& fallback);

// One picture of _NET_WM_ICON: straight-alpha 0xAARRGGBB pixels, row after row.
struct ClientIcon {
    int32 width = 0;
    int32 height = 0;
    std::vector<uint32> pixels;
};

// The largest side of an icon picture that is taken.
constexpr int32 kClientIconSideLimit = 1024;

// _NET_WM_ICON holds (width, height, width × height pixels) repeated, as 32-bit values in
// longs. Picks the picture whose larger side is nearest to wanted (the larger on a tie);
// stops at the first entry that is malformed or longer than what is left. False when there
// is no well-formed picture.
bool PickClientIcon(const long* values, size_t count, int32 wanted, ClientIcon* icon);
