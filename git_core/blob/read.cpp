// blob::read by source. The conversion to text or base64 runs after the
// repository's lock is released.
#include "git_core/blob/read.hpp"

#include "git_core/libgit2/read_again.hpp"
#include "git_core/blob/repo_path.hpp"
#include "git_core/blob/working_tree.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/libgit2/last_error.hpp"
#include "git_core/repository/resolve.hpp"
#include "git_core/walk/merge_bases.hpp"
#include "platform/log.hpp"

#include <fmt/format.h>
#include <git2.h>
#include <sys/stat.h>

namespace git_core::blob {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::blob";

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// libgit2 reloads only a changed file; with no file on disk a forced read
// empties the in-memory index instead of keeping stale entries.
Result<void> reread_index(git_repository* repo, git2::Index& index) {
    if (git2::read_index_again_while_changing(repo, index.out()) != 0)
        return fail(EngineError::other(git2::last_message()));
    std::filesystem::path file = std::filesystem::path(git_repository_path(repo)) / "index";
    struct stat st;
    if (::stat(file.c_str(), &st) != 0 && git_index_read(index.get(), 1) != 0)
        return fail(EngineError::other(git2::last_message()));
    return {};
}

// The stage-0 entry whose path is exactly `path`: the direct look-up folds
// case on a case-insensitive index and takes "\" as "/", so a hit that
// differs is checked against every entry in index order.
const git_index_entry* exact_entry(git_index* index, std::string_view path, const std::string& lookup) {
    const git_index_entry* hit = git_index_get_bypath(index, lookup.c_str(), 0);
    if (!hit || hit->path == path) return hit;
    const std::size_t count = git_index_entrycount(index);
    for (std::size_t i = 0; i < count; ++i) {
        const git_index_entry* e = git_index_get_byindex(index, i);
        if (e && GIT_INDEX_ENTRY_STAGE(e) == 0 && e->path == path) return e;
    }
    return nullptr;
}

Result<std::string> from_index(const Repository& handle, std::string_view path) {
    auto locked = handle.lock();
    auto not_found = [&] { return fail(RefNotFound{fmt::format("index:{}", path)}); };
    auto lookup = repository_path(path);
    if (!lookup) return not_found();
    git2::Index index;
    if (auto ok = reread_index(locked.raw, index); !ok) return fail(std::move(ok.error()));
    const git_index_entry* entry = exact_entry(index.get(), path, *lookup);
    if (!entry) return not_found();
    if ((entry->mode & 0xF000) == 0xE000) return not_found();  // a submodule
    const git_oid id = entry->id;
    return read_capped(locked.raw, id);
}

Result<std::string> from_revision(const Repository& handle, const Revision& at, std::string_view path) {
    // libgit2 takes C strings: a NUL would name a different revision.
    if (has_nul(at.rev)) return fail(RefNotFound{at.rev});
    auto locked = handle.lock();
    auto commit = resolve::revision(locked.raw, at.rev);
    if (!commit) return fail(std::move(commit.error()));
    return read_tree_entry(locked.raw, *commit, at.rev, path);
}

// The base is found with the handle's lock let go: no other read waits on it.
Result<std::string> from_merge_base(const Repository& handle, const MergeBase& at, std::string_view path,
                                    const cli::ReadCancelFlag& cancel) {
    if (has_nul(at.a)) return fail(RefNotFound{at.a});
    if (has_nul(at.b)) return fail(RefNotFound{at.b});
    auto pair = resolve::pair(handle, at.a, at.b);
    if (!pair) return fail(std::move(pair.error()));
    auto base = walk::merge_base(handle, *pair, at.a, at.b, cancel);
    if (!base) return fail(std::move(base.error()));
    auto locked = handle.lock();
    return read_tree_entry(locked.raw, *base, fmt::format("{}...{}", at.a, at.b), path);
}

}  // namespace

Result<BlobContent> read(const Repository& handle, const BlobAt& at, std::string_view path,
                         const cli::ReadCancelFlag& cancel) {
    platform::log::Span span(kTarget, "read", {{"path", path}, {"at", log_text(at)}});
    struct Source {
        const Repository& handle;
        std::string_view path;
        const cli::ReadCancelFlag& cancel;
        Result<std::string> operator()(const WorkingTree&) const { return read_working_tree(handle.root(), path); }
        Result<std::string> operator()(const Revision& r) const { return from_revision(handle, r, path); }
        Result<std::string> operator()(const Index&) const { return from_index(handle, path); }
        Result<std::string> operator()(const MergeBase& m) const { return from_merge_base(handle, m, path, cancel); }
    };
    auto raw = std::visit(Source{handle, path, cancel}, at);
    if (!raw) return fail(std::move(raw.error()));
    return content(std::move(*raw));
}

}  // namespace git_core::blob
