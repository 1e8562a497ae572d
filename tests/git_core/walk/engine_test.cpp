#include "tests/git_core/walk/support.hpp"

#include "git_core/repository/resolve.hpp"
#include "git_core/walk/rows.hpp"

using namespace walk_test;
using fixtures::rev_list;

namespace {

class WalkEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { small = new SmallHistory(); }
    static void TearDownTestSuite() {
        delete small;
        small = nullptr;
    }
    static SmallHistory* small;
};
SmallHistory* WalkEngineTest::small = nullptr;

TEST_F(WalkEngineTest, DateTopoOrderFollowsTheRules) {
    Walked w = walk_through(small->repo.root(), gw::ScopeAll{}, gw::WalkOrder::DateTopo);
    ASSERT_FALSE(w.error);
    EXPECT_EQ(small->names(w.hashes()),
              (std::vector<std::string>{"S", "I", "oct", "o1", "o2", "o3", "d", "m", "c", "b", "a", "r"}));
    expect_children_first(w.rows);
}

TEST_F(WalkEngineTest, LazyOrderShowsTheNewestQueuedCommitFirst) {
    Walked w = walk_through(small->repo.root(), gw::ScopeAll{}, gw::WalkOrder::Lazy);
    ASSERT_FALSE(w.error);
    EXPECT_EQ(small->names(w.hashes()),
              (std::vector<std::string>{"S", "I", "oct", "o1", "o2", "o3", "m", "d", "c", "b", "a", "r"}));
    // d comes after its parent m: its lane line leaves m out, its parents still name it.
    const auto& d = w.rows[7];
    EXPECT_EQ(d.parents, (std::vector<std::string>{small->id["m"]}));
    for (const auto& row : w.rows)
        if (row.hash != d.hash) {
            for (const auto& e : row.edges) EXPECT_FALSE(e.parent == small->id["m"] && row.hash == small->id["d"]);
        }
}

TEST_F(WalkEngineTest, ScopesHoldTheCommitsGitLists) {
    const auto& id = small->id;
    struct Case {
        const char* label;
        gw::WalkScope scope;
        std::vector<std::string> rev_list_args;
    };
    std::vector<Case> cases = {
        {"all", gw::ScopeAll{}, {"--all", "HEAD"}},
        {"local", gw::ScopeLocal{}, {"--branches", "--tags", "refs/stash", "HEAD"}},
        {"ref", gw::ScopeRef{"side"}, {"side"}},
        {"ref by tag", gw::ScopeRef{"v1"}, {"v1^{commit}"}},
        {"refs", gw::ScopeRefs{{"refs/heads/side", "HEAD", "refs/heads/gone", "refs/heads/side"}}, {"side", "HEAD"}},
        {"range", gw::ScopeRange{"side", "main"}, {"main", "^side"}},
        {"empty range", gw::ScopeRange{"main", "side"}, {"side", "^main"}},
    };
    for (const Case& c : cases)
        for (auto order : {gw::WalkOrder::DateTopo, gw::WalkOrder::Lazy}) {
            Walked w = walk_through(small->repo.root(), c.scope, order, 3);
            ASSERT_FALSE(w.error) << c.label;
            EXPECT_EQ(sorted(w.hashes()), sorted(rev_list(small->repo.root(), c.rev_list_args))) << c.label;
            if (order == gw::WalkOrder::DateTopo) expect_children_first(w.rows);
        }
    (void)id;
}

TEST_F(WalkEngineTest, PagesEndExactlyWhenTheQueueEmpties) {
    // 12 commits in instalments of 4: the third is full and already done.
    Walked w = walk_through(small->repo.root(), gw::ScopeAll{}, gw::WalkOrder::DateTopo, 4);
    EXPECT_EQ(w.page_sizes, (std::vector<std::size_t>{4, 4, 4}));
    Walked single = walk_through(small->repo.root(), gw::ScopeAll{}, gw::WalkOrder::DateTopo, 0);
    EXPECT_EQ(single.page_sizes.size(), 12u);
    EXPECT_EQ(single.hashes(), w.hashes());
}

TEST_F(WalkEngineTest, RowsCarryLabelsParentsAndLanes) {
    Walked w = walk_through(small->repo.root(), gw::ScopeAll{}, gw::WalkOrder::DateTopo);
    std::map<std::string, gw::CommitRow> by_name;
    for (const auto& r : w.rows) by_name[small->name_of[r.hash]] = r;
    EXPECT_EQ(by_name["oct"].refs, (std::vector<std::string>{"HEAD", "main"}));
    EXPECT_EQ(by_name["S"].refs, (std::vector<std::string>{"stash@{0}"}));
    EXPECT_EQ(by_name["c"].refs, (std::vector<std::string>{"v1"}));
    EXPECT_EQ(by_name["m"].refs, (std::vector<std::string>{"origin/main"}));
    EXPECT_EQ(by_name["oct"].parents.size(), 3u);
    EXPECT_TRUE(by_name["r"].parents.empty());
    EXPECT_EQ(by_name["S"].lane, 0u);
    EXPECT_TRUE(by_name["S"].edges.empty());
    EXPECT_EQ(by_name["a"].subject, "a");
    EXPECT_EQ(by_name["a"].committer.time, T + 10);
    EXPECT_EQ(by_name["a"].author.name, "Test Author");
}

TEST_F(WalkEngineTest, RangeParentsOutsideTheRangeAreListedButNotWalked) {
    Walked w = walk_through(small->repo.root(), gw::ScopeRange{small->id["c"], small->id["m"]},
                            gw::WalkOrder::DateTopo);
    ASSERT_FALSE(w.error);
    ASSERT_EQ(small->names(w.hashes()), (std::vector<std::string>{"m", "b"}));
    EXPECT_EQ(w.rows[0].parents, (std::vector<std::string>{small->id["c"], small->id["b"]}));
    // Only b is laid out below m.
    EXPECT_EQ(w.rows[1].edges.size(), 1u);
}

TEST_F(WalkEngineTest, NoTipsGiveOneEmptyDonePage) {
    auto engine = engine_for(small->repo.root(), gw::ScopeRefs{{"refs/heads/nothing"}}, gw::WalkOrder::DateTopo, 10,
                             true);
    git_core::cli::ReadCancelFlag cancel{false};
    for (int i = 0; i < 2; ++i) {
        auto page = engine->next_page(cancel);
        ASSERT_TRUE(page);
        EXPECT_TRUE(page->commits.empty());
        EXPECT_TRUE(page->done);
    }
}

TEST_F(WalkEngineTest, FilteredRowsHaveNoLanesAndRejectedCommitsLeadOn) {
    git_core::filter::WalkFilter f{.text = "O1"};  // only o1's message; reached through rejected commits
    Walked w = walk_through(small->repo.root(), gw::ScopeAll{}, gw::WalkOrder::DateTopo, 500, true, f);
    ASSERT_FALSE(w.error);
    auto names = small->names(w.hashes());
    EXPECT_EQ(names, (std::vector<std::string>{"o1"}));
    for (const auto& r : w.rows) {
        EXPECT_EQ(r.lane, 0u);
        EXPECT_TRUE(r.edges.empty());
    }
    // A hash prefix in capitals finds the commit even though the stash comes first.
    std::string prefix = small->id["a"].substr(0, 10);
    for (char& c : prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Walked by_hash = walk_through(small->repo.root(), gw::ScopeAll{}, gw::WalkOrder::Lazy, 500, true,
                                  git_core::filter::WalkFilter{.text = prefix});
    EXPECT_EQ(small->names(by_hash.hashes()), (std::vector<std::string>{"a"}));
    Walked window = walk_through(small->repo.root(), gw::ScopeAll{}, gw::WalkOrder::DateTopo, 500, true,
                                 git_core::filter::WalkFilter{.since = T + 30, .until = T + 40});
    EXPECT_EQ(small->names(window.hashes()), (std::vector<std::string>{"d", "m", "c"}));
}

TEST_F(WalkEngineTest, CancelResetsTheWalk) {
    auto engine = engine_for(small->repo.root(), gw::ScopeAll{}, gw::WalkOrder::DateTopo, 2, true);
    git_core::cli::ReadCancelFlag cancel{true};
    auto page = engine->next_page(cancel);
    ASSERT_FALSE(page);
    EXPECT_TRUE(page.error().is<git_core::Cancelled>());
    cancel = false;
    auto after = engine->next_page(cancel);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->done);
    EXPECT_TRUE(after->commits.empty());
}

// A kept walk owns what it reads: the handle it started from may be closed,
// or replaced in the cache, between its instalments.
TEST_F(WalkEngineTest, AWalkOutlivesTheHandleItStartedFrom) {
    git_core::cli::ReadCancelFlag cancel{false};
    for (gw::WalkOrder order : {gw::WalkOrder::DateTopo, gw::WalkOrder::Lazy}) {
        SCOPED_TRACE(order == gw::WalkOrder::Lazy ? "lazy" : "date-topo");
        auto handle = git_core::open_repository(small->repo.root());
        ASSERT_TRUE(handle.has_value());
        auto engine = gw::start(
            **handle, gw::WalkRequest{.scope = gw::ScopeAll{}, .order = order, .page_size = 3, .filter = std::nullopt},
            cancel);
        ASSERT_TRUE(engine.has_value());
        auto first = (*engine)->next_page(cancel);
        ASSERT_TRUE(first.has_value());
        handle->reset();

        Walked rest = drain(**engine);
        ASSERT_FALSE(rest.error);
        std::vector<std::string> hashes;
        for (const auto& row : first->commits) hashes.push_back(row.hash);
        for (const auto& h : rest.hashes()) hashes.push_back(h);
        EXPECT_EQ(hashes, walk_through(small->repo.root(), gw::ScopeAll{}, order).hashes());
        auto again = (*engine)->page_again(0, cancel);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->commits.size(), first->commits.size());
    }
}

// A parent whose object is gone: lazy order hands out the rows it has and
// answers the error next; date-topo answers it before any row.
TEST(WalkEngineErrors, MissingParentObject) {
    fixtures::TestRepo repo;
    std::string first = repo.commit("first", "a", "1");
    repo.commit("second", "a", "2");
    repo.commit("third", "a", "3");
    std::filesystem::remove(repo.root() / ".git" / "objects" / first.substr(0, 2) / first.substr(2));

    Walked lazy = walk_through(repo.root(), gw::ScopeAll{}, gw::WalkOrder::Lazy, 10);
    EXPECT_EQ(lazy.rows.size(), 2u);  // third and second; queuing first fails
    ASSERT_TRUE(lazy.error);
    EXPECT_TRUE(lazy.error->is<git_core::CorruptObject>()) << lazy.error->message();
    EXPECT_EQ(lazy.error->as<git_core::CorruptObject>()->object, first);

    Walked topo = walk_through(repo.root(), gw::ScopeAll{}, gw::WalkOrder::DateTopo, 10);
    EXPECT_TRUE(topo.rows.empty());
    ASSERT_TRUE(topo.error);
    EXPECT_EQ(topo.error->as<git_core::CorruptObject>()->object, first);
}

// The commit-graph file changes how the walk finds its commits, never what it shows.
TEST(WalkEngineGraph, SameRowsWithAndWithoutCommitGraph) {
    fixtures::TestRepo repo;
    fixtures::import_stream(repo.root(), fixtures::generated_stream(3000, 6));
    repo.git({"tag", "old", "b3~40"});
    auto check = [&](const char* label) {
        for (auto order : {gw::WalkOrder::DateTopo, gw::WalkOrder::Lazy})
            for (const gw::WalkScope& scope :
                 {gw::WalkScope(gw::ScopeAll{}), gw::WalkScope(gw::ScopeRange{"b2", "main"}),
                  gw::WalkScope(gw::ScopeRef{"b4"})}) {
                Walked plain = walk_through(repo.root(), scope, order, 500, false);
                Walked graph = walk_through(repo.root(), scope, order, 500, true);
                ASSERT_FALSE(plain.error) << label;
                ASSERT_FALSE(graph.error) << label;
                ASSERT_EQ(plain.hashes(), graph.hashes()) << label << " " << gw::order_name(order);
                for (std::size_t i = 0; i < plain.rows.size(); ++i) {
                    ASSERT_EQ(plain.rows[i].lane, graph.rows[i].lane);
                    ASSERT_EQ(plain.rows[i].edges, graph.rows[i].edges);
                }
                if (order == gw::WalkOrder::DateTopo) expect_children_first(plain.rows);
            }
    };
    Walked all = walk_through(repo.root(), gw::ScopeAll{}, gw::WalkOrder::DateTopo, 500, false);
    EXPECT_EQ(sorted(all.hashes()), sorted(rev_list(repo.root(), {"--all", "HEAD"})));
    repo.git({"commit-graph", "write", "--reachable"});
    check("single file");
    std::filesystem::remove(repo.root() / ".git" / "objects" / "info" / "commit-graph");
    // A split chain, with commits made after the graph was written.
    repo.git({"commit-graph", "write", "--reachable", "--split"});
    repo.git({"checkout", "-q", "-b", "late", "b1"});
    repo.commit("late one", "late", "1");
    repo.git({"commit-graph", "write", "--reachable", "--split=no-merge"});
    repo.commit("later", "late", "2");
    check("split chain");
}

// Commits of one time (scripted work, an am series): a root, m1, three
// branches of two commits from m1 and a lone child of m1 whose branch is
// listed first, so lazy order reaches m1 before the children on the others.
// No parent comes before its child, with the commit-graph, without it and
// with commits made after it.
TEST(WalkEngineLazy, TiedTimesNeverShowAParentBeforeItsChild) {
    fixtures::TestRepo repo;
    fixtures::History h;
    h.commits = {{.name = "root"}, {.name = "m1", .parents = {"root"}}, {.name = "w", .parents = {"m1"}}};
    for (std::string b : {"x", "y", "z"}) {
        h.commits.push_back({.name = b + "1", .parents = {"m1"}});
        h.commits.push_back({.name = b + "2", .parents = {b + "1"}});
        h.refs.push_back({"refs/heads/b-" + b, b + "2"});
    }
    h.refs.push_back({"refs/heads/a-fix", "w"});
    h.refs.push_back({"refs/heads/main", "root"});
    auto id = fixtures::import_history(repo, h);
    const std::filesystem::path graph = repo.root() / ".git/objects/info/commit-graph";

    auto check = [&](const char* label, bool use_graph) {
        Walked w = walk_through(repo.root(), gw::ScopeAll{}, gw::WalkOrder::Lazy, 3, use_graph);
        ASSERT_FALSE(w.error) << label;
        EXPECT_EQ(w.rows.size(), 9u) << label;
        SCOPED_TRACE(label);
        expect_children_first(w.rows);
    };
    check("no commit-graph", false);
    repo.git({"commit-graph", "write", "--reachable"});
    ASSERT_TRUE(std::filesystem::exists(graph));
    check("commit-graph", true);
    std::filesystem::remove(graph);
    // The graph holds root, m1 and the y branch; the rest is outside it.
    fixtures::git(repo.root(), {"commit-graph", "write", "--stdin-commits"}, id["y2"] + "\n");
    ASSERT_TRUE(std::filesystem::exists(graph));
    check("commits past the commit-graph", true);
}

// Unrelated commits of one time at different depths (a lone root, the top of
// a chain of three, and a parent met only after its child of a later time):
// they come out in the order they were queued, as in `git log --all`, with
// the commit-graph and without it.
TEST(WalkEngineLazy, TiedUnrelatedCommitsKeepTheQueuesOrder) {
    fixtures::TestRepo repo;
    fixtures::History h;
    h.commits = {
        {.name = "lone", .time = T},
        {.name = "r", .time = T - 200},
        {.name = "q", .parents = {"r"}, .time = T - 100},
        {.name = "deep", .parents = {"q"}, .time = T},
        {.name = "c0", .time = T - 150},
        {.name = "c1", .parents = {"c0"}, .time = T},
        {.name = "top", .parents = {"c1"}, .time = T + 5},
    };
    h.refs = {{"refs/heads/a-lone", "lone"}, {"refs/heads/b-deep", "deep"}, {"refs/heads/c-top", "top"}};
    fixtures::import_history(repo, h);
    const std::vector<std::string> expected = rev_list(repo.root(), {"--all"});
    ASSERT_EQ(expected.size(), h.commits.size());
    for (bool use_graph : {false, true}) {
        if (use_graph) repo.git({"commit-graph", "write", "--reachable"});
        Walked w = walk_through(repo.root(), gw::ScopeAll{}, gw::WalkOrder::Lazy, 2, use_graph);
        ASSERT_FALSE(w.error);
        EXPECT_EQ(w.hashes(), expected) << (use_graph ? "with" : "without") << " a commit-graph";
    }
}

// Two chains of one time merged at the top, and a branch of 40 from that
// merge merged back into it (--no-ff), without a commit-graph: the first
// instalment reads about an instalment's worth of each chain, not the whole
// of either (a deadline or a cancel then finds the walk between two), and shows
// the branch before the merge it started from, as the whole walk shows every
// child before its parent.
TEST(WalkEngineLazy, TiedTimesReadOnlyAheadOfThePage) {
    fixtures::TestRepo repo;
    fixtures::History h;
    constexpr int kChain = 1500;
    for (std::string c : {"a", "b"})
        for (int i = 1; i <= kChain; ++i) {
            std::vector<std::string> parents;
            if (i > 1) parents.push_back(c + std::to_string(i - 1));
            h.commits.push_back({.name = c + std::to_string(i), .parents = parents, .files = {{"f", c}}});
        }
    const std::string a_top = "a" + std::to_string(kChain), b_top = "b" + std::to_string(kChain);
    h.commits.push_back({.name = "top", .parents = {a_top, b_top}, .files = {{"f", "top"}}});
    for (int i = 1; i <= 40; ++i)
        h.commits.push_back({.name = "f" + std::to_string(i),
                             .parents = {i > 1 ? "f" + std::to_string(i - 1) : "top"},
                             .files = {{"f", "f"}}});
    h.commits.push_back({.name = "done", .parents = {"top", "f40"}, .files = {{"f", "done"}}});
    h.refs.push_back({"refs/heads/main", "done"});
    auto id = fixtures::import_history(repo, h);
    auto oid = [&](const std::string& name) {
        git_oid o;
        git_oid_fromstr(&o, id.at(name).c_str());
        return o;
    };

    auto read = std::make_shared<git_core::objects::CommitTexts>(std::size_t(64) << 20);  // every commit the walk reads
    auto engine = engine_for(repo.root(), gw::ScopeAll{}, gw::WalkOrder::Lazy, 100, false, std::nullopt, read);
    git_core::cli::ReadCancelFlag cancel{false};
    auto page = engine->next_page(cancel);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->commits.size(), 100u);
    EXPECT_TRUE(read->find(oid(a_top)));
    for (const char* far : {"a1", "b1", "a500", "b500"}) EXPECT_FALSE(read->find(oid(far))) << far << " was read";
    expect_children_first(page->commits);

    Walked whole = drain(*engine_for(repo.root(), gw::ScopeAll{}, gw::WalkOrder::Lazy, 500, false));
    ASSERT_FALSE(whole.error);
    EXPECT_EQ(whole.rows.size(), 2u * kChain + 42);
    expect_children_first(whole.rows);
}

}  // namespace

// A text filter finds what `git log --all -i -F --grep` finds, in git's order,
// without and with a commit-graph, and a second walk that reads through the
// mappings the first one left finds the same.
TEST(WalkEngineFilter, TextFindsWhatGitLogGrepFinds) {
    fixtures::TestRepo repo;
    fixtures::import_stream(repo.root(), fixtures::generated_stream(600, 4));
    auto handle = git_core::open_repository(repo.root());
    ASSERT_TRUE(handle.has_value());
    auto walked = [&](const std::string& text) {
        gw::WalkRequest request{.scope = gw::ScopeAll{},
                                .order = gw::WalkOrder::Lazy,
                                .page_size = 50,
                                .filter = git_core::filter::WalkFilter{.text = text}};
        git_core::cli::ReadCancelFlag cancel{false};
        auto engine = gw::start(**handle, request, cancel);
        EXPECT_TRUE(engine.has_value());
        return engine ? drain(**engine).hashes() : std::vector<std::string>{};
    };
    for (const char* graph : {"without", "with"}) {
        // In subjects and bodies, in any case; one that is nowhere.
        for (std::string text : {"change 1", "CHANGE 29", "Body Of 5", "y of 12", "no such words"}) {
            std::vector<std::string> expected;
            std::istringstream out(
                fixtures::git(repo.root(), {"log", "--all", "-i", "-F", "--grep=" + text, "--format=%H"}));
            for (std::string line; std::getline(out, line);)
                if (!line.empty()) expected.push_back(line);
            EXPECT_EQ(walked(text), expected) << text << ", " << graph << " a commit-graph";
            EXPECT_EQ(walked(text), expected) << text << ", " << graph << " a commit-graph, again";
        }
        repo.git({"commit-graph", "write", "--reachable"});
    }
}
