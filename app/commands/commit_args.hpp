// Readers of the commit command's arguments: its `request`.
#pragma once

#include "app/args.hpp"
#include "git_core/staging/commit.hpp"

#include <string>

namespace app::commands {

struct CommitRequest {
    std::string message;
    git_core::staging::CommitFlags flags;
};

// An object with the three keys, or the three values in order.
Read<CommitRequest> read_commit_request(const nlohmann::json& v);

}  // namespace app::commands
