// The window program. Start-up order: log filter, subscriber, panic hook,
// shell assembly, configuration (on a thread with an 8 MiB stack), build, loop.
// No other code runs before the loop: the setup hook finishes the rest.
#include "app/build_flavour.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/logging.hpp"
#include "app/ops.hpp"
#include "app/program_end.hpp"
#include "app/runtime.hpp"
#include "app/setup.hpp"
#include "app/state.hpp"
#include "platform/polite_end.hpp"
#include "platform/process.hpp"
#include "shell/window/app.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <pthread.h>
#include <unistd.h>
#include <string>
#include <string_view>
#include <vector>
#include <thread>

namespace {

constexpr std::size_t kConfigStackBytes = 8 * 1024 * 1024;

// Builds the configuration record on a thread of its own with an 8 MiB stack
// and waits for it.
shell::Config build_config_on_big_stack() {
    struct Job {
        std::optional<shell::Config> config;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kConfigStackBytes);
    pthread_t thread;
    auto body = [](void* p) -> void* {
        static_cast<Job*>(p)->config = shell::shell_context(shell::embedded_frontend());
        return nullptr;
    };
    if (pthread_create(&thread, &attr, body, &job) != 0) app::logging::panic("unable to create thread with 8MiB stack");
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    return std::move(*job.config);
}

// The build's version, and in a test build the update endpoints and key of
// the command line ("--update-endpoint=URL", repeatable, and
// "--update-pubkey=BASE64"): tests sign with a key pair of their own and serve
// updates from 127.0.0.1. A shipped build ignores both and speaks HTTPS only.
void apply_build_flavour(shell::Config& config, const app::BuildFlavour& flavour, int argc, char** argv) {
    config.identity.version = std::string(flavour.version);
    if (!flavour.test_build) return;
    config.updater.allow_loopback_http = true;
    std::vector<std::string> endpoints;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--update-endpoint=")) endpoints.emplace_back(arg.substr(arg.find('=') + 1));
        if (arg.starts_with("--update-pubkey=")) config.updater.pubkey = std::string(arg.substr(arg.find('=') + 1));
    }
    if (!endpoints.empty()) config.updater.endpoints = std::move(endpoints);
}

[[noreturn]] void run(int argc, char** argv) {
    auto log_handle = app::logging::init();
    app::logging::install_panic_hook();
    platform::ignore_sigpipe();

    const auto flavour = app::build_flavour();
    auto state = std::make_shared<app::AppState>();
    state->version = std::string(flavour.version);
    unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    state->runtime = std::make_shared<app::Runtime>(cores, std::max(8u, cores * 2));
    auto dispatcher = app::commands::make_dispatcher(state);

    shell::App::Builder builder;
    builder.invoke_handler(app::commands::invoke_handler(dispatcher))
        .setup([state, log_handle](shell::App& window) mutable {
            state->events = window.events();
            app::setup(*state, std::move(log_handle));
        })
        .automation(shell::automation_requested(argc, argv));
    auto config = build_config_on_big_stack();
    apply_build_flavour(config, flavour, argc, argv);
    builder.config(std::move(config));

    auto built = builder.build();
    if (!built) {
        fmt::print(stderr, "talvoru: failed to start the application runtime: {}\n", built.error());
        std::exit(1);
    }
    // A polite signal closes the window as its close button does, and takes the same road out.
    platform::PoliteEnd polite = platform::on_polite_end(
        [window = built->get()](int signal) { window->exit(platform::exit_code_of_signal(signal)); });
    int code = (*built)->run();
    // The window is closed: work still running is stopped, a write that has
    // begun is waited for to its end, and every thread of ours is joined
    // before the process takes its git children with it. A thread stuck past
    // its deadline may still run: static destructors must not run under it.
    if (!app::end_program(*state, app::ops::kEndWait)) {
        std::fflush(nullptr);
        _exit(code);
    }
    polite.finish();
    std::exit(code);
}

}  // namespace

int main(int argc, char** argv) { run(argc, argv); }
