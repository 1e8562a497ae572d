// What branches/outcome.cpp, which still writes the operation outcome's JSON
// in the engine, reads from the command layer: goes when that JSON moves
// there too.
#pragma once

#include "app/commands/conflicts_json.hpp"
#include "app/json_or_null.hpp"

namespace git_core {
using app::or_null;
}  // namespace git_core

namespace git_core::sides {
using app::commands::to_json;
}  // namespace git_core::sides
