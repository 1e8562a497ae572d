// A git of ours ended by a signal (SIGBUS when a work file it maps is
// rewritten in place): a read is made again, a write's error names the
// signal, and the lock it left is removed only when it can only be its own.
#include "git_core/cli/runner.hpp"
#include "git_core/diff/pages.hpp"
#include "git_core/remotes/remote_list.hpp"
#include "git_core/staging/commit_context.hpp"
#include "git_core/staging/paths.hpp"
#include "git_core/status/status.hpp"
#include "platform/process.hpp"
#include "tests/fixtures/fixtures.hpp"
#include "tests/git_core/cli/stand_in_git.hpp"
#include "tests/git_core/diff/support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <thread>

using namespace git_core;
namespace fs = std::filesystem;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

namespace {

constexpr std::string_view kSignalled = "failed: git was ended by signal SIGBUS";

// A git that kills itself with SIGBUS on the first `kills` runs of `verb`,
// after running `before_kill` (in git's folder); every other run is git's.
// "$0.runs" counts the runs of `verb`.
StandIn killing_git(const std::string& verb, int kills, const std::string& before_kill = ":") {
    auto real = platform::find_program("git");
    EXPECT_TRUE(real);
    return StandIn(
        fmt::format("ulimit -c 0\n"
                    "case \" $* \" in *\" {0} \"*)\n"
                    "  n=$(cat \"$0.runs\" 2>/dev/null || echo 0); echo $((n + 1)) > \"$0.runs\"\n"
                    "  if [ \"$n\" -lt {1} ]; then {2}; kill -s BUS $$; fi;;\n"
                    "*\" hang \"*) : > \"$0.hanging\"; while [ ! -e \"$0.go\" ]; do sleep 0.01; done; exit "
                    "0;;\n"
                    "esac\n"
                    "exec '{3}' \"$@\"\n",
                    verb, kills, before_kill, real ? real->native() : "git"));
}

int runs_of(const StandIn& git) {
    std::ifstream in(git.file("git.runs"));
    int n = 0;
    in >> n;
    return n;
}

// Each read's answer as a text, or its error's message.
using Read = std::function<std::string(const cli::GitProgram&, const Repository&)>;

template <class T, class Show>
std::string shown(const Result<T>& r, Show show) {
    return r ? show(*r) : "error: " + r.error().message();
}

TEST(KilledGit, AReadIsMadeAgain) {
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "a\n");
    repo.git({"remote", "add", "origin", "https://example.invalid/r.git"});
    // The commit context asks git for an identity: the repository's own, so
    // that no user's or machine's configuration is needed.
    repo.git({"config", "user.name", "Killed Git"});
    repo.git({"config", "user.email", "killed@example.com"});
    repo.write("a.txt", "changed\n");
    repo.write("new.txt", "new\n");
    cli::ReadCancelFlag cancel{false};
    struct Case {
        const char* name;
        std::string verb;
        Read read;
    } cases[] = {
        {"status", "status",
         [&](const cli::GitProgram& git, const Repository& r) {
             return shown(status::list(git, r, {.include_untracked = true}, cancel), [](const auto& rows) {
                 std::string text;
                 for (const auto& row : rows) text += row.path + ";";
                 return text;
             });
         }},
        {"the diff's narrowing", "status",
         [&](const cli::GitProgram& git, const Repository& r) {
             return shown(diff::status_changed_paths(git, r, true, {}, cancel), [](const auto& paths) {
                 std::string text;
                 for (const auto& p : paths.value_or(std::vector<diff::ChangedPath>{})) text += p.path + ";";
                 return text;
             });
         }},
        {"remotes", "remote",
         [&](const cli::GitProgram& git, const Repository& r) {
             return shown(remotes::remotes(git, r, cancel), [](const auto& list) {
                 std::string text;
                 for (const auto& remote : list) text += remote.name + " " + remote.fetch_url + ";";
                 return text;
             });
         }},
        {"commit context", "var",
         [&](const cli::GitProgram& git, const Repository& r) {
             return shown(staging::commit_context(git, r, cancel), [](const auto& c) { return c.author; });
         }},
    };
    auto handle = diff_test::open(repo.root());
    cli::GitProgram plain;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected = c.read(plain, *handle);
        ASSERT_THAT(expected, Not(HasSubstr("error")));
        // Killed once, or on every run a read may make.
        StandIn once = killing_git(c.verb, 1);
        EXPECT_EQ(c.read(once.program, *handle), expected);
        EXPECT_EQ(runs_of(once), 2);
        StandIn always = killing_git(c.verb, 100);
        EXPECT_THAT(c.read(always.program, *handle), EndsWith(kSignalled));
        EXPECT_EQ(runs_of(always), cli::kReadRuns);
    }
}

struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
};
std::optional<Identity> identity(const fs::path& file) {
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

TEST(KilledGit, AStageNamesTheSignalAndTheLockItCannotTellIsOurs) {
    struct Case {
        const char* name;
        bool in_worktree;
        bool lock_before;        // another process holds the index lock before the request
        bool git_takes_lock;     // the killed git holds the lock when it dies
        bool other_run_of_ours;  // another git of ours runs in the repository meanwhile
        bool lock_kept;
    } cases[] = {
        {"killed holding its lock", false, false, true, false, false},
        {"killed in a linked worktree", true, false, true, false, false},
        {"killed before its lock", false, false, false, false, false},
        {"another process's lock", false, true, false, false, true},
        {"another git of ours meanwhile", false, false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TestRepo repo;
        repo.commit("base", "a.txt", "a\n");
        fs::path root = c.in_worktree ? repo.add_worktree("wt") : repo.root();
        std::string git_dir = fixtures::git(root, {"rev-parse", "--absolute-git-dir"});
        fs::path lock = fs::path(git_dir.substr(0, git_dir.find('\n'))) / "index.lock";
        std::ofstream(root / "a.txt") << "changed\n";
        if (c.lock_before) std::ofstream(lock) << "another's";
        auto before = identity(lock);

        StandIn git = killing_git("add", 1,
                                  c.git_takes_lock ? "set -C; : > \"$(git rev-parse --git-dir)/index.lock\"" : ":");
        auto handle = diff_test::open(root);
        cli::CancelFlag cancel{false};
        std::thread other;
        if (c.other_run_of_ours) {
            other = std::thread([&] {
                cli::ReadCancelFlag flag{false};
                (void)cli::run_git_env(git.program, root, {"hang"}, flag);
            });
            ASSERT_TRUE(fixtures::eventually([&] { return fs::exists(git.file("git.hanging")); }));
        }
        auto staged = staging::stage_paths(git.program, *handle, {"a.txt"}, cancel);
        if (other.joinable()) {
            std::ofstream(git.file("git.go")).flush();
            other.join();
        }
        ASSERT_FALSE(staged);
        std::string message = staged.error().message();
        EXPECT_THAT(message, HasSubstr(kSignalled));
        EXPECT_EQ(fs::exists(lock), c.lock_kept);
        if (c.lock_kept) {
            EXPECT_THAT(message, HasSubstr(lock.native() + " is left"));
            if (c.lock_before) {
                EXPECT_EQ(identity(lock), before);
            }
            fs::remove(lock);  // what the error asks of the user
        } else {
            EXPECT_THAT(message, Not(HasSubstr("is left")));
        }
        // The next stage works.
        ASSERT_TRUE(staging::stage_paths(git.program, *handle, {"a.txt"}, cancel));
        EXPECT_EQ(fixtures::git(root, {"diff", "--cached", "--name-only"}), "a.txt\n");
    }
}

}  // namespace
