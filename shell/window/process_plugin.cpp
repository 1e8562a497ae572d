// The process plugin's restart ("plugin:process|restart"): starts the
// executable file the program was started from (an installed update now) with
// the same arguments, then ends this loop. Exit is not offered.
#include "shell/window/app_impl.hpp"

#include <glib.h>
#include <spdlog/spdlog.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace shell::detail {
namespace {

std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> args;
    std::string current;
    for (char c : text.str()) {
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return args;
}

}  // namespace

bool handle_process_plugin(App::Impl& app, PluginCall& call) {
    if (call.command != "restart") return false;
    auto args = own_arguments();
    std::string self = app.executable_path;
    if (self.empty() || args.empty()) {
        call.responder->reject("the program's own path cannot be read");
        return true;
    }
    std::vector<char*> argv;
    argv.push_back(self.data());
    for (size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    const gboolean started = g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                                           &error);
    if (!started) {
        call.responder->reject(std::string("the program could not be restarted: ") + error->message);
        g_error_free(error);
        return true;
    }
    call.responder->resolve(nullptr);
    app.owner->exit(0);
    return true;
}

}  // namespace shell::detail
