// velmora-icon: renders the program's SVG icon to a square PNG of a given size, so the
// installed hicolor theme has pictures for desktops that do not draw SVG themselves. Run by
// the build; not installed.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "Usage: velmora-icon SVG SIZE PNG\n");
        return 2;
    }
    int size = atoi(argv[2]);
    if (size < 1 || size > 4096) {
        fprintf(stderr, "velmora-icon: \"%s\" is not a size in pixels.\n", argv[2]);
        return 2;
    }
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(argv[1], &error);
    if (!handle) {
        fprintf(stderr, "velmora-icon: cannot read %s: %s\n", argv[1], error->message);
        g_error_free(error);
        return 1;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport = {0, 0, double(size), double(size)};
    bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    int status = 0;
    if (!drawn) {
        fprintf(stderr, "velmora-icon: cannot draw %s: %s\n", argv[1], error->message);
        g_error_free(error);
        status = 1;
    } else if (cairo_surface_write_to_png(surface, argv[3]) != CAIRO_STATUS_SUCCESS) {
        fprintf(stderr, "velmora-icon: cannot write %s.\n", argv[3]);
        status = 1;
    }
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return status;
}
