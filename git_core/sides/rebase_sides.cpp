// The sides of a rebase: "ours" is what the commits are replayed onto, named
// as the rebase was started or by a branch there; "theirs" is the branch
// being rebased, or the commit being replayed.
#include "git_core/sides/side_labels.hpp"

#include "git_core/libgit2/handles.hpp"
#include "git_core/text.hpp"

#include <git2.h>

namespace git_core::sides {

namespace {

constexpr std::string_view kHeads = "refs/heads/";
constexpr std::string_view kRemotes = "refs/remotes/";
// Searched for anywhere in the entry, since the text before it varies with how the rebase was run:
// "rebase (start): checkout main" and "rebase -i (start): checkout main" both give "main".
constexpr std::string_view kStart = " (start): checkout ";

// The error_code overload turns a folder that is missing or cannot be examined into "not there"
// instead of an exception. The caller gets the folder that exists, since "onto" and "head-name"
// are read from it.
std::optional<std::filesystem::path> rebase_folder(const std::filesystem::path& dir) {
    std::error_code ec;
    for (const char* name : {"rebase-merge", "rebase-apply"})
        if (std::filesystem::is_directory(dir / name, ec)) return dir / name;
    return std::nullopt;
}

// The newest reflog entry that marks a rebase start, when it checked out the
// onto commit by a branch name that still points there.
std::optional<SideLabel> ours_from_reflog(git_repository* repo, const git_oid& onto) {
    git2::Reflog reflog;
    if (git_reflog_read(reflog.out(), repo, "HEAD") != 0) return std::nullopt;
    // Index 0 is the newest entry, so the first match belongs to the latest rebase start.
    for (std::size_t i = 0; i < git_reflog_entrycount(reflog.get()); ++i) {
        const git_reflog_entry* entry = git_reflog_entry_byindex(reflog.get(), i);
        const char* message = entry ? git_reflog_entry_message(entry) : nullptr;
        if (message == nullptr || !is_valid_utf8(message)) continue;
        std::string_view text(message);
        std::size_t at = text.find(kStart);
        if (at == std::string_view::npos) continue;
        std::string name(trim(text.substr(at + kStart.size())));
        // The start entry's new id is where HEAD was put. If that is not the onto commit, the
        // search ends here: older start entries belong to earlier rebases and would give a stale
        // name.
        if (!git_oid_equal(git_reflog_entry_id_new(entry), &onto)) return std::nullopt;
        // The name is the word given to the rebase, without its namespace: "main" is found under
        // refs/heads/, "origin/main" under refs/remotes/. A word that fits neither, such as a
        // commit id, gives nothing, and rebase_ours moves on to its next source.
        if (ref_points_at(repo, std::string(kHeads) + name, onto) ||
            ref_points_at(repo, std::string(kRemotes) + name, onto))
            return ref_label(std::move(name));
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<SideLabel> ours_from_upstream(git_repository* repo, const std::optional<std::string>& head_name,
                                            const git_oid& onto) {
    // For a rebase begun on a detached HEAD, git writes "detached HEAD" here, which has no
    // upstream to look up.
    if (!head_name || head_name->size() < kHeads.size() || !head_name->starts_with(kHeads)) return std::nullopt;
    git2::Buf upstream;
    if (git_branch_upstream_name(&upstream.b, repo, head_name->c_str()) != 0) return std::nullopt;
    std::string name = upstream.str();
    // The upstream may have moved since the start, or the rebase may go onto something else; its
    // name is used only while it still peels to the onto commit.
    if (!is_valid_utf8(name) || !ref_points_at(repo, name, onto)) return std::nullopt;
    // "refs/remotes/origin/main" becomes "origin/main" and "refs/heads/main" becomes "main"; a
    // name in another namespace stays whole.
    if (name.size() >= kRemotes.size() && name.starts_with(kRemotes)) return ref_label(name.substr(kRemotes.size()));
    if (name.starts_with(kHeads)) return ref_label(name.substr(kHeads.size()));
    return ref_label(std::move(name));
}

// A branch at the onto commit: local before remote-tracking, then the
// smallest name.
Result<std::optional<SideLabel>> ours_from_branches(git_repository* repo, const git_oid& onto) {
    git_branch_iterator* raw = nullptr;
    if (git_branch_iterator_new(&raw, repo, GIT_BRANCH_ALL) != 0) return fail(EngineError::other(git2::last_message()));
    // Pairs compare by their first member, and false sorts before true: (false, "main") beats
    // (true, "a"), and among equals the name decides. The result so does not depend on the
    // iterator's order.
    std::optional<std::pair<bool, std::string>> best;  // (remote, name)
    git_reference* ref = nullptr;
    git_branch_t type{};
    while (git_branch_next(&ref, &type, raw) == 0) {
        // git_branch_next hands over ownership of the reference; the wrapper frees it on the
        // "continue" paths too.
        git2::Reference owned(ref);
        const git_oid* target = git_reference_target(ref);
        const char* name = nullptr;
        // A symbolic reference such as origin/HEAD has no direct target and is skipped.
        if (target == nullptr || !git_oid_equal(target, &onto)) continue;
        if (git_branch_name(&name, ref) != 0 || name == nullptr || !is_valid_utf8(name)) continue;
        std::pair<bool, std::string> candidate{type == GIT_BRANCH_REMOTE, name};
        if (!best || candidate < *best) best = std::move(candidate);
    }
    git_branch_iterator_free(raw);
    if (!best) return std::optional<SideLabel>();
    return std::optional<SideLabel>(ref_label(std::move(best->second)));
}

// Goes from the name the user typed to a mere coincidence of position, and ends with the commit
// itself. The first two sources answer nothing when they do not fit; a failure to list the
// branches is passed on as an error.
Result<SideLabel> rebase_ours(git_repository* repo, const std::optional<std::string>& head_name, const git_oid& onto) {
    if (auto label = ours_from_reflog(repo, onto)) return *label;
    if (auto label = ours_from_upstream(repo, head_name, onto)) return *label;
    auto branch = ours_from_branches(repo, onto);
    if (!branch) return fail(std::move(branch.error()));
    if (*branch) return **branch;
    return commit_label(repo, onto, false);
}

std::optional<SideLabel> rebase_theirs(git_repository* repo, const std::filesystem::path& dir,
                                       const std::filesystem::path& folder,
                                       const std::optional<std::string>& head_name) {
    // Strictly longer than the prefix, so the label cannot be an empty name.
    if (head_name && head_name->size() > kHeads.size() && head_name->starts_with(kHeads))
        return ref_label(head_name->substr(kHeads.size()));
    auto id = read_head_id(dir / "REBASE_HEAD");
    // Without a REBASE_HEAD, the tip recorded before the rebase began stands for "theirs".
    if (!id) id = read_head_id(folder / "orig-head");
    if (!id) return std::nullopt;
    return commit_label(repo, *id, false);
}

}  // namespace

SidesResult rebase_sides(git_repository* repo) {
    std::filesystem::path dir = git_dir(repo);
    auto folder = rebase_folder(dir);
    if (!folder) return std::optional<OperationSides>();
    std::error_code ec;
    // A rebase that recreates merges can stop inside one; the sides in conflict are then those of
    // that merge, so this is settled before the onto commit is read.
    if (std::filesystem::is_regular_file(dir / "MERGE_HEAD", ec)) return merge_sides(repo);
    auto onto = read_head_id(*folder / "onto");
    if (!onto) return std::optional<OperationSides>();
    auto head_lines = read_lines(*folder / "head-name");
    std::optional<std::string> head_name;
    if (!head_lines.empty()) head_name = head_lines.front();
    auto ours = rebase_ours(repo, head_name, *onto);
    if (!ours) return fail(std::move(ours.error()));
    auto theirs = rebase_theirs(repo, dir, *folder, head_name);
    if (!theirs) return std::optional<OperationSides>();
    return std::optional<OperationSides>(OperationSides{std::move(*ours), std::move(*theirs)});
}

}  // namespace git_core::sides
