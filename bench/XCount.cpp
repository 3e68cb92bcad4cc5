// velmora-xcount: how much one X client says to the server and hears back while a command
// runs, counted by the server itself through the RECORD extension.
//
//   velmora-xcount WINDOW -- COMMAND [ARGUMENT...]
//
// WINDOW is any resource of the client (one of its windows, in decimal or 0x hex); the
// server records every connection-level request that client sends and every event it is
// sent, from the moment the command starts until it ends. Prints one line,
// "requests events frames" a second; with VELMORA_XCOUNT_DETAIL set, also each request and
// event code's count a second, on the error output.
//
// A frame is one burst of the client's requests, with no gap of FRAME_GAP_MS or more inside
// it, holding at least one request that puts pixels on the screen (PutImage, CopyArea,
// PolyFillRectangle, or any request of MIT-SHM, RENDER or Present). It is the server's view:
// the same count for every program whatever its toolkit, so docks can be compared.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned long kFrameGapMs = 3;

struct Counts {
    unsigned long requests = 0;
    unsigned long events = 0;
    unsigned long frames = 0;
    // The burst being read: when its last request came, and whether it drew.
    bool inBurst = false;
    bool burstDraws = false;
    unsigned long lastRequestMs = 0;
    int drawingMajors[3] = {-1, -1, -1};
    // By request code and by event code, for the detail.
    unsigned long byRequest[256] = {};
    unsigned long byEvent[128] = {};
};

bool Draws(const Counts& counts, int major) {
    if (major == X_PutImage || major == X_CopyArea || major == X_PolyFillRectangle)
        return true;
    for (int extension : counts.drawingMajors) {
        if (extension >= 0 && major == extension)
            return true;
    }
    return false;
}

void CloseBurst(Counts& counts) {
    if (counts.inBurst && counts.burstDraws)
        counts.frames++;
    counts.inBurst = false;
    counts.burstDraws = false;
}

void Intercept(XPointer closure, XRecordInterceptData* data) {
    auto& counts = *reinterpret_cast<Counts*>(closure);
    if (data->category == XRecordFromClient && data->data_len > 0) {
        counts.requests++;
        counts.byRequest[data->data[0]]++;
        if (counts.inBurst && data->server_time - counts.lastRequestMs >= kFrameGapMs) {
            CloseBurst(counts);
        }
        counts.inBurst = true;
        counts.lastRequestMs = data->server_time;
        if (Draws(counts, data->data[0]))
            counts.burstDraws = true;
    } else if (data->category == XRecordFromServer && data->data_len > 0) {
        counts.events++;
        counts.byEvent[data->data[0] & 0x7f]++;
    }
    XRecordFreeData(data);
}

double NowSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

int ExtensionMajor(Display* display, const char* name) {
    int major = 0, event = 0, error = 0;
    return XQueryExtension(display, name, &major, &event, &error) ? major : -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fprintf(stderr, "usage: velmora-xcount WINDOW -- COMMAND [ARGUMENT...]\n");
        return 2;
    }
    char* end = nullptr;
    XRecordClientSpec client = std::strtoul(argv[1], &end, 0);
    if (end == argv[1] || *end != '\0' || client == 0) {
        std::fprintf(stderr, "velmora-xcount: %s is not a window id.\n", argv[1]);
        return 2;
    }
    // RECORD wants two connections: one to control the context, one that the data comes on.
    Display* control = XOpenDisplay(nullptr);
    Display* data = XOpenDisplay(nullptr);
    int major = 0, minor = 0;
    if (!control || !data || !XRecordQueryVersion(control, &major, &minor)) {
        std::fprintf(stderr, "velmora-xcount: no X display with the RECORD extension.\n");
        return 1;
    }
    Counts counts;
    counts.drawingMajors[0] = ExtensionMajor(control, "MIT-SHM");
    counts.drawingMajors[1] = ExtensionMajor(control, "RENDER");
    counts.drawingMajors[2] = ExtensionMajor(control, "Present");

    // Every request: the core ones, and the extensions' by major and minor code (the server
    // asserts that an extension's requests come with a minor range). Every event.
    XRecordRange* range = XRecordAllocRange();
    range->core_requests.first = 1;
    range->core_requests.last = 127;
    range->ext_requests.ext_major.first = 128;
    range->ext_requests.ext_major.last = 255;
    range->ext_requests.ext_minor.first = 0;
    range->ext_requests.ext_minor.last = 0xffff;
    range->delivered_events.first = KeyPress;
    range->delivered_events.last = 127;
    XRecordContext context =
        XRecordCreateContext(control, XRecordFromClientTime, &client, 1, &range, 1);
    XFree(range);
    XSync(control, False);
    if (!context ||
        !XRecordEnableContextAsync(data, context, Intercept, reinterpret_cast<XPointer>(&counts))) {
        std::fprintf(stderr, "velmora-xcount: cannot record the client of %s.\n", argv[1]);
        return 1;
    }

    double start = NowSeconds();
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[3], argv + 3);
        std::fprintf(stderr, "velmora-xcount: cannot run %s.\n", argv[3]);
        _exit(127);
    }
    int status = 0;
    pollfd readable{ConnectionNumber(data), POLLIN, 0};
    while (waitpid(child, &status, WNOHANG) == 0) {
        poll(&readable, 1, 100);
        XRecordProcessReplies(data);
    }
    double seconds = NowSeconds() - start;
    XRecordDisableContext(control, context);
    XSync(control, False);
    XRecordProcessReplies(data);
    CloseBurst(counts);
    XRecordFreeContext(control, context);
    XCloseDisplay(data);
    XCloseDisplay(control);

    // With VELMORA_XCOUNT_DETAIL set, the codes seen, a second each, on the error output.
    if (std::getenv("VELMORA_XCOUNT_DETAIL")) {
        for (int code = 0; code < 256; code++)
            if (counts.byRequest[code])
                std::fprintf(stderr, "request %d: %.0f/s\n", code,
                             counts.byRequest[code] / seconds);
        for (int code = 0; code < 128; code++)
            if (counts.byEvent[code])
                std::fprintf(stderr, "event %d: %.0f/s\n", code, counts.byEvent[code] / seconds);
    }
    std::printf("%.0f %.0f %.1f\n", counts.requests / seconds, counts.events / seconds,
                counts.frames / seconds);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
