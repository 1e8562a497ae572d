/*
 * Checks what app::AppState and its repository cache promise: which path spellings make one key,
 * when an idle walk is evicted, how walk ids are numbered, and when two opens share a handle. Each
 * test builds its own AppState, so ids, walks and cached entries start afresh. The cache tests use
 * a real repository and compare handle pointers, because only the pointer tells a shared handle
 * from a second open of the same root.
 */
#include "app/state.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(PathKey, EqualityFollowsComponents) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Slash direction, doubled slashes, `.`, a trailing slash and the drive letter's case make no
    // difference; a leading slash and the case of other components do. `..` is kept, not resolved,
    // so /home/me/../repo is not /home/repo.
    const Case cases[] = {
        {"C:\\src\\app", "c:/src/app/", true},     {"C:\\src\\app", "C:\\src\\.\\app", true},
        {"C:\\src\\app", "C:\\src\\App", false},   {"/home/me/repo", "/home//me/./repo/", true},
        {"/home/me/repo", "home/me/repo", false},  {"/home/me/repo", "/home/me/repo/sub", false},
        {"/home/me/../repo", "/home/repo", false}, {"/home/me/repo", "\\home\\me\\repo", true},
    };
    for (const auto& c : cases) EXPECT_EQ(app::path_key(c.a) == app::path_key(c.b), c.same) << c.a << " vs " << c.b;
}

// Adds nothing to its base: eviction only needs a non-null pointer to tell a parked walk from one
// taken out.
struct FakeWalk : app::WalkState {};

TEST(AppState, EvictsWalksIdleForThreeHundredSeconds) {
    app::AppState state;
    auto now = std::chrono::steady_clock::now();
    using std::chrono::seconds;
    // The limit is inclusive: 299 seconds stays and 300 goes. The null entry stays however old it
    // is, and a last use in the future counts as not idle.
    state.walks["walk-1"] = {"/r", now - seconds(299), std::make_unique<FakeWalk>()};
    state.walks["walk-2"] = {"/r", now - seconds(300), std::make_unique<FakeWalk>()};
    state.walks["walk-3"] = {"/r", now - seconds(3000), nullptr};  // taken out by a command
    state.walks["walk-4"] = {"/r", now + seconds(50), std::make_unique<FakeWalk>()};
    auto evicted = state.evict_idle_walks(now);
    EXPECT_EQ(evicted.size(), 1u);
    EXPECT_FALSE(state.walks.contains("walk-2"));
    EXPECT_EQ(state.walks.size(), 3u);
}

TEST(AppState, WalkIdsCountFromOne) {
    app::AppState state;
    EXPECT_EQ(state.next_walk_id(), "walk-1");
    EXPECT_EQ(state.next_walk_id(), "walk-2");
}

TEST(AppState, LogFileAbsentUntilSet) {
    app::AppState state;
    EXPECT_FALSE(state.log_file().has_value());
    state.set_log_file("/tmp/x.log");
    EXPECT_EQ(state.log_file(), std::filesystem::path("/tmp/x.log"));
}

TEST(AppState, FailedOpenCachesNothing) {
    app::AppState state;
    auto missing = std::filesystem::temp_directory_path() / "talvoru-no-such-folder" / "deeper";
    // The second try meets whatever the first left behind; neither may leave an entry for find or
    // forget to meet.
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(state.repository(missing).has_value());
    EXPECT_TRUE(state.repositories.entries.empty());
    EXPECT_EQ(state.find_repository(missing), nullptr);
    EXPECT_FALSE(state.forget_repository(missing));
}

}  // namespace

namespace {

TEST(RepositoryCache, SpellingsOfOneRootShareAHandle) {
    fixtures::TestRepo repo;
    std::filesystem::create_directories(repo.root() / "sub");
    app::AppState state;
    auto first = state.repository(repo.root());
    ASSERT_TRUE(first.has_value()) << first.error().message();
    auto spelled = state.repository(repo.root().string() + "//./");
    ASSERT_TRUE(spelled.has_value());
    EXPECT_EQ(first->get(), spelled->get());
    auto inside = state.repository(repo.root() / "sub");
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(first->get(), inside->get()) << "a subfolder opens again and answers the cached handle";
    EXPECT_EQ(state.repositories.entries.size(), 1u);
    EXPECT_EQ(state.find_repository(repo.root() / "sub"), nullptr) << "find never opens";
}

TEST(RepositoryCache, ConcurrentFirstOpensAgree) {
    fixtures::TestRepo repo;
    app::AppState state;
    std::shared_ptr<git_core::Repository> a, b;
    // value_or turns a failed open into null, so nothing throws inside the thread and the
    // assertion after the joins reports it.
    std::thread t1([&] { a = state.repository(repo.root()).value_or(nullptr); });
    std::thread t2([&] { b = state.repository(repo.root()).value_or(nullptr); });
    t1.join();
    t2.join();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(state.repositories.entries.size(), 1u);
}

TEST(RepositoryCache, ForgottenRootOpensAFreshHandle) {
    fixtures::TestRepo repo;
    app::AppState state;
    // Held to the end, so the fresh handle cannot land at the old one's address and the pointer
    // comparison means something.
    auto held = state.repository(repo.root()).value();
    EXPECT_TRUE(state.forget_repository(repo.root()));
    auto fresh = state.repository(repo.root()).value();
    EXPECT_NE(held.get(), fresh.get());
    EXPECT_EQ(held->root(), fresh->root()) << "the old handle keeps working";
}

}  // namespace
