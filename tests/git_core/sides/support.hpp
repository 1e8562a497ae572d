// A repository stopped on three conflicts of different kinds, by a merge or a
// cherry-pick of the branch side: a.txt both modified, b.txt deleted by them,
// c.txt deleted by us (a revert of side or a rebase onto it stops on other
// kinds of b.txt and c.txt). g.txt differs between the sides without a
// conflict: only main changed it.
#pragma once

#include "tests/git_core/stash/support.hpp"

#include <string>

namespace conflicts_test {

struct Stopped : stash_test::StashRepo {
    std::string side;
    explicit Stopped(const std::string& verb) {
        repo.write("a.txt", "base\n");
        repo.write("b.txt", "base\n");
        repo.commit("three files", "c.txt", "base\n");
        repo.git({"switch", "-q", "-c", "side"});
        repo.write("a.txt", "side\n");
        std::filesystem::remove(repo.root() / "b.txt");
        side = repo.commit("side change", "c.txt", "side\n");
        repo.git({"switch", "-q", "main"});
        repo.write("a.txt", "main\n");
        repo.write("g.txt", "main\n");
        std::filesystem::remove(repo.root() / "c.txt");
        repo.commit("main change", "b.txt", "main\n");
        EXPECT_EQ(fixtures::git_result(repo.root(), {verb, "side"}).code, 1);
    }
    std::string unmerged() const { return repo.git({"ls-files", "-u"}); }
    std::string entry(const std::string& spec) const { return repo.git({"rev-parse", spec}).substr(0, 40); }
    std::string stage0(const std::string& path) const { return repo.git({"ls-files", "-s", "--", path}); }
    bool exists(const std::string& path) const { return std::filesystem::exists(repo.root() / path); }
    std::string file(const std::string& path) const { return fixtures::read_file(repo.root() / path); }
};

}  // namespace conflicts_test
