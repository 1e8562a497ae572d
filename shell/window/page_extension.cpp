// Hands WebKit the extension it loads into each page process it starts
// (web_process/): written from the executable's copy into the runtime folder,
// once per build, since WebKit loads extensions only from a folder.
#include "shell/web_process/module.hpp"
#include "shell/window/app_impl.hpp"
#include "shell/bridge/log.hpp"

#include <fmt/format.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <functional>

namespace shell::detail {
namespace {

constexpr const char* kFileName = "page-extension.so";

bool write_file(const std::filesystem::path& path, std::string_view bytes) {
    // Written beside and renamed, so a page process never loads half a file.
    const auto temporary = path.parent_path() / fmt::format("{}.{}.tmp", kFileName, getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) std::filesystem::remove(temporary, error);
    return !error;
}

}  // namespace

void install_page_extension(App::Impl& app) {
    const auto bytes = page_extension_module();
    const auto folder = std::filesystem::path(g_get_user_runtime_dir()) / app.config.identity.identifier /
                        fmt::format("page-extension-{:016x}", std::hash<std::string_view>{}(bytes));
    const auto path = folder / kFileName;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        std::filesystem::create_directories(folder, error);
        if (error || !write_file(path, bytes)) {
            shell::warn("could not write the page extension in {}", folder.string());
            return;
        }
    }
    webkit_web_context_set_web_extensions_directory(app.context, folder.c_str());
}

}  // namespace shell::detail
