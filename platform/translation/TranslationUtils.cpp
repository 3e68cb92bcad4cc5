#include "TranslationUtils.h"

#include "../interface/Bitmap.h"
#include "../storage/File.h"
#include "BitmapStream.h"
#include "TranslatorRoster.h"

BBitmap* BTranslationUtils::GetBitmap(const char* path, BTranslatorRoster* roster) {
    return GetBitmapFile(path, roster);
}

BBitmap* BTranslationUtils::GetBitmapFile(const char* path, BTranslatorRoster* roster) {
    if (!path || !path[0])
        return nullptr;
    BFile file(path, B_READ_ONLY);
    if (file.InitCheck() != B_OK)
        return nullptr;
    return GetBitmap(&file, roster);
}

BBitmap* BTranslationUtils::GetBitmap(const entry_ref* ref, BTranslatorRoster* roster) {
    if (!ref || !ref->IsValid())
        return nullptr;
    return GetBitmapFile(ref->path.String(), roster);
}

BBitmap* BTranslationUtils::GetBitmap(BPositionIO* stream, BTranslatorRoster* roster) {
    if (!stream)
        return nullptr;
    if (!roster)
        roster = BTranslatorRoster::Default();
    BBitmapStream bitmapStream;
    if (roster->Translate(stream, nullptr, nullptr, &bitmapStream, B_TRANSLATOR_BITMAP) != B_OK)
        return nullptr;
    BBitmap* bitmap = nullptr;
    if (bitmapStream.DetachBitmap(&bitmap) != B_OK)
        return nullptr;
    if (bitmap->InitCheck() != B_OK) {
        delete bitmap;
        return nullptr;
    }
    return bitmap;
}
