/* Grabs the X screen in a tight loop for a number of milliseconds and prints,
 * per grab, the time (ms since 1970) and the colour of the longest run of
 * pixels in a rectangle inside the window, as #rrggbb, or "root" for the root
 * window's own colour, which it first sets to #123456 so that no window colour
 * is taken for it. Usage: frame_grabber MS X Y W H */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>

static long long now_ms(void) {
    struct timeval tv;
    gettimeofday(&tv, NULL);
    return (long long)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    long long duration = atoll(argv[1]);
    int x = atoi(argv[2]), y = atoi(argv[3]), w = atoi(argv[4]), h = atoi(argv[5]);
    Display* display = XOpenDisplay(NULL);
    if (!display) return 1;
    Window root = DefaultRootWindow(display);
    XSetWindowBackground(display, root, 0x123456);
    XClearWindow(display, root);
    XSync(display, False);
    long long end = now_ms() + duration;
    while (now_ms() < end) {
        XImage* image = XGetImage(display, root, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
        if (!image) continue;
        unsigned long common = 0;
        long common_count = 0, run = 0;
        unsigned long last = ~0UL;
        for (int row = 0; row < h; row += 4) {
            for (int col = 0; col < w; col += 3) {
                unsigned long pixel = XGetPixel(image, col, row) & 0xffffff;
                run = pixel == last ? run + 1 : 1;
                last = pixel;
                if (run > common_count) {
                    common_count = run;
                    common = pixel;
                }
            }
        }
        XDestroyImage(image);
        if (common == 0x123456) printf("%lld root\n", now_ms());
        else printf("%lld #%06lx\n", now_ms(), common);
        fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}
