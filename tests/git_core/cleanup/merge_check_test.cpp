// The trial merge's pieces: git's answers read from its output (also when
// the budget cut it), the answer sets, the arguments, the alternates entry,
// and a real check against git's own merges.
#include "git_core/cleanup/check_folder.hpp"
#include "git_core/cleanup/merge_check.hpp"
#include "support.hpp"

#include <fstream>
#include <sys/stat.h>

namespace {

using namespace std::string_literals;
using namespace cleanup_test;
namespace cleanup = git_core::cleanup;

std::string answers_text(const std::vector<cleanup::MergeTreeAnswer>& answers) {
    std::string out;
    for (const auto& a : answers) out += (a.clean ? "clean " : "conflict ") + a.tree + ";";
    return out;
}

TEST(MergeCheck, ReadAnswers) {
    struct Case {
        std::string output;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"1\0T1\0\0"s + "0\0T2\0a\0b\0\0"s + "1\0T3\0\0"s, "clean T1;conflict T2;clean T3;"},
        // Cut by the budget: two and a half records count as two.
        {"1\0T1\0\0"s + "0\0T2\0a\0\0"s + "1\0T3"s, "clean T1;conflict T2;"},
        {"1\0T1\0\0"s + "0\0T2\0pa"s, "clean T1;"},
        {"10\0T1\0\0"s, "conflict T1;"},
        {"", ""},
        {"fatal: no such commit", ""},
        {"\0T1\0\0"s, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(answers_text(cleanup::read_answers(c.output)), c.expected) << c.output;
}

TEST(MergeCheck, AnswerSets) {
    const std::vector<cleanup::CleanupBase> bases{{"m", "mt"}, {"u", "ut"}};
    const std::vector<std::string> tips{"t1", "t2", "t3"};
    // t1: first base conflicted, second clean with its own tree; t2: clean
    // with another tree; t3: only its first answer arrived.
    const std::vector<cleanup::MergeTreeAnswer> answers{
        {false, "x"}, {true, "ut"}, {true, "other"}, {true, "other"}, {true, "mt"}};
    auto sets = cleanup::answer_sets(bases, tips, answers);
    EXPECT_EQ(sets.answered, (std::unordered_set<std::string>{"t1", "t2"}));
    EXPECT_EQ(sets.applied, (std::unordered_set<std::string>{"t1"}));
}

TEST(MergeCheck, ArgumentsAndAlternates) {
    EXPECT_EQ(cleanup::merge_check_args({"merge.custom.driver", "merge.union.driver"}),
              (git_core::cli::Args{"-c", "merge.custom.driver=exit 1", "-c", "merge.union.driver=exit 1", "-c",
                                   "merge.union.driver=exit 1", "merge-tree", "--stdin", "--name-only", "--no-messages",
                                   "--allow-unrelated-histories"}));
    EXPECT_EQ(cleanup::alternates_entry("/r/.git/objects"), "/r/.git/objects");
    EXPECT_EQ(cleanup::alternates_entry("/a\\b/objects"), "/a\\b/objects");
    EXPECT_EQ(cleanup::alternates_entry("/a:b\\c\"d/objects"), "\"/a:b\\\\c\\\"d/objects\"");
    EXPECT_EQ(cleanup::alternates_entry("\"q/objects"), "\"\\\"q/objects\"");
}

// A repository whose folder holds ":" still gives git its objects: the
// alternates entry is quoted, and the objects the merges make stay out.
TEST(MergeCheck, RealMergesInARepositoryWithAColon) {
    OwnTemp temp;
    fixtures::TempDir dir("talvoru-colon");
    auto root = dir.path() / "a:b";
    fixtures::git(dir.path(), {"init", "-q", "-b", "main", root.string()});
    auto commit = [&](const std::string& file, const std::string& content) {
        fixtures::write_file(root / file, content);
        fixtures::git(root, {"add", "-A"});
        fixtures::git(root, {"commit", "-q", "--allow-empty", "-m", file});
        return fixtures::git(root, {"rev-parse", "HEAD"}).substr(0, 40);
    };
    commit("a.txt", "a\n");
    fixtures::git(root, {"switch", "-q", "-c", "same"});
    const std::string same = commit("a.txt", "a\n");  // nothing new
    fixtures::git(root, {"switch", "-q", "-c", "own", "main"});
    const std::string own = commit("b.txt", "b\n");
    fixtures::git(root, {"switch", "-q", "main"});
    const std::string main = fixtures::git(root, {"rev-parse", "main"}).substr(0, 40);
    const std::string tree = fixtures::git(root, {"rev-parse", "main^{tree}"}).substr(0, 40);
    const std::string before = fixtures::git(root, {"count-objects", "-v"});

    git_core::cli::GitProgram git;
    git_core::cli::ReadCancelFlag cancel{false};
    cleanup::MergeCheckInput input{root, root / ".git", {{main, tree}}, {}, {same, own}};
    auto answer = cleanup::merge_check(git, input, cancel);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(answer->answered, (std::unordered_set<std::string>{same, own}));
    EXPECT_EQ(answer->applied, (std::unordered_set<std::string>{same}));
    EXPECT_EQ(fixtures::git(root, {"count-objects", "-v"}), before);
    EXPECT_EQ(temp.leftovers(), std::vector<std::string>{});

    // A tip the repository does not have: git fails at once, nothing is answered.
    input.tips = {std::string(40, 'e')};
    answer = cleanup::merge_check(git, input, cancel);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_TRUE(answer->answered.empty());

    cancel = true;
    answer = cleanup::merge_check(git, input, cancel);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().is<git_core::Cancelled>());
    EXPECT_EQ(temp.leftovers(), std::vector<std::string>{});
}

// The per-user folder is refused when others can reach into it; the check
// then answers nothing rather than fail the clean-up.
TEST(MergeCheck, UserFolderMustBeClosedToOthers) {
    OwnTemp temp;
    auto folder = cleanup::user_temp_folder();
    ASSERT_TRUE(folder) << folder.error().message();
    struct stat st {};
    ASSERT_EQ(::lstat(folder->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    ::chmod(folder->c_str(), 0777);
    EXPECT_FALSE(cleanup::user_temp_folder());
    std::filesystem::remove(*folder);
    std::filesystem::create_directory_symlink(temp.dir.path(), *folder);
    EXPECT_FALSE(cleanup::user_temp_folder());
}

TEST(MergeCheck, SweepRemovesOnlyOldFoldersOfOurs) {
    fixtures::TempDir dir("talvoru-sweep");
    namespace fs = std::filesystem;
    const auto now = std::chrono::system_clock::now();
    auto make = [&](const std::string& name, std::chrono::seconds age) {
        fs::path p = dir.path() / name;
        fs::create_directory(p);
        fixtures::write_file(p / "inside", "x");
        auto when = fs::file_time_type::clock::now() - age;
        fs::last_write_time(p, when);
        return p;
    };
    auto old = make("talvoru-merge-check-1-0", std::chrono::hours(25));
    auto recent = make("talvoru-merge-check-1-1", std::chrono::minutes(10));
    auto other = make("unrelated-folder", std::chrono::hours(25));
    fixtures::write_file(dir.path() / "talvoru-merge-check-file", "x");
    auto target = make("target", std::chrono::hours(25));
    fs::create_directory_symlink(target, dir.path() / "talvoru-merge-check-link");

    cleanup::sweep_check_folders(dir.path(), now);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(dir.path() / "talvoru-merge-check-file"));
    EXPECT_TRUE(fs::exists(target / "inside"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "talvoru-merge-check-link"));
}

TEST(MergeCheck, FolderNamesSkipOnesThatExist) {
    fixtures::TempDir dir("talvoru-names");
    auto first = cleanup::create_check_folder(dir.path());
    ASSERT_TRUE(first);
    // Stand in for a folder an earlier process with the same id left.
    std::string name = first->filename().string();
    auto dash = name.rfind('-');
    auto next = dir.path() / (name.substr(0, dash + 1) + std::to_string(std::stoull(name.substr(dash + 1)) + 1));
    std::filesystem::create_directory(next);
    auto second = cleanup::create_check_folder(dir.path());
    ASSERT_TRUE(second);
    EXPECT_NE(*second, next);
    EXPECT_TRUE(std::filesystem::is_empty(*second));
    platform::ThreadKeeper keeper;
    cleanup::release_check_folder(*first, keeper);
    EXPECT_FALSE(std::filesystem::exists(*first));
}

}  // namespace
