/*
 * Checks how a changed path is sorted into a PathClass for a given WatchContext, and how such
 * results gather in a ChangeSet until take_changes turns them into one event. Two builders supply
 * fixed directory layouts, and the table tests run classify_path on pairs of path and expected
 * class. The later tests call classify, which records into a set, and then look at that set or
 * drain it.
 */
#include "app/watcher/watch_json.hpp"
#include "app/watcher/classify.hpp"
#include "app/watcher/loop.hpp"

#include <gtest/gtest.h>

namespace {

using app::watcher::ChangeSet;
using app::watcher::PathClass;
using app::watcher::WatchContext;

// The git and common directories are the same here, while the canonical paths differ from the
// plain ones, so the table can use both spellings: /real/repo/src/a.c must still give src/a.c,
// relative to the root.
WatchContext main_worktree() {
    WatchContext c;
    c.root = "/w/repo";
    c.git_dir = "/w/repo/.git";
    c.common_dir = "/w/repo/.git";
    c.canonical_root = "/real/repo";
    c.canonical_git_dir = "/real/repo/.git";
    c.canonical_common_dir = "/real/repo/.git";
    return c;
}

// The git directory lies inside the common directory, so a path under the first is also under the
// second and the more specific match has to win: index in worktrees/wt is this worktree's own,
// while /w/repo/.git/index is ignored.
WatchContext linked_worktree() {
    WatchContext c;
    c.root = "/w/wt";
    c.git_dir = "/w/repo/.git/worktrees/wt";
    c.common_dir = "/w/repo/.git";
    c.canonical_root = c.root;
    c.canonical_git_dir = c.git_dir;
    c.canonical_common_dir = c.common_dir;
    return c;
}

struct Case {
    const char* path;
    PathClass expected;
};

PathClass status(const char* p) { return {PathClass::status_path, p}; }
const PathClass kIgnored{};
const PathClass kRefs{PathClass::refs};
const PathClass kIndex{PathClass::index};
const PathClass kWorktrees{PathClass::worktrees};
const PathClass kFull{PathClass::status_full};
// One config change counts as both a refs change and a full status change; the last test shows the
// two kinds it produces.
const PathClass kConfig{PathClass::refs_and_status_full};

TEST(WatcherClassify, MainWorktreePaths) {
    // Rows that look alike mark the edges of the rules. The .lock rows win over the refs rule,
    // BISECT_ matches as a bare prefix while BISECT does not, and node_modules is skipped only at
    // the root and only in that exact case. /w/repository/x shows that a root match must end at a
    // separator. Backslashes, doubled slashes and "." are normalized, and a byte that is not valid
    // UTF-8 falls back to a full status.
    const Case cases[] = {
        {"/w/repo/.git/index", kIndex},
        {"/w/repo/.git/index.lock", kIgnored},
        {"/w/repo/.git/HEAD.lock", kIgnored},
        {"/w/repo/.git/refs/heads/main.lock", kIgnored},
        {"/w/repo/.git/logs/HEAD", kRefs},
        {"/w/repo/.git/refs/tags/release", kRefs},
        {"/w/repo/.git/BISECT_LOG", kRefs},
        {"/w/repo/.git/BISECT_", kRefs},
        {"/w/repo/.git/BISECT", kIgnored},
        {"/w/repo/.git/COMMIT_EDITMSG", kIgnored},
        {"/w/repo/.git/MERGE_HEAD", kRefs},
        {"/w/repo/.git/rebase-merge/done", kRefs},
        {"/w/repo/.git/objects/ab/cd", kIgnored},
        {"/w/repo/.git/hooks/pre-commit", kIgnored},
        {"/w/repo/.git/info", kIgnored},
        {"/w/repo/.git/info/exclude", kFull},
        {"/w/repo/.git/info/sparse-checkout", kFull},
        {"/w/repo/.git/config", kConfig},
        {"/w/repo/.git/modules/sub/HEAD", kFull},
        {"/w/repo/.git/modules/sub/index", kFull},
        {"/w/repo/.git/modules/sub/refs/heads/topic", kFull},
        {"/w/repo/.git/modules/sub/refs/remotes/origin/HEAD", kIgnored},
        {"/w/repo/.git/modules/sub/refs/tags/HEAD", kIgnored},
        {"/w/repo/.git/modules/sub/objects/ab", kIgnored},
        {"/w/repo/.git/worktrees", kWorktrees},
        {"/w/repo/.git/worktrees/w", kWorktrees},
        {"/w/repo/.git/worktrees/w/locked", kWorktrees},
        {"/w/repo/.git/worktrees/w/index", kIgnored},
        {"/w/repo/.git/locked", kIgnored},
        {"/w/repo/node_modules/a.js", kIgnored},
        {"/w/repo/Node_modules/a.js", status("Node_modules/a.js")},
        {"/w/repo/src/node_modules/a.js", status("src/node_modules/a.js")},
        {"/w/repo/sub/.git", status("sub")},
        {"/w/repo/sub/.git/HEAD", status("sub")},
        {"/w/repo/sub/.git/objects/ab", kIgnored},
        {"/w/repo/sub/.git/index.lock", kIgnored},
        {"/w/repo/index.lock", kIgnored},
        {"/w/repo/.gitmodules.lock", kIgnored},
        {"/w/repo/a/index.lock", status("a/index.lock")},
        {"/w/repo\\src\\x.c", status("src/x.c")},
        {"/w/repo//src/./x.c", status("src/x.c")},
        {"/w/repo", kIgnored},
        {"/w/repo/", kIgnored},
        {"/w/repo/.git", kIgnored},
        {"/w/repository/x", kIgnored},
        {"/elsewhere/x", kIgnored},
        {"/real/repo/src/a.c", status("src/a.c")},
        {"/real/repo/.git/index", kIndex},
        {"/w/repo/bad\xff.txt", kFull},
    };
    WatchContext c = main_worktree();
    // EXPECT lets the loop go on after a mismatch, and the streamed path tells which row failed.
    for (const Case& k : cases) EXPECT_EQ(app::watcher::classify_path(c, k.path), k.expected) << k.path;
}

TEST(WatcherClassify, TrackedBuildFoldersAreOrdinary) {
    WatchContext c = main_worktree();
    c.tracked_build_folders = {"node_modules"};
    EXPECT_EQ(app::watcher::classify_path(c, "/w/repo/node_modules/a.js"), status("node_modules/a.js"));
    // The exemption holds per folder name: listing node_modules leaves dist ignored.
    EXPECT_EQ(app::watcher::classify_path(c, "/w/repo/dist/a.js"), kIgnored);
}

TEST(WatcherClassify, LinkedWorktreePaths) {
    // Git keeps refs/bisect, refs/worktree and refs/rewritten per worktree, so those in the common
    // directory do not concern this one, while shared refs, packed-refs and config do. HEAD in the
    // common directory belongs to the main worktree and therefore counts as a worktrees change,
    // not a refs change.
    const Case cases[] = {
        {"/w/repo/.git/worktrees/wt/locked", kWorktrees},
        {"/w/repo/.git/worktrees/wt/gitdir", kWorktrees},
        {"/w/repo/.git/worktrees/wt/HEAD", kRefs},
        {"/w/repo/.git/worktrees/wt/index", kIndex},
        {"/w/repo/.git/HEAD", kWorktrees},
        {"/w/repo/.git/refs/heads/topic", kRefs},
        {"/w/repo/.git/refs", kRefs},
        {"/w/repo/.git/refs/bisect/bad", kIgnored},
        {"/w/repo/.git/refs/worktree/x", kIgnored},
        {"/w/repo/.git/refs/rewritten/x", kIgnored},
        {"/w/repo/.git/logs/HEAD", kIgnored},
        {"/w/repo/.git/logs/refs/stash", kRefs},
        {"/w/repo/.git/index", kIgnored},
        {"/w/repo/.git/FETCH_HEAD", kIgnored},
        {"/w/repo/.git/packed-refs", kRefs},
        {"/w/repo/.git/config", kConfig},
        {"/w/repo/.git/info/exclude", kFull},
        {"/w/repo/.git/info/sparse-checkout", kIgnored},
        {"/w/wt/file.txt", status("file.txt")},
    };
    WatchContext c = linked_worktree();
    for (const Case& k : cases) EXPECT_EQ(app::watcher::classify_path(c, k.path), k.expected) << k.path;
}

TEST(WatcherClassify, RecordingKeepsAtMost200PathsThenAsksForAll) {
    WatchContext c = main_worktree();
    ChangeSet set;
    for (int i = 0; i < 200; ++i) app::watcher::classify(set, c, "/w/repo/f" + std::to_string(i));
    EXPECT_EQ(set.paths.size(), 200u);
    EXPECT_FALSE(set.full);
    // The size is tested before duplicates are, so even f7, which is already held, sets full while
    // the list stays at 200.
    app::watcher::classify(set, c, "/w/repo/f7");  // a repeat once 200 are held
    EXPECT_TRUE(set.full);
    EXPECT_EQ(set.paths.size(), 200u);

    ChangeSet other;
    // Names g0 to g199 fill the set, and g200, the 201st distinct path, tips it over.
    for (int i = 0; i < 201; ++i) app::watcher::classify(other, c, "/w/repo/g" + std::to_string(i));
    EXPECT_TRUE(other.full);
}

TEST(WatcherClassify, TakeChangesOrdersKindsAndDropsPathsWhenFull) {
    WatchContext c = main_worktree();
    ChangeSet set;
    // Recorded out of order on purpose: b.txt comes before a.txt and worktrees before index and
    // refs, yet the event lists paths sorted and kinds in a fixed order.
    app::watcher::classify(set, c, "/w/repo/b.txt");
    app::watcher::classify(set, c, "/w/repo/a.txt");
    app::watcher::classify(set, c, "/w/repo/.git/worktrees/x");
    app::watcher::classify(set, c, "/w/repo/.git/index");
    app::watcher::classify(set, c, "/w/repo/.git/HEAD");
    auto ev = app::watcher::take_changes(set, "/w/repo");
    ASSERT_TRUE(ev.has_value());
    EXPECT_EQ(app::watcher::to_json(*ev).dump(),
              R"({"repo":"/w/repo","kinds":["refs","index","worktrees","status"],"paths":["a.txt","b.txt"],)"
              R"("indexPaths":null,"conflictsChanged":false})");
    // Taking the changes also empties the set, so a second call has nothing to report and returns
    // no event.
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(app::watcher::take_changes(set, "/w/repo").has_value());

    app::watcher::classify(set, c, "/w/repo/.git/config");
    // The config change has already asked for a full status, so x.txt adds no path to the event,
    // and status appears once although both changes call for it.
    app::watcher::classify(set, c, "/w/repo/x.txt");
    ev = app::watcher::take_changes(set, "/w/repo");
    ASSERT_TRUE(ev.has_value());
    EXPECT_EQ(ev->kinds, (std::vector<std::string>{"refs", "status"}));
    EXPECT_TRUE(ev->paths.empty());
}

}  // namespace
