#include "MimeSniffer.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "BootMapping.h"
#include "StorageDefs.h"

namespace {

// Enough of the start of a file for every rule below, an SVG's XML prologue included, and
// what the desktop's file managers read of a file to judge it.
constexpr size_t kSampleSize = 4096;

// The shared-mime-info database, through GIO's content type guess: the globs, magic rules
// and aliases every program of the desktop uses, so the dock names a file's type as the file
// manager does. GIO is loaded the first time a file is judged, as librsvg is, and kept:
// about 3.2 MB of resident memory (1.4 MB proportional, the rest shared with other programs),
// against 9 MB of private memory for libmagic's compiled database, which is not the
// desktop's database either.
struct Gio {
    decltype(&g_content_type_guess) guess = nullptr;
    decltype(&g_content_type_get_mime_type) mimeType = nullptr;
    decltype(&g_free) free = nullptr;
};

template <typename Function> bool Resolve(void* library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
    return *function != nullptr;
}

// The library's functions, or null when it cannot be loaded. Loaded once and never let go:
// GLib's types cannot be unregistered.
const Gio* LoadGio() {
    static const Gio* loaded = []() -> const Gio* {
        void* library = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        static Gio gio;
        if (!Resolve(library, "g_content_type_guess", &gio.guess) ||
            !Resolve(library, "g_content_type_get_mime_type", &gio.mimeType) ||
            !Resolve(library, "g_free", &gio.free))
            return nullptr;
        return &gio;
    }();
    return loaded;
}

// The database's name for the data (null when the file could not be read: the name alone
// then says), or empty when GIO is not there.
std::string DatabaseType(const uint8* data, size_t size, const char* name) {
    const Gio* gio = LoadGio();
    if (!gio)
        return {};
    gchar* contentType = gio->guess(name, data, size, nullptr);
    if (!contentType)
        return {};
    gchar* mime = gio->mimeType(contentType);
    std::string type = mime ? mime : "";
    gio->free(mime);
    gio->free(contentType);
    return type;
}

struct Extension {
    const char* suffix;
    const char* type;
};

const Extension kExtensions[] = {
    {".desktop", "application/x-desktop"},
    {".txt", "text/plain"},
    {".html", "text/html"},
    {".htm", "text/html"},
    {".xml", "text/xml"},
    {".css", "text/css"},
    {".json", "application/json"},
    {".sh", "text/x-shellscript"},
    {".c", "text/x-source-code"},
    {".cpp", "text/x-source-code"},
    {".h", "text/x-source-code"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".pdf", "application/pdf"},
    {".zip", "application/zip"},
};

bool StartsWith(const uint8* data, size_t size, const char* magic, size_t magicSize) {
    return size >= magicSize && memcmp(data, magic, magicSize) == 0;
}

// Valid UTF-8 with no control characters but white space, backspace and escape. The sample
// may end in the middle of a character when the file goes on.
bool LooksLikeText(const uint8* data, size_t size, bool truncated) {
    if (size == 0)
        return false;
    size_t i = 0;
    while (i < size) {
        uint8 c = data[i];
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' &&
                 c != '\b' && c != 0x1b) ||
                c == 0x7f)
                return false;
            i++;
            continue;
        }
        size_t length = (c & 0xe0) == 0xc0   ? 2
                        : (c & 0xf0) == 0xe0 ? 3
                        : (c & 0xf8) == 0xf0 ? 4
                                             : 0;
        if (length == 0 || c == 0xc0 || c == 0xc1 || c > 0xf4)
            return false;
        if (i + length > size)
            return truncated;
        for (size_t k = 1; k < length; k++)
            if ((data[i + k] & 0xc0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

bool ContainsText(const uint8* data, size_t size, const char* text, bool ignoreCase) {
    size_t length = strlen(text);
    for (size_t i = 0; i + length <= size; i++) {
        const char* at = reinterpret_cast<const char*>(data + i);
        if (ignoreCase ? strncasecmp(at, text, length) == 0 : memcmp(at, text, length) == 0)
            return true;
    }
    return false;
}

bool LooksLikeSvg(const uint8* data, size_t size) {
    size_t i = 0;
    if (StartsWith(data, size, "\xef\xbb\xbf", 3))
        i = 3;
    while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\n' || data[i] == '\r'))
        i++;
    return i < size && data[i] == '<' && ContainsText(data, size, "<svg", false) &&
           !ContainsText(data, size, "<html", true);
}

const char* TypeForName(const char* name) {
    if (!name)
        return nullptr;
    const char* slash = strrchr(name, '/');
    const char* leaf = slash ? slash + 1 : name;
    size_t leafLength = strlen(leaf);
    for (const Extension& extension : kExtensions) {
        size_t length = strlen(extension.suffix);
        // A name that is only the extension (".txt") is a hidden file, not a text file.
        if (leafLength > length && strcasecmp(leaf + leafLength - length, extension.suffix) == 0)
            return extension.type;
    }
    return nullptr;
}

status_t CopyType(const char* source, char* type) {
    size_t length = strnlen(source, size_t(B_MIME_TYPE_LENGTH) - 1);
    memcpy(type, source, length);
    type[length] = '\0';
    return B_OK;
}

bool IsVolumeRoot(const std::string& path, const struct stat& info) {
    struct stat parent;
    std::string parentPath = path == "/" ? "/" : path + "/..";
    if (stat(parentPath.c_str(), &parent) != 0)
        return false;
    return parent.st_dev != info.st_dev || parent.st_ino == info.st_ino;
}

} // namespace

const char* sniff_mime_type_by_rules(const void* bytes, size_t size, const char* name,
                                     bool executable) {
    const uint8* data = static_cast<const uint8*>(bytes);
    if (!data)
        size = 0;
    if (StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8))
        return "image/png";
    if (StartsWith(data, size, "\xff\xd8\xff", 3))
        return "image/jpeg";
    if (StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6))
        return "image/gif";
    if (StartsWith(data, size, "bits", 4))
        return "image/x-be-bitmap";
    if (StartsWith(data, size,
                   "\x7f"
                   "ELF",
                   4))
        return B_APP_MIME_TYPE;
    if (executable && StartsWith(data, size, "#!", 2))
        return B_APP_MIME_TYPE;
    bool text = LooksLikeText(data, size, size >= kSampleSize);
    if (text && LooksLikeSvg(data, size))
        return "image/svg+xml";
    if (const char* byName = TypeForName(name))
        return byName;
    return text ? "text/plain" : B_FILE_MIME_TYPE;
}

std::string sniff_mime_type_of_data(const void* bytes, size_t size, const char* name,
                                    bool executable) {
    const uint8* data = static_cast<const uint8*>(bytes);
    if (!data)
        size = 0;
    // The kit's own kinds come first: the platform runs programs and reads its bitmap
    // format by these names, which the desktop's database does not know.
    if (StartsWith(data, size, "bits", 4))
        return "image/x-be-bitmap";
    if (StartsWith(data, size,
                   "\x7f"
                   "ELF",
                   4) ||
        (executable && StartsWith(data, size, "#!", 2)))
        return B_APP_MIME_TYPE;
    std::string type = DatabaseType(data, size, name);
    if (!type.empty() && type.size() < size_t(B_MIME_TYPE_LENGTH))
        return type;
    return sniff_mime_type_by_rules(data, size, name, executable);
}

status_t sniff_mime_type(const char* hostPath, char* type) {
    if (!hostPath || !hostPath[0] || !type)
        return B_BAD_VALUE;
    if (hostPath[0] != '/')
        return B_BAD_VALUE;
    std::string path = NormalizePath(hostPath);
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return status_from_errno(errno);
    if (S_ISDIR(info.st_mode))
        return CopyType(IsVolumeRoot(path, info) ? B_VOLUME_MIME_TYPE : B_DIRECTORY_MIME_TYPE,
                        type);
    if (!S_ISREG(info.st_mode))
        return CopyType(B_FILE_MIME_TYPE, type);

    bool executable = (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    uint8 sample[kSampleSize];
    size_t size = 0;
    bool readable = false;
    // Non-blocking, so that a file swapped for a pipe meanwhile cannot hang us.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        struct stat opened;
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
            readable = true;
            while (size < sizeof sample) {
                ssize_t n = read(fd, sample + size, sizeof sample - size);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    readable = size > 0;
                if (n <= 0)
                    break;
                size += size_t(n);
            }
        }
        close(fd);
    }
    return CopyType(
        sniff_mime_type_of_data(readable ? sample : nullptr, size, path.c_str(), executable)
            .c_str(),
        type);
}
