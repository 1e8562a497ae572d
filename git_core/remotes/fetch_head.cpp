#include "git_core/remotes/fetch_head.hpp"

#include "git_core/text.hpp"
#include "platform/regular_file.hpp"
#include "text/lines.hpp"

#include <fmt/format.h>
#include <git2/repository.h>

#include <algorithm>

namespace git_core::remotes {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::filesystem::path fetch_head_path(const Repository& repo) {
    auto locked = repo.lock();
    return std::filesystem::path(git_repository_path(locked.raw)) / "FETCH_HEAD";
}

std::vector<std::string> merge_ids(std::string_view fetch_head) {
    std::vector<std::string> ids;
    text::for_each_line(fetch_head, [&](std::string_view line) {
        if (line.find("\tnot-for-merge\t") != std::string_view::npos) return true;
        std::string_view id = line.substr(0, line.find('\t'));
        if (id.size() >= 40 && std::all_of(id.begin(), id.end(), is_hex)) ids.emplace_back(id);
        return true;
    });
    return ids;
}

// Read as bytes: the ids are hexadecimal, and the rest of a line names the
// branch and the remote as git was given them, UTF-8 or not.
Result<std::vector<std::string>> fetch_head_entries(const Repository& repo) {
    std::filesystem::path file = fetch_head_path(repo);
    auto read = platform::read_steady(file);
    if (!read)
        return fail(EngineError::other(fmt::format("could not read {}: {}", path_text(file), read.error().message())));
    return merge_ids(read->bytes.view());
}

}  // namespace git_core::remotes
