// Reading images into bitmaps in one call, through a translator roster (the default one when
// none is given). Every function returns a new bitmap the caller owns, or null when the file
// is missing, unreadable or not an image any translator decodes.
#pragma once

#include "../storage/EntryRef.h"
#include "../support/DataIO.h"

class BBitmap;
class BTranslatorRoster;

class BTranslationUtils {
public:
    // A platform path. We have no resources to look in, so this is GetBitmapFile.
    static BBitmap* GetBitmap(const char* path, BTranslatorRoster* roster = nullptr);
    static BBitmap* GetBitmapFile(const char* path, BTranslatorRoster* roster = nullptr);
    static BBitmap* GetBitmap(const entry_ref* ref, BTranslatorRoster* roster = nullptr);
    // Decodes from the stream's current position.
    static BBitmap* GetBitmap(BPositionIO* stream, BTranslatorRoster* roster = nullptr);
};
