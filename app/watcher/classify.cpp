/*
 * Turns a changed path in or around a repository into what has to be refreshed. classify() asks
 * classify_path() for a class, and record() merges it into a ChangeSet, which gathers areas and
 * work tree paths over many calls. classify_path() tries the git folder, the common folder and the
 * work tree in that order and hands the components below the first match to the rules for that
 * place. Paths are compared component by component, so doubled separators and "." make no
 * difference.
 */
#include "app/watcher/classify.hpp"

#include "text/utf8.hpp"

#include <algorithm>
#include <array>

namespace app::watcher {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The parts are views into the text that was split, so that text must stay alive while they are
// used.
struct Split {
    bool rooted = false;
    Components parts;  // without empty and "." components
};

Split split(std::string_view text) {
    Split out;
    out.rooted = !text.empty() && is_separator(text.front());
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !is_separator(text[i])) continue;
        std::string_view piece = text.substr(start, i - start);
        start = i + 1;
        if (piece.empty() || piece == ".") continue;
        out.parts.push_back(piece);
    }
    return out;
}

bool is_drive(std::string_view s) {
    return s.size() == 2 && s[1] == ':' && ((s[0] | 0x20) >= 'a' && (s[0] | 0x20) <= 'z');
}

// Drive letters match in either case, but only as the first component; everything else must match
// byte for byte.
bool same_component(std::string_view a, std::string_view b, bool first) {
    if (first && is_drive(a) && is_drive(b)) return (a[0] | 0x20) == (b[0] | 0x20);
    return a == b;
}

bool same_path(std::string_view a, std::string_view b) {
    Split x = split(a);
    Split y = split(b);
    if (x.rooted != y.rooted || x.parts.size() != y.parts.size()) return false;
    for (std::size_t i = 0; i < x.parts.size(); ++i)
        if (!same_component(x.parts[i], y.parts[i], i == 0)) return false;
    return true;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

template <std::size_t N>
bool one_of(std::string_view s, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), s) != names.end();
}

bool followed_by(const Components& c, std::string_view first, std::string_view second) {
    for (std::size_t i = 0; i + 1 < c.size(); ++i)
        if (c[i] == first && c[i + 1] == second) return true;
    return false;
}

std::string join(Components::const_iterator begin, Components::const_iterator end) {
    std::string out;
    for (auto it = begin; it != end; ++it) {
        if (!out.empty()) out += '/';
        out.append(text::lossy_utf8(*it));
    }
    return out;
}

// Paths below the root, tried in the plain form first, then the canonical.
std::optional<Components> below(std::string_view path, const std::filesystem::path& plain,
                                const std::filesystem::path& canonical) {
    if (auto c = relative_components(path, plain.native())) return c;
    return relative_components(path, canonical.native());
}

PathClass classify_common_path(const Components& c) {
    // Git writes a new version to a .lock file and then renames it, so the change shows up under
    // the final name.
    if (c.empty() || ends_with(c.back(), ".lock")) return {};
    std::string_view first = c.front();
    // Reached only for paths outside the watched git folder, since classify_path() tries that one
    // first, so this HEAD is not the watched work tree's own.
    if (first == "HEAD") return {PathClass::worktrees};
    if (first == "refs") {
        // Git keeps these three groups of refs separately for each work tree, so the ones found
        // here are not the watched tree's.
        if (c.size() == 1 || !one_of<3>(c[1], {"rewritten", "worktree", "bisect"})) return {PathClass::refs};
        return {};
    }
    if (first == "logs") {
        // The stash list is kept in this reflog, so dropping an older entry can leave refs/stash
        // itself unchanged.
        if (c.size() == 3 && c[1] == "refs" && c[2] == "stash") return {PathClass::refs};
        return {};
    }
    if (first == "info") {
        if (c.size() >= 2 && (c[1] == "attributes" || c[1] == "exclude")) return {PathClass::status_full};
        return {};
    }
    if (first == "config") return {PathClass::refs_and_status_full};
    if (first == "worktrees") return worktree_entry(c) ? PathClass{PathClass::worktrees} : PathClass{};
    if (first == "packed-refs") return {PathClass::refs};
    return {};
}

bool is_build_folder(std::string_view name) {
    return std::find(std::begin(kBuildFolders), std::end(kBuildFolders), name) != std::end(kBuildFolders);
}

PathClass classify_work_tree_path(const WatchContext& context, const Components& c, std::string_view whole) {
    if (c.empty()) return {};
    if (c.front() == ".git") return classify_git_path(Components(c.begin() + 1, c.end()));
    // Applies to the top level only, and a folder listed in tracked_build_folders is still
    // followed.
    if (is_build_folder(c.front()) &&
        std::find(context.tracked_build_folders.begin(), context.tracked_build_folders.end(), c.front()) ==
            context.tracked_build_folders.end())
        return {};
    // A change inside a nested repository is reported as a change of its folder: "lib/x/.git/HEAD"
    // gives the path "lib/x".
    auto nested = std::find(c.begin() + 1, c.end(), std::string_view(".git"));
    if (nested != c.end()) {
        std::string repo = join(c.begin(), nested);
        if (nested + 1 == c.end()) return {PathClass::status_path, std::move(repo)};
        if (ends_with(c.back(), ".lock")) return {};
        if (submodule_path(Components(nested + 1, c.end()))) return {PathClass::status_path, std::move(repo)};
        return {};
    }
    // Only these two names are dropped, since other files that end in .lock may be ordinary
    // content, such as a package manager's lock file.
    if (c.size() == 1 && (c.front() == "index.lock" || c.front() == ".gitmodules.lock")) return {};
    // Such a name cannot be passed on as exact text, so the whole status is asked for instead of
    // one path.
    if (!text::is_valid_utf8(whole)) return {PathClass::status_full};
    return {PathClass::status_path, join(c.begin(), c.end())};
}

}  // namespace

void ChangeSet::reload_all() {
    areas = 0xF;
    paths.clear();
    full = true;
}

// Components are compared whole, so "/repository" is not below "/repo". A path equal to the root
// gives an empty list, not nullopt.
std::optional<Components> relative_components(std::string_view path, std::string_view root) {
    Split p = split(path);
    Split r = split(root);
    if (p.rooted != r.rooted || r.parts.size() > p.parts.size()) return std::nullopt;
    for (std::size_t i = 0; i < r.parts.size(); ++i)
        if (!same_component(r.parts[i], p.parts[i], i == 0)) return std::nullopt;
    Components out;
    out.reserve(p.parts.size() - r.parts.size());
    for (std::size_t i = r.parts.size(); i < p.parts.size(); ++i)
        if (p.parts[i] != "..") out.push_back(p.parts[i]);
    return out;
}

// Takes the components with or without a leading "modules": "modules/lib/refs/heads/main" and
// "modules/lib/HEAD" count, but "modules/lib/refs/remotes/origin/HEAD" does not, though it ends in
// HEAD.
bool submodule_path(const Components& c) {
    if (followed_by(c, "refs", "heads")) return true;
    if (c.empty()) return false;
    std::string_view last = c.back();
    if (last != "HEAD" && last != "index" && last != "packed-refs") return false;
    if (c.size() == 1) return true;
    return !followed_by(c, "refs", "remotes") && !followed_by(c, "refs", "tags");
}

// Expects "worktrees" as the first component: one component is the folder itself, two are an entry
// in it, and of three only the named files count.
bool worktree_entry(const Components& c) {
    if (c.size() == 1 || c.size() == 2) return true;
    return c.size() == 3 && (c[2] == "HEAD" || c[2] == "locked" || c[2] == "gitdir");
}

PathClass classify_git_path(const Components& c) {
    if (c.empty() || ends_with(c.back(), ".lock")) return {};
    std::string_view first = c.front();
    static constexpr std::array<std::string_view, 14> kRefs = {
        "HEAD",       "refs",        "logs",        "ORIG_HEAD",   "sequencer",    "FETCH_HEAD",   "MERGE_HEAD",
        "AUTO_MERGE", "packed-refs", "REVERT_HEAD", "REBASE_HEAD", "rebase-merge", "rebase-apply", "CHERRY_PICK_HEAD"};
    // Only the first component is compared, so files below logs or rebase-merge count too. In the
    // common folder just the stash log does.
    if (one_of(first, kRefs)) return {PathClass::refs};
    if (first.size() >= 7 && first.starts_with("BISECT_")) return {PathClass::refs};
    if (first == "index") return {PathClass::index};
    if (first == "config" || first == "config.worktree") return {PathClass::refs_and_status_full};
    if (first == "info") {
        if (c.size() >= 2 && one_of<3>(c[1], {"attributes", "exclude", "sparse-checkout"}))
            return {PathClass::status_full};
        return {};
    }
    if (first == "modules") return submodule_path(c) ? PathClass{PathClass::status_full} : PathClass{};
    if (first == "worktrees") return worktree_entry(c) ? PathClass{PathClass::worktrees} : PathClass{};
    return {};
}

PathClass classify_path(const WatchContext& context, std::string_view path) {
    // The order matters because these folders can lie inside each other. For a linked work tree
    // "/r/.git/worktrees/x/index" is the watched index; tried against "/r/.git" first, it would be
    // {worktrees, x, index} and be ignored.
    if (auto c = below(path, context.git_dir, context.canonical_git_dir)) {
        PathClass cls = classify_git_path(*c);
        // A linked work tree's own git folder holds these two files, and they bear on the list of
        // work trees. When both folders are the same there is no linked tree, and the names stay
        // ignored.
        if (cls.kind == PathClass::ignored && c->size() == 1 && (c->front() == "locked" || c->front() == "gitdir") &&
            !same_path(context.git_dir.native(), context.common_dir.native()))
            return {PathClass::worktrees};
        return cls;
    }
    if (auto c = below(path, context.common_dir, context.canonical_common_dir)) return classify_common_path(*c);
    if (auto c = below(path, context.root, context.canonical_root)) return classify_work_tree_path(context, *c, path);
    return {};
}

void record(ChangeSet& changes, PathClass cls) {
    switch (cls.kind) {
        case PathClass::ignored: return;
        case PathClass::refs: changes.add(ChangedArea::refs); return;
        case PathClass::index: changes.add(ChangedArea::index); return;
        case PathClass::worktrees: changes.add(ChangedArea::worktrees); return;
        case PathClass::status_path:
            changes.add(ChangedArea::status);
            // Once kMaxEventPaths paths are stored no more are added, and full stands for those
            // left out.
            if (changes.paths.size() < kMaxEventPaths) changes.paths.insert(std::move(cls.path));
            else changes.full = true;
            return;
        case PathClass::status_full:
            changes.add(ChangedArea::status);
            changes.full = true;
            return;
        case PathClass::refs_and_status_full:
            changes.add(ChangedArea::refs);
            changes.add(ChangedArea::status);
            changes.full = true;
            return;
    }
}

void classify(ChangeSet& changes, const WatchContext& context, const std::filesystem::path& path) {
    record(changes, classify_path(context, path.native()));
}

}  // namespace app::watcher
