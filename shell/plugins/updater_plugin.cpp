/*
 * Finds, fetches and installs a newer build of the running program over libsoup's asynchronous
 * calls. A check walks the configured endpoints until one yields a usable manifest and, if its
 * version is newer, files an Update under a resource id. A download looks that id up, streams the
 * package into memory and stores it in the Update only after its signature verifies; an install
 * then writes the stored bytes over the executable. Work in flight lives in a Check or Download
 * job that the callbacks pass along by shared pointer, and the page is answered through the job's
 * Responder.
 */
#include "shell/plugins/updater_plugin.hpp"

#include "shell/bridge/args.hpp"
#include "shell/plugins/signature.hpp"

#include <fmt/format.h>
#include <libsoup/soup.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <tuple>

namespace shell::detail {

namespace fs = std::filesystem;

// The key looked up under "platforms" in the manifest. A manifest without it counts as a failed
// endpoint, so the check moves on to the next one.
constexpr const char* kPlatform = "linux-x86_64";

// One update found by a check, shared between the resource table and any download running for it.
struct UpdaterPlugin::Update {
    std::string version;
    std::string url;
    std::string signature;
    // What the page receives about the update, built by read_manifest and merged into the answer
    // by found.
    Json metadata;
    // Set only once the signature has verified, so install can write it without checking again.
    // Empty means install has to refuse.
    std::optional<std::string> bytes;  // after a download
};

// State of one check across its requests. Only one request runs at a time, so a single message
// pointer is enough.
struct UpdaterPlugin::Check {
    UpdaterPlugin* plugin;
    std::shared_ptr<Responder> responder;
    // Index of the next endpoint to ask. It is advanced before the request goes out, so the
    // answer's callback finds its own endpoint at endpoint - 1.
    size_t endpoint = 0;
    // One reason per endpoint that failed, joined into the rejection when the list runs out.
    std::vector<std::string> failures{};
    SoupMessage* message = nullptr;
};

// State of one download. Its shared pointers keep the Update and Responder alive even if the page
// closes the resource meanwhile. The job owns a reference to the message and the stream, so pass
// it by shared pointer: a plain copy would release both twice.
struct UpdaterPlugin::Download {
    UpdaterPlugin* plugin;
    std::shared_ptr<Update> update;
    std::shared_ptr<Responder> responder;
    std::shared_ptr<Channel> events;
    bool then_install = false;
    std::string install_path;
    SoupMessage* message = nullptr;
    GInputStream* stream = nullptr;
    std::string received;

    // Every early return in the callbacks relies on this: dropping the last pointer to the job
    // releases the stream and the message.
    ~Download() {
        if (stream) g_object_unref(stream);
        if (message) g_object_unref(message);
    }
};

namespace {

// The tuple compares numerically from left to right, so 1.10.0 ranks above 1.9.0.
struct Version {
    std::tuple<long, long, long> core;
    bool release = true;  // no pre-release suffix
};

// Reads three dot-separated numbers after an optional "v"; fewer than three give nothing. %n
// stores how many characters were consumed: for "1.2.3-beta.1" that is 5 and the next character is
// '-', so it is a pre-release, while "1.2.3" ends there and "1.2.3+7" continues with '+', so both
// are releases.
std::optional<Version> parse_version(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    long major = 0, minor = 0, patch = 0;
    int used = 0;
    // sscanf needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    if (std::sscanf(copy.c_str(), "%ld.%ld.%ld%n", &major, &minor, &patch, &used) != 3) return std::nullopt;
    return Version{{major, minor, patch}, used == static_cast<int>(copy.size()) || copy[used] == '+'};
}

// The page may start a download without passing a channel; progress is then dropped.
void send_event(const std::shared_ptr<Channel>& events, const Json& event) {
    if (events) events->send(event.dump());
}

// write may accept only part of the buffer or be interrupted by a signal, so this goes on from the
// offset reached until everything is out. On false, errno is left for the caller's message.
bool write_all(int fd, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

// Writes the new executable beside the old one, flushed to disk, then renames
// it over the old one: a failure or a crash at any point leaves a runnable
// program (the old one, or the new one whole). The running program keeps its
// old file open.
std::optional<std::string> write_executable(const std::string& path, const std::string& bytes) {
    if (path.empty()) return "the program's own path cannot be read";
    // The same folder means the same filesystem, which rename needs in order to replace the file
    // in one step.
    const std::string temporary = path + ".update";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0) return fmt::format("cannot write {}: {}", temporary, std::strerror(errno));
    // open's mode is cut by the umask and ignored for a file left from an earlier attempt, so the
    // executable bits are set explicitly. The fsync must come before the rename, or a crash could
    // leave the new name on incomplete contents.
    const bool written = write_all(fd, bytes) && ::fchmod(fd, 0755) == 0 && ::fsync(fd) == 0;
    // Kept now because close and unlink may overwrite errno before the message is built.
    const int write_error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        return fmt::format("cannot write {}: {}", temporary, std::strerror(write_error));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int rename_error = errno;
        ::unlink(temporary.c_str());
        return fmt::format("cannot replace {}: {}", path, std::strerror(rename_error));
    }
    // Flushing the folder makes the rename itself survive a crash. A failure here is not reported,
    // as the new file is already in place.
    const int folder = ::open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return std::nullopt;
}

// The address a message was answered from, after redirects.
std::string final_address(SoupMessage* message) {
    gchar* text = g_uri_to_string(soup_message_get_uri(message));
    std::string url = text ? text : "";
    g_free(text);
    return url;
}

// The manifest's update for this platform, or the reason it has none.
std::expected<UpdaterPlugin::Update, std::string> read_manifest(const std::string& text, bool allow_loopback_http) {
    // With exceptions turned off, malformed text yields a discarded value, which is not an object
    // and so fails the next test.
    auto json = Json::parse(text, nullptr, false);
    if (!json.is_object() || !json.contains("version") || !json["version"].is_string()) {
        return std::unexpected("the release JSON has no version");
    }
    UpdaterPlugin::Update update;
    update.version = json["version"].get<std::string>();
    if (!parse_version(update.version))
        return std::unexpected("the release version is not a version: " + update.version);
    const auto platforms = json.value("platforms", Json::object());
    // A missing or wrongly typed level collapses to null here, so the single test below covers
    // them all.
    const auto platform = platforms.is_object() ? platforms.value(kPlatform, Json()) : Json();
    if (!platform.is_object() || !platform.value("url", Json()).is_string() ||
        !platform.value("signature", Json()).is_string()) {
        return std::unexpected(fmt::format("the release JSON has no platform {}", kPlatform));
    }
    update.url = platform["url"].get<std::string>();
    // The package address is held to the same rule as the endpoints, and it is checked here,
    // before the update can get an id that download would accept.
    if (auto refused = address_refusal(update.url, allow_loopback_http)) return std::unexpected(*refused);
    update.signature = platform["signature"].get<std::string>();
    // A missing "pub_date" or "notes" becomes null, so the page can rely on the keys being there.
    update.metadata = {{"version", update.version},
                       {"date", json.value("pub_date", Json())},
                       {"body", json.value("notes", Json())},
                       {"rawJson", json}};
    return update;
}

}  // namespace

// Text that does not parse on either side counts as not newer. With equal numbers only a release
// over a pre-release wins: 1.2.3 is newer than 1.2.3-beta.1, but 1.2.3-beta.2 is not newer than
// 1.2.3-beta.1.
bool is_newer_version(std::string_view candidate, std::string_view current) {
    const auto a = parse_version(candidate);
    const auto b = parse_version(current);
    if (!a || !b) return false;
    if (a->core != b->core) return a->core > b->core;
    return a->release && !b->release;
}

std::optional<std::string> address_refusal(const std::string& url, bool allow_loopback_http) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return url + ": not a valid address";
    const std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    g_uri_unref(uri);
    if (g_ascii_strcasecmp(scheme.c_str(), "https") == 0) return std::nullopt;
    // The host is compared as text, so "localhost" is refused even when loopback is allowed.
    if (allow_loopback_http && g_ascii_strcasecmp(scheme.c_str(), "http") == 0 && host == "127.0.0.1") {
        return std::nullopt;
    }
    return url + ": updates come over HTTPS only";
}

UpdaterPlugin::UpdaterPlugin(UpdaterSettings settings, std::string current_version)
    : settings_(std::move(settings)), current_version_(std::move(current_version)) {
    // The options are C varargs: the timeout, in seconds, must be passed as unsigned to match the
    // property's type, and the null ends the list.
    session_ = soup_session_new_with_options("user-agent", ("talvoru/" + current_version_).c_str(), "timeout", 30u,
                                             nullptr);
}

UpdaterPlugin::~UpdaterPlugin() {
    if (session_) {
        soup_session_abort(session_);
        g_object_unref(session_);
    }
}

// Check and the two download commands return while their requests are still running; the Responder
// is answered later from a callback.
bool UpdaterPlugin::handle(PluginCall& call) {
    if (call.command == "check") check(call);
    else if (call.command == "download") download(call, false);
    else if (call.command == "download_and_install") download(call, true);
    else if (call.command == "install") install(call);
    else return false;
    return true;
}

// Drops only the table's reference. A download already running holds its own and carries on.
bool UpdaterPlugin::close(int64_t rid) { return updates_.erase(rid) > 0; }

// Endpoints are asked in order; the first that answers a valid manifest decides.
void UpdaterPlugin::check(PluginCall& call) {
    auto job = std::make_shared<Check>(Check{this, call.responder});
    struct Step {
        // Starts the request for the next endpoint, or rejects with the collected reasons when
        // none is left. An endpoint refused before sending calls this again directly, so the depth
        // is bounded by the length of the list.
        static void next(std::shared_ptr<Check> job) {
            auto& endpoints = job->plugin->settings_.endpoints;
            if (job->endpoint >= endpoints.size()) {
                std::string reasons;
                for (const auto& failure : job->failures) reasons += (reasons.empty() ? "" : "; ") + failure;
                job->responder->reject("Could not fetch a valid release JSON from the remote: " + reasons);
                return;
            }
            const std::string& url = endpoints[job->endpoint++];
            if (auto refused = address_refusal(url, job->plugin->settings_.allow_loopback_http)) {
                job->failures.push_back(*refused);
                return next(std::move(job));
            }
            job->message = soup_message_new("GET", url.c_str());
            if (!job->message) {
                job->failures.push_back(url + ": not a valid address");
                return next(std::move(job));
            }
            // The C callback carries only a raw pointer, so a shared pointer is put on the heap to
            // keep the job alive; answered takes it over and deletes it.
            soup_session_send_and_read_async(job->plugin->session_, job->message, G_PRIORITY_DEFAULT, nullptr,
                                             &Step::answered, new std::shared_ptr<Check>(job));
        }

        static void answered(GObject* source, GAsyncResult* result, gpointer data) {
            std::shared_ptr<Check> job = std::move(*static_cast<std::shared_ptr<Check>*>(data));
            delete static_cast<std::shared_ptr<Check>*>(data);
            GError* error = nullptr;
            GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
            const std::string url = job->plugin->settings_.endpoints[job->endpoint - 1];
            // Status and final address are read before the message is released; the next endpoint
            // gets a message of its own.
            const guint status = soup_message_get_status(job->message);
            const std::string answered_from = final_address(job->message);
            g_clear_object(&job->message);
            if (!body) {
                job->failures.push_back(url + ": " + error->message);
                g_error_free(error);
                return next(std::move(job));
            }
            gsize size = 0;
            const auto* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
            const std::string text(bytes ? bytes : "", size);
            g_bytes_unref(body);
            if (status != 200) {
                job->failures.push_back(fmt::format("{}: HTTP {}", url, status));
                return next(std::move(job));
            }
            // The endpoint was checked before sending, but a redirect may have led elsewhere, so
            // the address that actually answered is checked before its text is used.
            if (auto refused = address_refusal(answered_from, job->plugin->settings_.allow_loopback_http)) {
                job->failures.push_back(*refused);
                return next(std::move(job));
            }
            auto update = read_manifest(text, job->plugin->settings_.allow_loopback_http);
            if (!update) {
                job->failures.push_back(url + ": " + update.error());
                return next(std::move(job));
            }
            // A valid manifest ends the walk even when its version is not newer; later endpoints
            // are then not asked.
            job->plugin->found(std::move(job->responder), std::move(*update));
        }
    };
    Step::next(std::move(job));
}

void UpdaterPlugin::found(std::shared_ptr<Responder> responder, Update update) {
    // Resolving with null tells the page there is no update; no resource is created.
    if (!is_newer_version(update.version, current_version_)) return responder->resolve(nullptr);
    // Ids count up and are not reused, so the id of a closed update does not come to mean a later
    // one.
    const int64_t rid = next_rid_++;
    Json answer = {{"rid", rid}, {"currentVersion", current_version_}};
    // The metadata has to be copied into the answer before the next line moves the update away.
    for (const auto& [key, value] : update.metadata.items()) answer[key] = value;
    updates_[rid] = std::make_shared<Update>(std::move(update));
    responder->resolve(std::move(answer));
}

// Serves both download commands; then_install decides whether the verified bytes are written at
// once or wait for a separate install call.
void UpdaterPlugin::download(PluginCall& call, bool then_install) {
    const std::string command = "plugin:updater|" + call.command;
    auto rid = read_arg<int64_t>(call.args, "rid", command);
    if (!rid) return call.responder->reject(rid.error());
    auto it = updates_.find(*rid);
    if (it == updates_.end()) return call.responder->reject(fmt::format("resource id {} is invalid", *rid));
    auto job = std::make_shared<Download>();
    job->plugin = this;
    job->update = it->second;
    job->responder = call.responder;
    job->then_install = then_install;
    job->install_path = settings_.install_path;
    if (call.open_channel && call.args.contains("onEvent")) job->events = call.open_channel(call.args["onEvent"]);
    job->message = soup_message_new("GET", job->update->url.c_str());
    if (!job->message) return call.responder->reject("the update's address is not valid: " + job->update->url);

    struct Step {
        static void fail(const std::shared_ptr<Download>& job, const std::string& reason) {
            job->responder->reject(reason);
        }

        // Runs when the response headers are in. Status and final address are judged here, before
        // any of the body is read.
        static void sent(GObject* source, GAsyncResult* result, gpointer data) {
            std::shared_ptr<Download> job = std::move(*static_cast<std::shared_ptr<Download>*>(data));
            delete static_cast<std::shared_ptr<Download>*>(data);
            GError* error = nullptr;
            job->stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
            if (!job->stream) {
                fail(job, std::string("the update could not be downloaded: ") + error->message);
                g_error_free(error);
                return;
            }
            const guint status = soup_message_get_status(job->message);
            if (status != 200) return fail(job, fmt::format("the update could not be downloaded: HTTP {}", status));
            if (auto refused = address_refusal(final_address(job->message),
                                               job->plugin->settings_.allow_loopback_http)) {
                return fail(job, "the update could not be downloaded: " + *refused);
            }
            SoupMessageHeaders* headers = soup_message_get_response_headers(job->message);
            Json started = Json::object();
            // The length is known only when the server sends one; for a chunked response "Started"
            // carries an empty data object.
            if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
                started["contentLength"] = soup_message_headers_get_content_length(headers);
            }
            send_event(job->events, {{"event", "Started"}, {"data", started}});
            read_more(std::move(job));
        }

        static void read_more(std::shared_ptr<Download> job) {
            // Taken out first because the job is moved within the call below, and the order in
            // which arguments are evaluated is not fixed.
            GInputStream* stream = job->stream;
            g_input_stream_read_bytes_async(stream, 64 * 1024, G_PRIORITY_DEFAULT, nullptr, &Step::chunk,
                                            new std::shared_ptr<Download>(std::move(job)));
        }

        // Handles one piece of at most 64 KiB and asks for the next, so there is one read at a
        // time and the pieces are appended in order. An empty piece marks the end of the body,
        // while null means the read failed.
        static void chunk(GObject* source, GAsyncResult* result, gpointer data) {
            std::shared_ptr<Download> job = std::move(*static_cast<std::shared_ptr<Download>*>(data));
            delete static_cast<std::shared_ptr<Download>*>(data);
            GError* error = nullptr;
            GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
            if (!bytes) {
                fail(job, std::string("the update could not be downloaded: ") + error->message);
                g_error_free(error);
                return;
            }
            gsize size = 0;
            const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            if (size > 0) job->received.append(chunk, size);
            g_bytes_unref(bytes);
            if (size == 0) return finished(std::move(job));
            // chunkLength is the size of this piece, not a running total; the page has to add them
            // up to compare with contentLength.
            send_event(job->events, {{"event", "Progress"}, {"data", {{"chunkLength", size}}}});
            read_more(std::move(job));
        }

        static void finished(std::shared_ptr<Download> job) {
            // Sent when the bytes have arrived, before the signature is checked. Success is told
            // only by the resolved answer.
            send_event(job->events, {{"event", "Finished"}});
            auto key = parse_signing_key(job->plugin->settings_.pubkey);
            if (!key) return fail(job, key.error());
            if (auto bad = verify_signature(*key, job->received, job->update->signature)) return fail(job, *bad);
            // Stored after verification and before writing, so if the write fails the page can
            // still call install without downloading again.
            job->update->bytes = std::move(job->received);
            if (job->then_install) {
                if (auto error = write_executable(job->install_path, *job->update->bytes)) return fail(job, *error);
            }
            job->responder->resolve(nullptr);
        }
    };
    soup_session_send_async(session_, job->message, G_PRIORITY_DEFAULT, nullptr, &Step::sent,
                            new std::shared_ptr<Download>(job));
}

// Writes what an earlier download stored under the id. The bytes stay in the Update, so the call
// can be repeated after a failed write; nothing here restarts the program.
void UpdaterPlugin::install(PluginCall& call) {
    auto rid = read_arg<int64_t>(call.args, "rid", "plugin:updater|install");
    if (!rid) return call.responder->reject(rid.error());
    auto it = updates_.find(*rid);
    if (it == updates_.end()) return call.responder->reject(fmt::format("resource id {} is invalid", *rid));
    if (!it->second->bytes) return call.responder->reject("Update.install called before Update.download");
    if (auto error = write_executable(settings_.install_path, *it->second->bytes)) {
        return call.responder->reject(*error);
    }
    call.responder->resolve(nullptr);
}

}  // namespace shell::detail
