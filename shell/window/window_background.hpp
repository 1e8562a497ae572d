// The colour a window shows before its page paints: the page's own background,
// saved when the page names it, so the next start opens in it instead of the
// toolkit's grey or a black view.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace shell::detail {

// The colour saved in `folder`, else black or white after the toolkit's dark preference.
std::string start_background(const std::filesystem::path& folder);

// Paints the window and its view in `colour` (any CSS colour the toolkit reads); false when it reads none.
bool paint_background(GtkWindow* window, WebKitWebView* view, std::string_view colour);

// Keeps `colour` in `folder` for the next start (written whole or not at all).
void save_background(const std::filesystem::path& folder, std::string_view colour);

}  // namespace shell::detail
