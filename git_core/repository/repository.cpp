/*
 * Opens a repository through the checked reader, refuses the layouts the engine does not support
 * and wraps the libgit2 handle in a shared Repository. open_repository goes from the path's text
 * to the open itself, then to the work tree, HEAD and the pack indexes, and the first failure ends
 * it. The Repository owns the raw handle, and the second one if it was ever opened, and frees
 * both. The merge-base memory has a mutex of its own, apart from the handle's lock.
 */
#include "git_core/repository/repository.hpp"

#include "git_core/cli/command.hpp"
#include "git_core/libgit2/error_kind.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/repository/loose_reads.hpp"
#include "git_core/repository/special_files.hpp"
#include "git_core/text.hpp"
#include "platform/log.hpp"
#include "platform/paths.hpp"
#include "platform/threads.hpp"

#include <git2.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace git_core {

namespace {
constexpr std::string_view kTarget = "git_core::git2_engine";

// P lies inside G when G's components are a leading run of P's.
bool lies_inside(const std::filesystem::path& p, const std::filesystem::path& g) {
    // Canonical forms are used only when both paths have one; comparing a canonical path with one
    // as written could make the same folder look different.
    auto cp = platform::canonical(p), cg = platform::canonical(g);
    std::filesystem::path a = cp && cg ? *cp : platform::rebuild_from_components(p);
    std::filesystem::path b = cp && cg ? *cg : platform::rebuild_from_components(g);
    auto ia = a.begin();
    for (auto ib = b.begin(); ib != b.end(); ++ib, ++ia) {
        if (ib->empty()) continue;
        // Whole components are compared: with G as /r/x.git, /r/x.git/refs lies inside, while
        // /r/x.gitold fails at the last component although it begins with the same text.
        if (ia == a.end() || *ia != *ib) return false;
    }
    return true;
}

bool has_core_worktree(git_repository* repo) {
    git_config* config = nullptr;
    // A config that cannot be read counts as not naming a work tree, so refuse_separate_git_dir
    // then refuses the directory.
    if (git_repository_config_snapshot(&config, repo) != 0) return false;
    git_config_entry* entry = nullptr;
    bool found = git_config_get_entry(&entry, config, "core.worktree") == 0;
    git_config_entry_free(entry);
    git_config_free(config);
    return found;
}

// A git directory opened directly (one not named ".git") whose config does
// not say where its work tree is: libgit2 would take the folder around it.
bool refuse_separate_git_dir(git_repository* repo, const std::filesystem::path& requested) {
    // A bare repository is let through here, because open_repository refuses it next with a
    // message of its own.
    if (git_repository_workdir(repo) == nullptr) return false;
    if (git_repository_is_worktree(repo) == 1) return false;
    std::filesystem::path git_dir = platform::rebuild_from_components(git_repository_path(repo));
    if (git_dir.filename() == ".git") return false;
    // Asking for the work tree, or a folder in it, passes even when the git directory lies
    // elsewhere; only a path inside the git directory goes on to the config test.
    if (!lies_inside(requested, git_dir)) return false;
    return !has_core_worktree(repo);
}
}  // namespace

Repository::Repository(std::filesystem::path root, std::filesystem::path common_dir,
                       std::optional<std::string> head_branch, bool detached, bool linked_worktree, git_repository* raw)
    : root_(std::move(root)),
      common_dir_(std::move(common_dir)),
      head_branch_(std::move(head_branch)),
      detached_(detached),
      linked_worktree_(linked_worktree),
      raw_(raw) {}

Repository::~Repository() {
    if (raw_) git_repository_free(raw_);
    if (second_repository_.raw) git_repository_free(second_repository_.raw);
}

bool Repository::held_by(const std::function<bool(std::thread::id)>& stuck) const {
    // Reads the holder ids without taking the three locks, so the question cannot block behind the
    // very thread it looks for. The answer is a snapshot, as a holder may change right after.
    for (const HolderMutex* m : {&mutex_, &diff_cache_.mutex, &second_repository_.mutex}) {
        std::thread::id holder = m->holder();
        if (holder != std::thread::id() && stuck(holder)) return true;
    }
    return false;
}

std::optional<MergeBaseMemory> Repository::remembered_merge_base() const {
    std::lock_guard lock(merge_base_mutex_);
    return merge_base_;
}

void Repository::remember_merge_base(const MergeBaseMemory& m) const {
    std::lock_guard lock(merge_base_mutex_);
    merge_base_ = m;
}

Result<HeadBranch> head_branch(git_repository* repo) {
    git_reference* head = nullptr;
    // Looks up HEAD itself without following it, which is why an unborn branch still gives its
    // name.
    if (git_reference_lookup(&head, repo, "HEAD") != 0)
        return fail(EngineError::other(git2::last_message(git2::kNoLibgit2Message)));
    HeadBranch out;
    if (git_reference_type(head) == GIT_REFERENCE_SYMBOLIC) {
        // The target's text belongs to the reference, so it is copied before the reference is
        // freed.
        std::string target = git_reference_symbolic_target(head);
        git_reference_free(head);
        if (!is_valid_utf8(target)) return fail(EngineError::other("HEAD names a branch that is not valid UTF-8"));
        constexpr std::string_view prefix = "refs/heads/";
        // "refs/heads/topic/a" becomes "topic/a"; a target outside refs/heads/ keeps its full
        // name.
        out.name = target.starts_with(prefix) ? target.substr(prefix.size()) : target;
        out.detached = false;
        return out;
    }
    git_reference_free(head);
    out.detached = true;
    return out;
}

std::vector<std::string> folder_name(git_index* index, const std::vector<std::string>& names) {
    std::vector<std::string> tracked;
    for (const auto& name : names) {
        size_t at = 0;
        bool found = false;
        // The search gives the first entry that begins with the name, so "lib" may land on
        // "lib-old/x". Hence the exact comparison here, and the second search for "lib/" when it
        // fails.
        if (git_index_find_prefix(&at, index, name.c_str()) == 0) {
            const git_index_entry* e = git_index_get_byindex(index, at);
            found = e && name == e->path;
        }
        if (!found) found = git_index_find_prefix(&at, index, (name + "/").c_str()) == 0;
        if (found) tracked.push_back(name);
    }
    return tracked;
}

Result<std::shared_ptr<Repository>> open_repository(const std::filesystem::path& path) {
    platform::log::Span span(kTarget, "open", {{"path", cli::path_field(path)}});
    ensure_libgit2();
    const std::string& text = path.native();
    // c_str() would end at an embedded nul, and libgit2 would then open a shorter, different path.
    if (text.find('\0') != std::string::npos)
        return fail(RepoInvalid{path, "data contained a nul byte that could not be represented as a string"});

    if (auto readable = refuse_special_files(path); !readable) return fail(std::move(readable.error()));
    git2::Repo repo;
    // Without the no-search flag libgit2 climbs from the path to its parents, and this flag lets
    // the climb pass a file system boundary.
    int rc = open_checked(repo.out(), text.c_str(), GIT_REPOSITORY_OPEN_CROSS_FS, "");
    if (rc != 0) return fail(git2::open_error(path, Git2Failure::last(rc)));
    if (refuse_separate_git_dir(repo.get(), path)) return fail(RepoInvalid{path, std::string(kRefuseSeparateGitDir)});
    const char* workdir = git_repository_workdir(repo.get());
    if (!workdir) return fail(RepoInvalid{path, std::string(kRefuseBare)});

    std::filesystem::path root = platform::rebuild_from_components(workdir);
    auto head = head_branch(repo.get());
    if (!head) return fail(std::move(head.error()));
    std::filesystem::path common_dir = platform::rebuild_from_components(git_repository_commondir(repo.get()));
    bool linked = git_repository_is_worktree(repo.get()) == 1;
    // From here the Repository owns the raw handle, so a failed pack check below frees it through
    // the destructor.
    auto handle = std::make_shared<Repository>(std::move(root), std::move(common_dir), std::move(head->name),
                                               head->detached, linked, repo.release());
    if (auto checked = handle->check_pack_indexes(); !checked) return fail(std::move(checked.error()));
    return handle;
}

}  // namespace git_core
