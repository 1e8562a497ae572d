// Reads that never return (a FIFO where git expects a file, a hung network
// mount) must cost the back end no capacity: calls past their deadline leave
// healthy repositories and the index commands answering.
#include "app/ops.hpp"
#include "tests/app/dispatch_harness.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>

namespace {

using app_test::Backend;
using app_test::Json;
namespace fs = std::filesystem;

// More calls than the harness's blocking pool has threads.
constexpr int kStuckCalls = 6;
constexpr auto kShortDeadline = std::chrono::milliseconds(150);

// Lets the FIFO's readers go before the back end (declared after it) stops:
// a thread still inside a read would hold the runtime's stop forever.
struct FifoReleaser {
    std::vector<fs::path> fifos;
    ~FifoReleaser() {
        for (const auto& f : fifos) fixtures::release_fifo_readers(f);
    }
};

// A read the deadline cannot end: the work ignores its flag, as a read stuck
// in the kernel does.
TEST(StuckReads, WorkStuckPastItsDeadlineGivesUpItsThread) {
    fixtures::TempDir dir;
    fs::path fifo = dir / "never-written";
    fixtures::make_fifo(fifo);
    Backend b(false);
    FifoReleaser release{{fifo}};

    std::vector<std::future<app::ops::Outcome<int>>> stuck;
    for (int i = 0; i < kStuckCalls; ++i) {
        auto done = std::make_shared<std::promise<app::ops::Outcome<int>>>();
        stuck.push_back(done->get_future());
        app::ops::run_cancellable(
            b.state, "stuck-" + std::to_string(i), kShortDeadline,
            [fifo](app::CancelHandle) -> git_core::Result<int> {
                int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
                return 0;
            },
            [done](app::ops::Outcome<int> out) { done->set_value(std::move(out)); });
    }
    for (auto& f : stuck) {
        ASSERT_EQ(f.wait_for(app_test::kHangGuard), std::future_status::ready);
        auto out = f.get();
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().code, "op.timeout");
    }

    auto healthy = std::make_shared<std::promise<app::ops::Outcome<int>>>();
    auto answer = healthy->get_future();
    app::ops::run_cancellable(
        b.state, "healthy", std::chrono::seconds(30), [](app::CancelHandle) -> git_core::Result<int> { return 7; },
        [healthy](app::ops::Outcome<int> out) { healthy->set_value(std::move(out)); });
    ASSERT_EQ(answer.wait_for(app_test::kHangGuard), std::future_status::ready);
    EXPECT_EQ(answer.get().value_or(-1), 7);
}

TEST(StuckReads, FifoConfigRepositoryLeavesOthersAnswering) {
    fixtures::TestRepo stuck;
    stuck.commit("base", "a.txt", "1\n");
    fs::path config = stuck.root() / ".git/config";
    fixtures::make_fifo(config);
    fixtures::TestRepo healthy;
    healthy.commit("base", "a.txt", "1\n");

    Backend b;
    // The refusal comes before any read, so the deadline only bounds a
    // regression; short enough to keep the test quick, long enough for a
    // loaded machine to answer first.
    b.state->deadline_override = std::chrono::seconds(5);
    FifoReleaser release{{config}};

    std::vector<Backend::Sent> calls;
    for (int i = 0; i < kStuckCalls; ++i)
        calls.push_back(
            b.send("open_repository", {{"path", stuck.root().string()}, {"opId", "stuck-" + std::to_string(i)}}));
    for (auto& call : calls) {
        auto answer = call.responder->wait();
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(answer->ok);
        EXPECT_EQ(answer->value["code"], "repo.invalid") << answer->value.dump();
    }

    auto opened = b.call("open_repository", {{"path", healthy.root().string()}, {"opId", "healthy"}});
    EXPECT_TRUE(opened.ok) << opened.value.dump();
    auto listed = b.call("list_repositories");
    EXPECT_TRUE(listed.ok) << listed.value.dump();
}

// A read stuck past its deadline while it holds a repository's lock (a
// libgit2 read that never returns) must not take the repository with it.
TEST(StuckReads, ARepositoryHeldPastItsDeadlineAnswersTheNextCommand) {
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    fixtures::TempDir dir;
    fs::path fifo = dir / "never-written";
    fixtures::make_fifo(fifo);
    Backend b;
    FifoReleaser release{{fifo}};

    auto done = std::make_shared<std::promise<app::ops::Outcome<int>>>();
    auto stuck = done->get_future();
    app::ops::run_cancellable(
        b.state, "stuck", kShortDeadline,
        [state = b.state, root = repo.root(), fifo](app::CancelHandle) -> git_core::Result<int> {
            auto handle = state->repository(root);
            if (!handle) return std::unexpected(handle.error());
            auto locked = (*handle)->lock();
            int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
            return 0;
        },
        [done](app::ops::Outcome<int> out) { done->set_value(std::move(out)); });
    ASSERT_EQ(stuck.wait_for(app_test::kHangGuard), std::future_status::ready);
    auto out = stuck.get();
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().code, "op.timeout");

    for (const char* op : {"after-1", "after-2"}) {
        auto listed = b.call("list_refs", {{"repo", repo.root().string()}, {"opId", op}});
        ASSERT_TRUE(listed.ok) << listed.value.dump();
        EXPECT_NE(listed.value.dump().find(repo.rev("main")), std::string::npos) << listed.value.dump();
    }
}

struct SpecialFileCase {
    const char* name;
    const char* file;  // under the git directory that holds it
    bool in_worktree;  // opened through a linked worktree
};

class SpecialFiles : public ::testing::TestWithParam<SpecialFileCase> {};

// Refused before anything opens the file, with the file named.
TEST_P(SpecialFiles, RepositoryIsRefusedAsInvalid) {
    const auto& c = GetParam();
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    fs::path opened = repo.root();
    fs::path fifo = repo.root() / ".git" / c.file;
    if (c.in_worktree) {
        opened = repo.add_worktree("side");
        const bool shared = std::string_view(c.file) == "config" || std::string_view(c.file) == "packed-refs";
        if (!shared) fifo = repo.root() / ".git/worktrees/side" / c.file;
    }
    fixtures::make_fifo(fifo);
    Backend b;
    b.state->deadline_override = std::chrono::seconds(5);
    FifoReleaser release{{fifo}};

    auto answer = b.call("open_repository", {{"path", opened.string()}, {"opId", "o"}});
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.value["code"], "repo.invalid") << answer.value.dump();
    EXPECT_EQ(answer.value["detail"], std::string(c.file) + " is not a regular file");
}

INSTANTIATE_TEST_SUITE_P(StuckReads, SpecialFiles,
                         ::testing::Values(SpecialFileCase{"Config", "config", false},
                                           SpecialFileCase{"Head", "HEAD", false},
                                           SpecialFileCase{"Index", "index", false},
                                           SpecialFileCase{"WorktreeHead", "HEAD", true},
                                           SpecialFileCase{"WorktreeCommonConfig", "config", true},
                                           SpecialFileCase{"PackedRefs", "packed-refs", false},
                                           SpecialFileCase{"WorktreeCommonPackedRefs", "packed-refs", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The object store's files, each a FIFO in its turn: every read answers at
// once, as for a damaged file of its kind, and no thread is left waiting for
// a writer (libgit2 opens the graph, the indexes, the alternates and the
// multi-pack-index itself, and would wait on any of them for ever).
struct StoreFileCase {
    const char* name;
    const char* file;  // under .git/objects; "pack/*.idx" is the pack's index
    bool split_graph;  // a graph written as a chain of layers
    const char* code;  // every read's error; empty when every read answers
};

class StoreFiles : public ::testing::TestWithParam<StoreFileCase> {};

// Threads of this process waiting in a FIFO's open for a writer.
int threads_waiting_for_a_writer() {
    int waiting = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task"))
        if (fixtures::read_file(task.path() / "wchan") == "wait_for_partner") ++waiting;
    return waiting;
}

TEST_P(StoreFiles, ReadsAnswerAtOnceAndLeaveNoThreadWaiting) {
    const auto& c = GetParam();
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    repo.git({"checkout", "-q", "-b", "side"});
    repo.commit("side", "b.txt", "1\n");
    repo.git({"checkout", "-q", "main"});
    repo.commit("main", "a.txt", "2\n");
    repo.git({"branch", "-q", "-u", "main", "side"});
    repo.git({"repack", "-adq"});
    if (c.split_graph) repo.git({"commit-graph", "write", "--reachable", "--split"});
    else repo.git({"commit-graph", "write", "--reachable"});
    fs::path fifo = repo.root() / ".git/objects" / c.file;
    if (std::string_view(c.file) == "pack/*.idx")
        for (const auto& entry : fs::directory_iterator(repo.root() / ".git/objects/pack"))
            if (entry.path().extension() == ".idx") fifo = entry.path();
    fixtures::make_fifo(fifo);
    FifoReleaser release{{fifo}};
    Backend b;
    // Bounds a regression only: a read that waits answers op.timeout.
    b.state->deadline_override = std::chrono::seconds(20);

    const std::string root = repo.root().string();
    auto walk = std::make_shared<app_test::RecordingChannel>();
    std::vector<std::pair<std::string, app_test::RecordingResponder::Answer>> answers;
    answers.emplace_back("list_refs", b.call("list_refs", {{"repo", root}, {"opId", "l"}}));
    answers.emplace_back(
        "read_blob",
        b.call("read_blob",
               {{"repo", root}, {"at", {{"kind", "revision"}, {"rev", "side"}}}, {"path", "b.txt"}, {"opId", "r"}}));
    answers.emplace_back("merge_base",
                         b.call("merge_base", {{"repo", root}, {"a", "main"}, {"b", "side"}, {"opId", "m"}}));
    answers.emplace_back("walk_commits", b.call("walk_commits",
                                                {{"repo", root},
                                                 {"scope", {{"kind", "all"}}},
                                                 {"options", {{"pageSize", 10}, {"order", "date-topo"}}},
                                                 {"maxPages", 1},
                                                 {"opId", "w"},
                                                 {"onPage", {{"__channel__", 1}}}},
                                                walk));
    for (const auto& [command, answer] : answers) {
        SCOPED_TRACE(command);
        if (*c.code) EXPECT_EQ(answer.value.value("code", ""), c.code) << answer.value.dump();
        else EXPECT_TRUE(answer.ok) << answer.value.dump();
    }
    auto ended = walk->wait_terminal();
    ASSERT_FALSE(ended.empty());
    EXPECT_EQ(ended.back()["kind"], *c.code ? "error" : "done") << ended.back().dump();
    EXPECT_EQ(threads_waiting_for_a_writer(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    StuckReads, StoreFiles,
    ::testing::Values(StoreFileCase{"CommitGraph", "info/commit-graph", false, ""},
                      StoreFileCase{"CommitGraphChain", "info/commit-graphs/commit-graph-chain", true, ""},
                      StoreFileCase{"PackIndex", "pack/*.idx", false, "repo.corrupt_object"},
                      StoreFileCase{"Alternates", "info/alternates", false, "repo.invalid"},
                      StoreFileCase{"MultiPackIndex", "pack/multi-pack-index", false, "repo.invalid"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
