// velmora-shot: writes what an X display shows, the whole root window, as a PNG file through
// the translation kit.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "Bitmap.h"
#include "BitmapStream.h"
#include "TranslatorFormats.h"
#include "TranslatorRoster.h"
#include "X11Pixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

void PrintUsage(FILE* out) {
    fputs("Usage: velmora-shot [--display NAME] FILE.png\n"
          "Writes the screen of the X display (DISPLAY by default) to FILE.png.\n",
          out);
}

} // namespace

int main(int argc, char** argv) {
    const char* displayName = nullptr;
    const char* output = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            PrintUsage(stdout);
            return 0;
        } else if (strcmp(argv[i], "--display") == 0 && i + 1 < argc) {
            displayName = argv[++i];
        } else if (!output && argv[i][0] != '-') {
            output = argv[i];
        } else {
            PrintUsage(stderr);
            return 2;
        }
    }
    if (!output) {
        PrintUsage(stderr);
        return 2;
    }
    Display* display = XOpenDisplay(displayName);
    if (!display) {
        fprintf(stderr, "velmora-shot: cannot open the X display \"%s\".\n",
                displayName ? displayName : (getenv("DISPLAY") ? getenv("DISPLAY") : ""));
        return 1;
    }
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    XImage* image =
        XGetImage(display, root, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) {
        fputs("velmora-shot: the server gave no image of the screen.\n", stderr);
        XCloseDisplay(display);
        return 1;
    }
    Visual* visual = DefaultVisual(display, screen);
    BBitmap* bitmap = new BBitmap(BRect(0, 0, float(width - 1), float(height - 1)), B_RGB32);
    // The bitmap's rows are as long as the screen's: the words fill it row after row.
    ImageToWords(image, visual->red_mask, visual->green_mask, visual->blue_mask, width, height,
                 static_cast<uint32*>(bitmap->Bits()));
    XDestroyImage(image);
    XCloseDisplay(display);

    BBitmapStream stream(bitmap);
    BMallocIO png;
    status_t status =
        BTranslatorRoster::Default()->Translate(&stream, nullptr, nullptr, &png, B_PNG_FORMAT);
    if (status != B_OK) {
        fprintf(stderr, "velmora-shot: cannot make a PNG image (%s).\n", strerror_status(status));
        return 1;
    }
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(png.Buffer()), std::streamsize(png.BufferLength()));
    file.close();
    if (!file) {
        fprintf(stderr, "velmora-shot: cannot write %s.\n", output);
        return 1;
    }
    return 0;
}
