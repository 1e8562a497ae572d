// Repositories for the clean-up tests: a bare origin whose HEAD names main,
// and a clone with branches in every state the clean-up tells apart.
#pragma once

#include "git_core/cli/runner.hpp"
#include "git_core/repository/repository.hpp"
#include "tests/fixtures/fixtures.hpp"
#include "tests/fixtures/scoped_env.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace cleanup_test {

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

inline std::shared_ptr<git_core::Repository> open(const std::filesystem::path& root) {
    auto repo = git_core::open_repository(root);
    EXPECT_TRUE(repo.has_value()) << (repo ? "" : repo.error().message());
    return repo ? *repo : nullptr;
}

// TMPDIR pointed at a folder of the test's own, so the trial merge's folders
// can be seen and nothing of other runs is swept.
struct OwnTemp {
    fixtures::TempDir dir{"talvoru-cleanup-tmp"};
    fixtures::ScopedEnv env{"TMPDIR", dir.path().string()};
    // The entries left in this user's folder of trial-merge folders.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        auto folder = dir.path() / ("talvoru-" + std::to_string(::geteuid()));
        if (std::filesystem::exists(folder))
            for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().string());
        return out;
    }
};

// A bare origin whose HEAD names main and a clone of it ("work") that tracks it.
struct Cloned {
    fixtures::TestRepo origin{fixtures::TestRepo::Options{.bare = true}};
    fixtures::TempDir dir{"talvoru-cleanup"};
    std::filesystem::path work = dir.path() / "work";
    git_core::cli::GitProgram git;
    git_core::cli::CancelFlag cancel{false};

    Cloned() {
        fixtures::TestRepo seed;
        seed.commit("base", "a.txt", "one\ntwo\nthree\n");
        seed.git({"push", "-q", origin.root().string(), "main"});
        fixtures::git(dir.path(), {"clone", "-q", origin.root().string(), work.string()});
    }
    std::string run(const std::vector<std::string>& args) const { return fixtures::git(work, args); }
    void write(const std::string& rel, const std::string& content) const { fixtures::write_file(work / rel, content); }
    std::string commit(const std::string& message, const std::string& file, const std::string& content) const {
        write(file, content);
        run({"add", "-A"});
        run({"commit", "-q", "-m", message});
        return run({"rev-parse", "HEAD"}).substr(0, 40);
    }
    // A branch with one commit of its own, pushed with an upstream.
    void pushed_branch(const std::string& name, const std::string& file, const std::string& content) const {
        run({"switch", "-q", "-c", name, "main"});
        commit(name, file, content);
        run({"push", "-q", "-u", "origin", name});
        run({"switch", "-q", "main"});
    }
    // The upstream deleted on the origin and pruned here.
    void drop_upstream(const std::string& name) const {
        fixtures::git(origin.root(), {"branch", "-q", "-D", name});
        run({"fetch", "-q", "--prune", "origin"});
    }
};

}  // namespace cleanup_test
