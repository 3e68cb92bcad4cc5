// The icon store: the dock's own copy of every picture it shows, scaled to 96 pixels wide
// in the platform's bitmap format, under a fresh number in the settings folder.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

#include "Alert.h"
#include "BackWindow.h"
#include "Bitmap.h"
#include "BitmapStream.h"
#include "Entry.h"
#include "File.h"
#include "FindDirectory.h"
#include "NodeInfo.h"
#include "Path.h"
#include "SettingsFile.h"
#include "TranslationUtils.h"
#include "TranslatorRoster.h"
#include "View.h"
#include "app/VelmoraApp.h"
#include "icons/VelmoraView.h"
#include "icons/VelmoraWindow.h"

namespace {

// Names handed out and not yet stored. Two windows asking at once must never get the same
// name, and the name is only on disk once the store has written it, so each name stays
// reserved from the moment it is drawn until its store is done.
std::mutex gStoreLock;
std::set<std::string> gReserved;

void Release(const char* path) {
    std::lock_guard<std::mutex> guard(gStoreLock);
    gReserved.erase(path ? path : "");
}

// The height of a copy size pixels wide, in the picture's proportions (extents as whole
// numbers, taken as 16-bit values); 0 when there is no proportion to keep.
uint16 StoredHeight(BRect bounds, int size) {
    uint16 w = uint16(bounds.right - bounds.left);
    uint16 h = uint16(bounds.bottom - bounds.top);
    if (w == 0 || h == 0)
        return 0;
    return uint16(std::trunc(float(size) / (float(w) / float(h))));
}

} // namespace

uint32 mime2type(const char* mimeType) {
    BTranslatorRoster* roster = BTranslatorRoster::Default();
    if (!roster || !mimeType)
        return 0;
    translator_id* translators = nullptr;
    int32 count = 0;
    if (roster->GetAllTranslators(&translators, &count) != B_OK)
        return 0;
    uint32 found = 0;
    for (int32 i = 0; i < count && found == 0; i++) {
        const translation_format* formats = nullptr;
        int32 formatCount = 0;
        if (roster->GetOutputFormats(translators[i], &formats, &formatCount) != B_OK)
            continue;
        for (int32 f = 0; f < formatCount; f++) {
            if (strcmp(formats[f].MIME, mimeType) == 0) {
                found = formats[f].type;
                break;
            }
        }
    }
    delete[] translators;
    return found;
}

BString IconStore::NewName() {
    std::lock_guard<std::mutex> guard(gStoreLock);
    srand(unsigned(time(nullptr)));
    BString folder = SettingsFile::Folder();
    for (;;) {
        int32 n = int32(rand() % 1000000000);
        BString candidate(folder);
        candidate << "/" << n;
        if (gReserved.count(candidate.Std()) || BEntry(candidate.String(), true).Exists())
            continue;
        gReserved.insert(candidate.Std());
        return candidate;
    }
}

status_t IconStore::Store(const char* picturePath, const char* destination) {
    BPath folder;
    BPath(destination).GetParent(&folder);
    create_directory(folder.Path(), 0777);
    BBitmap* bitmap = BTranslationUtils::GetBitmap(picturePath);
    if (!bitmap) {
        Release(destination);
        return B_NO_TRANSLATOR;
    }
    // A picture one pixel wide or high has no proportion to keep, and one far wider than
    // high would make a copy with no height: both are refused rather than stored as
    // something that is not the picture.
    if (StoredHeight(bitmap->Bounds(), 96) == 0) {
        delete bitmap;
        Release(destination);
        return B_BAD_VALUE;
    }
    status_t status = StoreScaled(bitmap, destination, "image/x-be-bitmap", 96);
    delete bitmap;
    Release(destination);
    if (status != B_OK)
        return status;
    // Success means a copy the dock can show: one that reads back. A store that could not
    // write it whole (a full volume) says so and takes away what it began.
    BBitmap* check = BTranslationUtils::GetBitmap(destination);
    if (!check) {
        BEntry(destination).Remove();
        return B_IO_ERROR;
    }
    delete check;
    return B_OK;
}

status_t IconStore::StoreScaled(BBitmap* source, const char* destination, const char* mimeType,
                                int size) {
    uint16 width = uint16(size);
    uint16 height = StoredHeight(source->Bounds(), size);
    if (height == 0)
        return B_BAD_VALUE;
    // The store only ever writes new names; a name another program took meanwhile is never
    // written over.
    BFile file(destination, B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS);
    if (file.InitCheck() != B_OK)
        return file.InitCheck();
    BRect rect(0, 0, float(width) - 1, float(height) - 1);
    BView* view = new BView(rect, "hiddenview", 0, B_WILL_DRAW);
    BBitmap* scaled = new BBitmap(rect, source->ColorSpace(), true, true);
    scaled->Lock();
    scaled->AddChild(view);
    view->DrawBitmapAsync(source, rect);
    view->Sync();
    scaled->Unlock();

    BTranslatorRoster* roster = BTranslatorRoster::Default();
    BBitmapStream stream(scaled);
    status_t status =
        roster->Translate(&stream, nullptr, nullptr, &file, mime2type(mimeType), 0, nullptr);
    BNodeInfo info(&file);
    info.SetType(mimeType);
    // A copy that could not be written whole (a full volume) is not left half made; the name
    // was new, so the file is this store's own.
    if (status != B_OK)
        BEntry(destination).Remove();
    // The stream owns the scaled bitmap, and the bitmap its view.
    return status;
}

BString BackWindow::generateur_nom_fichier() {
    return IconStore::NewName();
}

status_t BackWindow::StoreIcon(entry_ref picture, const char* destination) {
    status_t status = IconStore::Store(BPath(&picture).Path(), destination);
    // Whoever asked (the add panel, a drop, a change of picture) goes on without an icon;
    // the user hears why rather than seeing nothing happen.
    if (status != B_OK) {
        BString text("The picture \"");
        text << BPath(&picture).Leaf() << "\" cannot be used for an icon: ";
        if (status == B_NO_TRANSLATOR)
            text << "it is not a picture that can be read here, or it is larger than 32 "
                    "megapixels.";
        else if (status == B_BAD_VALUE)
            text << "it is too narrow or too flat to keep its proportions.";
        else
            text << "its copy could not be stored (" << strerror_status(status) << ").";
        BAlert* alert = new BAlert("Picture Not Used", text.String(), "OK", nullptr, nullptr,
                                   B_WIDTH_AS_USUAL, B_WARNING_ALERT);
        alert->Go(nullptr);
    }
    return status;
}

void BackWindow::StoreIdealBitmap(BBitmap* source, const char* destination, const char* mimeType,
                                  int size) {
    IconStore::StoreScaled(source, destination, mimeType, size);
}
