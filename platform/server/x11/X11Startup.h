// The text of startup notification: the messages a launcher broadcasts on the root while a
// program it started comes up ("new:" when it starts, "remove:" when its feedback ends), and
// the chunks of 20 bytes the X server carries them in. No Xlib here, so it is tested without
// a server.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

// One message: its type ("new", "remove") and KEY=value pairs in order. A value with a
// space, a double quote or a backslash is quoted, its quotes and backslashes escaped; empty
// values are left out.
std::string StartupMessage(const std::string& type,
                           const std::vector<std::pair<std::string, std::string>>& fields);

// A message as the client messages that carry it: 20 bytes each, the last ending with the
// NUL that ends the message and padded with NULs. The first goes as _NET_STARTUP_INFO_BEGIN,
// the others as _NET_STARTUP_INFO.
std::vector<std::string> StartupChunks(const std::string& message);

// A message read back: false when it has no "type:" head or a quote is left open. Later
// values of a key replace earlier ones.
bool ParseStartupMessage(const std::string& text, std::string* type,
                         std::map<std::string, std::string>* fields);

// An id unique to one launch: the launcher, the program, a count of our launches, our
// process and host, and _TIME with the server time of the user's action, which a window
// manager reads to decide whether the program's first window may take the focus.
std::string StartupId(const std::string& binary, unsigned long launch, long pid,
                      const std::string& host, unsigned long time);
