// Guessing the MIME type of a node that has none stored, from what it is and what it holds.
//
// Folders are "application/x-vnd.Be-directory", the root of a volume (a mount point, or "/")
// "application/x-vnd.Be-volume". Regular files are judged by their first bytes: PNG, JPEG,
// GIF, our bitmap format ('bits' at offset 0), ELF executables, scripts that start with "#!"
// and may be executed (both "application/x-vnd.Be-elfexecutable"), SVG (text that begins
// with a tag and holds "<svg", and is not an HTML page) and plain text (valid UTF-8 without
// control characters other than white space, backspace and escape). When the content says
// no more than plain text or unknown binary, a known file name extension gets a second say;
// failing that, the type is "application/octet-stream". A file that cannot be read is judged
// by its name alone.
#pragma once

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
const char* sniff_mime_type_of_data(const void* data, size_t size, const char* name,
                                    bool executable);
