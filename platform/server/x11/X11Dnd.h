// The parts of drag and drop between programs that need no server: the "text/uri-list" that
// carries files from one program to another, read and written.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The local files a URI list names, in its order, as host paths. Lines end in CR LF (or LF
// alone); blank lines and comments ("#...") are skipped, and so is any URI that is not a
// file:// URI of this machine (no host, "localhost" or localHost), not absolute, or whose
// escapes are malformed or decode to a NUL byte.
std::vector<std::string> ParseUriList(const char* data, size_t length,
                                      const std::string& localHost);

// The file:// URI of an absolute host path, with every byte outside the unreserved set and
// "/" escaped.
std::string FileUri(const std::string& hostPath);
