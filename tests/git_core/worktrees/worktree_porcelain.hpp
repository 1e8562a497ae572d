// The worktree listing (as the list_worktrees command answers it) against
// `git worktree list --porcelain` for the same repository.
#pragma once

#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

// `rows` is the JSON array of Worktree records.
template <class Json>
void expect_listing_matches_git(const Json& rows, const std::filesystem::path& folder) {
    auto git_rows = porcelain(folder);
    ASSERT_EQ(rows.size(), git_rows.size()) << rows.dump();
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(rows[0]["isMain"].template get<bool>());
    auto text = [](const auto& v) { return v.is_null() ? std::string() : v.template get<std::string>(); };
    // git lists linked worktrees in its own order; match them by path.
    for (const auto& g : git_rows) {
        auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& w) { return w["path"] == g.at("worktree"); });
        ASSERT_NE(it, rows.end()) << g.at("worktree");
        const auto& w = *it;
        std::string path = g.at("worktree");
        EXPECT_EQ(w["bare"].template get<bool>(), g.contains("bare")) << path;
        if (g.contains("bare")) continue;  // git shows no HEAD for a bare repository
        EXPECT_EQ(text(w["head"]), g.contains("HEAD") ? g.at("HEAD") : "") << path;
        std::string branch = g.contains("branch") ? g.at("branch") : "";
        if (branch.starts_with("refs/heads/")) branch = branch.substr(11);
        EXPECT_EQ(text(w["branch"]), branch) << path;
        EXPECT_EQ(w["detached"].template get<bool>(), g.contains("detached")) << path;
        EXPECT_EQ(w["locked"].template get<bool>(), g.contains("locked")) << path;
        if (g.contains("locked")) {
            EXPECT_EQ(text(w["lockReason"]), g.at("locked")) << path;
        }
        EXPECT_EQ(w["prunable"].template get<bool>(), g.contains("prunable")) << path;
    }
}

}  // namespace worktree_test
