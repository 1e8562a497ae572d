// A repository with one commit, its engine handle and a git program, for the
// stash and outcome tests; stashes made here use git itself.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"
#include "git_core/history/outcome.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace git_core::sides {
inline void PrintTo(const Conflict& c, std::ostream* os) { *os << c.path << " (" << conflict_kind_name(c.kind) << ")"; }
}  // namespace git_core::sides
namespace git_core::history {
inline void PrintTo(const OperationOutcome& o, std::ostream* os) {
    *os << outcome_kind_name(o.kind) << ' ' << o.hash.value_or("(no hash)") << ' '
        << ::testing::PrintToString(o.conflicts);
    if (o.warning) *os << ' ' << *o.warning;
}
}  // namespace git_core::history

namespace stash_test {

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);) out.push_back(line);
    return out;
}

struct StashRepo {
    fixtures::TestRepo repo;
    git_core::cli::GitProgram git;
    git_core::cli::CancelFlag cancel{false};
    std::shared_ptr<git_core::Repository> handle;

    StashRepo() {
        // The engine's git runs without the fixture's identity variables.
        repo.git({"config", "user.name", "Stash Tester"});
        repo.git({"config", "user.email", "stash@example.com"});
        repo.write("g.txt", "base\n");
        repo.commit("base", "f.txt", "base\n");
        auto opened = git_core::open_repository(repo.root());
        EXPECT_TRUE(opened.has_value());
        if (opened) handle = *opened;
    }
    const git_core::Repository& r() const { return *handle; }

    // A stash of `file` changed to `content`, made by git; answers its commit.
    std::string make_stash(const std::string& message, const std::string& file = "f.txt",
                           const std::string& content = {}) const {
        repo.write(file, content.empty() ? message + "\n" : content);
        repo.git({"stash", "push", "-q", "-m", message});
        return repo.rev("refs/stash");
    }
    // git's own stash list: one commit id per entry, newest first.
    std::vector<std::string> stash_ids() const { return lines(repo.git({"stash", "list", "--format=%H"})); }
    // The entries' messages ("On main: s1"), newest first.
    std::vector<std::string> stash_subjects() const { return lines(repo.git({"stash", "list", "--format=%gs"})); }
    std::string porcelain() const { return repo.git({"status", "--porcelain=v2"}); }
    std::filesystem::path reflog_file() const { return repo.root() / ".git/logs/refs/stash"; }
};

// Sets the committer time of the stash reflog line of `id` to 0, by hand.
inline void zero_time(const StashRepo& s, const std::string& id) {
    std::string out;
    for (std::string line : lines(fixtures::read_file(s.reflog_file()))) {
        if (line.compare(41, 40, id) == 0)
            line = std::regex_replace(line, std::regex(R"( [0-9]+ ([+-][0-9]{4})\t)"), " 0 $1\t");
        out += line + "\n";
    }
    fixtures::write_file(s.reflog_file(), out);
}

}  // namespace stash_test
