#include "shell/plugins/store_plugin.hpp"

#include "shell/bridge/args.hpp"
#include "shell/bridge/log.hpp"

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell::detail {

namespace fs = std::filesystem;

struct StorePlugin::Store {
    fs::path file;
    std::string path;  // as the page named it
    Json values = Json::object();
    int auto_save_ms = 0;
    guint save_timer = 0;
};

std::expected<Json, std::string> read_store_file(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return Json::object();
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected("cannot read " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    auto json = Json::parse(text.str(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::unexpected(file.string() + " is not a JSON object");
    return json;
}

namespace {

// Writes all bytes to `fd`, then flushes them to the disk.
bool write_and_sync(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return ::fsync(fd) == 0;
}

// The rename itself is durable only once the folder's entry is on disk.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// A crash or power loss during a save must leave either the old file or the
// new one, never half of one: the text goes to a temporary file in the same
// folder, is flushed, and replaces the old file by rename.
std::optional<std::string> write_store_file(const fs::path& file, const Json& values) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::string temporary = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return "cannot write " + temporary + ": " + std::strerror(errno);
    // mkstemp makes the file 0600; keep the old file's mode.
    struct stat old {};
    ::fchmod(fd, ::stat(file.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
    const bool written = write_and_sync(fd, values.dump(2, ' ', false, Json::error_handler_t::replace));
    const int write_errno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        fs::remove(temporary, ec);
        return "cannot write " + temporary + ": " + std::strerror(written ? errno : write_errno);
    }
    fs::rename(temporary, file, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return "cannot write " + file.string() + ": " + ec.message();
    }
    sync_folder(file.parent_path());
    return std::nullopt;
}

namespace {

// A store path is relative and stays inside the folder.
bool valid_store_path(const std::string& path) {
    if (path.empty() || path.front() == '/') return false;
    for (const auto& part : fs::path(path)) {
        if (part == "..") return false;
    }
    return true;
}

Json to_json(const nlohmann::json& value) { return Json::parse(value.dump()); }

// A file that reads but is not a JSON object (cut off by a crash of an older
// version, edited by hand) opens empty, so the page runs on its defaults and
// the next save writes a whole file again; a copy of the bad file is kept
// beside it for the user. A file that cannot be read at all is an error: the
// page then keeps its settings in memory and never overwrites it.
std::expected<Json, std::string> read_or_start_empty(const fs::path& file) {
    auto values = read_store_file(file);
    if (values) return values;
    std::error_code ec;
    if (!fs::exists(file, ec) || !std::ifstream(file, std::ios::binary)) return values;
    fs::copy_file(file, file.string() + ".corrupt", fs::copy_options::overwrite_existing, ec);
    shell::warn("store: {}; starting from an empty store", values.error());
    return Json::object();
}

}  // namespace

StorePlugin::~StorePlugin() {
    for (auto& [rid, store] : stores_) {
        if (store->save_timer) g_source_remove(store->save_timer);
    }
}

std::shared_ptr<StorePlugin::Store> StorePlugin::find(const nlohmann::json& args, const std::string& command,
                                                      Responder& out) {
    auto rid = read_arg<int64_t>(args, "rid", command);
    if (!rid) {
        out.reject(rid.error());
        return nullptr;
    }
    auto it = stores_.find(*rid);
    if (it == stores_.end()) {
        out.reject("resource id " + std::to_string(*rid) + " is invalid");
        return nullptr;
    }
    return it->second;
}

void StorePlugin::load(PluginCall& call) {
    auto& out = *call.responder;
    auto path = read_arg<std::string>(call.args, "path", "plugin:store|load");
    if (!path) return out.reject(path.error());
    if (!valid_store_path(*path)) {
        return out.reject(invalid_args_text("path", "plugin:store|load", "a relative path inside the settings folder"));
    }
    for (const auto& [rid, store] : stores_) {
        if (store->path == *path) return out.resolve(rid);
    }
    auto store = std::make_shared<Store>();
    store->path = *path;
    store->file = folder_ / *path;
    auto values = read_or_start_empty(store->file);
    if (!values) return out.reject(values.error());
    store->values = std::move(*values);
    const auto& options = call.args.value("options", nlohmann::json::object());
    if (options.is_object() && options.contains("autoSave")) {
        const auto& auto_save = options["autoSave"];
        if (auto_save.is_number_integer()) store->auto_save_ms = auto_save.get<int>();
        else if (auto_save.is_boolean() && auto_save.get<bool>()) store->auto_save_ms = 100;
    }
    const int64_t rid = next_rid_++;
    stores_[rid] = std::move(store);
    out.resolve(rid);
}

void StorePlugin::schedule_save(const std::shared_ptr<Store>& store) {
    if (store->auto_save_ms <= 0) return;
    if (store->save_timer) g_source_remove(store->save_timer);
    auto* weak = new std::weak_ptr<Store>(store);
    store->save_timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(store->auto_save_ms),
        [](gpointer data) -> gboolean {
            if (auto store = static_cast<std::weak_ptr<Store>*>(data)->lock()) {
                store->save_timer = 0;
                if (auto error = write_store_file(store->file, store->values)) shell::warn("store: {}", *error);
            }
            return G_SOURCE_REMOVE;
        },
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<Store>*>(data); });
}

namespace {

// The commands that work on a loaded store, named by its resource id.
bool store_command(const std::string& cmd) {
    static const std::vector<std::string> known = {"set",  "get",    "has",     "delete", "clear",  "reset",
                                                   "keys", "values", "entries", "length", "reload", "save"};
    return std::find(known.begin(), known.end(), cmd) != known.end();
}

// "keys", "values" or "entries" of a store, in its order.
Json listing(const Json& values, const std::string& cmd) {
    Json list = Json::array();
    for (const auto& [key, value] : values.items()) {
        if (cmd == "keys") list.push_back(key);
        else if (cmd == "values") list.push_back(value);
        else list.push_back(Json::array({key, value}));
    }
    return list;
}

}  // namespace

void StorePlugin::get_store(PluginCall& call, const std::string& full) {
    auto& out = *call.responder;
    auto path = read_arg<std::string>(call.args, "path", full);
    if (!path) return out.reject(path.error());
    for (const auto& [rid, store] : stores_) {
        if (store->path == *path) return out.resolve(rid);
    }
    out.resolve(nullptr);
}

// get, has, set and delete: one key of the store.
void StorePlugin::by_key(PluginCall& call, const std::string& full, const std::shared_ptr<Store>& store) {
    const std::string& cmd = call.command;
    auto& out = *call.responder;
    auto& values = store->values;
    auto key = read_arg<std::string>(call.args, "key", full);
    if (!key) return out.reject(key.error());
    const auto it = values.find(*key);
    const bool exists = it != values.end();
    if (cmd == "get") out.resolve(Json::array({exists ? *it : Json(), exists}));
    else if (cmd == "has") out.resolve(exists);
    else if (cmd == "set") {
        values[*key] = to_json(call.args.value("value", nlohmann::json()));
        schedule_save(store);
        out.resolve(nullptr);
    } else {
        if (exists) values.erase(it);
        if (exists) schedule_save(store);
        out.resolve(exists);
    }
}

void StorePlugin::reload(Store& store, Responder& out) {
    auto fresh = read_store_file(store.file);
    if (!fresh) return out.reject(fresh.error());
    store.values = std::move(*fresh);
    out.resolve(nullptr);
}

// Saves now; a pending automatic save is dropped.
void StorePlugin::save(Store& store, Responder& out) {
    if (store.save_timer) {
        g_source_remove(store.save_timer);
        store.save_timer = 0;
    }
    if (auto error = write_store_file(store.file, store.values)) return out.reject(*error);
    out.resolve(nullptr);
}

bool StorePlugin::handle(PluginCall& call) {
    const std::string& cmd = call.command;
    const std::string full = "plugin:store|" + cmd;
    auto& out = *call.responder;
    if (cmd == "load") {
        load(call);
        return true;
    }
    if (cmd == "get_store") {
        get_store(call, full);
        return true;
    }
    if (!store_command(cmd)) return false;
    auto store = find(call.args, full, out);
    if (!store) return true;

    if (cmd == "get" || cmd == "has" || cmd == "set" || cmd == "delete") {
        by_key(call, full, store);
    } else if (cmd == "clear" || cmd == "reset") {
        store->values = Json::object();
        schedule_save(store);
        out.resolve(nullptr);
    } else if (cmd == "keys" || cmd == "values" || cmd == "entries") {
        out.resolve(listing(store->values, cmd));
    } else if (cmd == "length") {
        out.resolve(store->values.size());
    } else if (cmd == "reload") {
        reload(*store, out);
    } else if (cmd == "save") {
        save(*store, out);
    }
    return true;
}

}  // namespace shell::detail
