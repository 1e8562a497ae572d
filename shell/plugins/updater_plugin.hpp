// The self-update plugin ("plugin:updater|..."): asks the endpoints of the
// configuration for the manifest "latest.json", downloads the newer build for
// this platform, checks its signature and writes it over the executable.
// Only a strictly newer version with a good signature is installed, and only
// over HTTPS (plain HTTP from 127.0.0.1 in a test build).
#pragma once

#include "shell/bridge/plugin_call.hpp"
#include "shell/plugins/updater_settings.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>

typedef struct _SoupSession SoupSession;

namespace shell::detail {

class UpdaterPlugin {
public:
    UpdaterPlugin(UpdaterSettings settings, std::string current_version);
    ~UpdaterPlugin();

    // False for a command the plugin does not have.
    bool handle(PluginCall& call);
    // plugin:resources|close for an update resource; false when `rid` is none.
    bool close(int64_t rid);

    struct Update;
    struct Check;
    struct Download;

private:
    void check(PluginCall& call);
    void download(PluginCall& call, bool then_install);
    void install(PluginCall& call);
    void found(std::shared_ptr<Responder> responder, Update update);

    UpdaterSettings settings_;
    std::string current_version_;
    SoupSession* session_ = nullptr;
    std::map<int64_t, std::shared_ptr<Update>> updates_;
    int64_t next_rid_ = 1;
};

// Whether `candidate` ("1.2.3", "v1.2.3-beta.1") is newer than `current`.
bool is_newer_version(std::string_view candidate, std::string_view current);

// Nothing when updates may come from `url`; else the reason. Only HTTPS,
// except plain HTTP from 127.0.0.1 when `allow_loopback_http` (test builds).
std::optional<std::string> address_refusal(const std::string& url, bool allow_loopback_http);

}  // namespace shell::detail
