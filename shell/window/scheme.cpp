// app://app/PATH serves the embedded front end: each file decompressed on
// request, with its MIME type, and the content-security policy on HTML.
#include "shell/window/app_impl.hpp"

#include <webkit2/webkit2.h>

#include <string>

namespace shell::detail {
namespace {

// Sends the whole answer for one request. A null policy leaves the policy header out.
void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string body, std::string_view mime,
            const std::string* policy) {
    // Read before the move below, after which body no longer holds the content.
    const gsize size = body.size();
    // The GBytes only borrow the string's buffer, so the string lives on the heap until their last
    // reference goes and its free function deletes it. The content is not copied here.
    auto* heap = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The stream holds its own reference, so ours can go; the same holds for the stream once the
    // response has it.
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, status, reason);
    // "text/css" becomes "text/css;charset=utf-8", while "image/png" stays as it is.
    const std::string type = std::string(mime) + (mime.starts_with("text/") ? ";charset=utf-8" : "");
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void not_found(WebKitURISchemeRequest* request) {
    finish(request, 404, "Not Found", "not found", "text/plain", nullptr);
}

struct Target {
    std::string host;
    std::string path;
};

std::optional<Target> parse_target(const char* uri) {
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return std::nullopt;
    Target target;
    const char* host = g_uri_get_host(parsed);
    // GLib returns null for a missing host, which a std::string must not be built from.
    target.host = host ? host : "";
    gchar* path = g_uri_unescape_string(g_uri_get_path(parsed), nullptr);
    target.path = path ? path : "";
    g_free(path);
    g_uri_unref(parsed);
    // Only the root stands for the index page; other folders get no such default.
    if (target.path.empty() || target.path == "/") target.path = "/index.html";
    return target;
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto& app = *static_cast<App::Impl*>(data);
    const auto target = parse_target(webkit_uri_scheme_request_get_uri(request));
    if (!target || target->host != "app") return not_found(request);
    const EmbeddedFile* file = app.config.assets.find(target->path);
    if (!file) return not_found(request);
    auto body = brotli_decompress(file->compressed);
    if (!body) {
        finish(request, 500, "Internal Server Error", "corrupt embedded file", "text/plain", nullptr);
        return;
    }
    // Typed by the resolved path, so a request for "/" gets the type of "/index.html".
    const std::string_view mime = mime_type_for(target->path);
    if (mime != "text/html") return finish(request, 200, "OK", std::move(*body), mime, nullptr);
    // A copy of this request's own, so the hash added below does not pile up in the shared assets.
    auto hashes = app.config.assets.hashes_for(target->path);
    if (!app.config.assets.global_script_hash.empty()) {
        hashes.push_back(app.config.assets.global_script_hash);
    }
    const std::string policy = app.config.csp.render(hashes);
    finish(request, 200, "OK", std::move(*body), mime, &policy);
}

}  // namespace

void register_app_scheme(App::Impl& app) {
    // The app is passed as a bare pointer with no destroy function, so it must outlive the
    // context's use of this handler.
    webkit_web_context_register_uri_scheme(app.context, "app", serve, &app, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(app.context);
    // Secure spares the scheme mixed-content blocking; CORS-enabled lets it take part in
    // cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
}

}  // namespace shell::detail
