/*
 * Gathers the application's settings in a builder, starts GTK and WebKit from them, and runs the
 * main loop. The setters fill an Impl on the heap; build checks it, prepares the environment, the
 * plugins and the WebKit context, and hands the same Impl to the App. run queues the opening of
 * the windows and the setup hook as work for the loop. exit stores a code and queues the end of
 * the loop, after which run returns that code.
 */
#include "shell/window/acceleration.hpp"
#include "shell/window/app_impl.hpp"
#include "shell/window/engine_options.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell {

struct App::Builder::Parts {
    std::unique_ptr<App::Impl> impl = std::make_unique<App::Impl>();
    bool has_config = false;
};

App::Builder::Builder() : parts_(std::make_unique<Parts>()) {}
// Defaulted here rather than in the header, since unique_ptr needs the complete Parts to delete
// it.
App::Builder::~Builder() = default;
App::Builder::Builder(Builder&&) noexcept = default;
App::Builder& App::Builder::operator=(Builder&&) noexcept = default;

App::Builder& App::Builder::config(Config config) {
    parts_->impl->config = std::move(config);
    parts_->has_config = true;
    return *this;
}

App::Builder& App::Builder::invoke_handler(InvokeHandler handler) {
    parts_->impl->invoke = std::move(handler);
    return *this;
}

App::Builder& App::Builder::plugin(std::string area, PluginHandler handler) {
    parts_->impl->plugins.insert_or_assign(std::move(area), std::move(handler));
    return *this;
}

App::Builder& App::Builder::setup(std::function<void(App&)> hook) {
    parts_->impl->setup = std::move(hook);
    return *this;
}

App::Builder& App::Builder::automation(bool enabled) {
    parts_->impl->automation = enabled;
    return *this;
}

std::expected<std::unique_ptr<App>, std::string> App::Builder::build() {
    // parts_ is null after a successful build and in a builder that was moved from; the error
    // returns below leave it in place.
    if (!parts_ || !parts_->impl) return std::unexpected("the builder was already used");
    auto& impl = *parts_->impl;
    if (!parts_->has_config) return std::unexpected("no configuration was given");
    if (impl.config.windows.empty()) return std::unexpected("the configuration declares no window");
    for (const auto& window : impl.config.windows) {
        // Window URLs carry no leading slash while asset paths do, so "index.html" is looked up as
        // "/index.html".
        if (!impl.config.assets.find("/" + window.url)) {
            return std::unexpected("the embedded front end has no /" + window.url);
        }
    }
    // WebKit names its data and cache folders after the program.
    if (!g_get_prgname()) g_set_prgname(impl.config.identity.library_name.c_str());
    g_set_application_name(impl.config.identity.product_name.c_str());
    prepare_painting(acceleration_for_this_machine());
    prepare_engine();
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return std::unexpected(std::string("cannot open the display ") + (display ? display : "(DISPLAY unset)"));
    }
    impl.config_folder = std::filesystem::path(g_get_user_config_dir()) / impl.config.identity.identifier;
    impl.store = std::make_unique<detail::StorePlugin>(impl.config_folder);
    gchar* self = g_file_read_link("/proc/self/exe", nullptr);
    impl.executable_path = self ? self : "";
    g_free(self);
    // A copy, so that filling in the install path leaves the configuration returned by config()
    // unchanged.
    auto updater_settings = impl.config.updater;
    if (updater_settings.install_path.empty()) updater_settings.install_path = impl.executable_path;
    impl.updater = std::make_unique<detail::UpdaterPlugin>(std::move(updater_settings), impl.config.identity.version);
    impl.context = webkit_web_context_get_default();
    detail::install_page_extension(impl);
    detail::register_app_scheme(impl);
    if (impl.automation) detail::enable_automation(impl);
    // Only the pointer moves. The Impl keeps its address, so the one enable_automation gave to its
    // signal handler stays valid.
    auto app = std::unique_ptr<App>(new App(std::move(parts_->impl)));
    parts_.reset();
    return app;
}

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }
App::~App() = default;

int App::run() {
    // The windows and the setup hook come after the loop has started.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto& impl = *static_cast<Impl*>(data);
            // Under WebDriver the session asks for its window: a second page
            // of our own would share the back end with the one under test.
            if (!impl.automation) {
                for (const auto& window : impl.config.windows) detail::open_window(impl, window, false);
            }
            if (impl.setup) impl.setup(*impl.owner);
            // Removes the idle source, so the windows open and the hook runs once for each run.
            return G_SOURCE_REMOVE;
        },
        impl_.get(), nullptr);
    gtk_main();
    return impl_->exit_code.load();
}

void App::exit(int code) {
    // Stored before the quit is queued, so run finds the code once gtk_main returns. The quit
    // itself goes through an idle callback because GTK belongs to the main thread, while
    // g_idle_add may be called from others.
    impl_->exit_code.store(code);
    g_idle_add(
        [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

std::shared_ptr<EventSink> App::events() const { return impl_->events; }

const Config& App::config() const { return impl_->config; }

}  // namespace shell
