// The walk's pages as the page reads them, written straight into one string
// (a page holds hundreds of rows; no JSON tree is built for it).
#pragma once

#include "git_core/walk/types.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace app::commands {

// The WalkPage {walkId, index, commits, done}.
std::string walk_page_json(std::string_view walk_id, std::uint32_t index, const git_core::walk::EnginePage& page);

}  // namespace app::commands
