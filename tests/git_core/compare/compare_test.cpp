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
#include <sstream>

namespace {

namespace compare = git_core::compare;
using namespace std::string_literals;

struct Histories {
    fixtures::TestRepo repo;
    std::map<std::string, std::string> ids;
    std::shared_ptr<git_core::Repository> handle;
    git_core::cli::GitProgram git;
    std::atomic<bool> cancel{false};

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

TEST(Compare, SerialisedInFieldOrder) {
    Histories h;
    auto r = compare::compare(*h.handle, "old", "topic", h.cancel);
    ASSERT_TRUE(r);
    EXPECT_EQ(compare::serialize(*r).dump(),
              R"({"a":{"rev":"old","hash":")" + h.ids["m1"] + R"("},"b":{"rev":"topic","hash":")" + h.ids["t2"] +
                  R"("},"base":{"hash":")" + h.ids["m1"] + R"(","time":200},"onlyInA":0,"onlyInB":2,)" +
                  R"("relation":"fast-forward"})");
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
