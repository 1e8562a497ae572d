// Bringing a folder project's members in line with what a scan of the folder
// found on disk.
#pragma once

#include "repo_index/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace repo_index {

// In one immediate transaction, acting only on paths that are folder members
// of the folder's project when it runs: `present` members get `missing` 0;
// `vanished` ones are marked missing with `refreshed_at` = now. When every
// member vanished the memberships stay (a folder that is offline keeps its
// list); otherwise the vanished leave the project, their rows go when no
// project holds them (annotations stay), and stale last repositories are
// cleared. Answers the missing paths in byte order, or nothing when no
// project has the folder.
Result<std::optional<std::vector<std::string>>> reconcile_folder_members(Database& db, std::string_view folder,
                                                                         const std::vector<std::string>& present,
                                                                         const std::vector<std::string>& vanished,
                                                                         std::int64_t now);

}  // namespace repo_index
