/* The yardstick of the window figures: a bare GTK3 window of the program's
 * size holding a WebKitGTK view that shows a static page. It prints
 * "talvoru-mark talvoru:projects-drawn <ms since 1970>" on stderr at the frame
 * after the page's content is laid out, as the program's test build prints its
 * own marks, so the two starts are timed alike. With a URI argument it shows
 * that page instead (files may load files beside them), which must post the
 * mark itself through window.webkit.messageHandlers.mark. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <stdio.h>

static const char* page =
    "<!doctype html><html><head><meta charset=utf-8><title>bare</title>"
    "<style>body{margin:0;font:13px sans-serif}li{height:28px}</style></head><body><ul id=l></ul><script>"
    "const l=document.getElementById('l');for(let i=0;i<40;i++){const e=document.createElement('li');"
    "e.textContent='Project '+i;l.appendChild(e);}"
    "requestAnimationFrame(()=>requestAnimationFrame(()=>window.webkit.messageHandlers.mark.postMessage(String(Date."
    "now()))));"
    "</script></body></html>";

static void on_mark(WebKitUserContentManager* m, WebKitJavascriptResult* r, gpointer d) {
    (void)m;
    (void)d;
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
    fprintf(stderr, "talvoru-mark talvoru:projects-drawn %s\n", text);
    fflush(stderr);
    g_free(text);
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    g_signal_connect(manager, "script-message-received::mark", G_CALLBACK(on_mark), NULL);
    webkit_user_content_manager_register_script_message_handler(manager, "mark");
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    if (argc > 1) {
        WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
        webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    } else {
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
    }
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
