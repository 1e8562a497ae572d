// A command on a repository that cannot be opened answers the open's error
// before any work, for reading, changing and streaming commands alike: a
// stream ends with that same error as its one message, and no operation is
// left registered.
#include "dispatch_harness.hpp"

namespace {

using app_test::Backend;
using app_test::Json;
using app_test::RecordingChannel;

// The expected message is built from this same constant, so the path asked for and the path named
// in the error cannot drift apart. The error says "at or above", so no parent of this path may be
// a repository either.
const std::string kMissing = "/nonexistent/repo";
const Json kStash = "0123456789abcdef0123456789abcdef01234567";
const Json kDiffOptions = {
    {"renames", true}, {"similarity", 50}, {"context", 3}, {"intraLine", true}, {"ignoreWhitespace", false}};

// One row of the table: a command with arguments that are complete but for the two keys the loop
// adds. Rows with streams set also get a channel reference and have their stream checked.
struct OpenCase {
    std::string command;
    Json args;  // without repo and opId
    bool streams = false;
};

// Each row must carry well-formed arguments, because a malformed one would be answered with an
// argument error and the comparison with the open's error would fail.
TEST(RepositoryOpen, AFailedOpenIsTheAnswerBeforeAnyWork) {
    Backend b;
    const std::vector<OpenCase> cases = {
        {"status", {{"options", {{"includeIgnored", false}, {"includeUntracked", true}, {"renames", true}}}}},
        {"list_refs", Json::object()},
        {"merge_base", {{"a", "main"}, {"b", "topic"}}},
        {"commit", {{"request", {{"message", "subject"}, {"amend", false}, {"signoff", false}}}}},
        {"commit_context", Json::object()},
        {"sequencer", {{"action", "continue"}}},
        {"stash_push", {{"request", {{"message", nullptr}, {"includeUntracked", true}, {"paths", Json::array()}}}}},
        {"stash_drop", {{"stash", kStash}}},
        {"stash_pop", {{"stash", kStash}}},
        {"read_blob", {{"at", {{"kind", "revision"}, {"rev", "HEAD"}}}, {"path", "a"}}},
        {"file_symbols", {{"at", {{"kind", "index"}}}, {"path", "a.ts"}}},
        {"highlight_file", {{"at", {{"kind", "index"}}}, {"path", "a.ts"}}},
        {"diff_paths",
         {{"target", {{"kind", "working-tree"}, {"base", "head"}}}, {"paths", {"a"}}, {"options", kDiffOptions}}},
        {"count_commits", {{"scope", {{"kind", "all"}}}}},
        {"worktree_unlock", {{"path", "/w/x"}}},
        {"worktree_prune", Json::object()},
        {"diff",
         {{"target", {{"kind", "range"}, {"from", "main"}, {"to", "topic"}, {"threeDot", false}}},
          {"options", kDiffOptions}},
         true},
        {"walk_commits",
         {{"scope", {{"kind", "all"}}}, {"options", {{"pageSize", 500}, {"order", "lazy"}}}, {"maxPages", 1}},
         true},
        {"push",
         {{"request",
           {{"remote", "origin"},
            {"branch", "main"},
            {"tag", nullptr},
            {"delete", false},
            {"setUpstream", false},
            {"forceWithLease", false}}},
          {"batch", true}},
         true},
    };
    const Json missing = app_test::error_json("repo.not_found", "no Git repository found at or above " + kMissing);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The row is const, so the shared keys go into a copy.
        Json args = c.args;
        args["repo"] = kMissing;
        args["opId"] = "open-1";
        // Each round has its own channel, so messages of an earlier command cannot be counted for
        // a later one.
        auto channel = std::make_shared<RecordingChannel>();
        if (c.streams) args["onPage"] = {{"__channel__", 1}};
        auto answer = b.call(c.command, args, channel);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, missing);
        // The whole list is compared, so a page sent before the error or a second closing message
        // fails the test. The messages are read without waiting, which means the stream must
        // already have ended when the answer arrives.
        const std::vector<Json> ended = {Json{{"kind", "error"}, {"error", missing}}};
        if (c.streams) {
            EXPECT_EQ(channel->messages(), ended);
        }
        // The id is the same in each round, so one left behind would show up here, under the
        // command named by the trace.
        EXPECT_FALSE(b.registered("open-1"));
    }
    // open_repository names its repository `path`.
    auto opened = b.call("open_repository", {{"path", kMissing}, {"opId", "open-2"}});
    EXPECT_EQ(opened.value, missing);
    EXPECT_FALSE(b.registered("open-2"));
}

}  // namespace
