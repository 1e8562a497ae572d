// Readers of the stash commands' arguments: stash_push's `request`.
#pragma once

#include "app/args.hpp"
#include "git_core/stash/push.hpp"

namespace app::commands {

// An object with the three keys ("message" may be absent), or the three
// values in order.
Read<git_core::stash::PushRequest> read_stash_push(const nlohmann::json& v);

}  // namespace app::commands
