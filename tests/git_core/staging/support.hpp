// Shared kit of the staging tests: git's own view of a repository, taken
// after each command, and a diff engine file turned into a selection.
#pragma once

#include "git_core/cli/program.hpp"
#include "git_core/cli/runner.hpp"
#include "git_core/diff/pages.hpp"
#include "git_core/staging/selection.hpp"
#include "tests/fixtures/fixtures.hpp"
#include "tests/git_core/diff/support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace staging_test {

// What git reports about the index and the work tree.
struct RepoState {
    std::string status;
    std::string cached;
    std::string unstaged;
    std::string index;
    bool operator==(const RepoState&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const RepoState& s) {
    return os << "\n-- status\n"
              << s.status << "-- diff --cached\n"
              << s.cached << "-- diff\n"
              << s.unstaged << "-- ls-files -s\n"
              << s.index;
}

inline RepoState snapshot(const fixtures::TestRepo& repo) {
    return {repo.git({"status", "--porcelain=v2", "--untracked-files=all"}), repo.git({"diff", "--cached"}),
            repo.git({"diff"}), repo.git({"ls-files", "-s"})};
}

// A git program, a cancel flag and the engine's handle of a test repository.
struct Engine {
    git_core::cli::GitProgram git;
    git_core::cli::CancelFlag cancel{false};
    std::shared_ptr<git_core::Repository> repo;
    explicit Engine(const fixtures::TestRepo& r) : repo(diff_test::open(r.root())) {}
};

// The staged blob of `path`, as bytes.
inline std::string staged_content(const fixtures::TestRepo& repo, const std::string& path) {
    return repo.git({"cat-file", "blob", ":" + path});
}

// The file of `path` in the diff the changes view shows for `target`:
// work tree against the index for stage and discard, index against HEAD for
// unstage; `pick(line)` chooses the changed lines.
using Pick = std::function<bool(const git_core::DiffLine&)>;
inline git_core::staging::PatchSelection selection_from_diff(const fixtures::TestRepo& repo, const std::string& path,
                                                             git_core::staging::PatchTarget target, const Pick& pick) {
    namespace diff = git_core::diff;
    auto handle = diff_test::open(repo.root());
    diff::DiffTarget what = target == git_core::staging::PatchTarget::unstage
                                ? diff::DiffTarget(diff::IndexTarget{})
                                : diff::DiffTarget(diff::WorkingTreeTarget{diff::BaseIndex{}});
    auto options = diff_test::default_options();
    options.renames = false;
    auto files = diff_test::collect(*handle, what, options, std::vector<std::string>{path});
    git_core::staging::PatchSelection selection;
    EXPECT_TRUE(files.has_value());
    if (!files) return selection;
    for (const auto& f : files->files) {
        if (f.path != path) continue;
        selection.path = f.path;
        selection.status = f.status;
        selection.lossy = f.is_lossy;
        for (const auto& h : f.hunks) {
            git_core::staging::SelectedHunk hunk{h.old_start, h.old_lines, h.new_start, h.new_lines, {}};
            for (const auto& l : h.lines)
                hunk.lines.push_back({l.kind, l.text, l.no_newline, l.kind != git_core::LineKind::context && pick(l)});
            selection.hunks.push_back(std::move(hunk));
        }
    }
    EXPECT_EQ(selection.path, path) << "no diff of " << path;
    return selection;
}

inline Pick texts(std::vector<std::string> wanted) {
    return [wanted = std::move(wanted)](const git_core::DiffLine& l) {
        return std::ranges::find(wanted, l.text) != wanted.end();
    };
}
inline Pick everything() {
    return [](const git_core::DiffLine&) { return true; };
}

}  // namespace staging_test
