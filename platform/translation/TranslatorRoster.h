// The translators a program can use, and choosing among them. The default roster holds the
// built-in translators in a fixed order: our bitmap stream format, then PNG, JPEG, GIF and
// SVG.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "Translator.h"

class BMessage;

class BTranslatorRoster {
public:
    BTranslatorRoster() = default;
    BTranslatorRoster(const BTranslatorRoster&) = delete;
    BTranslatorRoster& operator=(const BTranslatorRoster&) = delete;
    ~BTranslatorRoster();

    // Shared by the whole process; made on first use.
    static BTranslatorRoster* Default();

    // Takes ownership. Ids count up from 1 in the order translators are added.
    status_t AddTranslator(BTranslator* translator, translator_id* id = nullptr);

    // The caller frees the list with delete[].
    status_t GetAllTranslators(translator_id** list, int32* count) const;
    status_t GetTranslatorInfo(translator_id id, const char** name, const char** info,
                               int32* version) const;
    status_t GetInputFormats(translator_id id, const translation_format** formats,
                             int32* count) const;
    status_t GetOutputFormats(translator_id id, const translation_format** formats,
                              int32* count) const;

    // The translator that reads the source best and can give wantedType (0: anything).
    // A hint naming one of a translator's input formats (by type or MIME) is passed to it.
    // The source is left where it was.
    status_t Identify(BPositionIO* source, BMessage* ioExtension, translator_info* info,
                      uint32 hintType = 0, const char* hintMIME = nullptr, uint32 wantedType = 0);
    // Every translator that reads the source, best first; the caller frees with delete[].
    status_t GetTranslators(BPositionIO* source, BMessage* ioExtension, translator_info** infos,
                            int32* count, uint32 hintType = 0, const char* hintMIME = nullptr,
                            uint32 wantedType = 0);

    // Translates the source into wantedType. The translator is the one named by info, or
    // the one Identify picks. When no translator makes wantedType from the source directly,
    // the data goes through the bitmap stream format: one translator makes the stream, another
    // makes wantedType from it.
    status_t Translate(BPositionIO* source, const translator_info* info, BMessage* ioExtension,
                       BPositionIO* destination, uint32 wantedType, uint32 hintType = 0,
                       const char* hintMIME = nullptr);
    // The same with a given translator.
    status_t Translate(translator_id id, BPositionIO* source, BMessage* ioExtension,
                       BPositionIO* destination, uint32 wantedType);

private:
    struct Entry {
        translator_id id;
        std::unique_ptr<BTranslator> translator;
    };

    BTranslator* Find(translator_id id) const;
    std::vector<std::pair<translator_id, BTranslator*>> Snapshot() const;
    status_t IdentifyWith(translator_id id, BTranslator* translator, BPositionIO* source,
                          BMessage* ioExtension, translator_info* info, uint32 hintType,
                          const char* hintMIME, uint32 wantedType);
    status_t TranslateWith(translator_id id, BTranslator* translator, BPositionIO* source,
                           BMessage* ioExtension, BPositionIO* destination, uint32 wantedType);
    status_t TranslateThroughBits(translator_id firstId, BPositionIO* source, BMessage* ioExtension,
                                  BPositionIO* destination, uint32 wantedType, uint32 hintType,
                                  const char* hintMIME);

    mutable std::mutex fLock;
    std::vector<Entry> fEntries;
    translator_id fNextId = 1;
};
