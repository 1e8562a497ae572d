// The walk of changed tree entries that narrows tree-to-tree diffs, literal
// pathspecs, the byte orders of path lists and files, and the restriction test.
#include "git_core/diff/internal.hpp"

#include <algorithm>
#include <numeric>

namespace git_core::diff {

// The options receive raw pointers into `storage` and `pointers`, so this object must outlive each
// use of them, and a change to `storage` calls for another `apply`.
void Pathspec::apply(git_diff_options& options) {
    pointers.clear();
    for (auto& s : storage) pointers.push_back(s.data());
    options.pathspec.strings = pointers.data();
    options.pathspec.count = pointers.size();
}

std::optional<ChangeKind> kind_of_status(git_delta_t status) {
    switch (status) {
        case GIT_DELTA_ADDED:
        case GIT_DELTA_UNTRACKED: return ChangeKind::added;
        case GIT_DELTA_DELETED: return ChangeKind::deleted;
        case GIT_DELTA_MODIFIED: return ChangeKind::modified;
        case GIT_DELTA_RENAMED: return ChangeKind::renamed;
        case GIT_DELTA_COPIED: return ChangeKind::copied;
        case GIT_DELTA_TYPECHANGE: return ChangeKind::type_changed;
        case GIT_DELTA_CONFLICTED: return ChangeKind::unmerged;
        default: return std::nullopt;  // unmodified, ignored, unreadable, or unknown
    }
}

// Tells whether a path can be handed over as a literal pathspec. Folder-like paths face stricter
// rules: "a*b" passes as a file but not as a folder.
bool literal_safe(std::string_view path, bool folder_like) {
    if (path.find('\\') != std::string_view::npos || path.starts_with('!')) return false;
    if (!folder_like) return true;
    std::string_view p = path;
    // One closing slash is set aside first, so "a /" is refused for the space before it.
    if (p.ends_with('/')) p.remove_suffix(1);
    if (p.starts_with('#') || p.ends_with(' ')) return false;
    for (char c : p)
        if (static_cast<unsigned char>(c) < 0x20 || c == '*' || c == '?' || c == '[') return false;
    return true;
}

// Disables pattern matching, so "*" in a name stands for itself. `options` ends up pointing into
// `holder`, which must stay alive until the diff has been made. Paths are appended to what
// `holder` already stores.
void set_literal_pathspec(git_diff_options& options, Pathspec& holder, const std::vector<std::string>& paths) {
    options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    for (const auto& p : paths) {
        std::string s = p;
        std::replace(s.begin(), s.end(), '\\', '/');
        holder.storage.push_back(std::move(s));
    }
    // An empty list must narrow to nothing, never to everything.
    if (paths.empty()) holder.storage.emplace_back("\x01");
    holder.apply(options);
}

// `std::string` compares as unsigned bytes, so bytes from 0x80 up sort after ASCII whatever the
// locale.
void sort_paths(std::vector<std::string>& paths) { std::sort(paths.begin(), paths.end()); }

void sort_unique(std::vector<std::string>& paths) {
    sort_paths(paths);
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

// Returns positions, not keys: "b", "a", "b" gives 1, 0, 2. The stable sort keeps entries with
// equal keys in their input order.
std::vector<std::size_t> sort_deltas(const std::vector<std::string>& keys) {
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    return order;
}

namespace {

std::string_view drop_slash(std::string_view s) {
    if (s.ends_with('/')) s.remove_suffix(1);
    return s;
}

bool inside(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// A prefix entry "a/b" matches itself, "a/b/c" below it and also its parent "a", so a change
// reported for a whole folder is kept. Exact entries match on equality alone.
bool path_matches(std::string_view raw, const Restriction& only) {
    std::string_view path = drop_slash(raw);
    for (const auto& entry : only.prefixes) {
        std::string_view e = drop_slash(entry);
        if (path == e || inside(path, e) || inside(e, path)) return true;
    }
    for (const auto& e : only.exact)
        if (path == e) return true;
    return false;
}

}  // namespace

// One matching side is enough, so a rename into or out of the requested paths stays.
bool delta_in_restriction(const git_diff_delta& delta, const Restriction& only) {
    if (delta.new_file.path && path_matches(delta.new_file.path, only)) return true;
    return delta.old_file.path && path_matches(delta.old_file.path, only);
}

namespace {

// A folder still to be compared. `prefix` is empty or ends with a slash; a side without an id is
// treated as an empty tree.
struct WalkFrame {
    std::string prefix;
    std::optional<git_oid> old_tree;
    std::optional<git_oid> new_tree;
};

// `stop` means the list cannot be used for narrowing; it is not an error.
enum class Step { go_on, stop };

// Compares two trees level by level, with a stack of pending folders in place of recursion.
// `compare` records changed entries or pushes folders, and `run` loads and compares them until the
// stack is empty. Paths therefore come out unsorted.
class ChangedEntries {
public:
    ChangedEntries(git_repository* repo, std::size_t limit) : repo_(repo), limit_(limit) {}

    // Three outcomes: an error when a tree cannot be loaded, an empty optional when a path is not
    // literal-safe or the limit is passed, and otherwise the list, which is empty when nothing
    // differs.
    Result<std::optional<std::vector<std::string>>> run(const git_tree* old_tree, const git_tree* new_tree) {
        if (compare(old_tree, new_tree, "") == Step::stop) return std::nullopt;
        while (!stack_.empty()) {
            // Taken off the stack before `compare` runs, because that call may push new frames and
            // move the stack's storage.
            WalkFrame frame = std::move(stack_.back());
            stack_.pop_back();
            Tree o, n;
            if (frame.old_tree) {
                int rc = git_tree_lookup(o.out(), repo_, &*frame.old_tree);
                if (rc != 0) return fail(git2::object_error(oid_text(*frame.old_tree), rc));
            }
            if (frame.new_tree) {
                int rc = git_tree_lookup(n.out(), repo_, &*frame.new_tree);
                if (rc != 0) return fail(git2::object_error(oid_text(*frame.new_tree), rc));
            }
            if (compare(o.get(), n.get(), frame.prefix) == Step::stop) return std::nullopt;
        }
        return std::optional(std::move(paths_));
    }

private:
    Step record(std::string path, bool folder_like) {
        if (!literal_safe(path, folder_like)) return Step::stop;
        paths_.push_back(std::move(path));
        // Exactly `limit_` paths are allowed; with a limit of 2 the third one stops the walk.
        return paths_.size() > limit_ ? Step::stop : Step::go_on;
    }

    // Handles an entry present on one side only. A folder is recorded as a single "dir/" path,
    // without reading its contents.
    Step one_sided(const git_tree_entry* e, const std::string& prefix, bool old_side) {
        std::string path = prefix + git_tree_entry_name(e);
        if (git_tree_entry_type(e) != GIT_OBJECT_TREE)
            return record(std::move(path), git_tree_entry_type(e) == GIT_OBJECT_COMMIT);
        path += '/';
        if (literal_safe(path, true)) return record(std::move(path), true);
        // The folder's path is not literal-safe, so its children are visited one by one. They
        // carry the same prefix and face the checks for their own kind.
        WalkFrame f{std::move(path), {}, {}};
        (old_side ? f.old_tree : f.new_tree) = *git_tree_entry_id(e);
        stack_.push_back(std::move(f));
        return Step::go_on;
    }

    // A merge over two lists that git keeps in `git_tree_entry_cmp` order. Old "a", "b" against
    // new "b", "c" treats "a" and "c" as one-sided and compares the two "b" entries. Walking them
    // in another order would break the pairing.
    Step compare(const git_tree* o, const git_tree* n, const std::string& prefix) {
        std::size_t oc = o ? git_tree_entrycount(o) : 0, nc = n ? git_tree_entrycount(n) : 0;
        std::size_t i = 0, j = 0;
        while (i < oc || j < nc) {
            const git_tree_entry* a = i < oc ? git_tree_entry_byindex(o, i) : nullptr;
            const git_tree_entry* b = j < nc ? git_tree_entry_byindex(n, j) : nullptr;
            int c = !a ? 1 : !b ? -1 : git_tree_entry_cmp(a, b);
            Step s = Step::go_on;
            if (c < 0) {
                s = one_sided(a, prefix, true);
                ++i;
            } else if (c > 0) {
                s = one_sided(b, prefix, false);
                ++j;
            } else {
                ++i;
                ++j;
                // Equal ids mean equal content, so an unchanged folder is skipped with all that
                // lies below it. The mode is compared too, to catch a file that only became
                // executable.
                if (git_oid_equal(git_tree_entry_id(a), git_tree_entry_id(b)) &&
                    git_tree_entry_filemode(a) == git_tree_entry_filemode(b))
                    continue;
                if (git_tree_entry_type(a) == GIT_OBJECT_TREE && git_tree_entry_type(b) == GIT_OBJECT_TREE) {
                    stack_.push_back(
                        {prefix + git_tree_entry_name(a) + "/", *git_tree_entry_id(a), *git_tree_entry_id(b)});
                    continue;
                }
                s = record(prefix + git_tree_entry_name(a), git_tree_entry_type(a) == GIT_OBJECT_COMMIT);
            }
            if (s == Step::stop) return s;
        }
        return Step::go_on;
    }

    git_repository* repo_;
    std::size_t limit_;
    std::vector<std::string> paths_;
    std::vector<WalkFrame> stack_;
};

}  // namespace

Result<std::optional<std::vector<std::string>>> changed_entries(git_repository* repo, const git_tree* old_tree,
                                                                const git_tree* new_tree, std::size_t limit) {
    return ChangedEntries(repo, limit).run(old_tree, new_tree);
}

// Uses the cheap tree walk to narrow the libgit2 diff. When the walk gives up, the diff runs with
// the options as passed in; a walk error is returned instead.
Result<Diff> tree_to_tree(git_repository* repo, const git_tree* old_tree, const git_tree* new_tree,
                          git_diff_options options) {
    // Declared out here because `options` points into it until `git_diff_tree_to_tree` returns.
    Pathspec holder;
    // Without an old tree everything in the new one is added, so narrowing would gain nothing.
    if (old_tree) {
        auto walk = changed_entries(repo, old_tree, new_tree, kTreeDiffNarrowLimit);
        if (!walk) return fail(std::move(walk.error()));
        // An empty list is applied as well and narrows the diff to nothing.
        if (*walk) set_literal_pathspec(options, holder, **walk);
    }
    Diff d;
    if (git_diff_tree_to_tree(d.out(), repo, const_cast<git_tree*>(old_tree), const_cast<git_tree*>(new_tree),
                              &options) != 0)
        return fail(EngineError::other(git2::last_message()));
    return d;
}

// The changed paths joined with `extra`, sorted and without duplicates. An empty optional means
// there are too many or one is not literal-safe. Whole folders appear with their closing slash.
Result<std::optional<std::vector<std::string>>> changed_paths(git_repository* repo, const git_tree* old_tree,
                                                              const git_tree* new_tree,
                                                              const std::vector<std::string>& extra) {
    auto walk = changed_entries(repo, old_tree, new_tree, kMaxNarrowPaths);
    if (!walk) return fail(std::move(walk.error()));
    if (!*walk) return std::nullopt;
    std::vector<std::string> all = std::move(**walk);
    all.insert(all.end(), extra.begin(), extra.end());
    sort_unique(all);
    // The walk checked only its own paths, so the limit is tested again once `extra` is in and
    // duplicates are gone.
    if (all.size() > kMaxNarrowPaths) return std::nullopt;
    return std::optional(std::move(all));
}

}  // namespace git_core::diff
