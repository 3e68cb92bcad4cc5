// The benchmarks' icon picture: a 96-pixel disc on transparent corners, written as a PNG file
// into a folder of the simulated /boot, so the icons it makes are shaped like the dock's own.
#pragma once

#include <string>

#include "Bitmap.h"
#include "BitmapStream.h"
#include "File.h"
#include "TranslatorFormats.h"
#include "TranslatorRoster.h"

inline std::string WriteBenchPicture(const std::string& folder) {
    BBitmap* bitmap = new BBitmap(BRect(0, 0, 95, 95), B_RGBA32);
    for (int32 y = 0; y < 96; y++)
        for (int32 x = 0; x < 96; x++)
            bitmap->SetPixelAt(
                x, y, (x - 48) * (x - 48) + (y - 48) * (y - 48) < 46 * 46 ? 0xff3080e0 : 0);
    std::string path = folder + "/icon.png";
    BBitmapStream stream(bitmap);
    BFile file(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
    BTranslatorRoster::Default()->Translate(&stream, nullptr, nullptr, &file, B_PNG_FORMAT);
    return path;
}
