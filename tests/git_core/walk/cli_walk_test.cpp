/*
 * Runs path-filtered walks through the git command and checks them against plain git rev-list. The
 * tests of arguments, input text and exit errors call those functions directly; the others build a
 * repository, start an engine from a program, a repository handle and a cancel flag, and ask it
 * for pages. Rows arrive page by page, so a failure or a cancel partway reaches the caller as the
 * result of a next_page call.
 */
#include "git_core/walk/cli_walk.hpp"
#include "tests/git_core/walk/support.hpp"

using namespace walk_test;
namespace cw = git_core::cli_walk;

namespace {

// Drains one path-filtered walk and returns its hashes in walk order. These rows have no graph
// layout, so lane 0 and no edges are checked on each. A walk that cannot start fails the test and
// returns an empty list, so the caller's own comparison still runs.
std::vector<std::string> path_walk(const std::filesystem::path& root, const gw::WalkScope& scope, gw::WalkOrder order,
                                   std::vector<std::string> paths, std::uint32_t page_size,
                                   std::optional<git_core::EngineError>* error = nullptr) {
    git_core::cli::GitProgram git;
    auto handle = git_core::open_repository(root);
    git_core::cli::ReadCancelFlag cancel{false};
    gw::WalkRequest request{scope, order, page_size, git_core::filter::WalkFilter{.paths = std::move(paths)}};
    auto engine = cw::start(git, **handle, request, cancel);
    EXPECT_TRUE(engine.has_value()) << (engine ? "" : engine.error().message());
    if (!engine) return {};
    Walked w = drain(**engine);
    // A caller that passes error gets the walk's failure as a result; without it, a walk error
    // fails the test.
    if (error) *error = w.error;
    else EXPECT_FALSE(w.error) << w.error->message();
    for (const auto& r : w.rows) {
        EXPECT_EQ(r.lane, 0u);
        EXPECT_TRUE(r.edges.empty());
    }
    return w.hashes();
}

TEST(CliWalk, ArgumentsAndInput) {
    // Lazy relies on git's default order and adds no flag. The -- keeps a path from being read as
    // a revision, and :(literal) turns off wildcards in it.
    EXPECT_EQ(cw::rev_list_args(gw::WalkOrder::Lazy, {"src/a.rs"}),
              (std::vector<std::string>{"rev-list", "--stdin", "--", ":(literal)src/a.rs"}));
    EXPECT_EQ(cw::rev_list_args(gw::WalkOrder::DateTopo, {"a", "b c"}),
              (std::vector<std::string>{"rev-list", "--stdin", "--date-order", "--", ":(literal)a", ":(literal)b c"}));
    git_oid a, b, c;
    git_oid_fromstr(&a, std::string(40, 'a').c_str());
    git_oid_fromstr(&b, std::string(40, 'b').c_str());
    git_oid_fromstr(&c, std::string(40, 'c').c_str());
    // Tips come first, one per line, then the excluded commit with a ^, the form rev-list reads
    // from its input.
    EXPECT_EQ(cw::stdin_text({{a, b}, c}),
              std::string(40, 'a') + "\n" + std::string(40, 'b') + "\n^" + std::string(40, 'c') + "\n");
}

TEST(CliWalk, ExitErrors) {
    auto bad = cw::exit_error("rev-list --stdin", 128, "fatal: bad object 0123456789abcdef0123456789abcdef01234567\n");
    ASSERT_TRUE(bad.is<git_core::CorruptObject>());
    EXPECT_EQ(bad.as<git_core::CorruptObject>()->object, "0123456789abcdef0123456789abcdef01234567");
    EXPECT_EQ(bad.as<git_core::CorruptObject>()->reason, "fatal: bad object 0123456789abcdef0123456789abcdef01234567");
    EXPECT_EQ(cw::exit_error("x", 1, "missing thing").as<git_core::CorruptObject>()->object, "unknown");
    // Forty-one hex digits are not an object id; cutting them to 40 would name an object git never
    // mentioned.
    EXPECT_EQ(
        cw::exit_error("x", 1, std::string("missing ") + std::string(41, 'a')).as<git_core::CorruptObject>()->object,
        "unknown");
    // This text reports no bad or missing object, so the exit stays a GitFailed. Its message keeps
    // git's final newline, while the CorruptObject reason above has it removed.
    auto other = cw::exit_error("rev-list --stdin", 1, "fatal: nope\n");
    ASSERT_TRUE(other.is<git_core::GitFailed>());
    EXPECT_EQ(other.message(), "git rev-list --stdin failed: fatal: nope\n");
}

TEST(CliWalk, PathWalkEqualsGitRevList) {
    fixtures::TestRepo repo;
    fixtures::History h;
    // z is dated T + 5, before its parent x at T + 10, so sorting by time alone would put x ahead
    // of its child.
    h.commits = {
        {.name = "r", .time = T, .files = {{"src/a.txt", "1"}, {"b.txt", "1"}}},
        {.name = "x", .parents = {"r"}, .time = T + 10, .files = {{"b.txt", "2"}}},
        {.name = "y", .parents = {"r"}, .time = T + 20, .files = {{"src/a.txt", "2"}}},
        {.name = "z", .parents = {"x"}, .time = T + 5, .files = {{"src/a.txt", "3"}}},
        {.name = "m", .parents = {"z", "y"}, .time = T + 30, .files = {{"src/a.txt", "4"}}},
        {.name = "star", .parents = {"m"}, .time = T + 40, .files = {{"*.txt", "glob"}}},
    };
    h.refs = {{"refs/heads/main", "star"}, {"refs/heads/side", "y"}};
    fixtures::import_history(repo, h);
    struct Case {
        gw::WalkScope scope;
        std::vector<std::string> tips;
        std::string path;
    };
    std::vector<Case> cases = {
        {gw::ScopeAll{}, {"main", "side"}, "src/a.txt"},
        {gw::ScopeRef{"main"}, {"main"}, "b.txt"},
        {gw::ScopeRange{"side", "main"}, {"main", "^side"}, "src"},
        {gw::ScopeAll{}, {"main"}, "*.txt"},  // literal: only the file named so
    };
    // Pages of 1 need a call for each row, while 500 holds all six commits at once; both must give
    // git's list in the same order.
    for (const auto& c : cases)
        for (auto order : {gw::WalkOrder::DateTopo, gw::WalkOrder::Lazy})
            for (std::uint32_t page : {1u, 500u}) {
                std::vector<std::string> args;
                if (order == gw::WalkOrder::DateTopo) args.push_back("--date-order");
                args.insert(args.end(), c.tips.begin(), c.tips.end());
                args.push_back("--");
                args.push_back(":(literal)" + c.path);
                EXPECT_EQ(path_walk(repo.root(), c.scope, order, {c.path}, page), fixtures::rev_list(repo.root(), args))
                    << c.path;
            }
}

// A ref that does not exist adds no tip, and the walk ends empty without an error.
TEST(CliWalk, NoTipsStartNoGit) {
    SmallHistory h;
    EXPECT_TRUE(path_walk(h.repo.root(), gw::ScopeRefs{{"refs/heads/gone"}}, gw::WalkOrder::Lazy, {"x"}, 10).empty());
}

TEST(CliWalk, GitFailureAfterRowsComesWithTheNextCall) {
    fixtures::TestRepo repo;
    std::string first = repo.commit("first", "a", "1");
    repo.commit("second", "a", "2");
    repo.commit("third", "a", "3");
    // A loose object is stored under the first two hex digits of its id, in a file named by the
    // rest. Removing it leaves second with a parent git cannot read.
    std::filesystem::remove(repo.root() / ".git" / "objects" / first.substr(0, 2) / first.substr(2));
    std::optional<git_core::EngineError> error;
    auto rows = path_walk(repo.root(), gw::ScopeRef{"main"}, gw::WalkOrder::Lazy, {"a"}, 500, &error);
    // git names the object it could not read, but not in words that make it a corrupt-object answer.
    ASSERT_TRUE(error);
    ASSERT_TRUE(error->is<git_core::GitFailed>()) << error->message();
    EXPECT_NE(error->message().find(first), std::string::npos);
}

TEST(CliWalk, CancelStopsGit) {
    fixtures::TestRepo repo;
    fixtures::import_stream(repo.root(), fixtures::generated_stream(20000, 3));
    git_core::cli::GitProgram git;
    auto handle = git_core::open_repository(repo.root());
    git_core::cli::ReadCancelFlag cancel{false};
    // One-row pages over a large history keep the first call from reading the walk to its end, so
    // the cancel meets it under way.
    gw::WalkRequest request{gw::ScopeAll{}, gw::WalkOrder::Lazy, 1, git_core::filter::WalkFilter{.paths = {"d1"}}};
    auto engine = cw::start(git, **handle, request, cancel);
    ASSERT_TRUE(engine);
    auto page = (*engine)->next_page(cancel);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->commits.size(), 1u);
    cancel = true;
    auto stopped = (*engine)->next_page(cancel);
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().is<git_core::Cancelled>());
    // Clearing the flag does not resume the walk: the engine now answers done.
    cancel = false;
    auto after = (*engine)->next_page(cancel);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->done);
}

}  // namespace
