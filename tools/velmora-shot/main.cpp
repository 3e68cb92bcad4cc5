// velmora-shot: writes what an X display shows, the whole root window, as a PNG file through
// the translation kit; or lists the program's borderless windows where its surfaces show them.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "Bitmap.h"
#include "BitmapStream.h"
#include "TranslatorFormats.h"
#include "TranslatorRoster.h"
#include "X11Pixels.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The caller picks the stream to match the exit status: stdout with 0 when help was asked for,
// stderr with 2 when the command line is not understood.
void PrintUsage(FILE* out) {
    fputs("Usage: velmora-shot [--display NAME] FILE.png\n"
          "       velmora-shot [--display NAME] --windows\n"
          "Writes the screen of the X display (DISPLAY by default) to FILE.png; or lists the\n"
          "borderless windows Velmora composes on its surfaces, bottom of the stack first, one\n"
          "a line as xwininfo -int lists windows: ID \"TITLE\": (\"INSTANCE\" \"CLASS\")\n"
          "WIDTHxHEIGHT+X+Y  +X+Y, then the border and the shape's pixels (-1: no shape).\n",
          out);
}

// The surfaces' reports (_VELMORA_WINDOWS): per window its own X window, the outer edge's
// place, the size inside the border, the border and its shape's pixels.
int ListWindows(Display* display) {
    // XQueryTree gives the root's direct children from the bottom of the stack to the top, so
    // walking them in order yields the promised listing order.
    Window root = DefaultRootWindow(display), rootReturn, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count))
        return 1;
    Atom report = XInternAtom(display, "_VELMORA_WINDOWS", False);
    for (unsigned int i = 0; i < count; i++) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // A window without the property still returns Success, with type None, so the type and
        // format are checked as well. The length counts 32-bit units: one read takes at most 4096
        // values, or 585 whole records of seven.
        if (XGetWindowProperty(display, children[i], report, 0, 4096, False, XA_INTEGER, &type,
                               &format, &items, &after, &data) != Success ||
            type != XA_INTEGER || format != 32 || !data) {
            if (data)
                XFree(data);
            continue;
        }
        // Xlib hands format 32 data over as an array of long, even where long has 64 bits, so the
        // values must not be read as 32-bit integers.
        const long* values = reinterpret_cast<const long*>(data);
        // An incomplete record at the end is dropped: with 16 items, records start at 0 and 7 and
        // the last two values are ignored.
        for (unsigned long k = 0; k + 7 <= items; k += 7) {
            Window window = Window(values[k]);
            std::string name = "(has no name)";
            char* title = nullptr;
            if (XFetchName(display, window, &title) && title) {
                // An empty title keeps the unquoted placeholder, just as a missing one does.
                if (title[0])
                    name = std::string("\"") + title + "\"";
                XFree(title);
            }
            std::string instance, className;
            XClassHint hint = {};
            if (XGetClassHint(display, window, &hint)) {
                // Either string may be null, and building a std::string from a null pointer is
                // undefined.
                instance = hint.res_name ? hint.res_name : "";
                className = hint.res_class ? hint.res_class : "";
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
            long border = values[k + 5];
            // The outer edge's place, values 1 and 2, fills both position columns.
            printf(
                "     %lu %s: (\"%s\" \"%s\")  %ldx%ld+%ld+%ld  +%ld+%ld  border %ld shape %ld\n",
                window, name.c_str(), instance.c_str(), className.c_str(), values[k + 3],
                values[k + 4], values[k + 1], values[k + 2], values[k + 1], values[k + 2], border,
                values[k + 6]);
        }
        XFree(data);
    }
    if (children)
        XFree(children);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const char* displayName = nullptr;
    const char* output = nullptr;
    bool windows = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            PrintUsage(stdout);
            return 0;
        } else if (strcmp(argv[i], "--display") == 0 && i + 1 < argc) {
            // The increment consumes the name, so it is not taken for the output file. A trailing
            // --display with no name falls through to the usage error.
            displayName = argv[++i];
        } else if (strcmp(argv[i], "--windows") == 0) {
            windows = true;
        } else if (!output && argv[i][0] != '-') {
            // Only the first plain argument is accepted; a second one ends in the usage error.
            output = argv[i];
        } else {
            PrintUsage(stderr);
            return 2;
        }
    }
    if (!output && !windows) {
        PrintUsage(stderr);
        return 2;
    }
    Display* display = XOpenDisplay(displayName);
    if (!display) {
        fprintf(stderr, "velmora-shot: cannot open the X display \"%s\".\n",
                displayName ? displayName : (getenv("DISPLAY") ? getenv("DISPLAY") : ""));
        return 1;
    }
    // When a file name is given too, the listing wins and no image is written.
    if (windows) {
        int status = ListWindows(display);
        XCloseDisplay(display);
        return status;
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
    // BRect edges are inclusive: a screen 1920 wide spans 0 to 1919.
    BBitmap* bitmap = new BBitmap(BRect(0, 0, float(width - 1), float(height - 1)), B_RGB32);
    // The bitmap's rows are as long as the screen's: the words fill it row after row.
    ImageToWords(image, visual->red_mask, visual->green_mask, visual->blue_mask, width, height,
                 static_cast<uint32*>(bitmap->Bits()));
    // The pixels now live in the bitmap, so the image and the connection can go before the
    // encoding starts.
    XDestroyImage(image);
    XCloseDisplay(display);

    // The stream takes ownership of the bitmap and deletes it, so there is no delete here.
    BBitmapStream stream(bitmap);
    BMallocIO png;
    // The PNG is built in memory first, so a failed translation leaves an existing output file
    // untouched.
    status_t status =
        BTranslatorRoster::Default()->Translate(&stream, nullptr, nullptr, &png, B_PNG_FORMAT);
    if (status != B_OK) {
        fprintf(stderr, "velmora-shot: cannot make a PNG image (%s).\n", strerror_status(status));
        return 1;
    }
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(png.Buffer()), std::streamsize(png.BufferLength()));
    // Closing before the test flushes the buffer, so a late write error, such as a full disk, is
    // caught along with a failed open.
    file.close();
    if (!file) {
        fprintf(stderr, "velmora-shot: cannot write %s.\n", output);
        return 1;
    }
    return 0;
}
