// The instalments of a scan's stream (ScanEvent) as the page reads them: one
// record per instalment, tagged by `kind`, its members in fixed order. A repository's entry
// is the index's own record (repo_index/json.hpp).
#pragma once

#include "repo_index/records.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace app::scan::scan_event {

nlohmann::ordered_json folder_started(const std::filesystem::path& folder);
nlohmann::ordered_json progress(const std::filesystem::path& folder, std::uint64_t scanned, std::uint64_t found);
nlohmann::ordered_json found(const repo_index::RepoEntry& entry);
nlohmann::ordered_json updated(const repo_index::RepoEntry& entry);
nlohmann::ordered_json folder_done(const std::filesystem::path& folder, std::uint64_t found,
                                   const std::vector<std::string>& missing);
nlohmann::ordered_json folder_error(const std::filesystem::path& folder, std::string_view reason);

}  // namespace app::scan::scan_event
