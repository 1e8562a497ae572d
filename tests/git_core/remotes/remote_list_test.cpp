// The remote list: git's `remote -v` lines read into remotes, and the last
// fetch time matched to them through FETCH_HEAD's URLs.
#include "git_core/remotes/remote_list.hpp"

#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace git_core;
using git_core::remotes::RemoteInfo;

namespace {

TEST(RemoteList, ReadsGitsLines) {
    struct Case {
        std::string what;
        std::string output;
        std::vector<RemoteInfo> remotes;
    } cases[] = {
        {"no remotes", "", {}},
        {"fetch and push alike",
         "origin\thttps://h/r.git (fetch)\norigin\thttps://h/r.git (push)\n",
         {{"origin", "https://h/r.git", "https://h/r.git", std::nullopt}}},
        {"the last of two push lines", "o\tu (fetch)\no\tp1 (push)\no\tp2 (push)\n", {{"o", "u", "p2", std::nullopt}}},
        {"push only", "o\tp (push)\n", {{"o", "", "p", std::nullopt}}},
        {"a folder with a space, CRLF",
         "local\t/srv/my repos/r (fetch)\r\n",
         {{"local", "/srv/my repos/r", "/srv/my repos/r", std::nullopt}}},
        {"a line without a tab",
         "lonely\n\nb\tu2 (fetch)\na\tu1 (fetch)\nb\tu2 (push)\n",
         {{"b", "u2", "u2", std::nullopt}, {"a", "u1", "u1", std::nullopt}}},
        {"no kind word", "o\tnospace\n", {{"o", "nospace", "nospace", std::nullopt}}},
    };
    for (const auto& c : cases) EXPECT_EQ(remotes::parse_remote_lines(c.output), c.remotes) << c.what;
}

TEST(RemoteList, MatchesFetchHeadUrls) {
    const std::string fetch_head =
        "1111111111111111111111111111111111111111\t\tbranch 'main' of https://host/team/repo\n"
        "2222222222222222222222222222222222222222\tnot-for-merge\tbranch 'x' of /srv/plain/\n"
        "3333333333333333333333333333333333333333\t\tbranch 'y' of https://h2/a/b@c\n";
    struct Case {
        std::string url;
        bool matched;
    } cases[] = {
        {"https://host/team/repo", true},
        {"https://host/team/repo.git", true},
        {"https://host/team/repo/", true},
        {"https://host/team/repo.git/", true},
        {"https://me:secret@host/team/repo", true},
        {"https://host/team/repos", false},
        {"https://HOST/team/repo", false},
        {"/srv/plain", true},  // not-for-merge lines count; slashes dropped on both sides
        {"https://h2/a/b@c", true},
        {"https://h2/a/c", false},
        {"", false},
    };
    std::vector<RemoteInfo> list;
    for (const auto& c : cases) list.push_back({"r", c.url, c.url, std::nullopt});
    remotes::match_fetch_head(list, fetch_head, 1234);
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].fetched_at, cases[i].matched ? std::optional<std::int64_t>(1234) : std::nullopt)
            << cases[i].url;
}

// Against git itself: the list is `git remote -v` in its order, and only the
// remote that was fetched gets FETCH_HEAD's time, in whole seconds.
TEST(RemoteList, FollowsGitAndFetchHead) {
    fixtures::TestRepo origin;
    origin.commit("first", "a.txt", "a\n");
    fixtures::TestRepo repo;
    repo.git({"remote", "add", "zeta", origin.root().string()});
    repo.git({"remote", "add", "alpha", "https://user:pw@example.invalid/alpha.git"});
    repo.git({"remote", "set-url", "--push", "alpha", "ssh://example.invalid/alpha-push"});
    const cli::GitProgram git;
    git_core::cli::ReadCancelFlag cancel{false};
    auto handle = open_repository(repo.root());
    ASSERT_TRUE(handle.has_value());

    auto before = remotes::remotes(git, **handle, cancel);
    ASSERT_TRUE(before.has_value()) << before.error().message();
    EXPECT_EQ(*before, remotes::parse_remote_lines(repo.git({"remote", "-v"})));
    ASSERT_EQ(before->size(), 2u);
    ASSERT_EQ((*before)[0].name, "alpha");  // git prints them sorted
    EXPECT_EQ((*before)[0].push_url, "ssh://example.invalid/alpha-push");
    EXPECT_FALSE((*before)[1].fetched_at.has_value());

    repo.git({"fetch", "zeta"});
    std::filesystem::path fetch_head = repo.root() / ".git" / "FETCH_HEAD";
    struct timespec times[2] = {{1700000000, 900000000}, {1700000012, 900000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, fetch_head.c_str(), times, 0), 0);
    auto after = remotes::remotes(git, **handle, cancel);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ((*after)[1].fetched_at, std::optional<std::int64_t>(1700000012));
    EXPECT_FALSE((*after)[0].fetched_at.has_value());
}

}  // namespace
