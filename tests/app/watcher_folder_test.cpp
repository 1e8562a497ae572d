// The folder view's watchers: at most 20, restarted never when the list is
// unchanged, stopped by unwatch_folder, cut short at the watch limit.
#include "app/watcher/registry.hpp"
#include "platform/fs_watcher.hpp"
#include "tests/app/dispatch_harness.hpp"
#include "tests/app/watcher_test_support.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace fs = std::filesystem;
using app_test::Backend;
using watcher_test::CapturingEvents;
using watcher_test::Json;
using watcher_test::lists_path;
using watcher_test::watcher_threads;

// Each test gets its own backend and sink. SetUp installs the sink before the first watch_folder
// call, so the watchers a test starts report to it.
struct FolderWatchers : ::testing::Test {
    void SetUp() override { backend.state->events = events; }

    Json watch_folder(const std::vector<std::string>& roots) {
        // The answer lists the roots that got a folder watcher, which is what the tests compare
        // with the roots they sent.
        auto answer = backend.call("watch_folder", {{"roots", roots}});
        EXPECT_TRUE(answer.ok) << answer.value.dump();
        return answer.value;
    }

    std::shared_ptr<CapturingEvents> events = std::make_shared<CapturingEvents>();
    Backend backend;
};

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST_F(FolderWatchers, TwentyOfTwentyFiveAndNoRestartForTheSameList) {
    std::vector<std::unique_ptr<fixtures::TestRepo>> repos;
    std::vector<std::string> roots;
    for (int i = 0; i < 25; ++i) {
        repos.push_back(std::make_unique<fixtures::TestRepo>());
        roots.push_back(repos.back()->root().string());
    }
    Json first = watch_folder(roots);
    std::vector<std::string> expected(roots.begin(), roots.begin() + 20);
    // The answer comes back sorted, while the cut to 20 follows the order of the request: roots 0
    // to 19 are kept and 20 to 24 left out, whatever their names.
    EXPECT_EQ(first, Json(sorted(expected)));
    auto threads = watcher_threads(20);
    ASSERT_EQ(threads.size(), 20u);

    EXPECT_EQ(watch_folder(roots), first);
    // The thread ids are compared, not just their number, because stopping and restarting 20
    // watchers would leave the count the same.
    EXPECT_EQ(watcher_threads(), threads);

    repos[3]->write("seen.txt", "x");
    std::string root3 = roots[3];
    EXPECT_TRUE(events->wait_for([&](const Json& e) { return e["repo"] == root3 && lists_path(e, "seen.txt"); }));

    // Dropping one root from the list stops only its watcher.
    std::vector<std::string> fewer(roots.begin() + 1, roots.begin() + 20);
    // The shorter list holds roots 1 to 19, so root 0 is the one whose watcher has to go.
    EXPECT_EQ(watch_folder(fewer), Json(sorted(fewer)));
    EXPECT_EQ(watcher_threads(19).size(), 19u);

    EXPECT_TRUE(backend.call("unwatch_folder").value.is_null());
    EXPECT_TRUE(watcher_threads(0).empty());
    EXPECT_TRUE(backend.call("unwatch_folder").value.is_null());
}

TEST_F(FolderWatchers, SpellingsOfOneRootShareAWatcherAndNonRepositoriesAreLeftOut) {
    fixtures::TestRepo repo;
    fixtures::TempDir plain;
    std::string root = repo.root().string();
    // Three spellings of one root and a plain folder go in; a single entry comes out, in the
    // spelling without the trailing slash.
    Json listed = watch_folder({root, root + "/", root + "/./", plain.path().string()});
    EXPECT_EQ(listed, Json::array({root}));
    EXPECT_EQ(watcher_threads(1).size(), 1u);
    EXPECT_EQ(watch_folder({}), Json::array());
    EXPECT_TRUE(watcher_threads(0).empty());
}

TEST_F(FolderWatchers, TheWatchLimitStopsTheRemainingRoots) {
    std::vector<std::unique_ptr<fixtures::TestRepo>> repos;
    std::vector<std::string> roots;
    for (int i = 0; i < 4; ++i) {
        repos.push_back(std::make_unique<fixtures::TestRepo>());
        roots.push_back(repos.back()->root().string());
    }
    // Lifts the simulated limit even when an ASSERT leaves the test early, so that later tests in
    // this process do not run under it.
    struct Reset {
        ~Reset() { platform::set_simulated_watch_limit(std::nullopt); }
    } reset;
    // Room for the first two repositories only: these small repositories all
    // need the same number of watches.
    std::size_t base = platform::live_watch_count();
    watch_folder({roots[0]});
    // The cost of one repository is measured, not assumed. If one root adds 12 watches to a base
    // of 0, the limit below becomes 24 and the third root no longer fits.
    std::size_t per_repo = platform::live_watch_count() - base;
    watch_folder({});
    // The measuring watcher has to be gone first, or its watches would use up part of the limit.
    ASSERT_TRUE(watcher_threads(0).empty());
    platform::set_simulated_watch_limit(base + 2 * per_repo);

    Json listed = watch_folder(roots);
    EXPECT_EQ(listed, Json(sorted({roots[0], roots[1]})));
    EXPECT_EQ(watcher_threads(2).size(), 2u);
}

}  // namespace
