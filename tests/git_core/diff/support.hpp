// Runs the diff engine the way the diff commands do, and compares with git.
#pragma once

#include "git_core/diff/pages.hpp"
#include "git_core/repository/repository.hpp"
#include "tests/fixtures/diff_fixtures.hpp"
#include "tests/fixtures/scoped_env.hpp"

#include <git2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace diff_test {

namespace diff = git_core::diff;

struct Collected {
    std::vector<git_core::FileDiff> files;
    std::vector<diff::Page> pages;  // without their files
};

// The user's own attributes file where git looks for it when no
// core.attributesFile is set ($XDG_CONFIG_HOME/git/attributes), for git's
// children through the environment and for libgit2 through its search path,
// which it read once at start.
class UserAttributes {
public:
    UserAttributes(const std::filesystem::path& config_home, const std::string& rules)
        : env_("XDG_CONFIG_HOME", config_home.string()) {
        // Set after libgit2's start, which would put its own in place.
        git_libgit2_init();
        fixtures::write_file(config_home / "git/attributes", rules);
        git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_XDG, (config_home / "git").c_str());
    }
    ~UserAttributes() {
        git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_XDG, nullptr);
        git_libgit2_shutdown();
    }
    UserAttributes(const UserAttributes&) = delete;
    UserAttributes& operator=(const UserAttributes&) = delete;

private:
    fixtures::ScopedEnv env_;
};

inline diff::DiffOptions default_options() { return {true, 50, 3, true, false}; }

inline git_core::Result<Collected> collect(const git_core::Repository& repo, const diff::DiffTarget& target,
                                           diff::DiffOptions options = default_options(),
                                           std::optional<std::vector<std::string>> paths = std::nullopt,
                                           std::uint64_t page_size = diff::kDiffPageSize) {
    static git_core::cli::GitProgram git;
    auto cancel = std::make_shared<git_core::cli::ReadCancelFlag>(false);
    auto producer = diff::plan(git, repo, target, options, page_size, paths, *cancel);
    if (!producer) return std::unexpected(producer.error());
    Collected out;
    while (true) {
        auto page = producer->next_page(cancel);
        if (!page) return std::unexpected(page.error());
        for (auto& f : page->files) out.files.push_back(std::move(f));
        page->files.clear();
        bool last = page->last;
        out.pages.push_back(std::move(*page));
        if (last) break;
    }
    return out;
}

inline std::shared_ptr<git_core::Repository> open(const std::filesystem::path& root) {
    auto repo = git_core::open_repository(root);
    EXPECT_TRUE(repo.has_value());
    return repo ? *repo : nullptr;
}

inline char letter(git_core::ChangeKind k) {
    switch (k) {
        case git_core::ChangeKind::added: return 'A';
        case git_core::ChangeKind::modified: return 'M';
        case git_core::ChangeKind::deleted: return 'D';
        case git_core::ChangeKind::renamed: return 'R';
        case git_core::ChangeKind::copied: return 'C';
        case git_core::ChangeKind::type_changed: return 'T';
        default: return 'U';
    }
}

// A record's hunks written back in git's unified form.
inline std::string unified(const git_core::FileDiff& f) {
    std::string out;
    for (const auto& h : f.hunks) {
        out += h.header;
        if (!out.ends_with('\n')) out += '\n';
        for (const auto& l : h.lines) {
            out += l.kind == git_core::LineKind::added ? '+' : l.kind == git_core::LineKind::removed ? '-' : ' ';
            out += l.text + "\n";
            if (l.no_newline) out += "\\ No newline at end of file\n";
        }
    }
    return out;
}

}  // namespace diff_test
