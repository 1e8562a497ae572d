// The command lines of fetch, push and pull's merge, the push request's own
// refusals, and the ids that FETCH_HEAD marks for merging.
#include "git_core/remotes/fetch.hpp"
#include "git_core/remotes/fetch_head.hpp"
#include "git_core/remotes/pull.hpp"
#include "git_core/remotes/push.hpp"

#include <gtest/gtest.h>

using namespace git_core;
using cli::Args;
using remotes::PushRequest;

namespace {

TEST(SyncArgs, FetchCommandLines) {
    EXPECT_EQ(remotes::fetch_args(std::nullopt, false), (Args{"fetch", "--progress", "--all"}));
    EXPECT_EQ(remotes::fetch_args("origin", true), (Args{"fetch", "--progress", "--prune", "--", "origin"}));
}

TEST(SyncArgs, PushCommandLines) {
    const std::string o = "origin";
    struct Case {
        PushRequest request;
        Args args;
    } cases[] = {
        {{o, "main", {}, false, false, false}, {"push", "--progress", "--", o, "refs/heads/main"}},
        {{o, "main", {}, false, true, false}, {"push", "--progress", "--set-upstream", "--", o, "refs/heads/main"}},
        {{o, "main", {}, false, false, true},
         {"push", "--progress", "--force-with-lease", "--force-if-includes", "--", o, "refs/heads/main"}},
        {{{}, {}, {}, false, false, true}, {"push", "--progress", "--force-with-lease", "--force-if-includes"}},
        {{o, {}, "rel-1", false, false, false}, {"push", "--progress", "--no-follow-tags", "--", o, "refs/tags/rel-1"}},
        {{o, "old", {}, true, false, false},
         {"push", "--progress", "--delete", "--no-follow-tags", "--force-with-lease", "--", o, "refs/heads/old"}},
        {{o, {}, "rel-1", true, false, false},
         {"push", "--progress", "--delete", "--no-follow-tags", "--", o, "refs/tags/rel-1"}},
        {{o, {}, {}, false, false, false}, {"push", "--progress", "--", o}},
        {{{}, {}, {}, false, false, false}, {"push", "--progress"}},
        {{{}, {}, {}, false, true, false}, {"push", "--progress", "--set-upstream"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(remotes::push_args(c.request), c.args) << remotes::push_request_debug(c.request);
        EXPECT_FALSE(remotes::push_refusal(c.request).has_value()) << remotes::push_request_debug(c.request);
    }
}

TEST(SyncArgs, PushRequestsNoCommandLineFits) {
    const std::string o = "origin";
    struct Case {
        PushRequest request;
        std::string refusal;
    } cases[] = {
        {{o, "+main", {}, false, false, false},
         "a branch or a tag to fetch or push cannot start with '+' (+main): it would force the update"},
        {{o, {}, "+v1", false, false, false},
         "a branch or a tag to fetch or push cannot start with '+' (+v1): it would force the update"},
        {{{}, "main", {}, false, false, false}, "a branch or a tag to push, or a ref to delete, names its remote"},
        {{o, {}, {}, true, false, false}, "a delete on a remote names a branch or a tag"},
        {{o, "main", "v1", false, false, false}, "a push names a branch or a tag, not both"},
    };
    for (const auto& c : cases) EXPECT_EQ(remotes::push_refusal(c.request), c.refusal);
}

// git reads pull.ff as a boolean or "only": every spelling of false is --no-ff.
TEST(SyncArgs, PullMergeCommandLines) {
    struct Case {
        bool ff_only;
        std::optional<std::string> pull_ff;
        Args args;
    } cases[] = {
        {true, "false", {"merge", "--ff-only", "--no-autostash", "FETCH_HEAD"}},
        {false, std::nullopt, {"merge", "FETCH_HEAD"}},
        {false, "only", {"merge", "--ff-only", "FETCH_HEAD"}},
        {false, "Only", {"merge", "--ff", "FETCH_HEAD"}},
        {false, "false", {"merge", "--no-ff", "FETCH_HEAD"}},
        {false, "No", {"merge", "--no-ff", "FETCH_HEAD"}},
        {false, "off", {"merge", "--no-ff", "FETCH_HEAD"}},
        {false, "0", {"merge", "--no-ff", "FETCH_HEAD"}},
        {false, "true", {"merge", "--ff", "FETCH_HEAD"}},
        {false, "yes", {"merge", "--ff", "FETCH_HEAD"}},
        {false, "1", {"merge", "--ff", "FETCH_HEAD"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(remotes::pull_merge_args(c.ff_only, c.pull_ff), c.args) << c.pull_ff.value_or("(unset)");
}

TEST(SyncArgs, FetchHeadMergeIds) {
    const std::string a(40, 'a'), b(64, 'B'), c = "0123456789abcdef0123456789abcdef01234567";
    const std::string text = a + "\t\tbranch 'main' of /r\n" +                         //
                             c + "\tnot-for-merge\tbranch 'x' of /r\n" +               //
                             std::string(39, 'a') + "\t\tbranch 'short' of /r\n" +     //
                             std::string(39, 'a') + "g\t\tbranch 'not hex' of /r\n" +  //
                             b + "\t\tbranch 'sha256' of /r\r\n" +                     //
                             a + "\t\tbranch 'main' of /r";
    EXPECT_EQ(remotes::merge_ids(text), (std::vector<std::string>{a, b, a}));
    EXPECT_TRUE(remotes::merge_ids("").empty());
}

}  // namespace
