// Comparisons against `git rev-list --left-right --count a...b` and
// `git merge-base`, and merge previews against the exit status and paths of
// `git merge-tree --write-tree`.
#include "git_core/compare/compare.hpp"
#include "git_core/compare/merge_preview.hpp"
#include "git_core/repository/repository.hpp"
#include "tests/fixtures/fixtures.hpp"
#include "tests/fixtures/history.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace {

namespace compare = git_core::compare;
using namespace std::string_literals;

struct Histories {
    fixtures::TestRepo repo;
    std::map<std::string, std::string> ids;
    std::shared_ptr<git_core::Repository> handle;
    git_core::cli::GitProgram git;
    git_core::cli::ReadCancelFlag cancel{false};

    Histories() {
        // main: r - m1 - m2 - merge(m2, s1) - m3; side: r - s1 - s2; topic: m1 - t1 - t2;
        // conflict: m1 - c1 (README and src/x.c against main's m2); orphan: o1.
        fixtures::History h;
        h.commits = {
            {.name = "r", .time = 100, .files = {{"README", "r\n"}, {"src/x.c", "x\n"}}},
            {.name = "m1", .parents = {"r"}, .time = 200},
            {.name = "s1", .parents = {"r"}, .time = 210},
            {.name = "m2", .parents = {"m1"}, .time = 300, .files = {{"README", "main\n"}, {"src/x.c", "main\n"}}},
            {.name = "mm", .parents = {"m2", "s1"}, .time = 400},
            {.name = "s2", .parents = {"s1"}, .time = 410},
            {.name = "m3", .parents = {"mm"}, .time = 500},
            {.name = "t1", .parents = {"m1"}, .time = 250},
            {.name = "t2", .parents = {"t1"}, .time = 260},
            {.name = "c1", .parents = {"m1"}, .time = 270, .files = {{"README", "c\n"}, {"src/x.c", "c\n"}}},
            {.name = "o1", .time = 50},
        };
        h.refs = {{"refs/heads/main", "m3"},     {"refs/heads/side", "s2"},   {"refs/heads/topic", "t2"},
                  {"refs/heads/conflict", "c1"}, {"refs/heads/orphan", "o1"}, {"refs/heads/old", "m1"}};
        ids = fixtures::import_history(repo, h);
        repo.git({"reset", "-q", "--hard", "main"});
        handle = *git_core::open_repository(repo.root());
    }
};

// git's counts for a...b and the relation they give, read as merging b into a.
struct GitAnswer {
    std::uint64_t only_a = 0, only_b = 0;
    std::string relation;
    std::string bases;  // git merge-base --all
};

GitAnswer git_answer(const fixtures::TestRepo& repo, const std::string& a, const std::string& b) {
    GitAnswer out;
    std::istringstream counts(repo.git({"rev-list", "--left-right", "--count", a + "..." + b}));
    counts >> out.only_a >> out.only_b;
    out.relation = repo.rev(a) == repo.rev(b) ? "same"
                   : out.only_a == 0          ? "fast-forward"
                   : out.only_b == 0          ? "up-to-date"
                                              : "diverged";
    out.bases = repo.git({"merge-base", "--all", a, b});
    return out;
}

// Each pair compared, and previewed when that needs no merge, with and
// without a commit-graph file, against git's answer with one (without it,
// git too can miss a path hidden by commits dated before their parents).
void expect_agreement_with_git(const fixtures::TestRepo& repo,
                               const std::vector<std::pair<std::string, std::string>>& pairs) {
    const auto graph_file = repo.root() / ".git" / "objects" / "info" / "commit-graph";
    repo.git({"commit-graph", "write", "--reachable"});
    ASSERT_TRUE(std::filesystem::exists(graph_file));
    std::vector<GitAnswer> expected;
    for (const auto& [a, b] : pairs) expected.push_back(git_answer(repo, a, b));
    git_core::cli::GitProgram git;
    git_core::cli::ReadCancelFlag cancel{false};
    for (bool with_graph : {true, false}) {
        SCOPED_TRACE(with_graph ? "with a commit-graph" : "without a commit-graph");
        if (!with_graph) std::filesystem::remove(graph_file);
        auto handle = git_core::open_repository(repo.root());
        ASSERT_TRUE(handle);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const auto& [a, b] = pairs[i];
            SCOPED_TRACE(a + "..." + b);
            auto r = compare::compare(**handle, a, b, cancel);
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_EQ(r->only_in_a, expected[i].only_a);
            EXPECT_EQ(r->only_in_b, expected[i].only_b);
            EXPECT_EQ(compare::relation_text(r->relation), expected[i].relation);
            EXPECT_NE(expected[i].bases.find(r->base_hash), std::string::npos);
            if (expected[i].relation == "diverged") continue;
            auto p = compare::merge_preview(git, **handle, a, b, cancel);
            ASSERT_TRUE(p) << p.error().message();
            EXPECT_EQ(compare::preview_kind_text(p->kind),
                      std::string_view(expected[i].relation == "fast-forward" ? "fast-forward" : "up-to-date"));
        }
    }
}

TEST(Compare, AgreesWithRevList) {
    Histories h;
    struct Case {
        std::string a, b, relation;
    };
    const std::vector<Case> cases{
        {"main", "main", "same"},          {"main", h.ids["m3"], "same"},  {"old", "main", "fast-forward"},
        {"main", "old", "up-to-date"},     {"main", "topic", "diverged"},  {"side", "main", "diverged"},
        {"topic", "conflict", "diverged"}, {"main~1", "side", "diverged"}, {"side~1", "main", "fast-forward"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + "..." + c.b);
        auto r = compare::compare(*h.handle, c.a, c.b, h.cancel);
        ASSERT_TRUE(r) << r.error().message();
        std::istringstream counts(h.repo.git({"rev-list", "--left-right", "--count", c.a + "..." + c.b}));
        std::uint64_t left = 0, right = 0;
        counts >> left >> right;
        EXPECT_EQ(r->only_in_a, left);
        EXPECT_EQ(r->only_in_b, right);
        EXPECT_EQ(r->base_hash, h.repo.git({"merge-base", c.a, c.b}).substr(0, 40));
        EXPECT_EQ(r->base_time, std::stoll(h.repo.git({"show", "-s", "--format=%ct", r->base_hash})));
        EXPECT_EQ(r->a.hash, h.repo.rev(c.a));
        EXPECT_EQ(r->a.rev, c.a);
        EXPECT_EQ(compare::relation_text(r->relation), c.relation);
    }
}

// Commit times that go backwards along a branch: newest-first by time then
// meets a shared commit from one side before the other.
TEST(Compare, SkewedHistoriesAgreeWithRevList) {
    struct Case {
        std::string name;
        std::vector<fixtures::HistCommit> commits;
        std::vector<std::pair<std::string, std::string>> pairs;
    };
    // Eight side commits on a clock far behind, past the five stale commits
    // git walks on (m1 dated before its parent shows the clocks disagree).
    std::vector<fixtures::HistCommit> long_side{{.name = "r", .time = 1000},
                                                {.name = "m1", .parents = {"r"}, .time = 900}};
    for (int i = 1; i <= 8; ++i)
        long_side.push_back({.name = "s" + std::to_string(i),
                             .parents = {i == 1 ? "r" : "s" + std::to_string(i - 1)},
                             .time = 100 + 10 * i});
    long_side.push_back({.name = "m2", .parents = {"m1"}, .time = 1200});
    long_side.push_back({.name = "mm", .parents = {"m2", "s8"}, .time = 1300});
    long_side.push_back({.name = "m3", .parents = {"mm"}, .time = 1400});
    const std::vector<Case> cases{
        {"every commit dated before its parent",
         {{.name = "r", .time = 1000},
          {.name = "c1", .parents = {"r"}, .time = 900},
          {.name = "c2", .parents = {"c1"}, .time = 800},
          {.name = "c3", .parents = {"c2"}, .time = 700},
          {.name = "c4", .parents = {"c3"}, .time = 600}},
         {{"c4", "c2"}, {"c2", "c4"}, {"c4", "r"}, {"c3", "c1"}}},
        {"a side branch on a clock far behind, merged",
         {{.name = "r", .time = 1000},
          {.name = "m1", .parents = {"r"}, .time = 1100},
          {.name = "s1", .parents = {"r"}, .time = 100},
          {.name = "s2", .parents = {"s1"}, .time = 110},
          {.name = "s3", .parents = {"s2"}, .time = 120},
          {.name = "m2", .parents = {"m1"}, .time = 1200},
          {.name = "mm", .parents = {"m2", "s3"}, .time = 1300},
          {.name = "m3", .parents = {"mm"}, .time = 1400}},
         {{"m3", "s3"}, {"s3", "m3"}, {"m2", "s3"}, {"s2", "m3"}, {"m3", "s1"}}},
        {"a long side branch on a clock far behind, merged",
         long_side,
         {{"m3", "s8"}, {"s8", "m3"}, {"s5", "m3"}, {"m2", "s8"}}},
        {"a merge base dated before its parent, which the other side reaches first",
         fixtures::base_dated_before_its_parent(),
         {{"a", "b"}, {"b", "a"}, {"a", "m"}, {"b", "x"}}},
        {"criss-cross merges with one side behind",
         fixtures::criss_cross_one_side_behind(),
         {{"a3", "b3"}, {"b3", "a3"}, {"a3", "b1"}, {"b3", "a1"}, {"a2", "r"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TestRepo repo;
        fixtures::import_as_branches(repo, c.commits);
        expect_agreement_with_git(repo, c.pairs);
    }
}

// A seeded history of a few hundred commits whose dates often go backwards.
TEST(Compare, RandomSkewedHistoryAgreesWithRevList) {
    constexpr std::uint32_t kCommits = 300;
    fixtures::TestRepo repo;
    fixtures::import_history(repo, fixtures::skewed_history(20261215, kCommits));
    expect_agreement_with_git(repo, fixtures::skewed_pairs(7, kCommits, 64));
}

TEST(Compare, UnrelatedHistoriesAndBadRevisions) {
    Histories h;
    auto r = compare::compare(*h.handle, "main", "orphan", h.cancel);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<git_core::UnrelatedHistories>());
    EXPECT_EQ(r.error().message(), "main and orphan have unrelated histories");

    r = compare::compare(*h.handle, "nope", "also-nope", h.cancel);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find("nope"), std::string::npos);
    EXPECT_EQ(r.error().message().find("also-nope"), std::string::npos);

    h.cancel = true;
    r = compare::compare(*h.handle, "main", "topic", h.cancel);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<git_core::Cancelled>());
}

TEST(Compare, SidesBaseAndCounts) {
    Histories h;
    auto r = compare::compare(*h.handle, "old", "topic", h.cancel);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->a.rev, "old");
    EXPECT_EQ(r->a.hash, h.ids["m1"]);
    EXPECT_EQ(r->b.rev, "topic");
    EXPECT_EQ(r->b.hash, h.ids["t2"]);
    EXPECT_EQ(r->base_hash, h.ids["m1"]);
    EXPECT_EQ(r->base_time, 200);
    EXPECT_EQ(r->only_in_a, 0u);
    EXPECT_EQ(r->only_in_b, 2u);
    EXPECT_EQ(r->relation, compare::Relation::fast_forward);
}

TEST(MergePreview, AgreesWithMergeTree) {
    Histories h;
    struct Case {
        std::string a, b, kind;
    };
    const std::vector<Case> cases{
        {"main", "main", "up-to-date"}, {"old", "main", "fast-forward"},   {"main", "old", "up-to-date"},
        {"main", "topic", "clean"},     {"main", "conflict", "conflicts"}, {"conflict", "side", "clean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " <- " + c.b);
        auto p = compare::merge_preview(h.git, *h.handle, c.a, c.b, h.cancel);
        ASSERT_TRUE(p) << p.error().message();
        EXPECT_EQ(compare::preview_kind_text(p->kind), c.kind);
        if (c.kind != "clean" && c.kind != "conflicts") continue;
        auto git = fixtures::git_result(h.repo.root(),
                                        {"merge-tree", "--write-tree", "--name-only", "--no-messages", c.a, c.b});
        EXPECT_EQ(git.code, c.kind == "clean" ? 0 : 1);
        std::vector<std::string> paths;
        std::istringstream lines(git.out);
        std::string line;
        std::getline(lines, line);  // the tree
        while (std::getline(lines, line) && !line.empty()) paths.push_back(line);
        std::sort(paths.begin(), paths.end());
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
        EXPECT_EQ(p->conflicts, paths);
    }
    auto p = compare::merge_preview(h.git, *h.handle, "main", "conflict", h.cancel);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->conflicts, (std::vector<std::string>{"README", "src/x.c"}));

    p = compare::merge_preview(h.git, *h.handle, "main", "orphan", h.cancel);
    ASSERT_FALSE(p);
    EXPECT_TRUE(p.error().is<git_core::UnrelatedHistories>());
}

TEST(MergePreview, ConflictPaths) {
    const std::string A = "aaaa", B = "bbbb";
    struct Case {
        std::string path, expected;
    };
    const std::vector<Case> cases{
        {"dir~aaaa", "dir"},        {"dir~bbbb_2", "dir"},      {"x~y~aaaa", "x~y"},
        {"~aaaa", "~aaaa"},         {"dir~aaaa_", "dir~aaaa_"}, {"dir~aaaa_2x", "dir~aaaa_2x"},
        {"dir~aaaax", "dir~aaaax"}, {"dir~main", "dir~main"},   {"bad\xff", "bad\xEF\xBF\xBD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compare::conflict_paths("tree\0"s + c.path + "\0\0"s, A, B), std::vector<std::string>{c.expected})
            << c.path;
    EXPECT_EQ(compare::conflict_paths("tree\0src/x.c\0README\0README\0\0"s, A, B),
              (std::vector<std::string>{"README", "src/x.c"}));
    EXPECT_TRUE(compare::conflict_paths("tree\0"s, A, B).empty());
}

}  // namespace
