/* Grabs the X screen in a tight loop for a number of milliseconds and prints,
 * per grab, the time (ms since 1970) and the colour of the longest run of
 * pixels in a rectangle inside the window, as #rrggbb, or "root" for the root
 * window's own colour, which it first sets to #123456 so that no window colour
 * is taken for it, and a hash of the rectangle's sampled pixels, which tells
 * one picture from the next. With a folder it also keeps the whole screen each time the
 * rectangle shows something new, and writes those frames there as PNG files
 * named after their time once the grabbing is over, so that saving never
 * delays a grab. Usage: frame_grabber MS X Y W H [FOLDER] */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>

enum { MAX_KEPT = 24 };

typedef struct {
    long long at;
    XImage* image;
} Kept;

static long long now_ms(void) {
    struct timeval tv;
    gettimeofday(&tv, NULL);
    return (long long)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

/* The colour of the longest run of sampled pixels, and a hash of the samples. */
static unsigned long dominant(XImage* image, int w, int h, unsigned long long* hash) {
    unsigned long common = 0;
    long common_count = 0, run = 0;
    unsigned long last = ~0UL;
    *hash = 1469598103934665603ULL;
    for (int row = 0; row < h; row += 4) {
        for (int col = 0; col < w; col += 3) {
            unsigned long pixel = XGetPixel(image, col, row) & 0xffffff;
            *hash = (*hash ^ pixel) * 1099511628211ULL;
            run = pixel == last ? run + 1 : 1;
            last = pixel;
            if (run > common_count) {
                common_count = run;
                common = pixel;
            }
        }
    }
    return common;
}

static void save_png(const Kept* kept, const char* folder) {
    XImage* image = kept->image;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, image->width, image->height);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < image->height; y++) {
        for (int x = 0; x < image->width; x++) {
            unsigned long pixel = XGetPixel(image, x, y);
            guchar* out = pixels + y * stride + x * 3;
            out[0] = (pixel >> 16) & 0xff;
            out[1] = (pixel >> 8) & 0xff;
            out[2] = pixel & 0xff;
        }
    }
    char path[4096];
    snprintf(path, sizeof path, "%s/%lld.png", folder, kept->at);
    GError* error = NULL;
    if (!gdk_pixbuf_save(pixbuf, path, "png", &error, NULL)) {
        fprintf(stderr, "frame_grabber: %s\n", error->message);
        g_error_free(error);
    }
    g_object_unref(pixbuf);
}

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) return 2;
    long long duration = atoll(argv[1]);
    int x = atoi(argv[2]), y = atoi(argv[3]), w = atoi(argv[4]), h = atoi(argv[5]);
    const char* folder = argc == 7 ? argv[6] : NULL;
    Display* display = XOpenDisplay(NULL);
    if (!display) return 1;
    Window root = DefaultRootWindow(display);
    XWindowAttributes screen;
    XGetWindowAttributes(display, root, &screen);
    XSetWindowBackground(display, root, 0x123456);
    XClearWindow(display, root);
    XSync(display, False);
    Kept kept[MAX_KEPT];
    int kept_count = 0;
    unsigned long long last_hash = 0;
    long long end = now_ms() + duration;
    while (now_ms() < end) {
        XImage* image = XGetImage(display, root, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
        if (!image) continue;
        long long at = now_ms();
        unsigned long long hash = 0;
        unsigned long common = dominant(image, w, h, &hash);
        XDestroyImage(image);
        if (common == 0x123456) printf("%lld root %llx\n", at, hash);
        else printf("%lld #%06lx %llx\n", at, common, hash);
        fflush(stdout);
        if (folder && kept_count < MAX_KEPT && (kept_count == 0 || hash != last_hash)) {
            XImage* whole = XGetImage(display, root, 0, 0, (unsigned)screen.width, (unsigned)screen.height, AllPlanes,
                                      ZPixmap);
            if (whole) kept[kept_count++] = (Kept){at, whole};
            last_hash = hash;
        }
    }
    for (int i = 0; i < kept_count; i++) {
        save_png(&kept[i], folder);
        XDestroyImage(kept[i].image);
    }
    XCloseDisplay(display);
    return 0;
}
