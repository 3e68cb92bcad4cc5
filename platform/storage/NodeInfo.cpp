/*
 * Reads and writes a node's type, preferred application and icon through the attributes of a BNode
 * it doesn't own. SetTo has to succeed first, as the calls on an object check fStatus before they
 * touch fNode. Type and application share one pair of helpers that check the text both ways; a
 * missing type is then worked out from the node's kind or content. Icons come from an attribute or
 * from a process-wide table keyed by platform path, which a lock guards.
 */
#include "NodeInfo.h"

#include <sys/stat.h>

#include <algorithm>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "../interface/Bitmap.h"

#include "MimeSniffer.h"
#include "Node.h"
#include "StorageDefs.h"

namespace {

const char kTypeAttr[] = "BEOS:TYPE";
const char kPreferredAppAttr[] = "BEOS:PREF_APP";

// A stored type is only taken when it is something a MIME type could be: printable ASCII
// without spaces, short enough for the caller's buffer.
bool PlausibleType(const char* text, size_t length) {
    // A length of 255 is the longest accepted, leaving room for the NUL in a 256-byte buffer.
    if (length == 0 || length >= size_t(B_MIME_TYPE_LENGTH))
        return false;
    // Bytes from 0x80 up fail whether char is signed or not: as negative values they are below
    // 0x20, as positive ones above 0x7f.
    for (size_t i = 0; i < length; i++)
        if (text[i] <= 0x20 || text[i] >= 0x7f)
            return false;
    return true;
}

std::mutex gIconsLock;
// Holds shared references, so a picture taken from the table stays alive after its entry is
// replaced or erased.
std::map<std::string, std::shared_ptr<const BBitmap>> gIcons;

// Box-filters the picture down (or samples it up) to the icon's size, alpha included.
void ScaleInto(const BBitmap& source, BBitmap* icon) {
    int32 sw = source.PixelWidth(), sh = source.PixelHeight();
    int32 dw = icon->PixelWidth(), dh = icon->PixelHeight();
    for (int32 y = 0; y < dh; y++) {
        // Each target row covers the source rows y0 up to but not including y1. Going from 32 to
        // 16, row 3 averages rows 6 and 7. Going from 16 to 32, row 4 gives y0 = 2 and an end of 2
        // as well, so the max raises it to 3 and one row is still read.
        int32 y0 = y * sh / dh, y1 = std::max(y0 + 1, (y + 1) * sh / dh);
        for (int32 x = 0; x < dw; x++) {
            int32 x0 = x * sw / dw, x1 = std::max(x0 + 1, (x + 1) * sw / dw);
            uint64 a = 0, r = 0, g = 0, b = 0, n = 0;
            for (int32 sy = y0; sy < y1; sy++)
                for (int32 sx = x0; sx < x1; sx++) {
                    uint32 p = source.PixelAt(sx, sy);
                    uint32 pa = p >> 24;
                    a += pa;
                    // Colours are weighted by alpha so that transparent pixels don't tint the
                    // result. One opaque red pixel among three clear ones gives a = 255 and n = 4:
                    // alpha becomes 63, while red stays 255 * 255 / 255 = 255.
                    r += ((p >> 16) & 0xff) * pa;
                    g += ((p >> 8) & 0xff) * pa;
                    b += (p & 0xff) * pa;
                    n++;
                }
            uint32 argb = 0;
            // A fully transparent block stays 0, which also avoids dividing by a zero alpha sum.
            if (a > 0)
                argb =
                    uint32(a / n) << 24 | uint32(r / a) << 16 | uint32(g / a) << 8 | uint32(b / a);
            icon->SetPixelAt(x, y, argb);
        }
    }
}

} // namespace

BNodeInfo::BNodeInfo(BNode* node) {
    SetTo(node);
}

status_t BNodeInfo::SetTo(BNode* node) {
    // Cleared before the checks, so a failed call doesn't leave the previous node attached.
    fNode = nullptr;
    if (!node)
        return fStatus = B_BAD_VALUE;
    if (node->InitCheck() != B_OK)
        return fStatus = node->InitCheck();
    fNode = node;
    return fStatus = B_OK;
}

// Leaves the caller's buffer untouched unless the value passes every check, which lets GetType go
// on to its other sources.
status_t BNodeInfo::ReadTypeAttr(const char* name, char* type) const {
    attr_info info;
    status_t status = fNode->GetAttrInfo(name, &info);
    if (status != B_OK)
        return status;
    // The value is usually stored with its NUL; one byte more than the buffer is fine then.
    if (info.size <= 0 || info.size > B_MIME_TYPE_LENGTH)
        return B_BAD_DATA;
    char value[B_MIME_TYPE_LENGTH];
    ssize_t got = fNode->ReadAttr(name, B_MIME_STRING_TYPE, 0, value, sizeof value);
    if (got < 0)
        return status_t(got);
    // The value may lack a NUL, so the search stops at the bytes actually read.
    size_t length = strnlen(value, size_t(got));
    if (!PlausibleType(value, length))
        return B_BAD_DATA;
    memcpy(type, value, length);
    type[length] = '\0';
    return B_OK;
}

// A null or empty type means removal, and removing what isn't there counts as success.
status_t BNodeInfo::WriteTypeAttr(const char* name, const char* type) {
    if (!type || !type[0]) {
        status_t status = fNode->RemoveAttr(name);
        return status == B_ENTRY_NOT_FOUND ? B_OK : status;
    }
    size_t length = strlen(type);
    if (!PlausibleType(type, length))
        return B_BAD_VALUE;
    // The NUL is stored too: "text/plain" is written as 11 bytes.
    ssize_t written = fNode->WriteAttr(name, B_MIME_STRING_TYPE, 0, type, length + 1);
    return written < 0 ? status_t(written) : B_OK;
}

status_t BNodeInfo::GetType(char* type) const {
    if (fStatus != B_OK)
        return fStatus;
    if (!type)
        return B_BAD_VALUE;
    // Any failure here, be it a missing attribute, an implausible value or a file system without
    // attributes, falls through to working the type out.
    if (ReadTypeAttr(kTypeAttr, type) == B_OK)
        return B_OK;

    struct stat info;
    status_t status = fNode->GetStat(&info);
    if (status != B_OK)
        return status;
    // Links and the boot volume are settled by kind before sniffing, which works from the host
    // path.
    const char* known = nullptr;
    if (S_ISLNK(info.st_mode))
        known = B_SYMLINK_MIME_TYPE;
    else if (S_ISDIR(info.st_mode) && fNode->_PlatformPath() == "/boot")
        known = B_VOLUME_MIME_TYPE;
    if (known) {
        strcpy(type, known);
        return B_OK;
    }
    return sniff_mime_type(fNode->_HostPath().c_str(), type);
}

status_t BNodeInfo::SetType(const char* type) {
    if (fStatus != B_OK)
        return fStatus;
    return WriteTypeAttr(kTypeAttr, type);
}

status_t BNodeInfo::GetPreferredApp(char* signature) const {
    if (fStatus != B_OK)
        return fStatus;
    if (!signature)
        return B_BAD_VALUE;
    status_t status = ReadTypeAttr(kPreferredAppAttr, signature);
    // An unusable stored value is reported as no preferred application; other errors reach the
    // caller unchanged.
    return status == B_BAD_DATA ? B_ENTRY_NOT_FOUND : status;
}

status_t BNodeInfo::SetPreferredApp(const char* signature) {
    if (fStatus != B_OK)
        return fStatus;
    return WriteTypeAttr(kPreferredAppAttr, signature);
}

status_t BNodeInfo::GetIcon(BBitmap* icon, icon_size which) const {
    if (fStatus != B_OK)
        return fStatus;
    int32 size = int32(which);
    if (!icon || !icon->IsValid() || icon->PixelWidth() != size || icon->PixelHeight() != size)
        return B_BAD_VALUE;
    const char* attr = which == B_LARGE_ICON ? "BEOS:L:STD_ICON" : "BEOS:M:STD_ICON";
    attr_info info;
    // The attribute counts only at exactly one byte per pixel: 1024 bytes for the large icon, 256
    // for the mini one. Another size or a short read moves on to the registered picture.
    if (fNode->GetAttrInfo(attr, &info) == B_OK && info.size == off_t(size) * size) {
        std::vector<uint8> pixels(size_t(size) * size_t(size));
        if (fNode->ReadAttr(attr, info.type, 0, pixels.data(), pixels.size()) ==
            ssize_t(pixels.size())) {
            icon->SetBits(pixels.data(), int32(pixels.size()), 0, B_CMAP8);
            return B_OK;
        }
    }
    std::shared_ptr<const BBitmap> registered;
    {
        // The lock covers just the lookup. Copying the shared pointer keeps the picture alive, so
        // the scaling can run without holding up other threads.
        std::lock_guard<std::mutex> guard(gIconsLock);
        auto found = gIcons.find(fNode->_PlatformPath());
        if (found != gIcons.end())
            registered = found->second;
    }
    if (!registered || !registered->IsValid())
        return B_ENTRY_NOT_FOUND;
    ScaleInto(*registered, icon);
    return B_OK;
}

std::shared_ptr<const BBitmap> BNodeInfo::_GenericApplicationIcon() {
    // Drawn once: a light window with a dark outline and a blue title bar, on transparency.
    static const std::shared_ptr<const BBitmap> icon = [] {
        // BRect edges are inclusive, so 0 to 31 makes 32 pixels.
        auto drawn = std::make_shared<BBitmap>(BRect(0, 0, 31, 31), B_RGBA32);
        for (int32 y = 0; y < 32; y++)
            for (int32 x = 0; x < 32; x++) {
                uint32 pixel = 0;
                bool inside = x >= 3 && x <= 28 && y >= 5 && y <= 26;
                bool edge = inside && (x == 3 || x == 28 || y == 5 || y == 26);
                if (edge)
                    pixel = 0xff404850;
                else if (inside && y <= 10)
                    pixel = 0xff3870c8;
                else if (inside)
                    pixel = 0xffe8ecf0;
                drawn->SetPixelAt(x, y, pixel);
            }
        return drawn;
    }();
    return icon;
}

void BNodeInfo::_SetRegisteredIcon(const char* platformPath, std::shared_ptr<const BBitmap> icon) {
    if (!platformPath)
        return;
    std::lock_guard<std::mutex> guard(gIconsLock);
    // The key has to match the node's _PlatformPath() character for character, or GetIcon won't
    // find the picture.
    if (icon)
        gIcons[platformPath] = std::move(icon);
    else
        gIcons.erase(platformPath);
}
