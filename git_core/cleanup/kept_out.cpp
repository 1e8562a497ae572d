#include "git_core/cleanup/kept_out.hpp"

#include "git_core/cleanup/names.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/line_files.hpp"
#include "git_core/text.hpp"
#include "text/lines.hpp"

#include <sys/stat.h>

namespace git_core::cleanup {

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kHeads = "refs/heads/";

// A state file of an operation, which git writes a line or a few into, as
// UTF-8 text; nothing when missing, unreadable, larger than git writes it or
// not UTF-8.
std::optional<std::string> read_utf8(const fs::path& file) {
    auto text = read_line_file(file);
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    return text;
}

std::optional<std::string> branch_of(std::string_view ref) {
    if (ref.size() >= kHeads.size() && ref.starts_with(kHeads)) return std::string(ref.substr(kHeads.size()));
    return std::nullopt;
}

void names_in(const fs::path& git_dir, std::vector<std::string>& out) {
    for (const char* file : {"rebase-merge/head-name", "rebase-apply/head-name"})
        if (auto text = read_utf8(git_dir / file))
            if (auto name = branch_of(trim(*text))) out.push_back(std::move(*name));
    // update-refs holds three lines per ref: its name, then two ids.
    if (auto text = read_utf8(git_dir / "rebase-merge/update-refs")) {
        auto lines = text::split_lines(*text);
        for (std::size_t i = 0; i < lines.size(); i += 3)
            if (auto name = branch_of(lines[i])) out.push_back(std::move(*name));
    }
    if (auto text = read_utf8(git_dir / "BISECT_START")) {
        std::string_view t = trim(*text);
        // A bisect started on a detached HEAD leaves a commit id, which names no branch.
        if (!t.empty()) out.push_back(branch_of(t).value_or(std::string(t)));
    }
}

bool metadata_readable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<std::string> current_branch(git_repository* repo) {
    git2::Reference head;
    if (git_reference_lookup(head.out(), repo, "HEAD") != 0) return std::nullopt;
    if (git_reference_type(head.get()) != GIT_REFERENCE_SYMBOLIC) return std::nullopt;
    const char* target = git_reference_symbolic_target(head.get());
    return target ? branch_of(target) : std::nullopt;
}

std::vector<std::string> busy_names(const fs::path& common_dir, const std::vector<worktrees::Worktree>& rows) {
    std::vector<std::string> out;
    names_in(common_dir, out);
    for (const auto& row : rows)
        if (!row.is_main && row.name) names_in(common_dir / "worktrees" / *row.name, out);
    return out;
}

NameSet kept_out_set(bool ignore_case, const std::string& main, const std::optional<std::string>& current,
                     const std::vector<worktrees::Worktree>& rows, const fs::path& common_dir) {
    NameSet keys;
    keys.insert(name_key(ignore_case, main));
    if (current) keys.insert(name_key(ignore_case, *current));
    for (const auto& row : rows) {
        if (!row.branch) continue;
        // A linked worktree present on disk leaves its branch eligible: deleting
        // the branch removes that worktree first.
        if (row.is_main || row.prunable || !metadata_readable(row.path))
            keys.insert(name_key(ignore_case, *row.branch));
    }
    for (const auto& name : busy_names(common_dir, rows)) keys.insert(name_key(ignore_case, name));
    return keys;
}

}  // namespace git_core::cleanup
