/*
 * Chooses, paints and stores the window's background colour. start_background returns the line
 * that save_background left in the folder, or black or white by the theme, and paint_background
 * puts a colour on both the web view and the window around it. Text that read_colour cannot parse
 * is neither painted nor stored.
 */
#include "shell/window/window_background.hpp"

#include "shell/bridge/log.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <fstream>
#include <system_error>

namespace shell::detail {
namespace {

constexpr const char* kFileName = "window-background";

std::optional<GdkRGBA> read_colour(std::string_view text) {
    GdkRGBA colour{};
    if (!gdk_rgba_parse(&colour, std::string(text).c_str())) return std::nullopt;
    colour.alpha = 1.0;  // an opaque window: a see-through one shows what lies behind it
    return colour;
}

// Writes "#102030" as "rgb(16,32,48)", so the style sheet and the file get GDK's own spelling, not
// the caller's text.
std::string css_text(const GdkRGBA& colour) {
    gchar* text = gdk_rgba_to_string(&colour);
    std::string out(text);
    g_free(text);
    return out;
}

}  // namespace

std::string start_background(const std::filesystem::path& folder) {
    std::ifstream in(folder / kFileName);
    std::string line;
    // A missing file, an empty line or a colour that does not parse falls through to the theme.
    if (in && std::getline(in, line) && read_colour(line)) return line;
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark ? "#000000" : "#ffffff";
}

bool paint_background(GtkWindow* window, WebKitWebView* view, std::string_view text) {
    const auto colour = read_colour(text);
    if (!colour) return false;
    if (view) webkit_web_view_set_background_color(view, &*colour);
    // One provider per window, replaced by each new colour.
    auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(window), "talvoru-background"));
    if (!provider) {
        provider = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        // The window owns our reference and drops it when it is destroyed.
        g_object_set_data_full(G_OBJECT(window), "talvoru-background", provider, g_object_unref);
    }
    // Doubled braces are fmt's escape for single ones.
    const std::string css = fmt::format("window {{ background-color: {}; }}", css_text(*colour));
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    return true;
}

void save_background(const std::filesystem::path& folder, std::string_view text) {
    const auto colour = read_colour(text);
    if (!colour) return;
    const std::string line = css_text(*colour);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const auto path = folder / kFileName;
    {
        std::ifstream in(path);
        std::string saved;
        // Both sides are in GDK's spelling, so "#fff" after "white" counts as unchanged and
        // nothing is written.
        if (in && std::getline(in, saved) && saved == line) return;
    }
    // Written beside and renamed, so a reader finds the old line or the new one, not half of one.
    const auto temporary = folder / (std::string(kFileName) + ".tmp");
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << line << '\n';
        // Flushing here brings out a failed open or write before the rename could replace the good
        // file.
        if (!out.flush()) {
            shell::warn("could not save the window background in {}", folder.string());
            return;
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (error) shell::warn("could not save the window background: {}", error.message());
}

}  // namespace shell::detail
