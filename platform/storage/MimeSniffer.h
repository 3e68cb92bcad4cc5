// Guessing the MIME type of a node that has none stored, from what it is and what it holds.
//
// Folders are "application/x-vnd.Be-directory", the root of a volume (a mount point, or "/")
// "application/x-vnd.Be-volume". Of regular files, the kit's own kinds are judged first by
// their first bytes: our bitmap format ('bits' at offset 0) is "image/x-be-bitmap", ELF
// executables and scripts that start with "#!" and may be executed are
// "application/x-vnd.Be-elfexecutable". Every other file is named as the desktop's
// shared-mime-info database names it, from its name and first bytes (through GIO, loaded on
// first use), so the dock and the file manager agree; an empty file, for one, is
// "application/x-zerosize". Where GIO cannot be loaded, a table of our own (the rules
// below) judges about twenty types. A file that cannot be read is judged by its name alone.
#pragma once

#include <string>

#include "../support/Errors.h"

#define B_DIRECTORY_MIME_TYPE "application/x-vnd.Be-directory"
#define B_VOLUME_MIME_TYPE "application/x-vnd.Be-volume"
#define B_SYMLINK_MIME_TYPE "application/x-vnd.Be-symlink"
#define B_APP_MIME_TYPE "application/x-vnd.Be-elfexecutable"
#define B_FILE_MIME_TYPE "application/octet-stream"

// Sniffs the node at a host path, following symbolic links; type receives at most
// B_MIME_TYPE_LENGTH bytes, NUL included.
status_t sniff_mime_type(const char* hostPath, char* type);

// The same judgement on bytes already read: the start of a file, its name (for the
// extension; may be null) and whether it may be executed.
std::string sniff_mime_type_of_data(const void* data, size_t size, const char* name,
                                    bool executable);

// The table of our own, used without the database: PNG, JPEG, GIF, the kit's kinds, SVG (text
// that begins with a tag and holds "<svg", and is not an HTML page) and plain text (valid
// UTF-8 without control characters other than white space, backspace and escape). When the
// content says no more than plain text or unknown binary, a known file name extension gets a
// second say; failing that, the type is "application/octet-stream".
const char* sniff_mime_type_by_rules(const void* data, size_t size, const char* name,
                                     bool executable);
