// The schema migration of the index database.
#pragma once

#include "repo_index/database.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace repo_index {

// The version the current schema has; `PRAGMA user_version` counts the steps.
inline constexpr std::uint32_t kSchemaVersion = 5;

// Brings the schema to kSchemaVersion, one transaction per step. Answers the
// version afterwards: kSchemaVersion, or the stored one when it was already
// that or newer (a newer file is used as it is). A failing step is rolled
// back and the steps before it stay committed.
Result<std::uint32_t> migrate(Database& db);

// Step 5: projects become folder or list projects, backfilled from `repos`.
// Runs inside the step's transaction; `now` is in seconds since 1970.
Result<void> migrate_projects(Database& db, std::int64_t now);

// A folder project's name: the folder's last component, or the whole text
// when it has none that is a name ("/", a path ending in "..").
std::string folder_project_name(std::string_view folder);

}  // namespace repo_index
