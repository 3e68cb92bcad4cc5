/*
 * Turns a function from pixel position to colour into a PNG file. Each public writer supplies such
 * a function, and all of them end in WritePixelsPngTo, which fills a bitmap from it and has the
 * default translator roster encode it. The folder-and-name writers return the joined path whatever
 * the write's outcome; WriteDiscPngTo passes the outcome on.
 */
#include "Pictures.h"

#include <cmath>
#include <functional>

#include "Bitmap.h"
#include "BitmapStream.h"
#include "File.h"
#include "TranslatorFormats.h"
#include "TranslatorRoster.h"

namespace {

bool WritePixelsPngTo(const std::string& path, int32 width, int32 height,
                      const std::function<uint32(int32, int32)>& pixel) {
    BBitmap* bitmap = new BBitmap(BRect(0, 0, float(width - 1), float(height - 1)), B_RGBA32);
    for (int32 y = 0; y < height; y++)
        for (int32 x = 0; x < width; x++)
            bitmap->SetPixelAt(x, y, pixel(x, y));
    // The stream takes ownership of the bitmap and deletes it, so there is no delete here.
    BBitmapStream stream(bitmap);
    BFile file(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
    return file.InitCheck() == B_OK && BTranslatorRoster::Default()->Translate(
                                           &stream, nullptr, nullptr, &file, B_PNG_FORMAT) == B_OK;
}

std::function<uint32(int32, int32)> Disc(int32 size, uint32 argb) {
    float r = float(size) / 2;
    uint32 disc = (argb >> 24) == 0 ? argb | 0xff000000 : argb;
    return [=](int32 x, int32 y) {
        // Measured from the pixel's centre. With size 64, r is 32 and the disc's radius 31: in row
        // 32, x = 0 lies 31.5 away and stays clear, x = 1 lies 30.5 away and is coloured.
        float d = std::hypot(float(x) + 0.5f - r, float(y) + 0.5f - r);
        return d <= r - 1 ? disc : 0u;
    };
}

} // namespace

std::string WritePixelsPng(const std::string& folder, const std::string& name, int32 width,
                           int32 height, const std::function<uint32(int32, int32)>& pixel) {
    std::string path = folder + "/" + name;
    WritePixelsPngTo(path, width, height, pixel);
    return path;
}

bool WriteDiscPngTo(const std::string& path, int32 size, uint32 argb) {
    return WritePixelsPngTo(path, size, size, Disc(size, argb));
}

std::string WriteDiscPng(const std::string& folder, const std::string& name, int32 size,
                         uint32 argb) {
    return WritePixelsPng(folder, name, size, size, Disc(size, argb));
}

std::string WriteFilledPng(const std::string& folder, const std::string& name, int32 width,
                           int32 height, uint32 argb) {
    return WritePixelsPng(folder, name, width, height,
                          [=](int32, int32) { return argb | 0xff000000; });
}
