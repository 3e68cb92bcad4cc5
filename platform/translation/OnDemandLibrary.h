// A library a translator loads the first time it reads its format, so a program that never
// meets the format never maps it (a dock whose pictures are PNGs carries no JPEG, GIF or XPM
// decoder). The format's header still gives the functions' types, so a mismatch is caught
// when the translator is compiled.
#pragma once

#include <dlfcn.h>

// Finds the function in the library; false when it is not there.
template <typename Function>
bool ResolveFunction(void* library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
    return *function != nullptr;
}

// The library by its soname, loaded now and kept for the life of the program; null when it
// cannot be loaded.
inline void* OpenOnDemandLibrary(const char* soname) {
    return dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}
