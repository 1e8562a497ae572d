// The repository commands' rows as the page reads them: references and
// status entries, each object's members in wire order.
#pragma once

#include "git_core/refs/refs.hpp"
#include "git_core/status/status.hpp"
#include "shell/bridge/bridge.hpp"

#include <vector>

namespace app::commands {

// Both take the rows' strings over.
shell::Json refs_json(std::vector<git_core::refs::Ref>&& refs);
shell::Json status_json(std::vector<git_core::status::StatusEntry>&& rows);

}  // namespace app::commands
