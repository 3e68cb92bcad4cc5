/*
 * Turns the text of a URI list into host paths and a host path back into a URI. Reading goes line
 * by line: each trimmed line that is not a comment passes through a scheme and host test, loses
 * its query or fragment, and only then is percent-decoded. A line that fails a step is dropped
 * without ending the list. Writing escapes byte by byte, so a path survives the round trip
 * whatever its encoding.
 */
#include "X11Dnd.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes in one pass, so "%2541" gives "%41" and not "A". On false, out may hold the part decoded
// so far.
bool PercentDecode(const std::string& in, std::string* out) {
    out->clear();
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] != '%') {
            out->push_back(in[i]);
            continue;
        }
        // Both digits must lie inside the string: "%4" fails here, while "%41" passes and gives
        // 0x41, "A".
        if (i + 2 >= in.size())
            return false;
        int high = HexValue(in[i + 1]), low = HexValue(in[i + 2]);
        if (high < 0 || low < 0)
            return false;
        char byte = char(high * 16 + low);
        // A NUL would cut the path short wherever it is handed to the system.
        if (byte == '\0')
            return false;
        out->push_back(byte);
        i += 2;
    }
    return true;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The host path of one URI, or false when it names no local file.
bool LocalPath(const std::string& uri, const std::string& localHost, std::string* path) {
    static const std::string scheme = "file://";
    if (uri.size() < scheme.size() || !EqualNoCase(uri.substr(0, scheme.size()), scheme))
        return false;
    size_t slash = uri.find('/', scheme.size());
    if (slash == std::string::npos)
        return false;
    std::string host = uri.substr(scheme.size(), slash - scheme.size());
    if (!host.empty() && !EqualNoCase(host, "localhost") &&
        (localHost.empty() || !EqualNoCase(host, localHost)))
        return false;
    // A query or fragment is no part of a file's name.
    std::string rest = uri.substr(slash);
    // This cut comes before decoding, so an escaped "%23" or "%3F" stays in the name as "#" or
    // "?".
    size_t end = rest.find_first_of("?#");
    if (end != std::string::npos)
        rest.resize(end);
    return PercentDecode(rest, path) && !path->empty() && (*path)[0] == '/';
}

} // namespace

std::vector<std::string> ParseUriList(const char* data, size_t length,
                                      const std::string& localHost) {
    std::vector<std::string> paths;
    if (!data)
        return paths;
    size_t start = 0;
    while (start < length) {
        size_t end = start;
        while (end < length && data[end] != '\n')
            end++;
        std::string line(data + start, end - start);
        start = end + 1;
        // Surrounding blanks and the CR of CR LF are no part of a URI.
        size_t first = line.find_first_not_of(" \t\r");
        // The explicit length 4 makes the NUL part of the set, so a terminator counted in the data
        // is trimmed too.
        size_t last = line.find_last_not_of(" \t\r\0", std::string::npos, 4);
        if (first == std::string::npos || last == std::string::npos || last < first)
            continue;
        line = line.substr(first, last - first + 1);
        if (line[0] == '#')
            continue;
        std::string path;
        if (LocalPath(line, localHost, &path))
            paths.push_back(path);
    }
    return paths;
}

std::string FileUri(const std::string& hostPath) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (char c : hostPath) {
        // Unsigned, so that bytes from 0x80 up give table indexes of 0 to 15 below; 0xC3 becomes
        // "%C3".
        unsigned char byte = static_cast<unsigned char>(c);
        bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                     (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                     byte == '~' || byte == '/';
        if (plain) {
            uri.push_back(c);
        } else {
            uri.push_back('%');
            uri.push_back(hex[byte >> 4]);
            uri.push_back(hex[byte & 15]);
        }
    }
    return uri;
}
