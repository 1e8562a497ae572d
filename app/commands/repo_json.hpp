// The repository commands' rows as the page reads them: references and
// status entries, each object's members in wire order.
#pragma once

#include "git_core/refs/refs.hpp"
#include "git_core/status/status.hpp"
#include "shell/bridge/bridge.hpp"

#include <string>
#include <vector>

namespace app::commands {

// Takes the rows' strings over.
shell::Json to_json(std::vector<git_core::refs::Ref>&& refs);
// Written as text: a status of many thousand paths costs a third of what its
// JSON tree and dump would.
std::string status_text(const std::vector<git_core::status::StatusEntry>& rows);

}  // namespace app::commands
