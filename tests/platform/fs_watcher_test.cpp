/*
 * Exercises FsWatcher against real folders in a temporary directory. The usual path is to register
 * a folder through watch(), change the tree with filesystem calls, then poll the returned
 * Collector, whose single notification list the checks search. Delivery is asynchronous, so
 * expected events are awaited with until(), and a check that a path is absent comes only after a
 * later event has been seen or drain() has run.
 */
#include "platform/fs_watcher.hpp"

#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

namespace {

namespace fs = std::filesystem;
using platform::FsError;
using platform::FsErrorKind;
using platform::FsEvent;
using platform::FsEventKind;
using platform::FsNotification;
using platform::FsWatcher;
using platform::Recursion;
using namespace std::chrono_literals;

// Collects notifications until `done` holds or a generous deadline passes.
struct Collector {
    std::shared_ptr<FsWatcher> watcher;
    // Nothing here clears this between steps, so a check can also match events from earlier in the
    // test. That is why each step writes a file name of its own.
    std::vector<FsNotification> seen;

    // Tests the condition before the clock and before the first wait, so one that already holds
    // succeeds without reading anything. Waiting in 50 ms slices lets conditions that do not
    // depend on a notification, such as the watch count, be checked again while the watcher is
    // quiet.
    bool until(const std::function<bool()>& done, std::chrono::seconds patience = 10s) {
        auto end = std::chrono::steady_clock::now() + patience;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            watcher->wait(50ms, seen);
        }
        return true;
    }
    // Waits a short while for anything more (for checks that something did not happen).
    void drain(std::chrono::milliseconds d = 300ms) {
        // A wait that returns early with events does not end the drain; the loop goes on until the
        // whole period is over.
        auto end = std::chrono::steady_clock::now() + d;
        while (std::chrono::steady_clock::now() < end) watcher->wait(20ms, seen);
    }
    // Needs an exact match with one of an event's paths; errors in the list are skipped.
    bool saw_path(const fs::path& p) const {
        for (const auto& n : seen)
            if (const auto* ev = std::get_if<FsEvent>(&n))
                if (std::find(ev->paths.begin(), ev->paths.end(), p) != ev->paths.end()) return true;
        return false;
    }
    // Compares text, not path components: `skip` would also match `skipped`. Pass a trailing
    // slash, as in `skip/`, to match only what lies inside the folder and not the folder itself.
    bool saw_path_below(const fs::path& dir) const {
        for (const auto& n : seen)
            if (const auto* ev = std::get_if<FsEvent>(&n))
                for (const auto& p : ev->paths)
                    if (p.native().starts_with(dir.native())) return true;
        return false;
    }
    bool saw_error(FsErrorKind kind) const {
        return std::any_of(seen.begin(), seen.end(), [&](const FsNotification& n) {
            const auto* e = std::get_if<FsError>(&n);
            return e && e->kind == kind;
        });
    }
    bool saw_rescan() const {
        return std::any_of(seen.begin(), seen.end(), [](const FsNotification& n) {
            const auto* e = std::get_if<FsEvent>(&n);
            return e && e->rescan;
        });
    }
};

// The exclude rule goes to create(), so it is in place before add() registers the first folder.
// The Collector shares ownership and keeps the watcher alive for the test.
Collector watch(const fs::path& dir, Recursion mode = Recursion::recursive, FsWatcher::Exclude exclude = {}) {
    auto w = FsWatcher::create(std::move(exclude));
    EXPECT_TRUE(w.has_value());
    auto added = (*w)->add(dir, mode);
    EXPECT_TRUE(added.has_value()) << (added ? "" : added.error().text());
    return Collector{*w, {}};
}

TEST(FsWatcher, ReportsWritesAtAnyDepthIncludingFoldersMadeLater) {
    fixtures::TempDir dir;
    fs::create_directories(dir / "a/b");
    auto c = watch(dir.path());
    // One watch per folder: the root, a and a/b.
    EXPECT_EQ(c.watcher->watch_count(), 3u);

    fixtures::write_file(dir / "a/b/deep.txt", "x");
    EXPECT_TRUE(c.until([&] { return c.saw_path(dir / "a/b/deep.txt"); }));

    // A folder tree made in one go: its files may exist before its watch does.
    fs::create_directories(dir / "new/inner");
    fixtures::write_file(dir / "new/inner/early.txt", "x");
    EXPECT_TRUE(c.until([&] { return c.saw_path(dir / "new/inner/early.txt"); }));
    // Written only once early.txt has been reported, so this checks that the new folder goes on
    // being watched after its first file was found.
    fixtures::write_file(dir / "new/inner/late.txt", "y");
    EXPECT_TRUE(c.until([&] { return c.saw_path(dir / "new/inner/late.txt"); }));
}

TEST(FsWatcher, FollowsRenamedFoldersAndForgetsRemovedOnes) {
    fixtures::TempDir dir;
    fs::create_directories(dir / "old/sub");
    auto c = watch(dir.path());
    fs::rename(dir / "old", dir / "renamed");
    fixtures::write_file(dir / "renamed/sub/f.txt", "x");
    EXPECT_TRUE(c.until([&] { return c.saw_path(dir / "renamed/sub/f.txt"); }));
    // Paths below a moved folder must be built from its new name. This means something only after
    // the wait above, when the event for f.txt has arrived.
    EXPECT_FALSE(c.saw_path(dir / "old/sub/f.txt"));

    // Three watches (the root, renamed and renamed/sub) must shrink to the root's alone. The wait
    // reads events while it polls the count.
    fs::remove_all(dir / "renamed");
    EXPECT_TRUE(c.until([&] { return c.watcher->watch_count() == 1; }));
}

TEST(FsWatcher, NonRecursiveRegistrationSeesOnlyItsOwnEntries) {
    fixtures::TempDir dir;
    fs::create_directories(dir / "sub");
    auto c = watch(dir.path(), Recursion::non_recursive);
    EXPECT_EQ(c.watcher->watch_count(), 1u);
    // The hidden file comes first, so an event for it would have had its chance by the time
    // top.txt is reported; drain() then allows a little longer.
    fixtures::write_file(dir / "sub/hidden.txt", "x");
    fixtures::write_file(dir / "top.txt", "x");
    EXPECT_TRUE(c.until([&] { return c.saw_path(dir / "top.txt"); }));
    c.drain();
    EXPECT_FALSE(c.saw_path(dir / "sub/hidden.txt"));
}

TEST(FsWatcher, ExcludedFoldersAreNeverRegistered) {
    fixtures::TempDir dir;
    fs::create_directories(dir / "skip/deeper");
    fs::create_directories(dir / "keep");
    // Looks at the last path component only, so skip/deeper does not match by itself. The count of
    // 2 below therefore also shows that nothing under an excluded folder is visited.
    auto exclude = [&](const fs::path& p) { return p.filename() == "skip" || p.filename() == "later-skip"; };
    auto c = watch(dir.path(), Recursion::recursive, exclude);
    EXPECT_EQ(c.watcher->watch_count(), 2u);  // the root and keep

    // Covers a folder that appears after registration. The marker is written after it, so waiting
    // for the marker gives the watcher time to handle the new folder before b.txt is written
    // there.
    fs::create_directories(dir / "later-skip");
    fixtures::write_file(dir / "skip/deeper/a.txt", "x");
    fixtures::write_file(dir / "keep/marker.txt", "x");
    EXPECT_TRUE(c.until([&] { return c.saw_path(dir / "keep/marker.txt"); }));
    fixtures::write_file(dir / "later-skip/b.txt", "x");
    fixtures::write_file(dir / "keep/marker2.txt", "x");
    EXPECT_TRUE(c.until([&] { return c.saw_path(dir / "keep/marker2.txt"); }));
    EXPECT_FALSE(c.saw_path_below(dir / "skip/"));
    // Checks the file and not everything below later-skip, because the root's own watch may report
    // the creation of the folder.
    EXPECT_FALSE(c.saw_path(dir / "later-skip/b.txt"));
    EXPECT_EQ(c.watcher->watch_count(), 2u);
}

TEST(FsWatcher, RegistrationErrorsNameTheirKind) {
    fixtures::TempDir dir;
    fixtures::write_file(dir / "file.txt", "x");
    auto w = FsWatcher::create();
    ASSERT_TRUE(w.has_value());
    struct Case {
        fs::path path;
        FsErrorKind kind;
    };
    for (const Case& c :
         {Case{dir / "missing", FsErrorKind::path_not_found}, Case{dir / "file.txt", FsErrorKind::generic}}) {
        auto added = (*w)->add(c.path, Recursion::recursive);
        ASSERT_FALSE(added.has_value()) << c.path;
        EXPECT_EQ(added.error().kind, c.kind) << added.error().text();
        // The message must contain the path that was refused, not just the reason.
        EXPECT_NE(added.error().text().find(c.path.string()), std::string::npos);
    }
}

TEST(FsWatcher, TheWatchLimitIsADistinctErrorAtRegistrationAndLater) {
    fixtures::TempDir dir;
    fs::create_directories(dir / "a");
    // Lifts the simulated limit even when an ASSERT leaves the test early; otherwise it would stay
    // in force for later tests in the same process.
    struct Reset {
        ~Reset() { platform::set_simulated_watch_limit(std::nullopt); }
    } reset;

    platform::set_simulated_watch_limit(0);
    auto refused = FsWatcher::create();
    ASSERT_TRUE(refused.has_value());
    auto added = (*refused)->add(dir.path(), Recursion::recursive);
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error().kind, FsErrorKind::watch_limit);

    // Room for exactly the two folders there now: a third made later is reported.
    platform::set_simulated_watch_limit(std::nullopt);
    auto c = watch(dir.path());
    // An ASSERT, because the limit set next is chosen to equal this count.
    ASSERT_EQ(c.watcher->watch_count(), 2u);
    platform::set_simulated_watch_limit(2);
    fs::create_directories(dir / "b");
    EXPECT_TRUE(c.until([&] { return c.saw_error(FsErrorKind::watch_limit); }));
}

TEST(FsWatcher, WakeUpsTimeoutsAndClosing) {
    fixtures::TempDir dir;
    auto c = watch(dir.path());
    std::vector<FsNotification> out;
    EXPECT_EQ(c.watcher->wait(10ms, out), FsWatcher::WaitEnd::timed_out);
    EXPECT_TRUE(out.empty());

    // Called before anyone waits: the wake-up must be kept for the next wait, where it arrives as
    // an access event without paths.
    c.watcher->wake();
    EXPECT_EQ(c.watcher->wait(10s, out), FsWatcher::WaitEnd::notified);
    ASSERT_EQ(out.size(), 1u);
    const auto& ev = std::get<FsEvent>(out[0]);
    EXPECT_EQ(ev.kind, FsEventKind::access);
    EXPECT_TRUE(ev.paths.empty());

    c.watcher->close();
    EXPECT_EQ(c.watcher->wait(10s, out), FsWatcher::WaitEnd::closed);
    // Closed is a lasting state, so a second wait must return it too.
    EXPECT_EQ(c.watcher->wait(10s, out), FsWatcher::WaitEnd::closed);
}

TEST(FsWatcher, AQueueOverflowAsksForARescanAndPicksUpMissedFolders) {
    fixtures::TempDir dir;
    auto c = watch(dir.path());
    // More events than the kernel queues (16384 by default) before anything is read.
    for (int i = 0; i < 9000; ++i) fixtures::write_file(dir / ("f" + std::to_string(i)), "");
    // At two or more events per file, 9000 files give at least 18000, past the 16384 limit. This
    // folder's own creation event may thus be lost, leaving the rescan to find it.
    fs::create_directories(dir / "missed/inner");
    EXPECT_TRUE(c.until([&] { return c.saw_rescan(); }));
    c.drain(100ms);
    fixtures::write_file(dir / "missed/inner/now.txt", "x");
    EXPECT_TRUE(c.until([&] { return c.saw_path(dir / "missed/inner/now.txt"); }));
}

}  // namespace
