// The worktree listing (as the engine lists it, or as the list_worktrees
// command answers it) against `git worktree list --porcelain` for the same
// repository.
#pragma once

#include "git_core/worktrees/worktrees.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace worktree_test {

// git's records, one per worktree, as key -> value (value empty for flags).
inline std::vector<std::map<std::string, std::string>> porcelain(const std::filesystem::path& folder) {
    std::vector<std::map<std::string, std::string>> out;
    std::stringstream ss(fixtures::git(folder, {"worktree", "list", "--porcelain"}));
    std::map<std::string, std::string> current;
    for (std::string line; std::getline(ss, line);) {
        if (line.empty()) {
            if (!current.empty()) out.push_back(current);
            current.clear();
            continue;
        }
        auto space = line.find(' ');
        current[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

// A listed worktree as the comparison reads it; absent texts are empty.
struct Listed {
    std::string path, head, branch, lock_reason;
    bool is_main = false, bare = false, detached = false, locked = false, prunable = false;
};

inline Listed listed_row(const git_core::worktrees::Worktree& w) {
    return {.path = w.path,
            .head = w.head.value_or(""),
            .branch = w.branch.value_or(""),
            .lock_reason = w.lock_reason.value_or(""),
            .is_main = w.is_main,
            .bare = w.bare,
            .detached = w.detached,
            .locked = w.locked,
            .prunable = w.prunable};
}

// A Worktree record of the page; a missing member fails the read.
template <class Json>
Listed listed_row(const Json& w) {
    auto text = [](const Json& v) { return v.is_null() ? std::string() : v.template get<std::string>(); };
    auto flag = [&](const char* key) { return w.at(key).template get<bool>(); };
    return {.path = w.at("path").template get<std::string>(),
            .head = text(w.at("head")),
            .branch = text(w.at("branch")),
            .lock_reason = text(w.at("lockReason")),
            .is_main = flag("isMain"),
            .bare = flag("bare"),
            .detached = flag("detached"),
            .locked = flag("locked"),
            .prunable = flag("prunable")};
}

// `rows`: the engine's Worktree values or the JSON array of Worktree records.
template <class Rows>
void expect_listing_matches_git(const Rows& rows, const std::filesystem::path& folder) {
    std::vector<Listed> listed;
    for (const auto& row : rows) listed.push_back(listed_row(row));
    auto git_rows = porcelain(folder);
    ASSERT_EQ(listed.size(), git_rows.size());
    ASSERT_FALSE(listed.empty());
    EXPECT_TRUE(listed[0].is_main);
    // git lists linked worktrees in its own order; match them by path.
    for (const auto& g : git_rows) {
        std::string path = g.at("worktree");
        auto it = std::ranges::find(listed, path, &Listed::path);
        ASSERT_NE(it, listed.end()) << path;
        const auto& w = *it;
        EXPECT_EQ(w.bare, g.contains("bare")) << path;
        if (g.contains("bare")) continue;  // git shows no HEAD for a bare repository
        EXPECT_EQ(w.head, g.contains("HEAD") ? g.at("HEAD") : "") << path;
        std::string branch = g.contains("branch") ? g.at("branch") : "";
        if (branch.starts_with("refs/heads/")) branch = branch.substr(11);
        EXPECT_EQ(w.branch, branch) << path;
        EXPECT_EQ(w.detached, g.contains("detached")) << path;
        EXPECT_EQ(w.locked, g.contains("locked")) << path;
        if (g.contains("locked")) {
            EXPECT_EQ(w.lock_reason, g.at("locked")) << path;
        }
        EXPECT_EQ(w.prunable, g.contains("prunable")) << path;
    }
}

}  // namespace worktree_test
