/*
 * Builds, splits and parses startup messages of the form "type: key=value", and makes the ids that
 * name a launch. StartupMessage quotes and escapes what ParseStartupMessage later undoes, so the
 * two must change together. StartupChunks cuts a finished message into equal pieces whose joined
 * bytes end in a NUL.
 */
#include "X11Startup.h"

namespace {

constexpr size_t kChunkSize = 20;

// A space would end the value for a reader, and a bare quote or backslash would be taken as
// syntax.
bool NeedsQuotes(const std::string& value) {
    return value.find_first_of(" \"\\") != std::string::npos;
}

// Only these characters go into an id as they are: it ends up in an environment variable and
// a window property, and readers split messages on spaces.
std::string IdPart(const std::string& text) {
    std::string out;
    for (char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '-' || c == '+';
        out += plain ? c : '_';
    }
    return out.empty() ? "program" : out;
}

} // namespace

// Fields keep the order given, and empty values are left out entirely. The value a "b" is written
// as "a \"b\"". Keys go out unescaped, so they must hold no space or "=".
std::string StartupMessage(const std::string& type,
                           const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string text = type + ":";
    for (const auto& [key, value] : fields) {
        if (value.empty())
            continue;
        text += " " + key + "=";
        if (!NeedsQuotes(value)) {
            text += value;
            continue;
        }
        text += '"';
        for (char c : value) {
            if (c == '"' || c == '\\')
                text += '\\';
            text += c;
        }
        text += '"';
    }
    return text;
}

std::vector<std::string> StartupChunks(const std::string& message) {
    // A NUL inside would end the message early for every reader; the text stops there.
    std::string text = message.substr(0, message.find('\0'));
    // The terminator counts towards the length: 19 bytes of text fill one chunk, while 20 need a
    // second one made of NULs alone.
    text += '\0';
    std::vector<std::string> chunks;
    for (size_t at = 0; at < text.size(); at += kChunkSize) {
        std::string chunk = text.substr(at, kChunkSize);
        chunk.resize(kChunkSize, '\0');
        chunks.push_back(chunk);
    }
    return chunks;
}

// On false, fields may still hold the pairs read before the error. When a key occurs twice, the
// later value replaces the earlier one.
bool ParseStartupMessage(const std::string& text, std::string* type,
                         std::map<std::string, std::string>* fields) {
    fields->clear();
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    *type = text.substr(0, colon);
    size_t i = colon + 1;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            i++;
        if (i == text.size())
            break;
        size_t equals = text.find('=', i);
        if (equals == std::string::npos)
            return false;
        std::string key = text.substr(i, equals - i);
        std::string value;
        bool quoted = false;
        for (i = equals + 1; i < text.size(); i++) {
            char c = text[i];
            // A backslash takes the next character literally, inside quotes or out, so an escaped
            // quote does not toggle quoting. As the last character it stands for itself.
            if (c == '\\' && i + 1 < text.size()) {
                value += text[++i];
            } else if (c == '"') {
                quoted = !quoted;
            } else if (c == ' ' && !quoted) {
                break;
            } else {
                value += c;
            }
        }
        // The text ended inside an open quote, so the value is incomplete.
        if (quoted)
            return false;
        (*fields)[key] = value;
    }
    return true;
}

// IdPart also replaces "/", so a binary given as a path stays one component. Binary "my app",
// launch 3, pid 42, host "pc" and time 1000 give "velmora/my_app/3-42-pc_TIME1000".
std::string StartupId(const std::string& binary, unsigned long launch, long pid,
                      const std::string& host, unsigned long time) {
    return "velmora/" + IdPart(binary) + "/" + std::to_string(launch) + "-" + std::to_string(pid) +
           "-" + IdPart(host) + "_TIME" + std::to_string(time);
}
