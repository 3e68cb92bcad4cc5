// A small X program of the tests' own that stands for another application: it opens one
// window for each title on its command line, side by side from the left, filled with one
// colour, with its process id, class, machine and an icon of three sizes (16 pixels red, 30
// pixels of the icon colour, 64 pixels green). A line "open TITLE" on its standard input
// opens one more. A window asked to close (WM_DELETE_WINDOW, which the window manager sends
// for _NET_CLOSE_WINDOW) is destroyed; the program ends when it has none left. With
// --paint-late MS a window has no background: it is painted by the program itself, MS
// milliseconds after each exposure, as a slow program would.
//
// Usage: velmora-sample-client [--class CLASS] [--colour RRGGBB] [--icon RRGGBB] [--no-icon]
//                              [--type TYPE] [--left X] [--paint-late MS] TITLE...
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct Options {
    std::string className = "Velmora-Sample";
    unsigned long colour = 0x30a050;
    unsigned long icon = 0x2080c0;
    // --no-icon: no _NET_WM_ICON at all.
    bool withIcon = true;
    std::string type;
    // Where the first window's left edge is; the others follow it.
    int left = 60;
    // Milliseconds from an exposure to the program's own painting; -1: the server paints
    // the background.
    int paintLate = -1;
    std::vector<std::string> titles;
};

bool Parse(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        bool valued = arg == "--class" || arg == "--colour" || arg == "--icon" || arg == "--type" ||
                      arg == "--left" || arg == "--paint-late";
        if (valued && i + 1 >= argc)
            return false;
        if (arg == "--class")
            options->className = argv[++i];
        else if (arg == "--colour")
            options->colour = strtoul(argv[++i], nullptr, 16);
        else if (arg == "--icon")
            options->icon = strtoul(argv[++i], nullptr, 16);
        else if (arg == "--no-icon")
            options->withIcon = false;
        else if (arg == "--type")
            options->type = argv[++i];
        else if (arg == "--left")
            options->left = atoi(argv[++i]);
        else if (arg == "--paint-late")
            options->paintLate = atoi(argv[++i]);
        else
            options->titles.push_back(arg);
    }
    return !options->titles.empty();
}

// _NET_WM_ICON: width, height and the pixels of each size, one after the other.
std::vector<long> IconOf(unsigned long colour) {
    std::vector<long> icon;
    const std::pair<long, unsigned long> sizes[] = {
        {16, 0xffff0000}, {30, 0xff000000 | colour}, {64, 0xff00ff00}};
    for (auto [side, argb] : sizes) {
        icon.push_back(side);
        icon.push_back(side);
        icon.insert(icon.end(), size_t(side * side), long(argb));
    }
    return icon;
}

class Sample {
public:
    Sample(Display* display, const Options& options) : fDisplay(display), fOptions(options) {
        fProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
        fDelete = XInternAtom(display, "WM_DELETE_WINDOW", False);
    }

    void Open(const std::string& title) {
        int screen = DefaultScreen(fDisplay);
        int x = fOptions.left + 260 * fOpened++, y = 80;
        XSetWindowAttributes attributes = {};
        attributes.background_pixel = fOptions.colour;
        attributes.event_mask = ExposureMask;
        bool late = fOptions.paintLate >= 0;
        Window window = XCreateWindow(fDisplay, RootWindow(fDisplay, screen), x, y, 240, 160, 0,
                                      DefaultDepth(fDisplay, screen), InputOutput,
                                      DefaultVisual(fDisplay, screen),
                                      late ? CWEventMask : CWBackPixel, &attributes);
        XSizeHints hints = {};
        hints.flags = USPosition | PPosition;
        hints.x = x;
        hints.y = y;
        XSetWMNormalHints(fDisplay, window, &hints);
        // WM_NAME as the bytes given and _NET_WM_NAME as UTF-8: a title that is not ASCII
        // tells which of the two was read.
        XStoreName(fDisplay, window, title.c_str());
        Set(window, "_NET_WM_NAME", XInternAtom(fDisplay, "UTF8_STRING", False), 8, title.data(),
            int(title.size()));
        std::string instance = fOptions.className;
        for (char& c : instance)
            c = char(tolower(c));
        std::string wmClass = instance + '\0' + fOptions.className + '\0';
        Set(window, "WM_CLASS", XA_STRING, 8, wmClass.data(), int(wmClass.size()));
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        Set(window, "WM_CLIENT_MACHINE", XA_STRING, 8, host, int(strlen(host)));
        long pid = long(getpid());
        Set(window, "_NET_WM_PID", XA_CARDINAL, 32, &pid, 1);
        std::vector<long> icon = IconOf(fOptions.icon);
        if (fOptions.withIcon)
            Set(window, "_NET_WM_ICON", XA_CARDINAL, 32, icon.data(), int(icon.size()));
        if (!fOptions.type.empty()) {
            long type = long(
                XInternAtom(fDisplay, ("_NET_WM_WINDOW_TYPE_" + fOptions.type).c_str(), False));
            Set(window, "_NET_WM_WINDOW_TYPE", XA_ATOM, 32, &type, 1);
        }
        XSetWMProtocols(fDisplay, window, &fDelete, 1);
        XMapWindow(fDisplay, window);
        XFlush(fDisplay);
        fWindows[window] = title;
    }

    // False once the last window is gone.
    bool HandleEvents() {
        while (XPending(fDisplay) > 0) {
            XEvent event;
            XNextEvent(fDisplay, &event);
            if (event.type == Expose && fOptions.paintLate >= 0 &&
                fWindows.count(event.xany.window))
                fPaintAt.emplace(event.xany.window, Now() + fOptions.paintLate);
            if (event.type == ClientMessage && event.xclient.message_type == fProtocols &&
                Atom(event.xclient.data.l[0]) == fDelete && fWindows.count(event.xclient.window)) {
                XDestroyWindow(fDisplay, event.xclient.window);
                fWindows.erase(event.xclient.window);
                fPaintAt.erase(event.xclient.window);
                XFlush(fDisplay);
            }
        }
        return !fWindows.empty();
    }

    // Paints the windows whose time has come; the milliseconds until the next, or -1.
    int PaintDue() {
        long now = Now(), next = -1;
        for (auto it = fPaintAt.begin(); it != fPaintAt.end();) {
            if (it->second > now) {
                next = next < 0 ? it->second - now : std::min(next, it->second - now);
                ++it;
                continue;
            }
            GC gc = XCreateGC(fDisplay, it->first, 0, nullptr);
            XSetForeground(fDisplay, gc, fOptions.colour);
            XFillRectangle(fDisplay, it->first, gc, 0, 0, 240, 160);
            XFreeGC(fDisplay, gc);
            XFlush(fDisplay);
            it = fPaintAt.erase(it);
        }
        return int(next);
    }

private:
    static long Now() {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return long(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }

    void Set(Window window, const char* name, Atom type, int format, const void* data, int count) {
        XChangeProperty(fDisplay, window, XInternAtom(fDisplay, name, False), type, format,
                        PropModeReplace, static_cast<const unsigned char*>(data), count);
    }

    Display* fDisplay;
    const Options& fOptions;
    Atom fProtocols;
    Atom fDelete;
    int fOpened = 0;
    std::map<Window, std::string> fWindows;
    std::map<Window, long> fPaintAt;
};

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, &options)) {
        fprintf(stderr,
                "usage: %s [--class CLASS] [--colour RRGGBB] [--icon RRGGBB] "
                "[--no-icon] [--type TYPE] [--left X] [--paint-late MS] TITLE...\n",
                argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 1;
    }
    Sample sample(display, options);
    for (const std::string& title : options.titles)
        sample.Open(title);
    std::string input;
    bool reading = true;
    while (sample.HandleEvents()) {
        // A closed input is no longer watched; poll passes over a negative descriptor.
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {reading ? 0 : -1, POLLIN, 0}};
        poll(fds, 2, sample.PaintDue());
        sample.PaintDue();
        if (!(fds[1].revents & (POLLIN | POLLHUP)))
            continue;
        char buffer[256];
        ssize_t length = read(0, buffer, sizeof buffer);
        if (length <= 0) {
            reading = false;
            continue;
        }
        input.append(buffer, size_t(length));
        for (size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1))
            if (input.compare(0, 5, "open ") == 0)
                sample.Open(input.substr(5, end - 5));
    }
    XCloseDisplay(display);
    return 0;
}
