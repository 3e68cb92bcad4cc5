#include "Translator.h"

#include <cstring>

void fill_translator_info(translator_info* info, const translation_format& format) {
    if (!info)
        return;
    info->type = format.type;
    info->translator = 0;
    info->group = format.group;
    info->quality = format.quality;
    info->capability = format.capability;
    static_assert(sizeof info->name == sizeof format.name, "names of one size");
    static_assert(sizeof info->MIME == sizeof format.MIME, "MIME types of one size");
    memcpy(info->name, format.name, sizeof info->name);
    info->name[sizeof info->name - 1] = '\0';
    memcpy(info->MIME, format.MIME, sizeof info->MIME);
    info->MIME[sizeof info->MIME - 1] = '\0';
}
