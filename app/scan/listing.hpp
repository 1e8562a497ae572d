// Listing one folder for the walk: its subfolders and whether it holds a
// ".git" entry. Symbolic links are never taken for folders.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace app::scan {

// The skip names, lowered once per scan. A folder name matches when it is
// UTF-8 and equals a lowered name after its ASCII letters are lowered.
class SkipNames {
public:
    explicit SkipNames(const std::vector<std::string>& names);
    bool matches(std::string_view folder_name) const;

private:
    std::unordered_set<std::string> lowered_;
};

struct FolderListing {
    bool has_marker = false;              // an entry named exactly ".git", of any type
    std::vector<std::string> subfolders;  // names in listing order, ".git" and skipped names left out
};

// The system's text for an errno value, ending in " (os error N)".
std::string os_error_text(int code);

// Opens and closes the folder's listing; the errno when it cannot be listed.
std::expected<void, int> probe_folder(const std::filesystem::path& folder);

// The folder's entries. A listing that fails part way keeps what it read.
std::expected<FolderListing, int> list_folder(const std::filesystem::path& folder, const SkipNames& skip);

}  // namespace app::scan
