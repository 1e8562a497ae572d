// The open repository's watcher, driven through the dispatcher on temporary
// repositories changed with plain file writes and the git command line.
#include "app/watcher/registry.hpp"
#include "platform/fs_watcher.hpp"
#include "tests/app/dispatch_harness.hpp"
#include "tests/app/watcher_test_support.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

namespace fs = std::filesystem;
using app_test::Backend;
using watcher_test::CapturingEvents;
using watcher_test::has_kind;
using watcher_test::Json;
using watcher_test::lists_path;
using watcher_test::watcher_threads;
using namespace std::chrono_literals;

class RepositoryWatcher : public ::testing::Test {
protected:
    // The sink is installed and the first commit made before the watch starts, so a test begins
    // with a watcher on a repository whose setup is already over.
    void SetUp() override {
        backend.state->events = events;
        repo.commit("initial", "tracked.txt", "one\n");
        watch(repo.root());
    }

    // Watches `root` as the open repository, in place of the one watched before. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void watch(const fs::path& root) {
        auto answer = backend.call("watch_repository", {{"root", root.string()}});
        ASSERT_TRUE(answer.ok) << answer.value.dump();
        EXPECT_TRUE(answer.value.is_null());
    }

    // Lets the watcher settle: anything still on its way arrives meanwhile.
    void quiet(std::chrono::milliseconds d = 600ms) { std::this_thread::sleep_for(d); }

    std::shared_ptr<CapturingEvents> events = std::make_shared<CapturingEvents>();
    Backend backend;
    fixtures::TestRepo repo;
};

TEST_F(RepositoryWatcher, OneWriteGivesOneStatusEventNamingThePath) {
    repo.write("a.txt", "x");
    ASSERT_TRUE(events->wait_for([](const Json& e) { return lists_path(e, "a.txt"); }));
    // Waiting for the first match is not enough to prove that there is just one event; the pause
    // gives a second one time to arrive before the count.
    quiet();
    auto all = events->events();
    ASSERT_EQ(all.size(), 1u) << Json(all).dump();
    EXPECT_EQ(all[0].dump(),
              Json::parse(R"({"repo":")" + repo.root().string() +
                          R"(","kinds":["status"],"paths":["a.txt"],"indexPaths":null,"conflictsChanged":false})")
                  .dump());
}

TEST_F(RepositoryWatcher, NewFoldersManyFilesAndBuildFolders) {
    // The file is written right after its folders are made, so the watcher may not have a watch on
    // x/y yet when f.txt appears. It still has to report the file.
    fs::create_directories(repo.root() / "x/y");
    repo.write("x/y/f.txt", "x");
    EXPECT_TRUE(events->wait_for([](const Json& e) { return lists_path(e, "x/y/f.txt"); }));
    quiet();

    events->clear();
    fs::create_directories(repo.root() / "many");
    for (int i = 0; i < 500; ++i) repo.write("many/f" + std::to_string(i), "x");
    // Five hundred paths are too many to name. The event then keeps the "status" kind with an
    // empty list, which a receiver has to read as "anything may have changed".
    EXPECT_TRUE(events->wait_for([](const Json& e) { return has_kind(e, "status") && e["paths"].empty(); }));
    quiet();

    events->clear();
    fs::create_directories(repo.root() / "node_modules/pkg");
    repo.write("node_modules/pkg/a.js", "x");
    // An event that must not come cannot be waited for. This file is written after those in
    // node_modules, so once it is reported the earlier writes have had their chance to show up.
    repo.write("marker.txt", "x");
    ASSERT_TRUE(events->wait_for([](const Json& e) { return lists_path(e, "marker.txt"); }));
    quiet();
    for (const auto& e : events->events())
        for (const auto& p : e["paths"]) EXPECT_FALSE(p.get<std::string>().starts_with("node_modules")) << e.dump();
}

TEST_F(RepositoryWatcher, GitCommandsGiveIndexRefsAndWorktreeKinds) {
    repo.write("a.txt", "x");
    repo.write("b.txt", "x");
    // Both files have to be reported and settled before the events are cleared, or their late
    // status events would mix with those of `git add`.
    ASSERT_TRUE(events->wait_for([](const Json& e) { return lists_path(e, "b.txt"); }));
    quiet();

    events->clear();
    repo.git({"add", "a.txt"});
    ASSERT_TRUE(events->wait_for([](const Json& e) { return has_kind(e, "index"); }));
    quiet();
    for (const auto& e : events->events())
        if (has_kind(e, "index")) {
            // b.txt is untracked as well but was not added, so it must not appear among the index
            // paths.
            EXPECT_EQ(e["indexPaths"], Json::array({"a.txt"})) << e.dump();
        }

    events->clear();
    repo.git({"commit", "-q", "-m", "add a"});
    // The commit moves the current branch, and the `git branch` further down creates a reference
    // without touching the index or any file; both have to show as "refs".
    EXPECT_TRUE(events->wait_for([](const Json& e) { return has_kind(e, "refs"); }));
    quiet();

    events->clear();
    repo.git({"branch", "topic"});
    EXPECT_TRUE(events->wait_for([](const Json& e) { return has_kind(e, "refs"); }));
    quiet();

    events->clear();
    repo.git({"worktree", "add", "-q", (repo.base() / "wt").string()});
    EXPECT_TRUE(events->wait_for([](const Json& e) { return has_kind(e, "worktrees"); }));
}

TEST_F(RepositoryWatcher, AMergeThatStopsOnConflictsChangesTheConflicts) {
    // Both branches change the same line of tracked.txt from the same starting commit, so the
    // merge below cannot succeed.
    repo.git({"checkout", "-q", "-b", "side"});
    repo.commit("side", "tracked.txt", "side\n");
    repo.git({"checkout", "-q", "main"});
    repo.commit("main", "tracked.txt", "main\n");
    quiet();
    events->clear();
    // A conflict makes git exit with an error, so the call goes through git_result, which hands
    // back the code to be checked.
    EXPECT_NE(fixtures::git_result(repo.root(), {"merge", "-q", "side"}).code, 0);
    EXPECT_TRUE(events->wait_for([](const Json& e) { return e["conflictsChanged"] == true; }));
    auto all = events->events();
    for (const auto& e : all)
        if (e["conflictsChanged"] == true) {
            // A conflicted file has several index rows, one for each stage, but its path is listed
            // once.
            EXPECT_EQ(e["indexPaths"], Json::array({"tracked.txt"})) << e.dump();
        }
}

TEST_F(RepositoryWatcher, ABurstOver400msGivesAtMostThreeEvents) {
    auto start = std::chrono::steady_clock::now();
    // A write about every 20 ms for 400 ms makes up to 20 changes. At most three events may come
    // of them, so the watcher has to gather changes, yet it may not hold them back until nothing
    // is reported.
    for (int i = 0; std::chrono::steady_clock::now() - start < 400ms; ++i) {
        repo.write("burst.txt", std::to_string(i));
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(events->wait_for([](const Json& e) { return lists_path(e, "burst.txt"); }));
    quiet();
    auto n = events->events().size();
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, 3u);
}

TEST_F(RepositoryWatcher, RepeatedCallsLeaveOneWatcherThread) {
    // The requests are sent without waiting for answers, so their starts can overlap. The trailing
    // slash in the second one must not make it a different root.
    auto a = backend.send("watch_repository", {{"root", repo.root().string()}});
    auto b = backend.send("watch_repository", {{"root", repo.root().string() + "/"}});
    auto c = backend.send("watch_repository", {{"root", repo.root().string()}});
    // Each request has to be answered with success, including one whose start was overtaken by a
    // later request.
    for (auto* s : {&a, &b, &c}) {
        auto answer = s->responder->wait();
        ASSERT_TRUE(answer && answer->ok);
        EXPECT_TRUE(answer->value.is_null());
    }
    EXPECT_EQ(watcher_threads(1).size(), 1u);
    EXPECT_EQ(app::watcher::current_repository_root(*backend.state), repo.root());

    // A call for the root already served answers at once and starts nothing.
    auto before = watcher_threads(1);
    // The generation marks which request the slot belongs to. If it and the thread ids stay the
    // same, the repeated call neither registered a new request nor replaced the watcher.
    std::uint64_t generation = backend.state->repository_watcher.generation;
    watch(repo.root());
    EXPECT_EQ(watcher_threads(), before);
    EXPECT_EQ(backend.state->repository_watcher.generation, generation);
}

TEST_F(RepositoryWatcher, ClosingHandsTheWatcherToTheFolderViewThatShowsIt) {
    auto listed = backend.call("watch_folder", {{"roots", Json::array({repo.root().string()})}});
    ASSERT_TRUE(listed.ok);
    EXPECT_EQ(listed.value, Json::array());  // the open repository's own watcher covers it
    auto threads = watcher_threads(1);
    ASSERT_EQ(threads.size(), 1u);

    auto closed = backend.call("close_repository", {{"root", repo.root().string()}});
    ASSERT_TRUE(closed.ok);
    EXPECT_EQ(closed.value, false);  // watching does not fill the repository cache
    // The same thread id shows that the running watcher changed its role instead of being stopped
    // and started again, which could miss changes in between.
    EXPECT_EQ(watcher_threads(), threads);
    EXPECT_FALSE(app::watcher::current_repository_root(*backend.state).has_value());

    // The root is listed now because its watcher belongs to the folder view; asking again must
    // still not start another.
    listed = backend.call("watch_folder", {{"roots", Json::array({repo.root().string()})}});
    EXPECT_EQ(listed.value, Json::array({repo.root().string()}));
    EXPECT_EQ(watcher_threads(), threads);

    repo.write("still.txt", "x");
    EXPECT_TRUE(events->wait_for([](const Json& e) { return lists_path(e, "still.txt"); }));

    // A folder view that does not show the root: the watcher stops.
    watch(repo.root());
    // With an empty folder list nobody takes over the watcher, so the close that follows has to
    // end it.
    backend.call("watch_folder", {{"roots", Json::array()}});
    closed = backend.call("close_repository", {{"root", repo.root().string()}});
    EXPECT_EQ(closed.value, false);
    EXPECT_TRUE(watcher_threads(0).empty());
}

TEST_F(RepositoryWatcher, TheWatchLimitAnswersWatcherUnavailable) {
    fixtures::TestRepo other;
    struct Reset {
        ~Reset() { platform::set_simulated_watch_limit(std::nullopt); }
    } reset;
    // A limit of 0 leaves no room for a single watch, so the start fails whatever the size of the
    // repository.
    platform::set_simulated_watch_limit(0);
    auto answer = backend.call("watch_repository", {{"root", other.root().string()}});
    ASSERT_FALSE(answer.ok);
    // The whole error is compared, as the message and the detail are texts that can reach the
    // user.
    EXPECT_EQ(answer.value.dump(), Json({{"code", "watcher.unavailable"},
                                         {"message", "Changes in this repository will not be detected automatically"},
                                         {"detail", "too many watched folders for this system (inotify limit)"}})
                                       .dump());
    // The previous repository's watcher was replaced and has stopped.
    EXPECT_TRUE(watcher_threads(0).empty());
}

TEST_F(RepositoryWatcher, BadFoldersNeverStopOtherWatchers) {
    fixtures::TempDir plain;
    watch(plain.path());  // not a repository: the folder itself is watched
    EXPECT_EQ(watcher_threads(1).size(), 1u);

    // A folder that does not exist gives the same error code as the watch limit; only the detail
    // tells the two apart. The watcher of the plain folder is gone as well, since the failed
    // request had already replaced it.
    auto missing = backend.call("watch_repository", {{"root", (plain / "missing").string()}});
    ASSERT_FALSE(missing.ok);
    EXPECT_EQ(missing.value["code"], "watcher.unavailable");
    EXPECT_NE(missing.value["detail"].get<std::string>().find("does not exist"), std::string::npos);
    EXPECT_TRUE(watcher_threads(0).empty());

    // A watched folder that vanishes; a folder watcher of another repository goes on.
    fixtures::TestRepo other;
    // Held by pointer so that the repository can be deleted in the middle of the test while its
    // watcher is running.
    auto vanishing = std::make_unique<fixtures::TestRepo>();
    watch(vanishing->root());
    backend.call("watch_folder", {{"roots", Json::array({other.root().string()})}});
    vanishing.reset();
    other.write("alive.txt", "x");
    EXPECT_TRUE(events->wait_for([](const Json& e) { return lists_path(e, "alive.txt"); }));
}

TEST_F(RepositoryWatcher, CloseForgetsTheCacheEntryAndTheWalksOfThatRepository) {
    fixtures::TestRepo other;
    // Asking the state for the repository puts it into the cache; watching alone does not, and the
    // first close below would then answer false.
    ASSERT_TRUE(backend.state->repository(repo.root()).has_value());
    {
        // The braces release the mutex before close_repository is called, because that command
        // changes the same map.
        std::lock_guard lock(backend.state->walks_mutex);
        backend.state->walks["walk-1"] = app::OpenWalk{repo.root(), {}, std::make_unique<app::WalkState>()};
        backend.state->walks["walk-2"] = app::OpenWalk{other.root(), {}, std::make_unique<app::WalkState>()};
    }
    // The answer tells whether a cache entry was removed: true the first time, even with a
    // trailing slash, and false once it is gone.
    EXPECT_EQ(backend.call("close_repository", {{"root", repo.root().string() + "/"}}).value, true);
    EXPECT_EQ(backend.call("close_repository", {{"root", repo.root().string()}}).value, false);
    EXPECT_EQ(backend.state->find_repository(repo.root()), nullptr);
    std::lock_guard lock(backend.state->walks_mutex);
    EXPECT_FALSE(backend.state->walks.contains("walk-1"));
    EXPECT_TRUE(backend.state->walks.contains("walk-2"));
}

TEST_F(RepositoryWatcher, ACloseDuringAStartLeavesNothingInstalled) {
    fixtures::TestRepo other;
    app::AppState& state = *backend.state;
    // The steps of a start are called by hand to fix the order of the race: the request is
    // registered, the repository is closed, and only then does the start run with its outdated
    // generation.
    std::uint64_t generation = app::watcher::register_wanted(state, other.root());
    auto release = app::watcher::forget_repository_parts(state, other.root());
    // No watcher for this root is installed yet, so the close has nothing to hand back for
    // stopping.
    EXPECT_TRUE(release.empty());
    // Being overtaken is not an error. The new watcher comes back in `to_stop` instead of going
    // into the slot, and the caller ends it by clearing that list.
    auto started = app::watcher::start_repository_watcher(state, events, other.root(), generation, nullptr);
    EXPECT_FALSE(started.error.has_value());
    ASSERT_EQ(started.to_stop.size(), 1u);  // its own watcher, overtaken
    started.to_stop.clear();
    // The slot still serves the repository of SetUp.
    EXPECT_EQ(app::watcher::current_repository_root(state), repo.root());
}

}  // namespace

namespace {

TEST_F(RepositoryWatcher, LinkedWorktreesAndSeparateGitDirectoriesAreCovered) {
    fs::path linked = repo.add_worktree("linked");
    // The linked worktree replaces the main one as the watched root, so the events below have to
    // carry the linked path even when the command runs in the main worktree.
    watch(linked);
    EXPECT_EQ(watcher_threads(1).size(), 1u);
    events->clear();
    repo.git({"branch", "from-main"});  // a reference in the shared directory
    std::string linked_root = linked.string();
    EXPECT_TRUE(events->wait_for([&](const Json& e) { return e["repo"] == linked_root && has_kind(e, "refs"); }));
    fixtures::write_file(linked / "here.txt", "x");
    EXPECT_TRUE(events->wait_for([](const Json& e) { return lists_path(e, "here.txt"); }));

    // Here `.git` is a file that points to the real git directory, so a watcher that looked only
    // below the root's own .git would miss the index change made by `git add`.
    fixtures::TestRepo separate(fixtures::TestRepo::Options{.separate_git_dir = "gitdir"});
    separate.commit("one", "s.txt", "s\n");
    watch(separate.root());
    events->clear();
    separate.write("t.txt", "t");
    separate.git({"add", "t.txt"});
    EXPECT_TRUE(events->wait_for(
        [](const Json& e) { return has_kind(e, "index") && e["indexPaths"] == Json::array({"t.txt"}); }));
}

}  // namespace
