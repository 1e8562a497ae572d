// Projects and their members: finding the project of a path (the most
// recently opened one that holds it, else a new list project), reading
// projects, inserting hand-picked members. Runs on the locked index slot's
// connection; only ensure_project_for_path opens a transaction.
#pragma once

#include "repo_index/database.hpp"
#include "repo_index/records.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace repo_index {

class Statement;

// The column list of a project row, in the order read_project_row expects.
extern const char* const PROJECT_COLUMNS;
// The members of one project in display order, used after "ORDER BY".
extern const char* const MEMBER_ORDER;

// A project from a row of PROJECT_COLUMNS, with no members yet.
Result<Project> read_project_row(const Statement& row);
// A member from its path and origin columns, starting at `first_column`.
Result<ProjectMember> read_member_row(const Statement& row, int first_column);

// The id of the project whose folder is exactly `folder`.
Result<std::optional<std::int64_t>> project_for_folder(Database& db, std::string_view folder);
// The project that holds the path (most recently opened first, then lowest
// id), or a new list project named `name` holding just the path.
Result<std::int64_t> project_for_path(Database& db, std::string_view path, std::string_view name, std::int64_t now);
// In one immediate transaction: the project of a path that has a `repos`
// row; nothing (and no change) when it has none.
Result<std::optional<Project>> ensure_project_for_path(Database& db, const std::filesystem::path& path,
                                                       std::int64_t now);
// Adds the paths as hand members at positions 0, 1, ...; paths in `skip`
// and repeats are left out.
Result<void> insert_members(Database& db, std::int64_t project_id, const std::vector<std::string>& paths,
                            const std::set<std::string>& skip);
// The project with its members, or nothing for an unknown id.
Result<std::optional<Project>> project(Database& db, std::int64_t project_id);
// Every project, by name (ASCII case folded), then id, each with its members.
Result<std::vector<Project>> projects(Database& db);
// The project's member paths (all, or those of one origin text), in byte order.
Result<std::vector<std::string>> member_paths(Database& db, std::int64_t project_id,
                                              std::optional<std::string_view> origin);
// Clears `last_repository` where it is no longer a member; answers the projects changed.
Result<int> clear_stale_last_repository(Database& db);
// Whether any existing project lists the path as a member.
Result<bool> is_member(Database& db, const std::filesystem::path& path);

}  // namespace repo_index
