// Creating, opening and editing projects: the database work of the project
// commands. Each runs on the locked index slot's connection; those that change
// more than one row do so in one immediate transaction of their own.
#pragma once

#include "repo_index/database.hpp"
#include "repo_index/records.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace repo_index {

// A project after its hand members were replaced, and the paths the index
// forgot because no project holds them any more (byte order).
struct MembersUpdate {
    Project project;
    std::vector<std::string> removed;
};

// A new list project with the paths as hand members (repeats once, at their
// first place). Fails with "Query returned no rows" if it cannot be read back.
Result<Project> create_list_project(Database& db, std::string_view name, const std::vector<std::string>& paths,
                                    std::int64_t now);
// The folder project of `folder` (already normalised), created without
// members when no project has exactly that folder text.
Result<Project> create_folder_project(Database& db, const std::filesystem::path& folder, std::int64_t now);
// Stamps the project's opening and, when `repository` is one of its members,
// its last repository and that repository's opening. False for an unknown id.
Result<bool> record_project_open(Database& db, std::int64_t id, const std::optional<std::string>& repository,
                                 std::int64_t now);
// False for an unknown id; storing the same value again answers true.
Result<bool> set_project_pinned(Database& db, std::int64_t id, bool pinned);
// The renamed project; nothing for an unknown id.
Result<std::optional<Project>> rename_project(Database& db, std::int64_t id, std::string_view name, std::int64_t now);
// Replaces the hand members; folder members stay and are not repeated by
// hand. Nothing (and no change) for an unknown id.
Result<std::optional<MembersUpdate>> set_project_members(Database& db, std::int64_t id,
                                                         const std::vector<std::string>& paths, std::int64_t now);
// Deletes the project and forgets the members no other project holds;
// answers those paths, or nothing (and no change) for an unknown id.
Result<std::optional<std::vector<std::string>>> delete_project(Database& db, std::int64_t id);

}  // namespace repo_index
