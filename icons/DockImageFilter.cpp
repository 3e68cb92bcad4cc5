/*
 * Lets a file panel show folders, volumes and images by MIME type, hiding entries whose type is
 * unknown.
 */
#include "DockImageFilter.h"

#include <cstring>

bool DockImageFilter::Filter(const entry_ref*, BNode*, struct stat*, const char* filetype) {
    if (!filetype)
        return false;
    return strcmp(filetype, "application/x-vnd.Be-directory") == 0 ||
           strcmp(filetype, "application/x-vnd.Be-volume") == 0 ||
           strncmp(filetype, "image/", 6) == 0;
}
