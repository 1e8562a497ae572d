// Every target kind against git on one history: the (status, path, old path)
// list, the line counts, and the hunks written back as a unified diff.
#include "tests/git_core/diff/support.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

using namespace diff_test;
using fixtures::NameStatus;

struct TargetCase {
    std::string name;
    diff::DiffTarget target;
    std::vector<std::string> git_args;  // after "diff"/"show" and the common options
    bool show = false;                  // `git show --first-parent` in place of `git diff`
    bool untracked = false;             // git lists untracked files separately
};

class DiffAgainstGit : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        repo_ = new fixtures::TestRepo();
        history_ = fixtures::make_diff_history(*repo_);
    }
    static void TearDownTestSuite() {
        delete repo_;
        repo_ = nullptr;
    }

    std::string git_out(const TargetCase& c, std::vector<std::string> options) const {
        std::vector<std::string> args{"-c", "core.quotepath=false"};
        if (c.show) {
            args.insert(args.end(), {"show", "--first-parent", "--format="});
        } else {
            args.push_back("diff");
        }
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), c.git_args.begin(), c.git_args.end());
        return repo_->git(args);
    }

    std::vector<TargetCase> cases() const {
        const auto& h = history_;
        return {
            {"commit", diff::CommitTarget{h.change}, {h.change}, true},
            {"merge commit", diff::CommitTarget{"HEAD"}, {"HEAD"}, true},
            {"root commit", diff::CommitTarget{h.base}, {h.base}, true},
            {"commits", diff::CommitsTarget{h.base, h.change}, {h.base, h.change}},
            {"range", diff::RangeTarget{h.side, h.change, false}, {h.side, h.change}},
            {"three-dot range", diff::RangeTarget{h.side, h.change, true}, {h.side + "..." + h.change}},
            {"index", diff::IndexTarget{}, {"--cached"}},
            {"working tree against HEAD", diff::WorkingTreeTarget{diff::BaseHead{}}, {"HEAD"}},
            {"working tree against a revision", diff::WorkingTreeTarget{diff::BaseRevision{h.base}}, {h.base}},
            {"working tree against the index", diff::WorkingTreeTarget{diff::BaseIndex{}}, {}, false, true},
        };
    }

    static fixtures::TestRepo* repo_;
    static fixtures::DiffHistory history_;
};

fixtures::TestRepo* DiffAgainstGit::repo_ = nullptr;
fixtures::DiffHistory DiffAgainstGit::history_;

TEST_F(DiffAgainstGit, EveryTargetAgreesWithGit) {
    auto repo = open(repo_->root());
    ASSERT_TRUE(repo);
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        auto ours = collect(*repo, c.target);
        ASSERT_TRUE(ours.has_value()) << ours.error().message();

        std::vector<NameStatus> expected = fixtures::parse_name_status(git_out(c, {"--name-status", "-z", "-M50%"}));
        if (c.untracked) {
            std::string listed = repo_->git({"ls-files", "-z", "--others", "--exclude-standard"});
            for (std::size_t pos = 0; pos < listed.size();) {
                auto end = listed.find('\0', pos);
                expected.emplace_back('A', listed.substr(pos, end - pos), "");
                pos = end + 1;
            }
        }
        std::vector<NameStatus> got;
        for (const auto& f : ours->files) got.emplace_back(letter(f.status), f.path, f.old_path.value_or(""));
        std::vector<NameStatus> sorted_expected = expected;
        std::sort(sorted_expected.begin(), sorted_expected.end(),
                  [](const NameStatus& a, const NameStatus& b) { return std::get<1>(a) < std::get<1>(b); });
        EXPECT_EQ(got, sorted_expected);

        auto numstat = fixtures::parse_numstat(git_out(c, {"--numstat", "-z", "-M50%"}));
        auto patches = fixtures::split_patch(git_out(c, {"-U3", "-M50%", "--no-color"}));
        for (const auto& f : ours->files) {
            SCOPED_TRACE(f.path);
            auto it = numstat.find(f.path);
            if (it == numstat.end()) continue;  // untracked files
            if (it->second.first < 0) {
                EXPECT_TRUE(f.is_binary);
                EXPECT_EQ(f.additions, 0u);
                continue;
            }
            EXPECT_EQ(f.additions, static_cast<std::uint32_t>(it->second.first));
            EXPECT_EQ(f.deletions, static_cast<std::uint32_t>(it->second.second));
            EXPECT_EQ(unified(f), patches[f.path]);
        }
    }
}

TEST_F(DiffAgainstGit, NarrowedAndWholeTreeWorkingDiffsAgree) {
    auto repo = open(repo_->root());
    ASSERT_TRUE(repo);
    // A git that cannot start leaves the diff to walk the whole tree. (The
    // unstaged list of a tree this small is walked whole either way.)
    git_core::cli::GitProgram missing;
    missing.set(std::filesystem::path("/nonexistent/git"));
    for (diff::WorkingTreeBase base :
         {diff::WorkingTreeBase{diff::BaseHead{}}, diff::WorkingTreeBase{diff::BaseIndex{}},
          diff::WorkingTreeBase{diff::BaseRevision{history_.base}}}) {
        diff::DiffTarget target = diff::WorkingTreeTarget{base};
        auto narrowed = collect(*repo, target);
        ASSERT_TRUE(narrowed.has_value());
        git_core::cli::ReadCancelFlag cancel{false};
        auto producer = diff::plan(missing, *repo, target, default_options(), 1000, std::nullopt, cancel);
        ASSERT_TRUE(producer.has_value()) << producer.error().message();
        auto page = producer->next_page(std::make_shared<git_core::cli::ReadCancelFlag>(false));
        ASSERT_TRUE(page.has_value());
        ASSERT_EQ(page->files.size(), narrowed->files.size());
        for (std::size_t i = 0; i < page->files.size(); ++i) {
            EXPECT_EQ(page->files[i].path, narrowed->files[i].path);
            EXPECT_EQ(page->files[i].status, narrowed->files[i].status);
            EXPECT_EQ(unified(page->files[i]), unified(narrowed->files[i]));
        }
    }
}

// The unstaged list of a small tree is walked whole by libgit2 without
// waiting for git's status; diffs against HEAD and diffs restricted to some
// paths still ask git's status first. Each answer is the one the real git gives.
TEST_F(DiffAgainstGit, OnlyTheWholeUnstagedListOfASmallTreeSkipsGitsStatus) {
    auto repo = open(repo_->root());
    ASSERT_TRUE(repo);
    const std::filesystem::path runs = repo_->base() / "status-runs";
    const std::filesystem::path stand_in = repo_->base() / "recording-git";
    {
        std::ofstream script(stand_in);
        script << "#!/bin/sh\necho \"$*\" >> '" << runs.string() << "'\nexec git \"$@\"\n";
    }
    std::filesystem::permissions(stand_in, std::filesystem::perms::owner_all);
    git_core::cli::GitProgram recording;
    recording.set(stand_in);
    struct Case {
        std::string name;
        diff::DiffTarget target;
        std::optional<std::vector<std::string>> paths;
        bool asks_status;
    };
    const std::vector<Case> cases{
        {"unstaged list", diff::WorkingTreeTarget{diff::BaseIndex{}}, std::nullopt, false},
        {"unstaged paths", diff::WorkingTreeTarget{diff::BaseIndex{}},
         std::vector<std::string>{"a.txt", "untracked file.txt"}, true},
        {"against HEAD", diff::WorkingTreeTarget{diff::BaseHead{}}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(runs);
        git_core::cli::ReadCancelFlag cancel{false};
        auto producer = diff::plan(recording, *repo, c.target, default_options(), UINT64_MAX, c.paths, cancel);
        ASSERT_TRUE(producer.has_value()) << producer.error().message();
        auto page = producer->next_page(std::make_shared<git_core::cli::ReadCancelFlag>(false));
        ASSERT_TRUE(page.has_value());
        bool ran = std::filesystem::exists(runs) && std::filesystem::file_size(runs) > 0;
        EXPECT_EQ(ran, c.asks_status);
        auto expected = collect(*repo, c.target, default_options(), c.paths, UINT64_MAX);
        ASSERT_TRUE(expected.has_value());
        ASSERT_EQ(page->files.size(), expected->files.size());
        for (std::size_t i = 0; i < page->files.size(); ++i) {
            EXPECT_EQ(page->files[i].path, expected->files[i].path);
            EXPECT_EQ(unified(page->files[i]), unified(expected->files[i]));
        }
    }
}

TEST_F(DiffAgainstGit, RecordsCarryIdsMarksAndNoNewlineRows) {
    auto repo = open(repo_->root());
    ASSERT_TRUE(repo);
    auto ours = collect(*repo, diff::CommitTarget{history_.change});
    ASSERT_TRUE(ours.has_value());
    auto find = [&](const std::string& path) -> const git_core::FileDiff& {
        auto it = std::find_if(ours->files.begin(), ours->files.end(), [&](const auto& f) { return f.path == path; });
        EXPECT_NE(it, ours->files.end()) << path;
        return *it;
    };
    const auto& moved = find("moved.txt");
    EXPECT_EQ(moved.old_path, "keep.txt");
    ASSERT_TRUE(moved.similarity.has_value());
    EXPECT_GE(*moved.similarity, 50);
    EXPECT_EQ(find("gone.txt").new_id, std::nullopt);
    EXPECT_EQ(find("new.txt").old_id, std::nullopt);
    EXPECT_EQ(find("sub").new_id, "2222222222222222222222222222222222222222");
    EXPECT_TRUE(find("bin.dat").is_binary);
    EXPECT_EQ(find("link.txt").status, git_core::ChangeKind::type_changed);
    // Both sides of nonl.txt lack a final newline: only the last removed and added rows say so.
    const auto& nonl = find("nonl.txt");
    int marked = 0;
    for (const auto& h : nonl.hunks)
        for (const auto& l : h.lines) marked += l.no_newline;
    EXPECT_EQ(marked, 2);
    // CRLF lines keep their carriage return.
    const auto& crlf = find("crlf.txt");
    bool cr = false;
    for (const auto& h : crlf.hunks)
        for (const auto& l : h.lines) cr = cr || l.text.ends_with('\r');
    EXPECT_TRUE(cr);
}

// A link that became a file, or back, is one "type-changed" record holding
// the old side's lines removed and the new side's added, as git shows them.
TEST(DiffTypeChanges, EveryTargetShowsBothSidesAsGitDoes) {
    fixtures::TestRepo repo;
    namespace fs = std::filesystem;
    auto link = [&](const std::string& path, const std::string& target) {
        fs::remove(repo.root() / path);
        fs::create_symlink(target, repo.root() / path);
    };
    auto file = [&](const std::string& path, const std::string& content) {
        fs::remove(repo.root() / path);
        repo.write(path, content);
    };
    link("l2f", "some/target");
    file("f2l", "one\ntwo\nthree\n");
    file("crlf", "a\r\nb\r\n");
    repo.git({"add", "-A"});
    repo.git({"commit", "-q", "-m", "base"});
    // The new link's target equals the old file's first line: still all removed, all added.
    file("l2f", "x\ny\n");
    link("f2l", "one");
    link("crlf", "a");
    repo.git({"add", "-A"});
    repo.git({"commit", "-q", "-m", "flip"});
    std::string flip = repo.rev("HEAD");
    // Staged: l2f a link again; unstaged: f2l a file again, crlf a file without a final newline,
    // read through the line-ending filter its attribute asks for.
    link("l2f", "back");
    repo.git({"add", "l2f"});
    file("f2l", "w\n");
    repo.write(".git/info/attributes", "crlf text\n");
    file("crlf", "p\r\nq");

    struct Case {
        std::string name;
        diff::DiffTarget target;
        std::vector<std::string> git_args;
        std::vector<std::string> paths;  // the type-changed paths of the target
    } cases[] = {
        {"commit", diff::CommitTarget{flip}, {flip + "^!"}, {"crlf", "f2l", "l2f"}},
        {"index", diff::IndexTarget{}, {"--cached"}, {"l2f"}},
        {"working tree against the index", diff::WorkingTreeTarget{diff::BaseIndex{}}, {}, {"crlf", "f2l"}},
        {"working tree against HEAD", diff::WorkingTreeTarget{diff::BaseHead{}}, {"HEAD"}, {"crlf", "f2l", "l2f"}},
    };
    auto opened = open(repo.root());
    ASSERT_TRUE(opened);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ours = collect(*opened, c.target);
        ASSERT_TRUE(ours.has_value()) << ours.error().message();
        auto git_diff = [&](std::vector<std::string> options) {
            std::vector<std::string> args{"diff"};
            args.insert(args.end(), options.begin(), options.end());
            args.insert(args.end(), c.git_args.begin(), c.git_args.end());
            return repo.git(args);
        };
        auto numstat = fixtures::parse_numstat(git_diff({"--numstat", "-z"}));
        auto patches = fixtures::split_patch(git_diff({"-U3", "--no-color"}));
        std::vector<std::string> changed;
        for (const auto& f : ours->files) {
            if (f.status != git_core::ChangeKind::type_changed) continue;
            SCOPED_TRACE(f.path);
            changed.push_back(f.path);
            ASSERT_TRUE(numstat.contains(f.path));
            EXPECT_EQ(f.additions, static_cast<std::uint32_t>(numstat[f.path].first));
            EXPECT_EQ(f.deletions, static_cast<std::uint32_t>(numstat[f.path].second));
            EXPECT_EQ(unified(f), patches[f.path]);
        }
        EXPECT_EQ(changed, c.paths);
    }
}

}  // namespace
