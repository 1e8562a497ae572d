// One repository per command that writes, in which the command's git writes
// several files (s1.txt..) through a smudge filter that holds git a while on
// each, and a twin of it copied before the command, in which git itself then
// does the whole command: whatever ends the program while git writes, the
// repository must be what git leaves in the twin. worktree_prune writes no
// file: there a stand-in git, first on PATH, holds git's prune a while before
// it runs. Held before its write instead, a command leaves the repository as
// the twin was copied.
#pragma once

#include "tests/fixtures/fixtures.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace app_test {

class SlowWrite {
public:
    enum class Hold {
        writing,        // in git's write, more of it to come
        before_writing  // in the git run before the write (a read, a fetch)
    };
    // The rows of the table, each named after its command ("pull rebasing"
    // a pull's rebase step); those whose command runs git before its write.
    static const std::vector<std::string>& rows();
    static const std::vector<std::string>& rows_with_a_run_before_the_write();

    SlowWrite(const std::string& row, Hold hold);

    const std::string& command() const { return command_; }
    // The command's arguments, opId included.
    const nlohmann::json& args() const { return args_; }
    // The program's environment: ours with the fixture kit's git identity and
    // dates (its commits come out as git's in the twin), the stand-in git
    // first on PATH when there is one.
    std::vector<std::string> environment() const;
    // Whether git is held where this write is held, with more to come.
    bool held() const;
    // Lets git held in a write go on; it waits for this however long it is held.
    void release() const;
    // A text on the command line of every process the hold runs.
    std::string hold_program() const { return hold_program_.string(); }

    // What git shows of the repository: HEAD, the refs, the index, the status,
    // the stashes, the operation's files (index.lock among them), the worktree
    // registrations and every file of the work tree.
    std::string view() const;
    // The twin as it was copied, before the command.
    std::string view_before() const;
    // The twin once git did the whole command, and the command's answer then.
    struct Done {
        std::string view;
        nlohmann::json answer;
    };
    Done done_by_git() const;

    static std::string view_of(const std::filesystem::path& root);

private:
    std::string command_;
    fixtures::TestRepo repo_;
    std::filesystem::path twin_;
    std::filesystem::path started_;       // a line each time the hold begins
    std::filesystem::path released_;      // made by release()
    std::filesystem::path hold_program_;  // the filter's script or the stand-in git
    std::filesystem::path bin_;           // the stand-in git's folder, when there is one
    std::size_t lines_when_held_ = 1;
    nlohmann::json args_;
    std::vector<std::vector<std::string>> git_runs_;  // git's own runs of the command
    std::function<nlohmann::json(const std::filesystem::path& twin)> answer_;
};

}  // namespace app_test
