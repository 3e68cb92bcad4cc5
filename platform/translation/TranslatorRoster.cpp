/*
 * Keeps the set of translators and turns a stream of one format into another. Lookups copy
 * pointers out of the locked list and work on them with the lock dropped. To translate, each
 * translator is asked whether it reads the source and can give the wanted type, and the best
 * answer does the work. If the answer is B_NO_TRANSLATOR, the job is split in two, with the bitmap
 * stream held in memory between the halves. Translators read from the stream's current position,
 * so that position is put back after every attempt.
 */
#include "TranslatorRoster.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "../support/DataIO.h"
#include "BitsTranslator.h"
#include "GifTranslator.h"
#include "JpegTranslator.h"
#include "PngTranslator.h"
#include "SvgTranslator.h"
#include "XpmTranslator.h"

namespace {

// Puts a stream back where it was when it goes out of scope.
class PositionKeeper {
public:
    // The stream must outlive the keeper, which uses it again on destruction. A negative position
    // means the stream cannot tell where it is; Valid() is then false and Restore() does nothing.
    explicit PositionKeeper(BPositionIO* stream) : fStream(stream), fStart(stream->Position()) {}
    ~PositionKeeper() { Restore(); }
    bool Valid() const { return fStart >= 0; }
    void Restore() {
        if (fStart >= 0)
            fStream->Seek(fStart, SEEK_SET);
    }

private:
    BPositionIO* fStream;
    off_t fStart;
};

// Finds the first input format of the translator that matches the hint by type or by MIME,
// ignoring case in the latter; one match is enough even when both are given. Null means no hint or
// no match, and the translator is still asked, only without a format.
const translation_format* HintedFormat(BTranslator* translator, uint32 hintType,
                                       const char* hintMIME) {
    // Type 0 and a null or empty MIME string both count as no hint.
    if (hintType == 0 && (!hintMIME || !hintMIME[0]))
        return nullptr;
    int32 count = 0;
    const translation_format* formats = translator->InputFormats(&count);
    for (int32 i = 0; formats && i < count; i++) {
        if ((hintType != 0 && formats[i].type == hintType) ||
            (hintMIME && hintMIME[0] && strcasecmp(formats[i].MIME, hintMIME) == 0))
            return &formats[i];
    }
    return nullptr;
}

} // namespace

// Each entry owns its translator, so pointers obtained through Find() or Snapshot() end with the
// roster.
BTranslatorRoster::~BTranslatorRoster() = default;

BTranslatorRoster* BTranslatorRoster::Default() {
    // The initializer of a local static runs once even when several threads arrive together. The
    // roster is held by a plain pointer and never deleted, so it stays usable while other statics
    // are destroyed at exit. The order of the calls below sets the ids and decides ties in
    // GetTranslators().
    static BTranslatorRoster* roster = [] {
        BTranslatorRoster* made = new BTranslatorRoster;
        made->AddTranslator(new BitsTranslator);
        made->AddTranslator(new PngTranslator);
        made->AddTranslator(new JpegTranslator);
        made->AddTranslator(new GifTranslator);
        made->AddTranslator(new SvgTranslator);
        made->AddTranslator(new XpmTranslator);
        return made;
    }();
    return roster;
}

status_t BTranslatorRoster::AddTranslator(BTranslator* translator, translator_id* id) {
    if (!translator)
        return B_BAD_VALUE;
    // The id is taken and the entry stored under one lock, so ids rise in list order. They start
    // at 1, which leaves 0 free to mean "no translator chosen" in Translate() and
    // TranslateThroughBits().
    std::lock_guard<std::mutex> lock(fLock);
    translator_id assigned = fNextId++;
    fEntries.push_back(Entry{assigned, std::unique_ptr<BTranslator>(translator)});
    if (id)
        *id = assigned;
    return B_OK;
}

BTranslator* BTranslatorRoster::Find(translator_id id) const {
    std::lock_guard<std::mutex> lock(fLock);
    for (const Entry& entry : fEntries)
        if (entry.id == id)
            return entry.translator.get();
    return nullptr;
}

// Translators are never removed, so the pointers stay good after the lock is dropped.
std::vector<std::pair<translator_id, BTranslator*>> BTranslatorRoster::Snapshot() const {
    std::lock_guard<std::mutex> lock(fLock);
    std::vector<std::pair<translator_id, BTranslator*>> list;
    for (const Entry& entry : fEntries)
        list.emplace_back(entry.id, entry.translator.get());
    return list;
}

status_t BTranslatorRoster::GetAllTranslators(translator_id** list, int32* count) const {
    if (!list || !count)
        return B_BAD_VALUE;
    // An empty roster still yields an array to delete, with a count of 0.
    auto all = Snapshot();
    *list = new translator_id[all.size() ? all.size() : 1];
    for (size_t i = 0; i < all.size(); i++)
        (*list)[i] = all[i].first;
    *count = int32(all.size());
    return B_OK;
}

status_t BTranslatorRoster::GetTranslatorInfo(translator_id id, const char** name,
                                              const char** info, int32* version) const {
    BTranslator* translator = Find(id);
    if (!translator)
        return B_NO_TRANSLATOR;
    if (name)
        *name = translator->Name();
    if (info)
        *info = translator->Info();
    if (version)
        *version = translator->Version();
    return B_OK;
}

status_t BTranslatorRoster::GetInputFormats(translator_id id, const translation_format** formats,
                                            int32* count) const {
    if (!formats || !count)
        return B_BAD_VALUE;
    BTranslator* translator = Find(id);
    if (!translator)
        return B_NO_TRANSLATOR;
    *formats = translator->InputFormats(count);
    return B_OK;
}

status_t BTranslatorRoster::GetOutputFormats(translator_id id, const translation_format** formats,
                                             int32* count) const {
    if (!formats || !count)
        return B_BAD_VALUE;
    BTranslator* translator = Find(id);
    if (!translator)
        return B_NO_TRANSLATOR;
    *formats = translator->OutputFormats(count);
    return B_OK;
}

// Asks one translator about the source and leaves the stream where it was, whatever the answer, so
// callers can try translators one after another.
status_t BTranslatorRoster::IdentifyWith(translator_id id, BTranslator* translator,
                                         BPositionIO* source, BMessage* ioExtension,
                                         translator_info* info, uint32 hintType,
                                         const char* hintMIME, uint32 wantedType) {
    PositionKeeper keeper(source);
    if (!keeper.Valid())
        return B_IO_ERROR;
    // The answer is gathered in a local, so the caller's info is untouched on failure. The id is
    // filled in afterwards because the roster assigns it.
    translator_info found = {};
    status_t status = translator->Identify(source, HintedFormat(translator, hintType, hintMIME),
                                           ioExtension, &found, wantedType);
    if (status != B_OK)
        return status;
    found.translator = id;
    *info = found;
    return B_OK;
}

status_t BTranslatorRoster::GetTranslators(BPositionIO* source, BMessage* ioExtension,
                                           translator_info** infos, int32* count, uint32 hintType,
                                           const char* hintMIME, uint32 wantedType) {
    if (!source || !infos || !count)
        return B_BAD_VALUE;
    std::vector<translator_info> found;
    // Going through a snapshot means the lock is not held while translators read the stream. Any
    // status other than B_OK just leaves that translator out of the list.
    for (auto& [id, translator] : Snapshot()) {
        translator_info info;
        if (IdentifyWith(id, translator, source, ioExtension, &info, hintType, hintMIME,
                         wantedType) == B_OK)
            found.push_back(info);
    }
    // Best first; the order of the roster decides between equals.
    std::stable_sort(found.begin(), found.end(),
                     [](const translator_info& a, const translator_info& b) {
                         // Quality 0.8 with capability 0.6 scores 0.48 and goes ahead of 0.5 with
                         // 0.9, which scores 0.45.
                         return a.quality * a.capability > b.quality * b.capability;
                     });
    *count = int32(found.size());
    *infos = nullptr;
    // The count is already 0 and the array null here, so Identify() can delete the array on either
    // path.
    if (found.empty())
        return B_NO_TRANSLATOR;
    *infos = new translator_info[found.size()];
    std::copy(found.begin(), found.end(), *infos);
    return B_OK;
}

status_t BTranslatorRoster::Identify(BPositionIO* source, BMessage* ioExtension,
                                     translator_info* info, uint32 hintType, const char* hintMIME,
                                     uint32 wantedType) {
    if (!source || !info)
        return B_BAD_VALUE;
    translator_info* infos = nullptr;
    int32 count = 0;
    status_t status =
        GetTranslators(source, ioExtension, &infos, &count, hintType, hintMIME, wantedType);
    if (status == B_OK)
        *info = infos[0];
    delete[] infos;
    return status;
}

// Identifies first because Translate() of a translator wants an info that matches this source and
// wanted type. A refusal there comes back before anything is written to the destination.
status_t BTranslatorRoster::TranslateWith(translator_id id, BTranslator* translator,
                                          BPositionIO* source, BMessage* ioExtension,
                                          BPositionIO* destination, uint32 wantedType) {
    translator_info info;
    status_t status =
        IdentifyWith(id, translator, source, ioExtension, &info, 0, nullptr, wantedType);
    if (status != B_OK)
        return status;
    // IdentifyWith() has already put the source back and rejected a stream without a position, so
    // this keeper starts at the same place and needs no Valid() check.
    PositionKeeper keeper(source);
    return translator->Translate(source, &info, ioExtension, wantedType, destination);
}

// Makes wantedType in two steps with the bitmap stream between them. A firstId above 0 fixes the
// translator for the first step and the hints go unused; with 0 the first step is chosen by
// Translate() from the hints. An XPM source wanted as B_PNG_FORMAT comes this way, since
// XpmTranslator gives nothing but the bitmap stream.
status_t BTranslatorRoster::TranslateThroughBits(translator_id firstId, BPositionIO* source,
                                                 BMessage* ioExtension, BPositionIO* destination,
                                                 uint32 wantedType, uint32 hintType,
                                                 const char* hintMIME) {
    // This also ends the recursion: Translate() below asks for B_TRANSLATOR_BITMAP, and if no
    // translator can give it, Translate() comes back here with that type and is turned away.
    if (wantedType == 0 || wantedType == B_TRANSLATOR_BITMAP)
        return B_NO_TRANSLATOR;
    BMallocIO bits;
    status_t status;
    if (firstId > 0) {
        BTranslator* first = Find(firstId);
        if (!first)
            return B_NO_TRANSLATOR;
        status = TranslateWith(firstId, first, source, ioExtension, &bits, B_TRANSLATOR_BITMAP);
    } else {
        status =
            Translate(source, nullptr, ioExtension, &bits, B_TRANSLATOR_BITMAP, hintType, hintMIME);
    }
    if (status != B_OK)
        return status;
    // Writing left the position at the end of the data, while Identify() reads from the current
    // position.
    bits.Seek(0, SEEK_SET);
    translator_info info;
    status = Identify(&bits, ioExtension, &info, B_TRANSLATOR_BITMAP, B_BITS_MIME_TYPE, wantedType);
    if (status != B_OK)
        return status;
    // Identify() left the stream at 0 again, so the second translator reads it from its header on.
    BTranslator* second = Find(info.translator);
    if (!second)
        return B_NO_TRANSLATOR;
    return second->Translate(&bits, &info, ioExtension, wantedType, destination);
}

status_t BTranslatorRoster::Translate(BPositionIO* source, const translator_info* info,
                                      BMessage* ioExtension, BPositionIO* destination,
                                      uint32 wantedType, uint32 hintType, const char* hintMIME) {
    if (!source || !destination)
        return B_BAD_VALUE;
    // Only the id in info is used; TranslateWith() identifies the source anew. An info whose
    // translator is 0 is treated like no info at all.
    if (info && info->translator > 0) {
        BTranslator* translator = Find(info->translator);
        if (!translator)
            return B_NO_TRANSLATOR;
        status_t status = TranslateWith(info->translator, translator, source, ioExtension,
                                        destination, wantedType);
        // Only B_NO_TRANSLATOR leads to the detour. Success ends here, and so does an error such
        // as damaged data, which a second route would not mend.
        if (status != B_NO_TRANSLATOR)
            return status;
        return TranslateThroughBits(info->translator, source, ioExtension, destination, wantedType,
                                    hintType, hintMIME);
    }
    translator_info found;
    status_t status = Identify(source, ioExtension, &found, hintType, hintMIME, wantedType);
    if (status == B_OK) {
        BTranslator* translator = Find(found.translator);
        if (!translator)
            return B_NO_TRANSLATOR;
        PositionKeeper keeper(source);
        return translator->Translate(source, &found, ioExtension, wantedType, destination);
    }
    if (status != B_NO_TRANSLATOR)
        return status;
    // The 0 leaves the choice of the first translator open, now judged by who can give the bitmap
    // stream rather than wantedType.
    return TranslateThroughBits(0, source, ioExtension, destination, wantedType, hintType,
                                hintMIME);
}

status_t BTranslatorRoster::Translate(translator_id id, BPositionIO* source, BMessage* ioExtension,
                                      BPositionIO* destination, uint32 wantedType) {
    if (!source || !destination)
        return B_BAD_VALUE;
    BTranslator* translator = Find(id);
    if (!translator)
        return B_NO_TRANSLATOR;
    status_t status = TranslateWith(id, translator, source, ioExtension, destination, wantedType);
    if (status != B_NO_TRANSLATOR)
        return status;
    // The given translator stays in charge of the first step; the second goes to whichever reads
    // the bitmap stream best and gives wantedType.
    return TranslateThroughBits(id, source, ioExtension, destination, wantedType, 0, nullptr);
}
