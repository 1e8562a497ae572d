/*
 * Builds the JSON records of a scan's stream. Two helpers lay down the `kind` tag and the subject,
 * a folder or an index entry, and the functions for the single events append what else they carry.
 * ordered_json keeps keys in insertion order, so the order of the assignments is the order in the
 * output.
 */
#include "app/scan/scan_json.hpp"

#include "repo_index/json.hpp"
#include "repo_index/repos.hpp"

namespace app::scan::scan_event {

namespace {

nlohmann::ordered_json with_folder(std::string_view kind, const std::filesystem::path& folder) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["kind"] = kind;
    j["folder"] = repo_index::path_text(folder);
    return j;
}

nlohmann::ordered_json with_entry(std::string_view kind, const repo_index::RepoEntry& entry) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["kind"] = kind;
    j["entry"] = repo_index::to_json(entry);
    return j;
}

}  // namespace

nlohmann::ordered_json folder_started(const std::filesystem::path& folder) {
    return with_folder("folder-started", folder);
}

// Both counts run over the whole scan, while the `found` of "folder-done" covers one requested
// folder.
nlohmann::ordered_json progress(const std::filesystem::path& folder, std::uint64_t scanned, std::uint64_t found) {
    auto j = with_folder("progress", folder);
    j["scanned"] = scanned;
    j["found"] = found;
    return j;
}

nlohmann::ordered_json found(const repo_index::RepoEntry& entry) { return with_entry("found", entry); }

nlohmann::ordered_json updated(const repo_index::RepoEntry& entry) { return with_entry("updated", entry); }

nlohmann::ordered_json folder_done(const std::filesystem::path& folder, std::uint64_t found,
                                   const std::vector<std::string>& missing) {
    auto j = with_folder("folder-done", folder);
    j["found"] = found;
    // Present even when nothing is missing: an empty vector becomes [].
    j["missing"] = missing;
    return j;
}

nlohmann::ordered_json folder_error(const std::filesystem::path& folder, std::string_view reason) {
    auto j = with_folder("folder-error", folder);
    j["reason"] = reason;
    return j;
}

}  // namespace app::scan::scan_event
