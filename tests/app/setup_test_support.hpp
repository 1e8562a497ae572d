// Small helpers for the logging and setup tests: temporary folders, scoped
// environment variables, and the process's one log subscriber.
#pragma once

#include "app/logging.hpp"
#include "platform/log_subscriber.hpp"
#include "tests/fixtures/scoped_env.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace setup_test {

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("talvoru-h6-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

using fixtures::ScopedEnv;

// The subscriber, installed once per process with talvoru_lib at debug so the
// tests can see every event of setup.
inline platform::log::LogLayerHandle& log_handle() {
    static std::optional<platform::log::LogLayerHandle> handle;
    static std::once_flag once;
    std::call_once(once, [] {
        auto filter = platform::log::parse_filter("talvoru_lib=debug").value();
        filter.add({std::string(platform::log::kPanicTarget), platform::log::Level::error});
        handle.emplace(platform::log::install(std::move(filter)).value());
    });
    return *handle;
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

// Points the log output at `file` (a witness of what setup logs before, or
// instead of, attaching its own file).
inline void attach_witness(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    log_handle().attach_file(fd);
}

// The XDG folders of one test, all below one temporary folder.
struct XdgHome {
    TempDir root;
    ScopedEnv data{"XDG_DATA_HOME", (root.path() / "data").string()};
    ScopedEnv state{"XDG_STATE_HOME", (root.path() / "state").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (root.path() / "config").string()};
    std::filesystem::path log_dir() const { return root.path() / "state" / "dev.talvoru.app" / "logs"; }
    std::filesystem::path data_dir() const { return root.path() / "data" / "dev.talvoru.app"; }
};

}  // namespace setup_test
