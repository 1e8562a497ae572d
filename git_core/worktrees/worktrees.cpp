/*
 * Builds the list of worktrees from libgit2's names and the small files git keeps for each entry
 * under the common directory. list_entries makes the main row first, then goes through the sorted
 * names, using head_of for each HEAD. A failure on the main row ends the listing, whereas a linked
 * worktree that cannot be located is skipped with a warning and one with an unreadable HEAD is
 * still listed. The caller of list_entries holds the repository's lock, which list takes for it.
 */
#include "git_core/worktrees/worktrees.hpp"

#include "git_core/libgit2/handles.hpp"
#include "git_core/line_files.hpp"
#include "git_core/repository/resolve.hpp"
#include "git_core/repository/small_file.hpp"
#include "git_core/walk/ref_files.hpp"
#include "git_core/worktrees/main_worktree.hpp"
#include "git_core/text.hpp"
#include "platform/log.hpp"
#include "platform/paths.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <sys/stat.h>

namespace git_core::worktrees {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::worktrees";
namespace fs = std::filesystem;

// A worktree's HEAD, gitdir or locked file, which git writes one line into.
// read_small_file under the line files' limit, not read_line_file: the
// listing's warning says why the file was refused (its size, or the error).
std::optional<std::string> read_bytes(const fs::path& file, std::string* error = nullptr) {
    SmallFile read = read_small_file(file, kLineFileLimit);
    if (read.status == SmallFile::Status::ok) return std::move(read.content);
    if (error && read.status == SmallFile::Status::too_large) *error = "it is " + too_large_reason(read.bytes);
    else if (error) *error = std::move(read.error);
    return std::nullopt;
}

// Whether the path's metadata can be read.
bool metadata_readable(const fs::path& p) {
    struct stat st {};
    // stat follows links, so a dangling link counts as unreadable, as does a path whose parent may
    // not be searched.
    return ::stat(p.c_str(), &st) == 0;
}

std::string normalised(const fs::path& p) { return path_text(platform::rebuild_from_components(p)); }

// core.bare of the main worktree; false when unreadable. With per-worktree
// configuration git keeps it in config.worktree, which libgit2 does not read.
bool config_says_bare(const fs::path& common) {
    git2::Config config;
    if (git_config_open_ondisk(config.out(), (common / "config").c_str()) != 0) return false;
    int per_worktree = 0;
    // The application level ranks above the one the shared file was opened at, so a core.bare in
    // config.worktree overrides the shared value.
    if (git_config_get_bool(&per_worktree, config.get(), "extensions.worktreeconfig") == 0 && per_worktree)
        (void)git_config_add_file_ondisk(config.get(), (common / "config.worktree").c_str(), GIT_CONFIG_LEVEL_APP,
                                         nullptr, 0);  // absent: the shared file alone decides
    int bare = 0;
    if (git_config_get_bool(&bare, config.get(), "core.bare") != 0) return false;
    return bare != 0;
}

void warn(std::string_view message, const std::string& name, const std::string& error) {
    platform::log::event(kTarget, platform::log::Level::warn, message, {{"name", name}, {"error", error}});
}

}  // namespace

// HEAD holds either a ref or a hash. A ref gives the branch, and the hash too when the ref exists;
// a hash alone gives a detached result. Text that is neither is an error.
Result<HeadFile> head_of(git_repository* repo, const fs::path& head_file, const refs::RefFiles* files) {
    std::string error;
    auto bytes = read_bytes(head_file, &error);
    if (!bytes) return fail(EngineError::other(fmt::format("cannot read {}: {}", path_text(head_file), error)));
    std::string text = lossy_utf8(*bytes);
    std::string_view t = trim(text);
    HeadFile out;
    if (t.size() > 3 && t.starts_with("ref:")) {
        std::string name(trim(t.substr(4)));
        constexpr std::string_view prefix = "refs/heads/";
        // "ref: refs/heads/main" gives the branch "main"; a ref outside refs/heads/ keeps its full
        // name.
        out.branch = name.starts_with(prefix) ? name.substr(prefix.size()) : name;
        // The branch from the files already read: libgit2's lookup of a packed
        // one would load the whole of packed-refs.
        if (auto found = files ? files->find(name) : refs::RefLookup{}; found.kind != refs::RefLookup::Kind::unknown) {
            // A known answer of another kind leaves the hash empty, and libgit2 is not asked
            // again.
            if (found.kind == refs::RefLookup::Kind::direct) out.head = oid_text(found.id);
            return out;
        }
        git2::Reference ref, resolved;
        int rc = git_reference_lookup(ref.out(), repo, name.c_str());
        if (rc == 0) rc = git_reference_resolve(resolved.out(), ref.get());
        // A branch without a commit yet has no reference to find. That is a normal state: the
        // branch is returned without a hash, and other lookup errors fail.
        if (rc == 0) {
            if (const git_oid* id = git_reference_target(resolved.get())) {
                char buf[GIT_OID_HEXSZ + 1];
                out.head = git_oid_tostr(buf, sizeof buf, id);
            }
        } else if (rc != GIT_ENOTFOUND) {
            return fail(EngineError::other(git2::last_message()));
        }
        return out;
    }
    git_oid id;
    std::string hex(t);
    if (git_oid_fromstr(&id, hex.c_str()) != 0)
        return fail(EngineError::other(
            fmt::format("{} holds neither a ref nor a hash: {}", path_text(head_file), git2::last_message())));
    char buf[GIT_OID_HEXSZ + 1];
    // Formatting the parsed id again gives lower-case digits whatever the file used.
    out.head = git_oid_tostr(buf, sizeof buf, &id);
    out.detached = true;
    return out;
}

Result<std::vector<Worktree>> list_entries(git_repository* repo, const cli::ReadCancelFlag& cancel,
                                           const refs::RefFiles* files) {
    if (cancel.load()) return fail(Cancelled{});
    // The common directory, not the handle's own git directory: for a linked worktree the two
    // differ, and the main HEAD and the entries lie in the common one.
    fs::path common = git_repository_commondir(repo);
    bool linked = git_repository_is_worktree(repo) == 1;

    Worktree main;
    // Through a linked worktree, libgit2 would name that worktree's folder as the working
    // directory, so the main one is derived from the common directory.
    if (linked) {
        main.path = normalised(main_worktree_root(common));
    } else {
        const char* wd = git_repository_workdir(repo);
        main.path = normalised(wd ? fs::path(wd) : common);
    }
    auto head = head_of(repo, common / "HEAD", files);
    if (!head) return fail(std::move(head.error()));
    main.head = std::move(head->head);
    main.branch = std::move(head->branch);
    main.detached = head->detached;
    main.is_main = true;
    main.bare = linked && config_says_bare(common);

    git_strarray names{};
    if (git_worktree_list(&names, repo) != 0) return fail(EngineError::other(git2::last_message()));
    std::vector<std::string> sorted;
    // Names that are not UTF-8 are left out. The others are copied, as the array is freed right
    // after the loop.
    for (std::size_t i = 0; i < names.count; ++i)
        if (is_valid_utf8(names.strings[i])) sorted.emplace_back(names.strings[i]);
    git_strarray_dispose(&names);
    // The order is by bytes, so "B" comes before "a".
    std::sort(sorted.begin(), sorted.end());

    std::vector<Worktree> rows;
    rows.push_back(std::move(main));
    for (const auto& name : sorted) {
        // Checked again for each entry, since every one costs several file reads.
        if (cancel.load()) return fail(Cancelled{});
        git2::Worktree wt;
        if (git_worktree_lookup(wt.out(), repo, name.c_str()) != 0) {
            warn("skipping a worktree that cannot be located", name, git2::last_message());
            continue;
        }
        fs::path entry = common / "worktrees" / name;
        // libgit2 hands out the folder without judging its encoding, so the raw bytes are checked
        // here. A gitdir file that cannot be read does not skip the entry at this point.
        if (auto gitdir = read_bytes(entry / "gitdir"); gitdir && !is_valid_utf8(*gitdir)) {
            warn("skipping a worktree that cannot be located", name,
                 fmt::format("the worktree {} names a folder that is not UTF-8", name));
            continue;
        }
        Worktree row;
        row.name = name;
        fs::path folder = git_worktree_path(wt.get());
        row.path = normalised(folder);
        // The file's existence is the lock. An empty or unreadable one still locks, just without a
        // reason.
        row.locked = metadata_readable(entry / "locked");
        if (row.locked) {
            if (auto reason = read_bytes(entry / "locked")) {
                std::string text = lossy_utf8(*reason);
                std::string_view trimmed = trim(text);
                if (!trimmed.empty()) row.lock_reason = std::string(trimmed);
            }
        } else if (!metadata_readable(folder / ".git")) {
            // Reached for unlocked entries alone: a locked worktree is not marked prunable even
            // when its folder is missing, as on a drive that is not mounted.
            row.prunable = true;
        } else {
            git_worktree_prune_options opts;
            git_worktree_prune_options_init(&opts, GIT_WORKTREE_PRUNE_OPTIONS_VERSION);
            // The default options carry no flags, so a valid worktree is not prunable. A negative
            // result is an error and counts as not prunable as well.
            row.prunable = git_worktree_is_prunable(wt.get(), &opts) > 0;
        }
        if (auto wt_head = head_of(repo, entry / "HEAD", files)) {
            // Without a readable HEAD the row keeps its path and lock state, with hash and branch
            // empty.
            row.head = std::move(wt_head->head);
            row.branch = std::move(wt_head->branch);
            row.detached = wt_head->detached;
        } else {
            warn("listing the worktree without its HEAD", name, wt_head.error().message());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

Result<std::vector<Worktree>> list(const Repository& repo, const cli::ReadCancelFlag& cancel) {
    platform::log::Span span(kTarget, "list");
    auto locked = repo.lock();
    return list_entries(locked.raw, cancel);
}

bool same_folder(const fs::path& a, const fs::path& b) {
    // Comparing the spelling first lets two equal paths match even when the folder is gone and has
    // no canonical form. The canonical paths then settle links, and both must exist for that.
    if (platform::rebuild_from_components(a) == platform::rebuild_from_components(b)) return true;
    auto ca = platform::canonical(a), cb = platform::canonical(b);
    return ca && cb && *ca == *cb;
}

}  // namespace git_core::worktrees
