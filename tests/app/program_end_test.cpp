// The program's end while a command writes: what the window does once it is
// closed and talvoru-invoke once it has its answer, ops::end_running_work.
#include "app/ops.hpp"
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

}  // namespace
