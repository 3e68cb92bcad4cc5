#include "XpmTranslator.h"

#include <X11/xpm.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "BitsFormat.h"
#include "Errors.h"
#include "OnDemandLibrary.h"

namespace {

// An XPM is C source text; a pixmap beyond this is no icon and no picture anyone draws.
constexpr size_t kMaxXpmFileSize = 64 << 20;
// Enough of the start to see the signature past a byte order mark and blank lines.
constexpr size_t kSignatureSample = 64;

const translation_format kXpmInputFormats[] = {
    {B_XPM_FORMAT, B_TRANSLATOR_BITMAP, 0.8f, 0.6f, "image/x-xpixmap", "XPM image"},
};

const translation_format kXpmOutputFormats[] = {
    {B_TRANSLATOR_BITMAP, B_TRANSLATOR_BITMAP, 0.4f, 0.6f, B_BITS_MIME_TYPE, "Be Bitmap Format"},
};

// Colour names compare as the X server compares them: case and spaces do not count.
std::string ColourKey(const char* name) {
    std::string key;
    for (const char* c = name; *c; c++)
        if (!isspace(static_cast<unsigned char>(*c)))
            key += char(tolower(static_cast<unsigned char>(*c)));
    return key;
}

// The X colour database, read once, the first time a picture names a colour. Without it
// (a machine with no X installed) the basic names and the grey ramps still work.
const std::unordered_map<std::string, uint32>& ColourNames() {
    static const std::unordered_map<std::string, uint32> names = [] {
        std::unordered_map<std::string, uint32> made = {
            {"black", 0x000000}, {"white", 0xffffff},  {"red", 0xff0000},  {"green", 0x00ff00},
            {"blue", 0x0000ff},  {"yellow", 0xffff00}, {"cyan", 0x00ffff}, {"magenta", 0xff00ff},
            {"gray", 0xbebebe},  {"grey", 0xbebebe},
        };
        for (int level = 0; level <= 100; level++) {
            uint32 v = uint32((level * 255 + 50) / 100);
            made["gray" + std::to_string(level)] = made["grey" + std::to_string(level)] =
                v << 16 | v << 8 | v;
        }
        for (const char* path : {"/usr/share/X11/rgb.txt", "/etc/X11/rgb.txt"}) {
            FILE* file = fopen(path, "re");
            if (!file)
                continue;
            char line[256];
            while (fgets(line, sizeof line, file)) {
                unsigned r, g, b;
                int used = 0;
                if (line[0] == '!' || sscanf(line, " %u %u %u %n", &r, &g, &b, &used) != 3 ||
                    r > 255 || g > 255 || b > 255)
                    continue;
                std::string key = ColourKey(line + used);
                if (!key.empty())
                    made[key] = r << 16 | g << 8 | b;
            }
            fclose(file);
            break;
        }
        return made;
    }();
    return names;
}

// "#" and 3, 6, 9 or 12 hexadecimal digits: 1 to 4 digits a channel, scaled to 8 bits.
bool ParseHex(const char* digits, uint32* rgb) {
    size_t length = strlen(digits);
    if (length == 0 || length % 3 != 0 || length > 12 ||
        strspn(digits, "0123456789abcdefABCDEF") != length)
        return false;
    size_t each = length / 3;
    uint32 max = (1u << (4 * each)) - 1;
    uint32 out = 0;
    for (int channel = 0; channel < 3; channel++) {
        uint32 value = uint32(std::stoul(std::string(digits + channel * each, each), nullptr, 16));
        out = out << 8 | ((value * 255 + max / 2) / max);
    }
    *rgb = out;
    return true;
}

// Whether an XPM begins with its signature: "/* XPM */" for XPM 3, "! XPM2" for XPM 2.
bool HasSignature(const char* text, size_t size) {
    size_t i = 0;
    if (size >= 3 && memcmp(text, "\xef\xbb\xbf", 3) == 0)
        i = 3;
    while (i < size && isspace(static_cast<unsigned char>(text[i])))
        i++;
    std::string_view rest(text + i, size - i);
    if (rest.starts_with("! XPM2"))
        return true;
    if (!rest.starts_with("/*"))
        return false;
    rest.remove_prefix(2);
    while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t'))
        rest.remove_prefix(1);
    return rest.starts_with("XPM") && rest.substr(3).find("*/") != std::string_view::npos;
}

// Reads a whole number of digits, saturating, as a check of what libXpm will read there.
const char* ReadNumber(const char* at, const char* end, uint64* value) {
    while (at < end && (*at == ' ' || *at == '\t'))
        at++;
    if (at >= end || !isdigit(static_cast<unsigned char>(*at)))
        return nullptr;
    uint64 number = 0;
    for (; at < end && isdigit(static_cast<unsigned char>(*at)); at++)
        number = std::min<uint64>(number * 10 + uint64(*at - '0'), uint64(1) << 40);
    *value = number;
    return at;
}

// libXpm allocates the pixels and the colour table from the values line ("width height
// colours characters-per-pixel", the first string of an XPM 3, the second line of an XPM 2)
// before it reads them, so a picture too big for a bitmap, or more colours than its text can
// hold, is refused before libXpm is called: otherwise a few bytes could ask for gigabytes.
bool ValuesWithinLimits(const char* text, size_t size) {
    const char* end = text + size;
    const char* at = static_cast<const char*>(memchr(text, '\n', size));
    if (!at)
        return false;
    if (std::string_view(text, size).find("XPM2") > size_t(at - text)) {
        // XPM 3: the first string after the signature, past any comments.
        at = text;
        for (bool inComment = false; at < end; at++) {
            if (!inComment && at + 1 < end && at[0] == '/' && at[1] == '*') {
                inComment = true;
                at++;
            } else if (inComment && at + 1 < end && at[0] == '*' && at[1] == '/') {
                inComment = false;
                at++;
            } else if (!inComment && *at == '"') {
                break;
            }
        }
    }
    if (at >= end)
        return false;
    uint64 width, height, colours, perPixel;
    at++;
    if (!(at = ReadNumber(at, end, &width)) || !(at = ReadNumber(at, end, &height)) ||
        !(at = ReadNumber(at, end, &colours)) || !(at = ReadNumber(at, end, &perPixel)))
        return false;
    return width <= uint64(kMaxBitsDimension) && height <= uint64(kMaxBitsDimension) &&
           width * height * 4 <= kMaxBitsDataSize && colours <= size && perPixel <= 16 &&
           colours * perPixel <= size;
}

status_t ReadAll(BPositionIO* source, std::vector<char>* data) {
    char buffer[16 * 1024];
    for (;;) {
        ssize_t got = source->Read(buffer, sizeof buffer);
        if (got < 0)
            return status_t(got);
        if (got == 0)
            return B_OK;
        if (data->size() + size_t(got) > kMaxXpmFileSize)
            return B_ILLEGAL_DATA;
        try {
            data->insert(data->end(), buffer, buffer + got);
        } catch (const std::bad_alloc&) {
            return B_NO_MEMORY;
        }
    }
}

// libXpm, loaded the first time a pixmap is read (OnDemandLibrary.h).
struct Xpm {
    decltype(&XpmReadFileToXpmImage) readFile = nullptr;
    decltype(&XpmFreeXpmImage) freeImage = nullptr;
    decltype(&XpmFreeXpmInfo) freeInfo = nullptr;
};

// The library's functions, or null when it cannot be loaded; loaded once, kept.
const Xpm* LoadXpm() {
    static const Xpm* loaded = []() -> const Xpm* {
        void* library = OpenOnDemandLibrary("libXpm.so.4");
        if (!library)
            return nullptr;
        static Xpm xpm;
        bool found = ResolveFunction(library, "XpmReadFileToXpmImage", &xpm.readFile) &&
                     ResolveFunction(library, "XpmFreeXpmImage", &xpm.freeImage) &&
                     ResolveFunction(library, "XpmFreeXpmInfo", &xpm.freeInfo);
        return found ? &xpm : nullptr;
    }();
    return loaded;
}

struct ImageHolder {
    explicit ImageHolder(const Xpm* library) : xpm(library) {}
    const Xpm* xpm;
    XpmImage image{};
    XpmInfo info{};
    bool loaded = false;
    ~ImageHolder() {
        if (loaded) {
            xpm->freeImage(&image);
            xpm->freeInfo(&info);
        }
    }
};

// The colour of one colour table entry, as ARGB. A table entry the picture gives no usable
// colour is drawn black, as a display with no such colour would, rather than losing the
// whole picture to one typing mistake.
uint32 EntryColour(const XpmColor& entry) {
    for (const char* value : {entry.c_color, entry.g_color, entry.g4_color, entry.m_color}) {
        uint32 argb;
        if (value && xpm_parse_colour(value, &argb))
            return argb;
    }
    return 0xff000000;
}

} // namespace

bool xpm_parse_colour(const char* value, uint32* argb) {
    if (!value || !argb)
        return false;
    while (isspace(static_cast<unsigned char>(*value)))
        value++;
    if (strcasecmp(value, "none") == 0) {
        *argb = 0;
        return true;
    }
    uint32 rgb;
    if (value[0] == '#') {
        if (!ParseHex(value + 1, &rgb))
            return false;
    } else {
        const auto& names = ColourNames();
        auto found = names.find(ColourKey(value));
        if (found == names.end())
            return false;
        rgb = found->second;
    }
    *argb = 0xff000000u | rgb;
    return true;
}

const translation_format* XpmTranslator::InputFormats(int32* count) const {
    return format_list(kXpmInputFormats, count);
}

const translation_format* XpmTranslator::OutputFormats(int32* count) const {
    return format_list(kXpmOutputFormats, count);
}

status_t XpmTranslator::Identify(BPositionIO* source, const translation_format*, BMessage*,
                                 translator_info* outInfo, uint32 outType) {
    if (!source)
        return B_BAD_VALUE;
    if (outType != 0 && outType != B_TRANSLATOR_BITMAP)
        return B_NO_TRANSLATOR;
    char sample[kSignatureSample];
    ssize_t got = source->Read(sample, sizeof sample);
    if (got <= 0 || !HasSignature(sample, size_t(got)))
        return B_NO_TRANSLATOR;
    fill_translator_info(outInfo, kXpmInputFormats[0]);
    return B_OK;
}

status_t XpmTranslator::Translate(BPositionIO* source, const translator_info*, BMessage*,
                                  uint32 outType, BPositionIO* destination) {
    if (!source || !destination)
        return B_BAD_VALUE;
    if (outType != 0 && outType != B_TRANSLATOR_BITMAP)
        return B_NO_TRANSLATOR;
    std::vector<char> text;
    status_t status = ReadAll(source, &text);
    if (status != B_OK)
        return status;
    if (!HasSignature(text.data(), std::min(text.size(), kSignatureSample)))
        return B_NO_TRANSLATOR;
    if (!ValuesWithinLimits(text.data(), text.size()))
        return B_ILLEGAL_DATA;

    const Xpm* xpm = LoadXpm();
    if (!xpm)
        return B_NO_TRANSLATOR;
    // libXpm's reader of a text in memory runs past the text's end on some damaged colour
    // tables (it looks for the next line beyond the terminating zero and reads on from
    // there); its reader of files stops at the end of the file. So the text is handed to it
    // as a file in memory, by the file's name.
    int file = memfd_create("velmora-xpm", MFD_CLOEXEC);
    if (file < 0)
        return status_from_errno(errno);
    for (size_t written = 0; written < text.size();) {
        ssize_t n = write(file, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            status_t error = n < 0 ? status_from_errno(errno) : B_IO_ERROR;
            close(file);
            return error;
        }
        written += size_t(n);
    }
    ImageHolder holder(xpm);
    std::string name = "/proc/self/fd/" + std::to_string(file);
    int result = xpm->readFile(name.c_str(), &holder.image, &holder.info);
    close(file);
    if (result == XpmNoMemory)
        return B_NO_MEMORY;
    if (result == XpmOpenFailed)
        return B_ERROR;
    if (result != XpmSuccess)
        return B_ILLEGAL_DATA;
    holder.loaded = true;
    const XpmImage& image = holder.image;
    if (image.width == 0 || image.height == 0 || image.ncolors == 0 || !image.colorTable ||
        !image.data || image.width > uint32(kMaxBitsDimension) ||
        image.height > uint32(kMaxBitsDimension) ||
        uint64(image.width) * image.height * 4 > kMaxBitsDataSize)
        return B_ILLEGAL_DATA;

    std::vector<uint32> colours;
    std::vector<uint8> pixels;
    size_t rowBytes = size_t(image.width) * 4;
    try {
        colours.resize(image.ncolors);
        pixels.resize(rowBytes * image.height);
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
    for (unsigned i = 0; i < image.ncolors; i++)
        colours[i] = EntryColour(image.colorTable[i]);
    size_t count = size_t(image.width) * image.height;
    for (size_t i = 0; i < count; i++) {
        // libXpm checks every pixel against the table, but a bad index stays transparent
        // rather than reading past it.
        uint32 index = image.data[i];
        uint32 argb = index < image.ncolors ? colours[index] : 0;
        uint8* out = pixels.data() + i * 4;
        out[0] = uint8(argb);
        out[1] = uint8(argb >> 8);
        out[2] = uint8(argb >> 16);
        out[3] = uint8(argb >> 24);
    }

    TranslatorBitmap header;
    header.magic = B_TRANSLATOR_BITMAP;
    header.bounds = BRect(0, 0, float(image.width - 1), float(image.height - 1));
    header.rowBytes = uint32(rowBytes);
    header.colors = B_RGBA32;
    header.dataSize = uint32(pixels.size());
    return WriteBitsStream(destination, header, pixels.data());
}
