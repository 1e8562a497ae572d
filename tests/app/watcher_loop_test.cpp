/*
 * Checks how a watcher works out what changed in the git index, and then the watcher loop without
 * a dispatcher around it. Two snapshots are compared directly first; after that index_delta reads
 * a real index file against a baseline that it updates on each call, so the order of the calls
 * decides what each one answers. A full baseline keeps rows and can name the changed paths, while
 * a light one only tells that something changed. In both, a missing path list means that the
 * changes are unknown, and an empty list means that there are none.
 */
#include "app/watcher/loop.hpp"
#include "app/watcher/start.hpp"

#include "tests/app/watcher_test_support.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using app::watcher::FullBaseline;
using app::watcher::IndexBaseline;
using app::watcher::LightBaseline;
using git_core::objects::index_file::IndexRow;
using Paths = std::vector<std::string>;

// The id is one byte repeated, so two rows with different `id` arguments differ in their object id
// alone.
IndexRow row(std::string path, std::uint16_t stage = 0, unsigned char id = 1, std::uint8_t flags = 0) {
    IndexRow r;
    r.path = std::move(path);
    r.stage = stage;
    r.id.fill(id);
    r.mode = 0100644;
    r.flags = flags;
    return r;
}

TEST(WatcherIndexDelta, SnapshotComparison) {
    // `paths` without a value expects the comparison to give up on naming paths; an empty
    // `Paths{}` expects it to find no change.
    struct Case {
        const char* name;
        std::vector<IndexRow> before, after;
        std::optional<Paths> paths;
        bool conflicts;
    };
    // In the resolved conflict, stages 1, 2 and 3 of "c" give way to one row at stage 0. Four rows
    // differ, yet the path is named once, and the conflict flag is set because conflict stages
    // disappeared.
    const Case cases[] = {
        {"unchanged", {row("a"), row("b")}, {row("a"), row("b")}, Paths{}, false},
        {"added and removed around an unchanged row",
         {row("a"), row("b")},
         {row("b"), row("c")},
         Paths{"a", "c"},
         false},
        {"new id", {row("a", 0, 1)}, {row("a", 0, 2)}, Paths{"a"}, false},
        {"new flags", {row("a")}, {row("a", 0, 1, 2)}, Paths{"a"}, false},
        {"conflict resolved", {row("c", 1), row("c", 2), row("c", 3)}, {row("c", 0)}, Paths{"c"}, true},
        {"invalid UTF-8", {}, {row("bad\xff")}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        auto delta = app::watcher::compare_snapshots(c.before, c.after);
        EXPECT_EQ(delta.index_paths, c.paths) << c.name;
        EXPECT_EQ(delta.conflicts_changed, c.conflicts) << c.name;
    }

    // The list of paths is capped: 201 added rows give no list at all, and after one is dropped
    // the remaining 200 are all named.
    std::vector<IndexRow> none, many;
    for (int i = 0; i < 201; ++i) many.push_back(row(fmt::format("p{:03}", i)));
    EXPECT_FALSE(app::watcher::compare_snapshots(none, many).index_paths.has_value());
    many.pop_back();
    EXPECT_EQ(app::watcher::compare_snapshots(none, many).index_paths->size(), 200u);
}

TEST(WatcherIndexDelta, BaselinesAcrossReadsAndFailures) {
    fixtures::TestRepo repo;
    repo.commit("one", "a.txt", "a\n");
    fs::path index = repo.root() / ".git/index";
    fs::path gone = repo.root() / ".git/missing-index";

    IndexBaseline full = FullBaseline{};
    auto first = app::watcher::index_delta(full, index);  // no snapshot before
    EXPECT_FALSE(first.index_paths.has_value());
    // With no earlier snapshot to compare, the conflicts are reported as changed so that a
    // receiver does not rely on an old state.
    EXPECT_TRUE(first.conflicts_changed);
    repo.write("b.txt", "b");
    repo.git({"add", "b.txt"});
    auto second = app::watcher::index_delta(full, index);
    EXPECT_EQ(second.index_paths, (Paths{"b.txt"}));
    EXPECT_FALSE(second.conflicts_changed);
    // The call before stored the rows with b.txt in them, so reading the same file again finds
    // nothing new.
    auto touched = app::watcher::index_delta(full, index);
    EXPECT_EQ(touched.index_paths, Paths{});

    // A failed read drops the stored rows. The next good read therefore has nothing to compare
    // with and gives no list; only the one after it can answer "no change".
    auto failed = app::watcher::index_delta(full, gone);
    EXPECT_FALSE(failed.index_paths.has_value());
    EXPECT_TRUE(failed.conflicts_changed);
    EXPECT_FALSE(std::get<FullBaseline>(full).rows.has_value());
    EXPECT_FALSE(app::watcher::index_delta(full, index).index_paths.has_value());  // first after a failure
    EXPECT_EQ(app::watcher::index_delta(full, index).index_paths, Paths{});

    IndexBaseline light = LightBaseline{};
    EXPECT_TRUE(app::watcher::index_delta(light, index).conflicts_changed);
    auto same = app::watcher::index_delta(light, index);
    EXPECT_EQ(same.index_paths, Paths{});
    EXPECT_FALSE(same.conflicts_changed);
    repo.git({"rm", "-q", "--cached", "b.txt"});
    // The light baseline sees that the index differs but holds no rows to name b.txt from, hence
    // no list. The conflicts stay unchanged, unlike on its first read.
    auto changed = app::watcher::index_delta(light, index);
    EXPECT_FALSE(changed.index_paths.has_value());
    EXPECT_FALSE(changed.conflicts_changed);
    EXPECT_TRUE(app::watcher::index_delta(light, gone).conflicts_changed);
    EXPECT_FALSE(std::get<LightBaseline>(light).have);
}

// The loop on its own: a started watcher over a plain folder, with the
// events captured instead of emitted.
TEST(WatcherLoop, NotificationsThatRecordNothingGiveNoEventAndDroppingStopsTheThread) {
    fixtures::TempDir dir;
    fs::create_directories(dir / "node_modules");
    auto events = std::make_shared<watcher_test::CapturingEvents>();
    auto context = app::watcher::targets(dir.path(), dir / ".git", dir / ".git");
    auto started = app::watcher::start(context, FullBaseline{}, app::watcher::emitter(events));
    ASSERT_TRUE(started.has_value()) << started.error().text();
    EXPECT_EQ(watcher_test::watcher_threads(1).size(), 1u);

    // Neither this write in an ignored folder nor the wake-up may produce an event. The later
    // write of seen.txt marks the point by which both were handled, so exactly one event must have
    // been recorded.
    fixtures::write_file(dir / "node_modules/x.js", "x");
    (*started)->become_folder_watcher();  // a wake-up with no paths
    EXPECT_TRUE((*started)->folder_role());
    fixtures::write_file(dir / "seen.txt", "x");
    ASSERT_TRUE(events->wait_for([](const shell::Json& e) { return watcher_test::lists_path(e, "seen.txt"); }));
    EXPECT_EQ(events->events().size(), 1u);

    // Destroying the watcher is the only stop signal given here; the count then waits for its
    // thread to disappear.
    started->reset();
    EXPECT_TRUE(watcher_test::watcher_threads(0).empty());
}

}  // namespace
