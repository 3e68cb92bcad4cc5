// Pictures for tests, written as real PNG files through the translation kit.
#pragma once

#include <functional>
#include <string>

#include "SupportDefs.h"

// A size × size RGBA picture: a disc of the colour on a fully transparent square, so a
// shaped window shows the disc only. An alpha of 0 in the colour means opaque. Returns the
// file's path.
std::string WriteDiscPng(const std::string& folder, const std::string& name, int32 size,
                         uint32 argb);
// The same disc, size × size, written to path; false when it could not be written.
bool WriteDiscPngTo(const std::string& path, int32 size, uint32 argb);
// A width × height picture of pixel(x, y) (0xAARRGGBB).
std::string WritePixelsPng(const std::string& folder, const std::string& name, int32 width,
                           int32 height, const std::function<uint32(int32, int32)>& pixel);
// A width × height picture filled with one opaque colour.
std::string WriteFilledPng(const std::string& folder, const std::string& name, int32 width,
                           int32 height, uint32 argb);
