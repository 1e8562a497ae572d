// The restriction record of a diff asked for a list of paths: pathspecs for
// git and libgit2, and the entries that decide which files stay.
#include "git_core/diff/internal.hpp"
#include "git_core/libgit2/read_again.hpp"
#include "git_core/diff/pages.hpp"

#include "git_core/text.hpp"

#include <sys/stat.h>

#include <unordered_set>

namespace git_core::diff {

namespace {

// Strict containment: "a/b" is inside "a", but "a" itself is not, and the slash test keeps "ab"
// out.
bool inside(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

bool in_any(std::string_view path, const std::vector<std::string>& folders) {
    for (const auto& f : folders)
        if (inside(path, f)) return true;
    return false;
}

bool plain_first_component(std::string_view p) {
    std::string_view first = p.substr(0, p.find('/'));
    return !first.empty() && first != "." && first != "..";
}

// What `scan_index` collects from the index for `restriction` to finish with checks on disk.
struct Scan {
    std::vector<std::string> folders;  // in the order first met
    std::vector<std::string> submodules;
    // Parent folders with no index entry at or below them; one holding a `.git` later counts as a
    // submodule.
    std::vector<std::string> untracked_candidates;
};

Result<void> scan_index(git_repository* repo, const DiffTarget& resolved, const std::vector<std::string>& prefixes,
                        Restriction& out, Scan& scan) {
    Index index;
    if (git2::read_index_again_while_changing(repo, index.out()) != 0)
        return fail(EngineError::other(git2::last_message()));
    std::optional<Tree> old_tree;
    const auto* wt = std::get_if<WorkingTreeTarget>(&resolved);
    // Index and working tree diffs against HEAD take HEAD's tree, a working tree diff against a
    // revision takes that commit's tree, and other targets leave `old_tree` empty, which skips the
    // tree lookup below.
    if (std::holds_alternative<IndexTarget>(resolved) || (wt && std::holds_alternative<BaseHead>(wt->base))) {
        auto head = head_tree(repo);
        if (!head) return fail(std::move(head.error()));
        old_tree = std::move(*head);
    } else if (wt && std::holds_alternative<BaseRevision>(wt->base)) {
        auto c = commit_of(repo, std::get<BaseRevision>(wt->base).rev);
        if (!c) return fail(std::move(c.error()));
        auto t = commit_tree(c->get());
        if (!t) return fail(std::move(t.error()));
        old_tree = std::move(*t);
    }
    std::unordered_set<std::string> seen;
    for (const auto& p : prefixes) {
        // The NUL test matters because `c_str()` would cut the path short there and look up
        // another one.
        if (plain_first_component(p) && p.find('\0') == std::string::npos) {
            const git_index_entry* e = git_index_get_bypath(index.get(), p.c_str(), 0);
            // A hit with a different spelling can come from an index that ignores case; the stored
            // spelling is then added beside the requested one.
            if (e && p != e->path && is_valid_utf8(e->path)) out.exact.emplace_back(e->path);
        }
        // Visits the parents of a path, not the path itself: "a/b/c" gives "a", then "a/b". `seen`
        // makes parents shared by several paths count once.
        for (std::size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1)) {
            std::string folder = p.substr(0, slash);
            if (!seen.insert(folder).second) continue;
            scan.folders.push_back(folder);
            const git_index_entry* e = git_index_get_bypath(index.get(), folder.c_str(), 0);
            if (e) {
                // An entry at a parent's own path means the index holds no plain folder there. A
                // submodule is set aside; anything else, such as a file "a" when "a/b" was asked
                // for, must be matched exactly.
                if (e->mode == 0160000) scan.submodules.push_back(folder);
                else out.exact.push_back(folder);
                continue;
            }
            std::size_t pos = 0;
            // The added slash keeps "lib" from being found through "lib2/x".
            if (git_index_find_prefix(&pos, index.get(), (folder + "/").c_str()) != 0) {
                git_error_clear();
                scan.untracked_candidates.push_back(folder);
            }
            if (old_tree) {
                git_tree_entry* te = nullptr;
                if (git_tree_entry_bypath(&te, old_tree->get(), folder.c_str()) == 0) {
                    // The old side had a file or link where the path now needs a folder, so its
                    // removal belongs to the diff too.
                    if (git_tree_entry_type(te) != GIT_OBJECT_TREE) out.exact.push_back(folder);
                    git_tree_entry_free(te);
                } else {
                    git_error_clear();
                }
            }
        }
    }
    return {};
}

}  // namespace

Result<Restriction> restriction(const Repository& repo, const DiffTarget& resolved,
                                const std::vector<std::string>& paths) {
    Restriction out;
    for (std::string p : paths) {
        while (p.ends_with('/')) p.pop_back();
        if (!p.empty()) out.prefixes.push_back(std::move(p));
    }
    Scan scan;
    {
        auto locked = repo.lock();
        // `out.prefixes` is read while `out` is being filled, so `scan_index` may append to
        // `out.exact` but must not touch the prefixes.
        if (auto r = scan_index(locked.raw, resolved, out.prefixes, out, scan); !r) return fail(std::move(r.error()));
    }
    std::string workdir = repo.root().string();
    if (!workdir.ends_with('/')) workdir += '/';
    if (is_working_tree(resolved)) {
        for (const auto& f : scan.folders) {
            struct stat st {};
            // `lstat` does not follow links, so a link to a directory counts as a non-directory
            // and is kept as an exact entry.
            if (::lstat((workdir + f).c_str(), &st) == 0 && (!S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)))
                out.exact.push_back(f);
        }
    }
    for (const auto& f : scan.untracked_candidates) {
        struct stat st {};
        if (::lstat((workdir + f + "/.git").c_str(), &st) == 0) scan.submodules.push_back(f);
    }
    // Paths below a submodule are left out and the submodule's own path stands for them: with
    // "lib" a submodule, "lib/x" yields the pathspec "lib". `prefixes` and `exact` keep their full
    // lists.
    for (const auto& p : out.prefixes)
        if (!in_any(p, scan.submodules)) out.pathspecs.push_back(p);
    for (const auto& p : out.exact)
        if (!in_any(p, scan.submodules)) out.pathspecs.push_back(p);
    // `in_any` is strict, so a submodule does not exclude itself, only those nested in another
    // one.
    for (const auto& s : scan.submodules)
        if (!in_any(s, scan.submodules)) out.pathspecs.push_back(s);
    sort_unique(out.pathspecs);
    return out;
}

}  // namespace git_core::diff
