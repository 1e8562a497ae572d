// The JSON form of the index records: keys in fixed order, every key written,
// absent values as null.
#pragma once

#include "repo_index/records.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <vector>

namespace repo_index {

// The text a write fails with when a string is not valid UTF-8.
inline constexpr const char* kInvalidUtf8Text = "path contains invalid UTF-8 characters";

nlohmann::ordered_json to_json(const RepoSummary& summary);
nlohmann::ordered_json to_json(const RepoEntry& entry);
nlohmann::ordered_json to_json(const ProjectMember& member);
nlohmann::ordered_json to_json(const Project& project);
nlohmann::ordered_json to_json(const std::vector<RepoEntry>& entries);
nlohmann::ordered_json to_json(const std::vector<Project>& projects);

// Appends the compact JSON text; fails with kInvalidUtf8Text (and appends
// nothing) when a string is not valid UTF-8.
std::expected<void, std::string> append_json(std::string& out, const RepoEntry& entry);
std::expected<void, std::string> append_json(std::string& out, const Project& project);

// Compact text of a DOM built by to_json; the same failure for invalid UTF-8.
std::expected<std::string, std::string> dump_compact(const nlohmann::ordered_json& value);

}  // namespace repo_index
