// The self-update's part of the shell configuration.
#pragma once

#include <string>
#include <vector>

namespace shell {

struct UpdaterSettings {
    std::string pubkey;
    std::vector<std::string> endpoints;
    // Where an update is written; empty: over the running executable.
    std::string install_path;
    // Test builds only: manifests and packages may also come over plain HTTP
    // from 127.0.0.1. Otherwise every address, redirects included, is HTTPS.
    bool allow_loopback_http = false;
};

}  // namespace shell
