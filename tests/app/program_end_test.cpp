// The program's end while a command runs: what the window does once it is
// closed and talvoru-invoke once it has its answer, ops::end_running_work.
#include "app/ops.hpp"
#include "platform/process.hpp"
#include "dispatch_harness.hpp"
#include "tests/app/slow_conflicts.hpp"

namespace {

using app_test::Json;
using app_test::SlowConflicts;

// A restore that has begun writing when the program ends: the end returns
// once git has written every file, the request has its answer by then, and
// the repository is what git itself leaves.
TEST(ProgramEnd, WaitsForAWriteThatHasBegunToEnd) {
    app_test::Backend b;
    SlowConflicts c(4, "0.5", true);
    const std::filesystem::path started = c.repo.base() / "smudge-started";
    fixtures::write_script(c.smudge, "touch '" + started.string() + "'\nsleep 0.5\ncat\n");

    auto sent = b.send("restore_conflicts", c.args(c.slow));
    ASSERT_TRUE(fixtures::eventually([&] { return std::filesystem::exists(started); }));
    app::ops::end_running_work(*b.state, app::ops::kEndWait);
    ASSERT_TRUE(sent.responder->answered()) << "the end did not wait for the write";
    const std::string view = c.view();

    auto answer = sent.responder->wait();
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->value, Json(nullptr));
    std::vector<std::string> merge = {"--literal-pathspecs", "checkout", "-m", "--"};
    merge.insert(merge.end(), c.slow.begin(), c.slow.end());
    EXPECT_EQ(view, SlowConflicts(4, "0", true).view_after({merge}));
}

// A walk of 64 instalments by paths, its git held as it starts: the end stops
// it, and the walk answers "op.cancelled" and ends its stream with it, not
// "op.timeout" for a deadline of 1920 s that never passed.
TEST(ProgramEnd, AWalkItStopsIsCancelled) {
    app_test::Backend b;
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    const std::filesystem::path started = repo.base() / "started", held_git = repo.base() / "held-git";
    auto git = platform::find_program("git");
    ASSERT_TRUE(git);
    fixtures::write_script(held_git, "case \"$*\" in *'rev-list --stdin'*) touch '" + started.string() +
                                         "'; sleep 60;; esac\nexec '" + git->string() + "' \"$@\"\n");
    b.state->git_program.set(held_git);

    auto channel = std::make_shared<app_test::RecordingChannel>();
    const Json args = {{"repo", repo.root().string()},
                       {"scope", {{"kind", "all"}}},
                       {"options", {{"pageSize", 100}, {"order", "date-topo"}, {"filter", {{"paths", {"a.txt"}}}}}},
                       {"maxPages", 64},
                       {"opId", "walk"},
                       {"onPage", {{"__channel__", 1}}}};
    auto sent = b.send("walk_commits", args, channel);
    ASSERT_TRUE(fixtures::eventually([&] { return std::filesystem::exists(started); }));
    app::ops::end_running_work(*b.state, app::ops::kEndWait);

    const Json cancelled = app_test::error_json("op.cancelled", "The operation was cancelled");
    auto answer = sent.responder->wait();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value, cancelled);
    EXPECT_EQ(channel->wait_terminal(), (std::vector<Json>{Json{{"kind", "error"}, {"error", cancelled}}}));
}

}  // namespace
