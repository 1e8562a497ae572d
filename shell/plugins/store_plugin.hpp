// The key-value store plugin ("plugin:store|..."): flat JSON files in the
// application's settings folder, opened as resources by id.
#pragma once

#include "shell/bridge/plugin_call.hpp"

#include <filesystem>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace shell::detail {

// A store file's object; a missing file is an empty object.
std::expected<Json, std::string> read_store_file(const std::filesystem::path& file);

// Replaces `file` atomically and durably (temporary file in the same folder,
// fsync, rename, fsync of the folder); the error text on failure, when the old
// file is left as it was.
std::optional<std::string> write_store_file(const std::filesystem::path& file, const Json& values);

class StorePlugin {
public:
    // Files are kept under `folder` (created on the first save).
    explicit StorePlugin(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~StorePlugin();

    // False for a command the plugin does not have.
    bool handle(PluginCall& call);

private:
    struct Store;
    std::shared_ptr<Store> find(const nlohmann::json& args, const std::string& command, Responder& out);
    void load(PluginCall& call);
    void get_store(PluginCall& call, const std::string& full);
    void by_key(PluginCall& call, const std::string& full, const std::shared_ptr<Store>& store);
    static void reload(Store& store, Responder& out);
    static void save(Store& store, Responder& out);
    void schedule_save(const std::shared_ptr<Store>& store);

    std::filesystem::path folder_;
    std::map<int64_t, std::shared_ptr<Store>> stores_;
    int64_t next_rid_ = 1;
};

}  // namespace shell::detail
