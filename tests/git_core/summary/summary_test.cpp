// The repository summary against what git reports for the same repository.
#include "git_core/summary/summary.hpp"

#include "tests/fixtures/fixtures.hpp"
#include "tests/fixtures/history.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using git_core::OperationKind;
using git_core::summary::RepoDescription;

// describe also tests for changes, while describe_head leaves dirty unset. A failure is recorded
// but does not end the test: the caller goes on with a default description.
RepoDescription described(const fs::path& path, bool dirty = false) {
    git_core::cli::ReadCancelFlag cancel{false};
    auto d = dirty ? git_core::summary::describe(path, cancel) : git_core::summary::describe_head(path, cancel);
    EXPECT_TRUE(d.has_value()) << d.error().message();
    return d.value_or(RepoDescription{});
}

// Git ends its output with a line break, which would spoil a comparison. The cast is needed
// because std::isspace is undefined for a negative char.
std::string trimmed(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
}

// A remote with one commit and a repository whose main is created from the fetched origin/main.
// Both start level at r1, so later commits on either side count directly as behind or ahead.
struct Tracking {
    fixtures::TestRepo remote;
    fixtures::TestRepo repo;
    Tracking() {
        remote.commit("r1", "r.txt", "1\n");
        repo.git({"remote", "add", "origin", remote.root().string()});
        repo.git({"fetch", "-q", "origin"});
        repo.git({"checkout", "-q", "-b", "main", "--track", "origin/main"});
    }
};

TEST(Summary, BranchUpstreamAndCountsEqualGit) {
    Tracking t;
    t.remote.commit("r2", "r.txt", "2\n");
    t.remote.commit("r3", "r.txt", "3\n");
    // Without this second fetch origin/main would still be at r1, and behind would be 0.
    t.repo.git({"fetch", "-q", "origin"});
    t.repo.commit("mine 1", "m.txt", "1\n");
    t.repo.commit("mine 2", "m.txt", "2\n");

    auto d = described(t.repo.root());
    const auto& s = d.summary;
    EXPECT_EQ(d.root, t.repo.root());
    EXPECT_EQ(d.name, "work");
    EXPECT_FALSE(d.is_linked_worktree);
    EXPECT_EQ(s.current_branch, "main");
    EXPECT_FALSE(s.detached);
    ASSERT_TRUE(s.upstream.has_value());
    EXPECT_EQ(s.upstream->name, "origin/main");
    EXPECT_EQ(s.upstream->remote, "origin");
    EXPECT_EQ(s.upstream->branch, "main");
    EXPECT_EQ(s.upstream->push_remote, "origin");
    // Prints the commits found only on the left, a tab, then those only on the right. With the
    // branch on the left that is ahead, then behind.
    std::string counts = trimmed(t.repo.git({"rev-list", "--left-right", "--count", "main...main@{u}"}));
    EXPECT_EQ(counts, std::to_string(*s.ahead) + "\t" + std::to_string(*s.behind));
    EXPECT_EQ(s.ahead, 2u);
    EXPECT_EQ(s.behind, 2u);
    EXPECT_EQ(s.last_commit_at, std::stoll(t.repo.git({"log", "-1", "--format=%ct"})));
    EXPECT_EQ(s.last_commit_subject, "mine 2");
    EXPECT_EQ(s.operation, OperationKind::none);
    // Unset and false are different answers: describe_head did not look for changes.
    EXPECT_FALSE(s.dirty.has_value());

    struct stat st {};
    ASSERT_EQ(::stat((t.repo.root() / ".git/FETCH_HEAD").c_str(), &st), 0);
    EXPECT_EQ(s.fetched_at, st.st_mtim.tv_sec);
}

// git empties FETCH_HEAD when a fetch starts and writes it when the fetch
// ends: while a fetch runs (and after one was stopped) there is no fetch to
// date, not one that ended just now.
TEST(Summary, AFetchThatHasNotEndedIsNoFetch) {
    Tracking t;
    const fs::path fetch_head = t.repo.root() / ".git/FETCH_HEAD";
    // Access and modification time, both far in the past, so the value read back can only come
    // from the file and not from the clock.
    const struct timespec long_ago[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, fetch_head.c_str(), long_ago, 0), 0);
    ASSERT_EQ(described(t.repo.root()).summary.fetched_at, 1'000'000'000);

    // The remote holds git's requests: git has emptied FETCH_HEAD and waits.
    t.remote.commit("r2", "r.txt", "2\n");
    const fs::path slow = t.repo.base() / "slow-upload-pack";
    // Holds back only the client's requests, for two seconds. The list of refs still comes back at
    // once, so the client gets far enough to empty FETCH_HEAD and then has to wait.
    fixtures::write_script(slow, "{ sleep 2; cat; } | git upload-pack \"$@\"\n");
    // The fetch runs on its own thread while this one watches the file. The lambda borrows t and
    // slow, which outlive it: the future is declared after them, and its destructor waits for the
    // fetch even when an assertion ends the test early.
    auto fetch = std::async(std::launch::async, [&] {
        // With protocol version 0 the server speaks first. In version 2 the client would have to
        // ask for the refs, and that request would be held back too.
        return fixtures::git_result(
            t.repo.root(),
            {"-c", "protocol.version=0", "-c", "remote.origin.uploadpack=" + slow.string(), "fetch", "-q", "origin"});
    });
    bool emptied = false;
    // Looks every 5 ms, up to 1000 times. That gives git about five seconds to reach the point
    // where the file is empty.
    for (int i = 0; i < 1000 && !emptied; ++i) {
        std::error_code ec;
        // On an error file_size answers the largest value, not 0, so a file that cannot be read
        // does not pass for an empty one.
        emptied = fs::file_size(fetch_head, ec) == 0 && !ec;
        if (!emptied) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(emptied) << "git never emptied FETCH_HEAD";
    EXPECT_FALSE(described(t.repo.root()).summary.fetched_at.has_value()) << "a running fetch read as ended";
    // Waits for the fetch to end, so the checks below see the finished file.
    ASSERT_EQ(fetch.get().code, 0);

    struct stat st {};
    ASSERT_EQ(::stat(fetch_head.c_str(), &st), 0);
    ASSERT_GT(st.st_size, 0);
    EXPECT_EQ(described(t.repo.root()).summary.fetched_at, st.st_mtim.tv_sec);

    // As a fetch stopped after it emptied the file leaves it.
    fixtures::write_file(fetch_head, "");
    EXPECT_FALSE(described(t.repo.root()).summary.fetched_at.has_value());
}

// Any line of FETCH_HEAD is a fetch, dated by the file's time, also one that
// names no branch (a URL fetched, or a remote without a fetch refspec); only
// an empty file is none.
TEST(Summary, AnyFetchHeadLineIsAFetch) {
    Tracking t;
    const fs::path fetch_head = t.repo.root() / ".git/FETCH_HEAD";
    const std::string id = trimmed(t.repo.git({"rev-parse", "HEAD"}));
    const std::string url = t.remote.root().string();
    struct Case {
        std::string text;
        bool fetched;
    };
    // A line ends in LF or CRLF, and a file of nothing but line ends holds no fetch. A CR that is
    // not part of a line end is content: "\r" has no LF after it, and "\r\r\n" keeps one CR once
    // its CRLF is taken off. A single space counts too.
    for (const Case& c : std::vector<Case>{
             {"", false},
             {"\n", false},
             {"\r\n\n\r\n", false},
             {"\r", true},
             {"\r\r\n", true},
             {" \n", true},
             {id + "\t\t" + url + "\n", true},
             {id + "\t\tbranch 'main' of " + url + "\n", true},
             {id + "\tnot-for-merge\tbranch 'x' of " + url + "\n" + id + "\t\t" + url + "\n", true},
         }) {
        fixtures::write_file(fetch_head, c.text);
        EXPECT_EQ(described(t.repo.root()).summary.fetched_at.has_value(), c.fetched) << c.text;
    }

    // What git itself leaves after fetching a URL and a remote with no refspec.
    t.repo.git({"remote", "add", "bare", url});
    // git remote add writes a fetch refspec; without it the fetch takes the remote's HEAD and
    // names no branch.
    t.repo.git({"config", "--unset-all", "remote.bare.fetch"});
    for (const std::vector<std::string>& fetch :
         {std::vector<std::string>{"fetch", "-q", url}, std::vector<std::string>{"fetch", "-q", "bare"}}) {
        // Emptied first, so the date can only come from the fetch on the next line.
        fixtures::write_file(fetch_head, "");
        t.repo.git(fetch);
        // Lines that name a branch contain " of ", so this makes sure git really wrote the
        // nameless form that the test is about.
        ASSERT_EQ(fixtures::read_file(fetch_head).find(" of "), std::string::npos);
        struct stat st {};
        ASSERT_EQ(::stat(fetch_head.c_str(), &st), 0);
        EXPECT_EQ(described(t.repo.root()).summary.fetched_at, st.st_mtim.tv_sec) << fetch.back();
    }
}

// Bytes this process has read (read and pread) since it began.
std::uint64_t bytes_read() {
    const std::string io = fixtures::read_file("/proc/self/io");
    const std::size_t at = io.find("rchar: ");
    // rchar counts bytes asked for through read calls, also those served from the page cache. The
    // label is 7 characters long, so the number starts at at + 7.
    return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

// A fetch is dated whatever bytes FETCH_HEAD holds: git writes the remote's
// path and the branch names as they are, in no particular encoding. Whether
// the file holds a fetch takes its first bytes only, however large it is.
TEST(Summary, FetchHeadIsDatedWhateverItsBytesAndSize) {
    fixtures::TempDir dir;
    // 0xE9 on its own is not valid UTF-8, so a reader that decodes the path strictly would fail on
    // it.
    const fs::path latin1 = dir / "caf\xe9";  // a folder name in Latin-1
    fs::create_directories(latin1);
    fixtures::git(latin1, {"init", "-q", "--bare", "-b", "main", "remote.git"});
    fixtures::TestRepo repo;
    repo.commit("one", "a.txt", "1\n");
    repo.git({"push", "-q", (latin1 / "remote.git").string(), "main", "main:caf\xe9"});
    const fs::path fetch_head = repo.root() / ".git/FETCH_HEAD";
    // Reads the file's time afresh on each call, as every case below rewrites the file.
    const auto dated = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(fetch_head.c_str(), &st), 0);
        return std::optional<std::int64_t>(st.st_mtim.tv_sec);
    };

    // A real fetch whose lines hold a byte that is not UTF-8 (the path, a branch).
    repo.git({"fetch", "-q", (latin1 / "remote.git").string(), "main", "caf\xe9"});
    ASSERT_NE(fixtures::read_file(fetch_head).find("caf\xe9"), std::string::npos);
    EXPECT_EQ(described(repo.root()).summary.fetched_at, dated());

    constexpr std::uint64_t kGiB = 1ull << 30, kMiB = 1ull << 20;
    struct Case {
        const char* name;
        std::string start;   // the file's first bytes, as written
        std::uint64_t size;  // then made this long: the rest a hole, which reads as NUL bytes
        std::string end;     // then written at its end
        bool fetched;
        std::uint64_t most_read;  // bytes the summary may read
    };
    const std::string line = repo.rev("HEAD") + "\t\tbranch 'main' of " + latin1.string() + "\n";
    // The first byte that is not part of a line end settles the answer. The gibibyte of NUL bytes
    // and the 4 MiB of spaces must therefore be decided within 1 MiB, without reaching the line at
    // the end. Line ends settle nothing and have to be read through, so those two cases may read
    // up to 8 MiB for a file of about 4 MiB.
    const std::vector<Case> cases = {
        {"a line, then a gibibyte", line, kGiB, "", true, kMiB},
        {"a gibibyte, then a line", "", kGiB, line, true, kMiB},
        {"spaces, then a line", std::string(4 * kMiB, ' '), 4 * kMiB, line, true, kMiB},
        {"line ends, then a line", std::string(4 * kMiB, '\n'), 4 * kMiB, line, true, 8 * kMiB},
        {"line ends only", std::string(4 * kMiB, '\n'), 4 * kMiB, "\r\n", false, 8 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::write_file(fetch_head, c.start);
        // Growing the file leaves a hole, so the gibibyte cases need not write that much data.
        fs::resize_file(fetch_head, c.size);
        {
            // The block closes the stream, which gets the bytes into the file before the summary
            // looks at it. Append mode puts them after the hole.
            std::ofstream out(fetch_head, std::ios::binary | std::ios::app);
            out << c.end;
        }
        const std::uint64_t before = bytes_read();
        const auto fetched_at = described(repo.root()).summary.fetched_at;
        // The difference covers everything the summary reads, not FETCH_HEAD alone, so the bounds
        // leave room for the rest.
        EXPECT_LT(bytes_read() - before, c.most_read);
        EXPECT_EQ(fetched_at, c.fetched ? dated() : std::nullopt);
    }
}

// HEAD on branches tracking others in a history whose dates often go
// backwards, with and without a commit-graph file, against git's counts with one.
TEST(Summary, CountsOnSkewedHistoryEqualGit) {
    // Both seeds are fixed, so each run compares the same history and the same twelve pairs.
    constexpr std::uint32_t kCommits = 300, kPairs = 12;
    fixtures::TestRepo repo;
    fixtures::import_history(repo, fixtures::skewed_history(20261215, kCommits));
    std::mt19937 random(3);
    for (std::uint32_t k = 0; k < kPairs; ++k) {
        const std::string name = "t" + std::to_string(k);
        repo.git({"branch", "-q", name, "c" + std::to_string(random() % kCommits)});
        repo.git({"branch", "-q", "u" + std::to_string(k), "c" + std::to_string(random() % kCommits)});
        // A remote of "." means that the upstream is a branch of this same repository, so no
        // second one is needed. The merge key then takes the full ref name.
        repo.git({"config", "branch." + name + ".remote", "."});
        repo.git({"config", "branch." + name + ".merge", "refs/heads/u" + std::to_string(k)});
    }
    repo.git({"commit-graph", "write", "--reachable"});
    std::vector<std::string> expected;
    for (std::uint32_t k = 0; k < kPairs; ++k) {
        const std::string name = "t" + std::to_string(k);
        // Taken once, while the commit-graph exists, and used for both passes: the counts must not
        // depend on the file.
        expected.push_back(trimmed(repo.git({"rev-list", "--left-right", "--count", name + "..." + name + "@{u}"})));
    }
    // The order matters: the first pass needs the graph file and the second removes it for good.
    for (bool with_graph : {true, false}) {
        SCOPED_TRACE(with_graph ? "with a commit-graph" : "without a commit-graph");
        if (!with_graph) fs::remove(repo.root() / ".git" / "objects" / "info" / "commit-graph");
        for (std::uint32_t k = 0; k < kPairs; ++k) {
            // Moves HEAD without a checkout, so index and work tree stay as they are; the counts
            // need only the branch.
            repo.git({"symbolic-ref", "HEAD", "refs/heads/t" + std::to_string(k)});
            const auto s = described(repo.root()).summary;
            ASSERT_TRUE(s.ahead && s.behind) << k;
            EXPECT_EQ(std::to_string(*s.ahead) + "\t" + std::to_string(*s.behind), expected[k]) << k;
        }
    }
}

// The branch's own pushRemote wins over remote.pushDefault, which wins over the remote fetched
// from. An empty pushRemote counts as not set, so "mirror" still holds. Neither "mirror" nor
// "fork" is set up as a remote, so the name is answered as configured.
TEST(Summary, PushRemotePrecedence) {
    Tracking t;
    t.repo.git({"config", "remote.pushDefault", "mirror"});
    EXPECT_EQ(described(t.repo.root()).summary.upstream->push_remote, "mirror");
    t.repo.git({"config", "branch.main.pushRemote", ""});
    EXPECT_EQ(described(t.repo.root()).summary.upstream->push_remote, "mirror");
    t.repo.git({"config", "branch.main.pushRemote", "fork"});
    EXPECT_EQ(described(t.repo.root()).summary.upstream->push_remote, "fork");
}

TEST(Summary, UpstreamNeverFetchedAndLocalUpstream) {
    Tracking t;
    // Removes the tracking ref but keeps the branch's configuration. The upstream can still be
    // named, but there is no commit to count against, so both counts stay unset instead of 0.
    t.repo.git({"update-ref", "-d", "refs/remotes/origin/main"});
    auto gone = described(t.repo.root()).summary;
    ASSERT_TRUE(gone.upstream.has_value());
    EXPECT_EQ(gone.upstream->name, "origin/main");
    EXPECT_FALSE(gone.ahead.has_value());
    EXPECT_FALSE(gone.behind.has_value());

    // Tracking a local branch makes the remote ".", and the push remote follows it. The new branch
    // starts at main's commit, so it is 0 ahead.
    t.repo.git({"checkout", "-q", "-b", "topic", "--track", "main"});
    auto local = described(t.repo.root()).summary;
    ASSERT_TRUE(local.upstream.has_value());
    EXPECT_EQ(local.upstream->name, "main");
    EXPECT_EQ(local.upstream->remote, ".");
    EXPECT_EQ(local.upstream->push_remote, ".");
    EXPECT_EQ(local.ahead, 0u);
}

TEST(Summary, UnbornDetachedAndLongSubject) {
    fixtures::TestRepo repo;
    auto unborn = described(repo.root()).summary;
    EXPECT_EQ(unborn.current_branch, "main");
    EXPECT_FALSE(unborn.detached);
    // With no commit there is no date, yet the branch that HEAD names is still answered.
    EXPECT_FALSE(unborn.last_commit_at.has_value());
    EXPECT_FALSE(unborn.fetched_at.has_value());

    std::string subject;
    // Each pass adds two characters in three bytes, so the subject is 250 characters but 375 bytes
    // long.
    for (int i = 0; i < 125; ++i) subject += "\xc3\xa9x";  // 250 characters
    repo.commit(subject);
    repo.commit("second");
    // HEAD~1 is the commit with the long subject, as "second" lies on top of it.
    repo.git({"checkout", "-q", "--detach", "HEAD~1"});
    auto detached = described(repo.root()).summary;
    EXPECT_TRUE(detached.detached);
    EXPECT_FALSE(detached.current_branch.has_value());
    EXPECT_FALSE(detached.upstream.has_value());
    std::string first200;
    // A hundred passes give 200 characters in 300 bytes. The cut counts characters, so it neither
    // comes early nor splits an "é".
    for (int i = 0; i < 100; ++i) first200 += "\xc3\xa9x";
    EXPECT_EQ(detached.last_commit_subject, first200);
}

TEST(Summary, OperationInProgress) {
    struct Case {
        std::string name;
        std::vector<std::vector<std::string>> steps;
        OperationKind kind;
    };
    std::vector<Case> cases = {
        {"merge", {{"merge", "-q", "other"}}, OperationKind::merge},
        {"cherry-pick", {{"cherry-pick", "other"}}, OperationKind::cherry_pick},
        {"rebase", {{"rebase", "other"}}, OperationKind::rebase},
    };
    // Both branches change the same line of c.txt, so each command stops on a conflict and leaves
    // its state behind in the repository.
    for (const auto& c : cases) {
        fixtures::TestRepo repo;
        repo.commit("base", "c.txt", "base\n");
        repo.git({"checkout", "-q", "-b", "other"});
        repo.commit("theirs", "c.txt", "theirs\n");
        repo.git({"checkout", "-q", "main"});
        repo.commit("ours", "c.txt", "ours\n");
        // These commands are expected to exit non-zero, so the result is ignored; the operation
        // read afterwards shows whether they stopped as intended.
        for (const auto& step : c.steps) fixtures::git_result(repo.root(), step);
        EXPECT_EQ(described(repo.root()).summary.operation, c.kind) << c.name;
    }
}

TEST(Summary, DirtyTest) {
    fixtures::TestRepo repo;
    repo.commit("base", ".gitignore", "*.log\n");
    // The optional equals false only when it holds a value, so this also proves that the test for
    // changes ran.
    EXPECT_EQ(described(repo.root(), true).summary.dirty, false);
    repo.write("debug.log", "x");
    EXPECT_EQ(described(repo.root(), true).summary.dirty, false);
    repo.write("new.txt", "x");
    // An untracked file makes the tree dirty, while the ignored debug.log above did not.
    EXPECT_EQ(described(repo.root(), true).summary.dirty, true);
    EXPECT_FALSE(described(repo.root(), false).summary.dirty.has_value());
}

TEST(Summary, PlacesAndRefusals) {
    fixtures::TestRepo repo;
    repo.commit("base");
    fs::path wt = repo.add_worktree("side");
    auto linked = described(wt);
    EXPECT_TRUE(linked.is_linked_worktree);
    // The parent is the main repository's folder, although the description was asked for at the
    // worktree's own path.
    EXPECT_EQ(linked.parent_path, repo.root());
    EXPECT_EQ(linked.summary.current_branch, "side");

    git_core::cli::ReadCancelFlag cancel{false};
    fixtures::TestRepo bare(fixtures::TestRepo::Options{.bare = true});
    auto refused = git_core::summary::describe_head(bare.root(), cancel);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().detail(), "bare repositories are not supported");

    fs::create_directories(repo.root() / "sub");
    // describe_head takes only a repository's top folder and does not search upwards from a folder
    // inside it.
    auto below = git_core::summary::describe_head(repo.root() / "sub", cancel);
    ASSERT_FALSE(below.has_value());
    EXPECT_TRUE(below.error().is<git_core::RepoNotFound>());

    // repository_place does search upwards: from sub it finds the root that describe_head would
    // not look for.
    auto place = git_core::summary::repository_place(repo.root() / "sub");
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(place->root, repo.root());
    auto wt_place = git_core::summary::repository_place(wt);
    EXPECT_EQ(wt_place->parent_path, repo.root());
}

// The repository has a commit and no changes, so the flag set beforehand is the only reason for
// describe to fail.
TEST(Summary, CancelledSummaryFails) {
    fixtures::TestRepo repo;
    repo.commit("base");
    git_core::cli::ReadCancelFlag cancel{true};
    auto d = git_core::summary::describe(repo.root(), cancel);
    ASSERT_FALSE(d.has_value());
    EXPECT_TRUE(d.error().is<git_core::Cancelled>());
}

}  // namespace
