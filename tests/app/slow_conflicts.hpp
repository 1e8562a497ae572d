// A merge stopped on conflicted files a1.txt.., with du.txt deleted by us
// and dt.txt deleted by them, and a smudge filter that holds git a while on
// each a*.txt it writes: bringing conflicts back or taking a side outlasts a
// short deadline while git writes. What git leaves when it does the same
// itself, in a twin of the repository, is what a command must leave.
#pragma once

#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace app_test {

struct SlowConflicts {
    fixtures::TestRepo repo;
    std::vector<std::string> slow;  // a1.txt.., both modified
    std::filesystem::path smudge;   // the filter's script; its runs name it

    // `resolved`: every a*.txt marked resolved, as a restore finds them.
    SlowConflicts(int files, const std::string& seconds, bool resolved) {
        for (int i = 1; i <= files; ++i) {
            slow.push_back("a" + std::to_string(i) + ".txt");
            repo.write(slow.back(), "base " + std::to_string(i) + "\n");
        }
        repo.write("du.txt", "base du\n");
        repo.commit("base", "dt.txt", "base dt\n");
        repo.git({"switch", "-q", "-c", "side"});
        for (int i = 1; i <= files; ++i) repo.write(slow[i - 1], "side " + std::to_string(i) + "\n");
        std::filesystem::remove(repo.root() / "dt.txt");
        repo.commit("side", "du.txt", "side du\n");
        repo.git({"switch", "-q", "main"});
        for (int i = 1; i <= files; ++i) repo.write(slow[i - 1], "main " + std::to_string(i) + "\n");
        std::filesystem::remove(repo.root() / "du.txt");
        repo.commit("main", "dt.txt", "main dt\n");
        EXPECT_EQ(fixtures::git_result(repo.root(), {"merge", "side"}).code, 1);
        if (resolved) repo.git({"add", "--", "a*.txt"});
        smudge = repo.base() / "slow-smudge";
        fixtures::write_script(smudge, "sleep " + seconds + "\ncat\n");
        fixtures::write_file(repo.root() / ".git/info/attributes", "a*.txt filter=slow\n");
        repo.git({"config", "filter.slow.smudge", smudge.string()});
    }

    nlohmann::json args(const std::vector<std::string>& paths) const {
        return {{"repo", repo.root().string()}, {"paths", paths}, {"opId", "w"}};
    }

    // What git shows: status, index, resolve-undo records, every file's content.
    std::string view() const {
        std::string text = repo.git({"status", "--porcelain"}) + repo.git({"ls-files", "-s"}) +
                           repo.git({"ls-files", "--resolve-undo"});
        std::vector<std::string> files = slow;
        files.insert(files.end(), {"du.txt", "dt.txt"});
        for (const auto& f : files) {
            std::filesystem::path p = repo.root() / f;
            text += f + (std::filesystem::exists(p) ? ":\n" + fixtures::read_file(p) : " is missing\n");
        }
        return text;
    }

    // The same view after git itself has done the work, without the filter.
    std::string view_after(const std::vector<std::vector<std::string>>& git_runs) const {
        repo.git({"config", "--unset", "filter.slow.smudge"});
        for (const auto& args : git_runs) repo.git(args);
        return view();
    }
};

}  // namespace app_test
