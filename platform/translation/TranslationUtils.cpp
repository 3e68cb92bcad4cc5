#include "TranslationUtils.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "BootMapping.h"
#include "HostOpener.h"
#include "IconTheme.h"
#include "Message.h"
#include "SvgTranslator.h"

#include "../interface/Bitmap.h"
#include "../storage/File.h"
#include "BitmapStream.h"
#include "TranslatorRoster.h"

BBitmap* BTranslationUtils::GetBitmap(const char* path, BTranslatorRoster* roster) {
    return GetBitmapFile(path, roster);
}

namespace {

// The last decoded file of the default roster. An icon's picture is read twice as it is
// added to the row (to check its size, then for the icon's view), one read right after the
// other; nothing reads it again while the dock runs, so a kept copy of more pictures would
// only hold memory (36 KiB each for a 96-pixel icon). A file is decoded again only when it
// is a different file or has changed (its identity, size or modification time), so what a
// caller gets is always what the file holds.
struct DecodedFile {
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
    // A change of the file's rights (or any of its details) is a change too.
    struct timespec changed;
    std::shared_ptr<const BBitmap> bitmap;
    uint64 used;
};

std::mutex gDecodedLock;
std::map<std::string, DecodedFile> gDecoded;
uint64 gDecodedClock = 0;
constexpr size_t kDecodedFiles = 1;
// Only pictures of an icon's size are kept: a big picture is read once, stored scaled and
// never read again, and a copy of it would hold its memory for the life of the program.
constexpr int64 kDecodedPixels = 1 << 20;

// Whether the file is a desktop entry, and then the host path of its icon's picture (empty
// when the theme has none).
bool ApplicationIconPath(const char* path, std::string* iconPath) {
    std::string host = ToHostPath(path);
    if (host.size() < 8 || host.compare(host.size() - 8, 8, ".desktop") != 0)
        return false;
    struct stat st;
    if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1 << 20))
        return false;
    BFile file(path, B_READ_ONLY);
    off_t size = 0;
    if (file.InitCheck() != B_OK || file.GetSize(&size) != B_OK)
        return false;
    std::string text(size_t(size), '\0');
    if (file.Read(text.data(), text.size()) != ssize_t(text.size()))
        return false;
    HostOpener::DesktopEntry entry;
    if (HostOpener::ParseDesktopEntry(text, &entry) != B_OK)
        return false;
    std::string icon = entry.Value("Icon");
    *iconPath = icon.empty() ? "" : IconTheme::Find(icon);
    // An icon that is itself a desktop entry would be read for ever.
    if (iconPath->size() >= 8 && iconPath->compare(iconPath->size() - 8, 8, ".desktop") == 0)
        iconPath->clear();
    return true;
}

BBitmap* Decode(BPositionIO* stream, BTranslatorRoster* roster, BMessage* extension) {
    if (!roster)
        roster = BTranslatorRoster::Default();
    BBitmapStream bitmapStream;
    if (roster->Translate(stream, nullptr, extension, &bitmapStream, B_TRANSLATOR_BITMAP) != B_OK)
        return nullptr;
    BBitmap* bitmap = nullptr;
    if (bitmapStream.DetachBitmap(&bitmap) != B_OK)
        return nullptr;
    if (bitmap->InitCheck() != B_OK) {
        delete bitmap;
        return nullptr;
    }
    return bitmap;
}

// A theme icon's picture; a scalable one is drawn at the dock's icon size, not at the size
// its document names (often 48).
BBitmap* GetIconBitmap(const std::string& path, BTranslatorRoster* roster) {
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".svg") != 0)
        return BTranslationUtils::GetBitmapFile(path.c_str(), roster);
    BFile file(path.c_str(), B_READ_ONLY);
    if (file.InitCheck() != B_OK)
        return nullptr;
    BMessage extension;
    extension.AddInt32(kSvgSizeField, IconTheme::kDockIconSize);
    return Decode(&file, roster, &extension);
}

bool SameFile(const DecodedFile& entry, const struct stat& st) {
    return entry.device == st.st_dev && entry.inode == st.st_ino && entry.size == st.st_size &&
           entry.modified.tv_sec == st.st_mtim.tv_sec &&
           entry.modified.tv_nsec == st.st_mtim.tv_nsec &&
           entry.changed.tv_sec == st.st_ctim.tv_sec && entry.changed.tv_nsec == st.st_ctim.tv_nsec;
}

} // namespace

BBitmap* BTranslationUtils::GetBitmapFile(const char* path, BTranslatorRoster* roster) {
    if (!path || !path[0])
        return nullptr;
    // A desktop entry is an application, whose picture is the theme icon its Icon= names, as
    // the desktop shows it.
    std::string iconPath;
    if (ApplicationIconPath(path, &iconPath))
        return iconPath.empty() ? nullptr : GetIconBitmap(ToPlatformPath(iconPath.c_str()), roster);
    // A kept picture is looked up by the file's details alone: opening the file only to find
    // it unchanged costs more than the copy handed back.
    struct stat st;
    std::string host = ToHostPath(path);
    bool cacheable = (!roster || roster == BTranslatorRoster::Default()) &&
                     stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (cacheable) {
        std::shared_ptr<const BBitmap> kept;
        {
            std::lock_guard<std::mutex> guard(gDecodedLock);
            auto it = gDecoded.find(host);
            if (it != gDecoded.end() && SameFile(it->second, st)) {
                it->second.used = ++gDecodedClock;
                kept = it->second.bitmap;
            }
        }
        // Copied outside the lock, which only finds the entry.
        if (kept)
            return new BBitmap(*kept);
    }
    BFile file(path, B_READ_ONLY);
    if (file.InitCheck() != B_OK)
        return nullptr;
    BBitmap* bitmap = GetBitmap(&file, roster);
    if (bitmap && cacheable &&
        int64(bitmap->PixelWidth()) * bitmap->PixelHeight() <= kDecodedPixels) {
        std::lock_guard<std::mutex> guard(gDecodedLock);
        if (gDecoded.size() >= kDecodedFiles && !gDecoded.count(host)) {
            auto oldest = gDecoded.begin();
            for (auto it = gDecoded.begin(); it != gDecoded.end(); ++it)
                if (it->second.used < oldest->second.used)
                    oldest = it;
            gDecoded.erase(oldest);
        }
        gDecoded[host] =
            DecodedFile{st.st_dev,      st.st_ino,  st.st_size,
                        st.st_mtim,     st.st_ctim, std::make_shared<const BBitmap>(*bitmap),
                        ++gDecodedClock};
    }
    return bitmap;
}

BBitmap* BTranslationUtils::GetBitmap(const entry_ref* ref, BTranslatorRoster* roster) {
    if (!ref || !ref->IsValid())
        return nullptr;
    return GetBitmapFile(ref->path.String(), roster);
}

BBitmap* BTranslationUtils::GetBitmap(BPositionIO* stream, BTranslatorRoster* roster) {
    if (!stream)
        return nullptr;
    return Decode(stream, roster, nullptr);
}
