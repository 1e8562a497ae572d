// The walk's instalments as the page reads them, written straight into one
// string (an instalment holds hundreds of rows; no JSON tree is built for it).
#pragma once

#include "git_core/walk/count.hpp"
#include "git_core/walk/types.hpp"
#include "shell/bridge/bridge.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace app::commands {

// The WalkPage {walkId, index, commits, done}.
std::string walk_page_json(std::string_view walk_id, std::uint32_t index, const git_core::walk::EnginePage& page);
// The SkippedPage of walk_skip {walkId, index, count, marked: [{at, row}], authors: [{name, email, count}],
// last, done}: the rows with refs, the authors (by name, first email, in the order met) and the last row.
std::string skipped_page_json(std::string_view walk_id, std::uint32_t index, const git_core::walk::EnginePage& page);
// count_commits' answer {count, capped}.
shell::Json to_json(const git_core::count::CommitCount& c);

}  // namespace app::commands
