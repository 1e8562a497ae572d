/*
 * Builds one page with a single commit row, turns it into JSON text with walk_page_json and parses
 * that text back, so the checks cover both the field order and the values after escaping.
 */
#include "app/commands/walk_json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

TEST(WalkJson, PageKeepsFieldOrderAndEscapes) {
    git_core::walk::EnginePage page;
    git_core::walk::CommitRow row;
    row.hash = std::string(40, 'a');
    row.parents = {std::string(40, 'b')};
    row.author = {"N \"q\"", "e@x", -5, -300};
    row.committer = {"C", "c@x", 7, 60};
    row.subject = "tab\there";
    // JSON forbids raw control characters inside strings, so a newline or \x01 written unescaped
    // would make the parse below throw.
    row.body = "line\nnext\x01";
    row.refs = {"HEAD", "main"};
    row.lane = 2;
    row.edges = {{0, 2, std::string(40, 'c')}};
    row.overflow = 1;
    page.commits.push_back(row);
    page.done = true;
    std::string text = app::commands::walk_page_json("walk-3", 7, page);
    // ordered_json keeps keys in the order of the text; plain json would sort them and hide a
    // changed field order.
    auto j = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (auto& [k, v] : j["commits"][0].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"hash", "parents", "author", "committer", "subject", "body", "refs",
                                              "lane", "edges", "overflow"}));
    EXPECT_EQ(j["walkId"], "walk-3");
    EXPECT_EQ(j["index"], 7);
    EXPECT_EQ(j["done"], true);
    EXPECT_EQ(j["commits"][0]["author"]["name"], "N \"q\"");
    EXPECT_EQ(j["commits"][0]["author"]["offsetMinutes"], -300);
    EXPECT_EQ(j["commits"][0]["author"]["time"], -5);
    EXPECT_EQ(j["commits"][0]["body"], "line\nnext\x01");
    EXPECT_EQ(j["commits"][0]["edges"][0].dump(),
              R"({"fromLane":0,"toLane":2,"parent":")" + std::string(40, 'c') + "\"}");
}

}  // namespace
