/*
 * Builds a short description of one repository through libgit2. The two describe functions both
 * run summarize, differing only in whether it ends with the dirty test; it opens its own handle,
 * reads HEAD, and lets later steps depend on that: the upstream needs a branch name, and ahead and
 * behind need a resolved commit as well. A missing upstream, an unborn branch or an unreadable
 * commit leaves fields empty, while errors in opening the repository or reading HEAD or the
 * upstream settings fail the whole call. repository_place takes a separate route through
 * open_repository and reports only the location.
 */
#include "git_core/summary/summary.hpp"

#include "git_core/walk/side_walk.hpp"
#include "git_core/worktrees/main_worktree.hpp"
#include "git_core/libgit2/error_kind.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/libgit2/read_again.hpp"
#include "git_core/repository/last_fetch.hpp"
#include "git_core/repository/loose_reads.hpp"
#include "git_core/repository/operation_state.hpp"
#include "git_core/repository/repository.hpp"
#include "git_core/repository/special_files.hpp"
#include "git_core/text.hpp"
#include "platform/log.hpp"
#include "platform/paths.hpp"

namespace git_core::summary {

namespace {

constexpr std::string_view kTarget = "git_core::summary";
namespace fs = std::filesystem;

// Takes its text from libgit2's last error, so it has to be called straight after the failing
// call, before another libgit2 call can replace that error.
EngineError internal() { return EngineError::other(git2::last_message()); }

// Clamps before narrowing. A plain cast would wrap 5,000,000,000 to 705,032,704; this returns
// 100,000.
std::uint32_t capped(std::uint64_t n) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, kCountCap)); }

}  // namespace

namespace {

// The first 200 characters of the commit's summary line.
std::optional<std::string> subject_of(git_commit* commit) {
    const char* s = git_commit_summary(commit);
    // A null summary gives no subject, which stays distinct from an empty one.
    if (!s) return std::nullopt;
    std::string text = lossy_utf8(s);
    std::size_t chars = 0, at = 0;
    for (; at < text.size(); ++at) {
        // Only bytes that start a character are counted, so the cut falls between characters. With
        // 250 characters, the loop stops at the first byte of the 201st and resize keeps the 200
        // before it.
        if (is_continuation(text[at])) continue;
        if (chars++ == kSubjectChars) break;
    }
    text.resize(at);
    return text;
}

// One upstream read: the value, nothing (not found, invalid, not text), or an error.
template <class Read>
Result<std::optional<std::string>> upstream_read(Read&& read) {
    git2::Buf buf;
    int rc = read(&buf.b);
    // Having no upstream configured is an ordinary state, so these two codes become an empty value
    // and not an error.
    if (rc == GIT_ENOTFOUND || rc == GIT_EINVALIDSPEC) return std::optional<std::string>();
    if (rc != 0) return fail(internal());
    std::string value = buf.str();
    if (!is_valid_utf8(value)) return std::optional<std::string>();
    return std::optional<std::string>(std::move(value));
}

// An unset key, a failed read, an empty value and invalid UTF-8 all count as "not set", which lets
// the caller fall through to its next choice. The string belongs to the config object, so it is
// copied before returning. libgit2 hands out such string pointers only from a snapshot, not from a
// live config.
std::optional<std::string> non_empty_string(git_config* snapshot, const std::string& key) {
    const char* value = nullptr;
    if (git_config_get_string(&value, snapshot, key.c_str()) != 0 || !value || !*value || !is_valid_utf8(value))
        return std::nullopt;
    return std::string(value);
}

std::string strip(std::string_view s, std::string_view prefix) {
    return std::string(s.starts_with(prefix) ? s.substr(prefix.size()) : s);
}

struct Upstream {
    UpstreamInfo info;
    // The unshortened reference name, kept because count has to look the reference up; info.name
    // is for display.
    std::string full_name;
};

// Needs the name, the remote and the merge setting together: if one of them is absent the branch
// is reported as having no upstream, and a real read error fails the call. The upstream reference
// itself is not tested here, so a configured upstream whose reference was deleted may still be
// reported.
Result<std::optional<Upstream>> upstream_of(git_repository* repo, const std::string& branch) {
    std::string refname = "refs/heads/" + branch;
    auto name = upstream_read([&](git_buf* b) { return git_branch_upstream_name(b, repo, refname.c_str()); });
    if (!name) return fail(std::move(name.error()));
    if (!*name) return std::optional<Upstream>();
    auto remote = upstream_read([&](git_buf* b) { return git_branch_upstream_remote(b, repo, refname.c_str()); });
    if (!remote) return fail(std::move(remote.error()));
    if (!*remote) return std::optional<Upstream>();
    auto merge = upstream_read([&](git_buf* b) { return git_branch_upstream_merge(b, repo, refname.c_str()); });
    if (!merge) return fail(std::move(merge.error()));
    if (!*merge) return std::optional<Upstream>();

    git2::Config snapshot;
    {
        git2::Config live;
        if (git_repository_config(live.out(), repo) != 0) return fail(internal());
        if (git_config_snapshot(snapshot.out(), live.get()) != 0) return fail(internal());
    }
    // The branch's own setting wins over the repository-wide default; when neither is set, the
    // upstream's remote is used further down.
    std::optional<std::string> push = non_empty_string(snapshot.get(), "branch." + branch + ".pushRemote");
    if (!push) push = non_empty_string(snapshot.get(), "remote.pushDefault");

    Upstream out;
    out.full_name = **name;
    std::string_view full = out.full_name;
    // 13 is the length of "refs/remotes/", so "refs/remotes/origin/main" becomes "origin/main". A
    // local upstream such as "refs/heads/main" becomes "main".
    out.info.name = full.starts_with("refs/remotes/") ? std::string(full.substr(13)) : strip(full, "refs/heads/");
    out.info.remote = **remote;
    out.info.branch = strip(**merge, "refs/heads/");
    out.info.push_remote = push ? *push : **remote;
    return std::optional<Upstream>(std::move(out));
}

// Ahead and behind of HEAD against the upstream; both empty when the
// upstream reference is gone or leads nowhere.
Result<void> count(git_repository* repo, const git_oid& head, const std::string& upstream, RepoSummary& s,
                   const cli::ReadCancelFlag& cancel) {
    git2::Reference ref, resolved;
    int rc = git_reference_lookup(ref.out(), repo, upstream.c_str());
    if (rc == GIT_ENOTFOUND) return {};
    if (rc != 0) return fail(internal());
    // A symbolic reference may point at something that no longer exists. That leaves the counts
    // empty, the same as a missing reference, and is not an error.
    if (git_reference_resolve(resolved.out(), ref.get()) != 0) return {};
    const git_oid* up = git_reference_target(resolved.get());
    if (!up) return {};
    auto sides = walk::walk_sides(repo, head, *up, cancel);
    if (!sides) return fail(std::move(sides.error()));
    // Side a is HEAD and side b the upstream, so commits found only from HEAD are "ahead". The
    // argument order of walk_sides must match.
    s.ahead = capped(sides->only_a);
    s.behind = capped(sides->only_b);
    return {};
}

// The order matters: special files are refused before libgit2 opens the path, and the pack indexes
// are checked before a commit is read.
Result<RepoDescription> summarize(const fs::path& path, bool dirty_test, const cli::ReadCancelFlag& cancel) {
    ensure_libgit2();
    if (auto readable = refuse_special_files(path); !readable) return fail(std::move(readable.error()));
    git2::Repo repo;
    // NO_SEARCH keeps libgit2 from climbing to a parent directory, so a plain folder inside a
    // repository is not described as that repository.
    int rc = open_checked(repo.out(), path.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
    // The path the user named: another owner's repository is refused, not missing.
    if (rc != 0) return fail(git2::open_error(path, Git2Failure::last(rc, git2::kNoMessage)));
    const char* workdir = git_repository_workdir(repo.get());
    if (!workdir) return fail(RepoInvalid{path, std::string(kRefuseBare)});
    // Objects live in the common directory, which linked worktrees share, so the check goes there
    // and not to the worktree's own git directory.
    if (auto checked = objects::PackIndexChecks().check(fs::path(git_repository_commondir(repo.get())) / "objects");
        !checked)
        return fail(std::move(checked.error()));

    RepoDescription d;
    // libgit2 returns the work tree path with a trailing slash. In that form the path has an empty
    // filename, and name_of would return the whole path.
    d.root = platform::rebuild_from_components(workdir);
    d.name = name_of(d.root);
    d.is_linked_worktree = git_repository_is_worktree(repo.get()) == 1;
    if (d.is_linked_worktree) d.parent_path = worktrees::main_worktree_root(git_repository_commondir(repo.get()));

    RepoSummary& s = d.summary;
    git2::Reference head;
    // HEAD is looked up without resolving it, so a branch with no commits yet still yields its
    // name.
    if (git_reference_lookup(head.out(), repo.get(), "HEAD") != 0) return fail(internal());
    if (const char* target = git_reference_symbolic_target(head.get())) {
        if (!is_valid_utf8(target)) return fail(EngineError::other("HEAD names a branch that is not valid UTF-8"));
        s.current_branch = strip(target, "refs/heads/");
    } else {
        // A null symbolic target means HEAD holds a commit id directly.
        s.detached = true;
    }

    // Stays empty on an unborn branch; the last commit and the ahead and behind counts are then
    // left empty too.
    std::optional<git_oid> head_id;
    git2::Reference resolved;
    if (git_reference_resolve(resolved.out(), head.get()) == 0)
        if (const git_oid* id = git_reference_target(resolved.get())) head_id = *id;
    if (head_id) {
        git2::Commit commit;
        // A commit that cannot be read leaves its time and subject empty without failing the
        // description.
        if (git_commit_lookup(commit.out(), repo.get(), &*head_id) == 0) {
            s.last_commit_at = static_cast<std::int64_t>(git_commit_time(commit.get()));
            s.last_commit_subject = subject_of(commit.get());
        }
    }

    if (s.current_branch) {
        auto upstream = upstream_of(repo.get(), *s.current_branch);
        if (!upstream) return fail(std::move(upstream.error()));
        if (*upstream) {
            s.upstream = (*upstream)->info;
            if (head_id)
                if (auto counted = count(repo.get(), *head_id, (*upstream)->full_name, s, cancel); !counted)
                    return fail(std::move(counted.error()));
        }
    }
    s.operation = operation_kind_from_state(git_repository_state(repo.get()));
    s.fetched_at = fetched_at(repo.get());
    if (cancel.load()) return fail(Cancelled{});
    // Runs last, after a cancel check. A cancel during the test itself only leaves dirty empty;
    // the description is still returned.
    if (dirty_test) s.dirty = is_dirty(repo.get(), cancel);
    return d;
}

}  // namespace

std::string name_of(const fs::path& root) {
    fs::path last = root.filename();
    // The path "/" has an empty filename, so its name is "/" itself.
    return lossy_utf8(last.empty() ? root.native() : last.native());
}

Result<RepoDescription> describe(const fs::path& path, const cli::ReadCancelFlag& cancel) {
    platform::log::Span span(kTarget, "describe", {{"path", path_text(path)}});
    return summarize(path, true, cancel);
}

Result<RepoDescription> describe_head(const fs::path& path, const cli::ReadCancelFlag& cancel) {
    platform::log::Span span(kTarget, "describe_head", {{"path", path_text(path)}});
    return summarize(path, false, cancel);
}

Result<RepoPlace> repository_place(const fs::path& path) {
    platform::log::Span span(kTarget, "repository_place", {{"path", path_text(path)}});
    auto opened = open_repository(path);
    if (!opened) return fail(std::move(opened.error()));
    RepoPlace place;
    place.root = platform::rebuild_from_components((*opened)->root());
    place.name = name_of(place.root);
    place.is_linked_worktree = (*opened)->is_linked_worktree();
    if (place.is_linked_worktree) place.parent_path = worktrees::main_worktree_root((*opened)->common_dir());
    return place;
}

// None while FETCH_HEAD records nothing fetched: git empties it when a fetch
// starts, so a fetch running or stopped would read as one just ended.
std::optional<std::int64_t> fetched_at(git_repository* repo) {
    // For a linked worktree this is the worktree's private git directory, so its own FETCH_HEAD is
    // read and not the main repository's.
    return last_fetch(fs::path(git_repository_path(repo)) / "FETCH_HEAD");
}

std::optional<bool> is_dirty(git_repository* repo, const cli::ReadCancelFlag& cancel) {
    git_status_options opts;
    git_status_init_options(&opts, GIT_STATUS_OPTIONS_VERSION);
    opts.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
    opts.flags |= GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_EXCLUDE_SUBMODULES;
    // Only the existence of a change matters, so an untracked directory may count as one entry
    // without being listed, and rename detection is left out.
    opts.flags &= ~(GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS | GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX |
                    GIT_STATUS_OPT_RENAMES_INDEX_TO_WORKDIR);
    // The index read whole first, and not read again by the status.
    opts.flags |= GIT_STATUS_OPT_NO_REFRESH;
    // This read has to come before the status: NO_REFRESH makes the status use the index as
    // already loaded, so without it a stale index could be compared.
    if (cancel.load() || git2::read_index_again_while_changing(repo) != 0) return std::nullopt;
    git2::StatusList list;
    if (git2::read_again_while_changing([&] { return git_status_list_new(list.out(), repo, &opts); }) != 0)
        return std::nullopt;
    if (cancel.load()) return std::nullopt;
    return git_status_list_entrycount(list.get()) > 0;
}

}  // namespace git_core::summary
