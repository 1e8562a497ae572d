// Writes cut short while git is inside them: git must be left to clean up
// (its index lock and temporary files), so the repository takes the next
// write without the user removing anything by hand. The cut lands while a
// filter or a merge driver of the fixture sleeps, so it never depends on
// timing.
#include "git_core/history/merge.hpp"
#include "git_core/repository/operation_state.hpp"
#include "git_core/history/pick.hpp"
#include "git_core/branches/reset.hpp"
#include "git_core/history/sequencer.hpp"
#include "git_core/branches/state_after_stop.hpp"
#include "git_core/branches/switch_to.hpp"

#include "tests/git_core/stash/support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>

namespace {

namespace br = git_core::branches;
namespace history = git_core::history;
namespace fs = std::filesystem;
using stash_test::StashRepo;

// main and other differ in m.slow (changed on both) and b.slow (other only);
// other also deletes a.txt. *.slow files pass through a smudge filter and a
// merge driver that, once armed, mark that they started and then sleep.
struct SlowRepo : StashRepo {
    std::string main_tip;
    SlowRepo() {
        repo.write(".gitattributes", "*.slow filter=slow merge=slow\n");
        repo.write("a.txt", "a\n");
        repo.commit("slow files", "m.slow", "base\n");
        repo.git({"switch", "-q", "-c", "other"});
        repo.git({"rm", "-q", "a.txt"});
        repo.write("b.slow", "other\n");
        repo.commit("other", "m.slow", "other\n");
        repo.git({"switch", "-q", "main"});
        main_tip = repo.commit("main", "m.slow", "main\n");
    }
    fs::path started() const { return repo.base() / "started"; }
    void arm() const {
        std::string mark = "touch '" + started().native() + "'; sleep 600; ";
        repo.git({"config", "filter.slow.smudge", mark + "cat"});
        repo.git({"config", "merge.slow.driver", mark + "cp %B %A"});
    }
    void disarm() const {
        repo.git({"config", "--unset", "filter.slow.smudge"});
        repo.git({"config", "--unset", "merge.slow.driver"});
    }
    std::vector<std::string> temporary_files() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(repo.root()))
            if (entry.path().filename().native().starts_with(".merge_file_"))
                found.push_back(entry.path().filename().native());
        return found;
    }
};

struct CutCase {
    const char* name;
    std::function<bool(const SlowRepo&)> write;  // answers whether the engine said "cancelled"
};

bool cancelled(const git_core::EngineError& e) { return e.is<git_core::Cancelled>(); }

const CutCase kCuts[] = {
    {"switch",
     [](const SlowRepo& s) {
         auto r = br::switch_to(s.git, s.r(), br::SwitchToBranch{"other"}, s.cancel);
         return !r && cancelled(r.error());
     }},
    {"reset_hard",
     [](const SlowRepo& s) {
         auto r = br::reset(s.git, s.r(), "other", br::ResetMode::hard, s.cancel);
         return !r && cancelled(r.error());
     }},
    {"merge",
     [](const SlowRepo& s) {
         auto r = history::merge(s.git, s.r(), "other", history::MergeMode::default_mode, s.cancel);
         return !r && cancelled(r.error());
     }},
};

class CutWrite : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutWrite, LeavesNoLockNorTemporaryFilesAndTheNextWriteWorks) {
    SlowRepo s;
    s.arm();
    auto cut = std::async(std::launch::async, [&] { return GetParam().write(s); });
    ASSERT_TRUE(fixtures::eventually([&] { return fs::exists(s.started()); }, std::chrono::seconds(60)));
    s.cancel = true;
    EXPECT_TRUE(cut.get());

    EXPECT_FALSE(fs::exists(s.repo.root() / ".git" / "index.lock"));
    EXPECT_TRUE(s.temporary_files().empty());
    // git's own view: HEAD where it was, no merge begun.
    EXPECT_EQ(s.repo.git({"symbolic-ref", "HEAD"}), "refs/heads/main\n");
    EXPECT_EQ(s.repo.rev("HEAD"), s.main_tip);
    EXPECT_FALSE(fs::exists(s.repo.root() / ".git" / "MERGE_HEAD"));

    s.disarm();
    auto next = fixtures::git_result(s.repo.root(), {"reset", "-q", "--hard"});
    EXPECT_EQ(next.code, 0) << next.err;
    EXPECT_EQ(s.repo.git({"status", "--porcelain"}), "");
}

INSTANTIATE_TEST_SUITE_P(Branches, CutWrite, ::testing::ValuesIn(kCuts),
                         [](const auto& info) { return std::string(info.param.name); });

// A pick of two commits cut after the first one's commit: the abort that
// follows does not rewind (git sees HEAD moved since it last wrote it down),
// and the answer says so with git's own warning beside the HEAD it left.
TEST(CutPick, AbortAfterwardsCarriesGitsWarning) {
    StashRepo s;
    s.repo.git({"switch", "-q", "-c", "side"});
    std::string one = s.repo.commit("one", "one.txt", "1\n");
    std::string two = s.repo.commit("two", "two.txt", "2\n");
    s.repo.git({"switch", "-q", "main"});
    fs::path started = s.repo.base() / "started";
    fs::path hook = s.repo.root() / ".git/hooks/post-commit";
    fixtures::write_script(hook, "touch '" + started.native() + "'\nsleep 600\n");

    auto cut = std::async(std::launch::async, [&] { return history::cherry_pick(s.git, s.r(), {one, two}, s.cancel); });
    ASSERT_TRUE(fixtures::eventually([&] { return fs::exists(started); }, std::chrono::seconds(60)));
    s.cancel = true;
    auto picked = cut.get();
    ASSERT_FALSE(picked);
    EXPECT_TRUE(picked.error().is<git_core::Cancelled>());
    EXPECT_FALSE(fs::exists(s.repo.root() / ".git/index.lock"));
    EXPECT_EQ(s.repo.git({"log", "-1", "--format=%s"}), "one\n");
    EXPECT_EQ(git_core::operation_state(s.r()), git_core::OperationKind::cherry_pick);

    fs::remove(hook);
    s.cancel = false;
    auto aborted = history::sequencer(s.git, s.r(), history::SequencerAction::abort, s.cancel);
    ASSERT_TRUE(aborted) << aborted.error().message();
    EXPECT_EQ(aborted->kind, history::OutcomeKind::done);
    EXPECT_EQ(aborted->hash, s.repo.rev("HEAD"));
    EXPECT_EQ(s.repo.git({"log", "-1", "--format=%s"}), "one\n");
    // git keeps the pick's own state: its status still says cherry-picking.
    EXPECT_TRUE(fs::exists(s.repo.root() / ".git/CHERRY_PICK_HEAD"));
    EXPECT_NE(s.repo.git({"status"}).find("cherry-picking"), std::string::npos);
    ASSERT_TRUE(aborted->warning);
    EXPECT_TRUE(aborted->warning->starts_with("warning: You seem to have moved HEAD")) << *aborted->warning;
    EXPECT_TRUE(aborted->warning->ends_with("\na cherry-pick is still in progress")) << *aborted->warning;
}

TEST(StateAfterStop, NamesHeadTheOperationAndThePathsStatusCounts) {
    const std::string stopped = "git was stopped; the repository now has ";
    struct Case {
        std::string porcelain;
        std::optional<std::string> head;
        std::string operation;
        bool read;
        std::string want;
    };
    const Case cases[] = {
        {"# branch.oid abc\n# branch.head main\n1 .D N... 100644 100644 000000 x x a.txt\n? new.txt\n", "abc", "none",
         true, "HEAD at abc on main, 1 path changed, 1 path untracked"},
        {"# branch.head (detached)\nu UU N... 1 2 3 4 a b c f.txt\nu AA N... 1 2 3 4 a b c g.txt\n", "abc",
         "cherry-pick", true, "HEAD at abc (detached), a cherry-pick in progress, 2 paths in conflict"},
        {"# branch.oid (initial)\n# branch.head main\n", std::nullopt, "none", true,
         "no commit yet on main, nothing changed in its files"},
        {"", "abc", "rebase", false, "HEAD at abc, a rebase in progress; its files could not be read"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(br::describe_state(c.porcelain, c.head, c.operation, c.read), stopped + c.want) << c.porcelain;
}

}  // namespace
