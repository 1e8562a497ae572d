// File drags over the window reach the page as the event "drag-drop" with
// {type: "enter" | "over" | "leave" | "drop", paths, position: {x, y}} (paths
// on enter and drop; physical pixels). Other drags (inside the page) are left
// to WebKit.
#include "shell/window/app_impl.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell::detail {
namespace {

constexpr const char* kDragDropEvent = "drag-drop";

// One per watched view, shared by the four handlers below. A file drag runs motion, data (sent as
// enter), more motion (over), then leave, or leave and drop followed by data again (sent as drop).
struct DragState {
    App::Impl* app = nullptr;
    std::shared_ptr<Page> page;
    bool inside = false;
    bool dropping = false;
    // True from our own gtk_drag_get_data until its data arrives. It tells that answer from one
    // WebKit asked for, and holds back "over" until "enter" is out.
    bool awaiting_data = false;
};

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// Looks only at the offered types and fetches no data, so it can run on each motion.
bool carries_files(GdkDragContext* context) {
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list_atom()) return true;
    }
    return false;
}

// GTK counts in logical pixels: at scale factor 2 the point (100, 40) becomes (200, 80).
Json position(GtkWidget* widget, int x, int y) {
    const int scale = gtk_widget_get_scale_factor(widget);
    return {{"x", x * scale}, {"y", y * scale}};
}

Json paths_of(GtkSelectionData* selection) {
    Json paths = Json::array();
    gchar** uris = gtk_selection_data_get_uris(selection);
    for (gchar** uri = uris; uri && *uri; ++uri) {
        // A URI that names no local file, such as an http one, gives null and is left out, so the
        // list can be empty.
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
            paths.push_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    return paths;
}

void send(DragState& state, Json payload) { state.app->events->emit_to(state.page, kDragDropEvent, payload); }

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time, gpointer data) {
    auto& state = *static_cast<DragState*>(data);
    if (!carries_files(context)) return FALSE;
    if (!state.inside) {
        state.inside = true;
        state.dropping = false;
        state.awaiting_data = true;
        gtk_drag_get_data(widget, context, uri_list_atom(), time);  // enter goes out with the paths
    } else if (!state.awaiting_data) {
        send(state, {{"type", "over"}, {"position", position(widget, x, y)}});
    }
    // Each motion needs a status, which tells the drag's source that a copy would be accepted
    // here.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

void on_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
    auto& state = *static_cast<DragState*>(data);
    if (!state.inside) return;
    // GTK sends leave before drop as well: decide once the drop had its chance.
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto& state = *static_cast<DragState*>(data);
            // By now a drop has either set dropping or, with its data in, cleared inside; in both
            // cases no leave is sent.
            if (state.inside && !state.dropping) {
                state.inside = false;
                send(state, {{"type", "leave"}});
            }
            return G_SOURCE_REMOVE;
        },
        data);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, int, int, guint time, gpointer data) {
    auto& state = *static_cast<DragState*>(data);
    if (!carries_files(context)) return FALSE;
    // Both flags are set before the request, because on_data reads them to tell a drop's data from
    // an enter's.
    state.dropping = true;
    state.awaiting_data = true;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, int x, int y, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
    auto& state = *static_cast<DragState*>(data);
    if (!state.awaiting_data) return;  // WebKit's own request
    // Keeps this answer from the view's own handler, which did not ask for it.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    state.awaiting_data = false;
    const Json paths = paths_of(selection);
    if (state.dropping) {
        send(state, {{"type", "drop"}, {"paths", paths}, {"position", position(widget, x, y)}});
        state.inside = false;
        state.dropping = false;
        // TRUE reports success; FALSE tells the source not to delete its data, as this was a copy
        // and not a move.
        gtk_drag_finish(context, TRUE, FALSE, time);
    } else {
        send(state, {{"type", "enter"}, {"paths", paths}, {"position", position(widget, x, y)}});
    }
}

}  // namespace

// Holds the app by bare pointer, so it must outlive the view's signal handlers, while the page is
// kept alive by shared ownership.
void watch_file_drags(App::Impl& app, WebKitWebView* view, std::shared_ptr<Page> page) {
    auto* state = new DragState{&app, std::move(page)};
    GtkWidget* widget = GTK_WIDGET(view);
    g_signal_connect(widget, "drag-motion", G_CALLBACK(on_motion), state);
    g_signal_connect(widget, "drag-leave", G_CALLBACK(on_leave), state);
    g_signal_connect(widget, "drag-drop", G_CALLBACK(on_drop), state);
    // Of the four connections only this one owns the state, so it is deleted once.
    g_signal_connect_data(
        widget, "drag-data-received", G_CALLBACK(on_data), state,
        [](gpointer data, GClosure*) { delete static_cast<DragState*>(data); }, GConnectFlags(0));
}

}  // namespace shell::detail
