// The window program. Start-up order: log filter, subscriber, panic hook,
// shell assembly, configuration (on a thread with an 8 MiB stack), build, loop.
// No other code runs before the loop: the setup hook finishes the rest.
#include "app/commands/dispatcher.hpp"
#include "app/logging.hpp"
#include "app/runtime.hpp"
#include "app/setup.hpp"
#include "app/state.hpp"
#include "platform/process.hpp"
#include "shell/app.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <pthread.h>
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

[[noreturn]] void run(int argc, char** argv) {
    auto log_handle = app::logging::init();
    app::logging::install_panic_hook();
    platform::ignore_sigpipe();

    auto state = std::make_shared<app::AppState>();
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
    builder.config(build_config_on_big_stack());

    auto built = builder.build();
    if (!built) {
        fmt::print(stderr, "talvoru: failed to start the application runtime: {}\n", built.error());
        std::exit(1);
    }
    int code = (*built)->run();
    std::exit(code);
}

}  // namespace

int main(int argc, char** argv) { run(argc, argv); }
