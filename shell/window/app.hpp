// The window shell: one GTK window with one WebKit web view showing the
// embedded front end, and the command bridge between that page and the back end.
//
// Use (app/main.cpp):
//
//     shell::Config config = /* on an 8 MiB-stack thread: */
//         shell::shell_context(shell::embedded_frontend());
//     auto app = shell::App::Builder()
//                    .config(std::move(config))
//                    .invoke_handler([state](shell::InvokeRequest&& r) { return dispatch(state, std::move(r)); })
//                    // optional: .plugin("AREA", handler) answers plugin:AREA|... itself
//                    .setup([](shell::App& app) { /* once, main thread, window exists */ })
//                    .automation(shell::automation_requested(argc, argv))
//                    .build();
//     if (!app) { fmt::print(stderr, "talvoru: failed to start the application runtime: {}\n", app.error()); return 1;
//     } auto events = (*app)->events();  // shell::EventSink for repo:changed, any thread return (*app)->run();
//
// Threads: the invoke handler, plugin handlers and the setup hook run on the
// main thread (the GTK loop); keep them short. Responders, channels and the
// event sink may be used from any thread.
//
// Requests: `{"id","cmd","args"}` from the page (see README.md). A back-end
// command goes to the invoke handler; false from it rejects the call with
// "Command {} not found". A "plugin:AREA|COMMAND" call is checked against the
// configuration's access table, then handled by the plugin registered for
// AREA, else by the shell's own (event, store, dialog, updater, process,
// window, webview, app, path, resources; README.md lists their commands).
#pragma once

#include "shell/bridge/bridge.hpp"
#include "shell/bridge/plugin_call.hpp"
#include "shell/window/config.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace shell {

// True when the arguments hold "--automation" (WebDriver control).
bool automation_requested(int argc, char** argv);

class App {
public:
    class Builder {
    public:
        Builder();
        ~Builder();
        Builder(Builder&&) noexcept;
        Builder& operator=(Builder&&) noexcept;

        Builder& config(Config config);
        Builder& invoke_handler(InvokeHandler handler);
        // A handler for "plugin:AREA|..." commands, in place of the shell's own for
        // AREA (not for "event"); a later one for the same area replaces it.
        Builder& plugin(std::string area, PluginHandler handler);
        // Called once on the main thread after the loop starts and the windows exist
        // (with automation, before: WebDriver sessions open the windows).
        Builder& setup(std::function<void(App&)> hook);
        // Allows WebDriver sessions (WebKitWebDriver); off unless asked for. The
        // configured windows are then not opened at start: each session opens one.
        Builder& automation(bool enabled);

        // Initialises GTK and WebKit; the error is a text for the start-up message.
        std::expected<std::unique_ptr<App>, std::string> build();

    private:
        struct Parts;
        std::unique_ptr<Parts> parts_;
    };

    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Runs the GTK main loop until the last window closes or `exit` is called;
    // returns the exit code (0 unless `exit` gave another).
    int run();

    // Ends the loop with `code`; any thread.
    void exit(int code);

    // Emits events to every page that listens; any thread, valid for the life of the process.
    std::shared_ptr<EventSink> events() const;

    const Config& config() const;

    struct Impl;

private:
    explicit App(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace shell
