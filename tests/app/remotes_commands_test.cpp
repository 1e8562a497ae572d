// The remote commands through the dispatcher, against a local bare "remote"
// and clones of it: argument rules before any work, fetch, push and pull
// compared with what git reports afterwards, cancellation that leaves no
// process behind, and batch mode that never waits on a prompt.
#include "dispatch_harness.hpp"
#include "git_core/cli/sync_line.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#ifndef TALVORU_INVOKE_BIN
#error "TALVORU_INVOKE_BIN names the talvoru-invoke binary"
#endif

namespace {

using app_test::Backend;
using app_test::Json;
using app_test::RecordingChannel;
namespace fs = std::filesystem;

// The JSON form in which a command's arguments name their page channel; the RecordingChannel
// itself is handed to the back end beside the arguments.
const Json kPage = {{"__channel__", 1}};

// What a streaming command gave on both its ways out, the answer to the call and the messages on
// the channel, kept together so that a test can hold one against the other.
struct Streamed {
    app_test::RecordingResponder::Answer answer;
    std::vector<Json> messages;
    // The data of every instalment, in order.
    std::vector<Json> pages() const {
        std::vector<Json> out;
        for (const auto& m : messages)
            if (m["kind"] == "page") out.push_back(m["data"]);
        return out;
    }
    // Searches from the back, which passes over the terminal message. The reference points into
    // messages, so the Streamed must outlive it; with no page at all it points to a static null,
    // which callers can tell by is_object().
    const Json& last_page() const {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if ((*it)["kind"] == "page") return (*it)["data"];
        static const Json none;
        return none;
    }
};

// Runs a streaming command to its end. It waits for the terminal message as well as for the
// answer, so the messages it returns include the terminal. The operation id is filled in just
// where the test gave none, which lets a test that cancels or inspects an operation choose its
// own.
Streamed stream(Backend& b, const std::string& name, Json args) {
    auto channel = std::make_shared<RecordingChannel>();
    args["onPage"] = kPage;
    if (!args.contains("opId")) args["opId"] = "sync-1";
    auto answer = b.call(name, std::move(args), channel);
    return {answer, channel->wait_terminal()};
}

// Instalments numbered 0, 1, 2, ... without gaps, exactly one terminal at
// the end; progress instalments hold only lines the sorter takes for progress.
void expect_well_formed(const Streamed& s) {
    // Guards the size() and back() below. An ASSERT in a helper leaves the helper alone, not the
    // test that called it, so callers still have to cope with a stream that broke these rules.
    ASSERT_FALSE(s.messages.empty());
    std::uint32_t seq = 0;
    // Stops one short of the end, because the last message has to be the terminal. For page, page,
    // done it checks two messages against the numbers 0 and 1, and the lines after the loop check
    // done.
    for (std::size_t i = 0; i + 1 < s.messages.size(); ++i) {
        const Json& m = s.messages[i];
        ASSERT_EQ(m["kind"], "page") << m.dump();
        EXPECT_EQ(m["seq"], seq++);
        if (m["data"]["kind"] == "progress") {
            EXPECT_TRUE(git_core::cli::is_progress_line(m["data"]["line"].get<std::string>())) << m.dump();
        }
    }
    EXPECT_NE(s.messages.back()["kind"], "page");
    EXPECT_FALSE(s.messages.back().contains("seq"));
}

// A bare "remote" with main (one commit), a working clone "mine" and a
// second clone "theirs" that pushes to it.
struct Remote {
    fixtures::TestRepo bare{{.bare = true}};
    fixtures::TempDir dir{"talvoru-remotes"};
    // Both paths are built from dir, so dir has to be declared before them.
    fs::path mine = dir / "mine";
    fs::path theirs = dir / "theirs";

    Remote() {
        // The seed repository serves just to put a first commit on main of the bare one. It has to
        // be pushed before the clones are made: a clone of an empty remote would have no commit
        // and no origin/main to compare with.
        fixtures::TestRepo seed;
        seed.commit("base", "f.txt", "base\n");
        seed.git({"push", "-q", bare.root().string(), "main"});
        clone(mine);
        clone(theirs);
    }
    void clone(const fs::path& where) const {
        fixtures::git(dir.path(), {"clone", "-q", bare.root().string(), where.string()});
        // The identity goes into the clone's own config because the commands under test make
        // commits there too, when a pull merges or rebases.
        fixtures::git(where, {"config", "user.name", "Remote Tester"});
        fixtures::git(where, {"config", "user.email", "remote@example.com"});
    }
    std::string git(const fs::path& where, const std::vector<std::string>& args) const {
        return fixtures::git(where, args);
    }
    // Commits the file and returns the full id of the new commit. The content has to differ from
    // what is committed already, since git refuses a commit with nothing staged; tests that commit
    // to the same file again pass a new text or a counter.
    std::string commit(const fs::path& where, const std::string& file, const std::string& content) const {
        fixtures::write_file(where / file, content);
        git(where, {"add", "-A"});
        git(where, {"commit", "-q", "-m", file + " " + content});
        return rev(where, "HEAD");
    }
    std::string rev(const fs::path& where, const std::string& what) const {
        // rev-parse ends its line with a newline; it is cut off so that the id compares equal to a
        // hash in an answer.
        std::string out = git(where, {"rev-parse", what});
        return out.substr(0, out.find('\n'));
    }
    // The bare repository's branches as "name id" lines.
    std::string bare_heads() const {
        // Stripping two parts turns refs/heads/main into main, just as tracking() strips three
        // from refs/remotes/origin/main. Both list by ref name, so after a complete fetch the two
        // texts are equal and can be compared as they are.
        return git(bare.root(), {"for-each-ref", "--format=%(refname:lstrip=2) %(objectname)", "refs/heads"});
    }
    // The remote-tracking branches of origin as "name id" lines, origin/HEAD left out.
    std::string tracking(const fs::path& where) const {
        std::string out;
        std::string lines = git(where,
                                {"for-each-ref", "--format=%(refname:lstrip=3) %(objectname)", "refs/remotes/origin"});
        for (std::size_t at = 0; at < lines.size();) {
            std::size_t end = lines.find('\n', at);
            std::string line = lines.substr(at, end - at + 1);
            // A clone records the remote's default branch as origin/HEAD, which has no counterpart
            // among the bare repository's branches. The space in the prefix keeps a branch whose
            // name merely begins with HEAD. A kept line keeps its newline, to match the form of
            // bare_heads().
            if (!line.starts_with("HEAD ")) out += line;
            at = end == std::string::npos ? lines.size() : end + 1;
        }
        return out;
    }
    // Takes the arguments by value and adds the repository, so one call site can give the rest as
    // a literal.
    Json args(const fs::path& where, Json more = Json::object()) const {
        more["repo"] = where.string();
        return more;
    }
};

// Starts from a request with all its fields present and switched off, then lays the given ones
// over it. Passing a remote of null therefore takes the default origin away again, which the
// argument rules below rely on.
Json push_request(Json fields) {
    Json r = {{"remote", "origin"}, {"branch", nullptr},    {"tag", nullptr},
              {"delete", false},    {"setUpstream", false}, {"forceWithLease", false}};
    for (auto& [k, v] : fields.items()) r[k] = v;
    return r;
}

// With remote and branch null the pull goes by the upstream configured for the current branch.
Json pull_request(bool rebase = false, bool ff_only = false) {
    return {{"remote", nullptr}, {"branch", nullptr}, {"rebase", rebase}, {"ffOnly", ff_only}};
}

TEST(RemotesCommands, ArgumentRulesAnswerBeforeAnyWork) {
    Backend b;
    struct Case {
        std::string command;
        Json args;
        std::string key;
        std::string detail;
    };
    // One character over the limit of 2048.
    const std::string long_url(2049, 'u');
    // Some entries break two rules at once and so fix which one is reported: a tag with both an
    // upstream and a lease is answered for setUpstream, and a remote whose name and URL both start
    // with a dash is answered for the name. The URL with U+0085 holds a control character that
    // takes two bytes in UTF-8, so looking for single bytes below a space would not find it.
    std::vector<Case> cases{
        {"fetch", {{"remote", "-x"}, {"prune", false}, {"batch", true}}, "remote", "starts with a dash"},
        {"fetch", {{"remote", "my remote"}, {"prune", false}, {"batch", true}}, "remote", "a space"},
        {"push",
         {{"request", push_request({{"branch", "main"}, {"tag", "rel-1"}})}, {"batch", true}},
         "tag",
         "a branch and a tag together"},
        {"push",
         {{"request", push_request({{"remote", nullptr}, {"branch", "main"}})}, {"batch", true}},
         "remote",
         "a branch, a tag or a delete without a remote"},
        {"push",
         {{"request", push_request({{"remote", nullptr}, {"delete", true}})}, {"batch", true}},
         "remote",
         "a branch, a tag or a delete without a remote"},
        {"push",
         {{"request", push_request({{"delete", true}})}, {"batch", true}},
         "delete",
         "a delete that names no branch or tag"},
        {"push",
         {{"request", push_request({{"tag", "rel-1"}, {"setUpstream", true}, {"forceWithLease", true}})},
          {"batch", true}},
         "setUpstream",
         "an upstream on a tag or a delete"},
        {"push",
         {{"request", push_request({{"tag", "rel-1"}, {"forceWithLease", true}})}, {"batch", true}},
         "forceWithLease",
         "a force on a tag or a delete"},
        {"push", {{"request", push_request({{"branch", "+main"}})}, {"batch", true}}, "branch", "starts with a plus"},
        {"pull",
         {{"request", {{"remote", nullptr}, {"branch", "main"}, {"rebase", false}}}, {"batch", true}},
         "remote",
         "a branch without a remote"},
        {"pull",
         {{"request", pull_request(true, true)}, {"batch", true}},
         "request",
         "a rebase and a fast-forward only"},
        {"pull",
         {{"request", {{"remote", "o"}, {"branch", "a..b"}, {"rebase", false}}}, {"batch", true}},
         "branch",
         "`..` or `@{`"},
        {"remote_add", {{"name", "-o"}, {"url", "-u"}}, "name", "starts with a dash"},
        {"remote_add", {{"name", "up/"}, {"url", "u"}}, "name", "ends with a slash or a dot"},
        {"remote_add", {{"name", "up"}, {"url", "  "}}, "url", "empty"},
        {"remote_add", {{"name", "up"}, {"url", long_url}}, "url", "longer than 2048 characters"},
        {"remote_add", {{"name", "up"}, {"url", "--upload-pack=x"}}, "url", "starts with a dash"},
        {"remote_add", {{"name", "up"}, {"url", "https://h/\u0085r"}}, "url", "a control character"},
        {"remote_add", {{"name", "up"}, {"url", "https://h/\tr"}}, "url", "a control character"},
        {"remote_add", {{"name", "up"}, {"url", "fd::3"}}, "url", "the fd:: or ext:: transport"},
        {"remote_add", {{"name", "up"}, {"url", "ext::sh -c true"}}, "url", "the fd:: or ext:: transport"},
        {"remote_remove", {{"name", "a b"}}, "name", "a space"},
    };
    for (auto& c : cases) {
        // No repository is there, so a command that looked at it before checking its arguments
        // would answer repo.not_found instead of naming the broken rule.
        c.args["repo"] = "/nonexistent/repo";
        c.args["opId"] = "rule-1";
        c.args["onPage"] = kPage;
        auto channel = std::make_shared<RecordingChannel>();
        auto answer = b.call(c.command, c.args, channel);
        EXPECT_FALSE(answer.ok) << c.command << " " << c.args.dump();
        EXPECT_EQ(answer.value, app_test::invalid_argument(c.key, c.detail)) << c.args.dump();
        // A broken rule is answered on the call alone: the channel gets no page and no terminal,
        // and the operation id is not left registered.
        EXPECT_TRUE(channel->messages().empty()) << c.args.dump();
        EXPECT_FALSE(b.registered("rule-1"));
    }
    // Rules that pass: the repository is what fails, on the stream too.
    std::string two_byte;
    // 2048 characters of two bytes each make 4096 bytes. That this URL passes shows that the limit
    // counts characters, not bytes.
    for (int i = 0; i < 2048; ++i) two_byte += "\u00e9";
    // The other two are near misses: a space before the dash means the URL does not start with
    // one, and fd:: counts as a transport at the start of the URL, not in the middle of its path.
    for (const auto& url : {two_byte, std::string(" -lead"), std::string("https://h/fd::3")}) {
        auto answer = b.call("remote_add",
                             {{"repo", "/nonexistent/repo"}, {"name", "up"}, {"url", url}, {"opId", "o"}});
        EXPECT_EQ(answer.value["code"], "repo.not_found") << url.substr(0, 8);
    }
    // Once the rules are passed, a failure goes both ways: the stream gets a single error message
    // that carries the same error as the answer.
    auto missing = stream(b, "fetch",
                          {{"repo", "/nonexistent/repo"}, {"remote", nullptr}, {"prune", false}, {"batch", true}});
    EXPECT_EQ(missing.answer.value["code"], "repo.not_found");
    ASSERT_EQ(missing.messages.size(), 1u);
    EXPECT_EQ(missing.messages[0]["error"], missing.answer.value);
}

TEST(RemotesCommands, ListAddAndRemoveFollowGit) {
    Backend b;
    Remote r;
    auto added = b.call("remote_add",
                        r.args(r.mine, {{"name", "spare"}, {"url", "/srv/with space/r.git"}, {"opId", "a"}}));
    EXPECT_TRUE(added.ok) << added.value.dump();
    // fetchedAt is null for origin as well as for the new remote, because cloning does not count
    // as a fetch here; the fetch test below sees it turn into a number.
    auto list = b.call("remotes", r.args(r.mine, {{"opId", "l"}}));
    ASSERT_TRUE(list.ok) << list.value.dump();
    EXPECT_EQ(list.value.dump(), Json::array({{{"name", "origin"},
                                               {"fetchUrl", r.bare.root().string()},
                                               {"pushUrl", r.bare.root().string()},
                                               {"fetchedAt", nullptr}},
                                              {{"name", "spare"},
                                               {"fetchUrl", "/srv/with space/r.git"},
                                               {"pushUrl", "/srv/with space/r.git"},
                                               {"fetchedAt", nullptr}}})
                                     .dump());

    // The name is taken, so git itself refuses. The message is put together from the command line
    // git was given, the word failed and git's own text, which is also kept apart as the detail.
    auto again = b.call("remote_add", r.args(r.mine, {{"name", "spare"}, {"url", "/x"}, {"opId", "a"}}));
    EXPECT_EQ(again.value["code"], "git.cli_failed");
    EXPECT_EQ(again.value["message"], "git remote add -- spare /x failed: " + again.value["detail"].get<std::string>());
    EXPECT_TRUE(b.call("remote_remove", r.args(r.mine, {{"name", "spare"}, {"opId", "a"}})).ok);
    EXPECT_EQ(r.git(r.mine, {"remote"}), "origin\n");
    auto gone = b.call("remote_remove", r.args(r.mine, {{"name", "spare"}, {"opId", "a"}}));
    EXPECT_EQ(gone.value["code"], "git.cli_failed");
    // Looks for the remote's name alone, so the test does not hang on git's exact wording.
    EXPECT_NE(gone.value["detail"].get<std::string>().find("spare"), std::string::npos);
}

TEST(RemotesCommands, FetchBringsTheRemoteRefsAndPrunes) {
    Backend b;
    Remote r;
    // The new branch is made and pushed from the other clone, so mine can learn of it just by
    // fetching.
    r.git(r.theirs, {"switch", "-q", "-c", "topic"});
    r.commit(r.theirs, "t.txt", "topic");
    r.git(r.theirs, {"push", "-q", "origin", "topic", "main"});

    auto fetched = stream(b, "fetch", r.args(r.mine, {{"remote", nullptr}, {"prune", false}, {"batch", true}}));
    ASSERT_TRUE(fetched.answer.ok) << fetched.answer.value.dump();
    expect_well_formed(fetched);
    EXPECT_EQ(fetched.messages.back(), Json({{"kind", "done"}}));
    const Json& result = fetched.last_page();
    ASSERT_EQ(result["kind"], "result");
    bool names_the_new_branch = false;
    // The same sorter that picks the progress pages is applied to the summary: a line it takes for
    // progress must not turn up here, while git's line about the new branch must.
    for (const auto& line : result["summary"]) {
        EXPECT_FALSE(git_core::cli::is_progress_line(line.get<std::string>())) << line;
        if (line.get<std::string>().find("-> origin/topic") != std::string::npos) names_the_new_branch = true;
    }
    EXPECT_TRUE(names_the_new_branch) << result.dump();
    // The result is one page, so a second one means that at least one progress page came before
    // it.
    EXPECT_GT(fetched.pages().size(), 1u) << "git's progress arrives as pages";
    EXPECT_EQ(r.tracking(r.mine), r.bare_heads());

    auto listed = b.call("remotes", r.args(r.mine, {{"opId", "l"}}));
    EXPECT_TRUE(listed.value[0]["fetchedAt"].is_number());

    // Removes the branch at the remote behind the back of mine. Its origin/topic would outlive an
    // ordinary fetch; it goes because the next one asks for pruning.
    r.git(r.theirs, {"push", "-q", "origin", "--delete", "topic"});
    auto pruned = stream(b, "fetch", r.args(r.mine, {{"remote", "origin"}, {"prune", true}, {"batch", true}}));
    ASSERT_TRUE(pruned.answer.ok) << pruned.answer.value.dump();
    EXPECT_EQ(r.tracking(r.mine), r.bare_heads());
    EXPECT_EQ(r.git(r.mine, {"branch", "-r", "--list", "origin/topic"}), "");

    // Nothing is left to bring, so there are no progress pages. The result page is still sent,
    // with an empty summary, and done follows it, which makes two messages.
    auto quiet = stream(b, "fetch", r.args(r.mine, {{"remote", "origin"}, {"prune", false}, {"batch", true}}));
    ASSERT_EQ(quiet.messages.size(), 2u) << "an up-to-date fetch prints nothing";
    EXPECT_EQ(quiet.messages[0],
              Json({{"kind", "page"}, {"seq", 0}, {"data", {{"kind", "result"}, {"summary", Json::array()}}}}));
}

TEST(RemotesCommands, FetchOfAnUnreachableRemoteNamesGitsReason) {
    Backend b;
    Remote r;
    // The remote is added without being contacted, so a path with nothing at it is accepted here
    // and fails at the fetch.
    r.git(r.mine, {"remote", "add", "nowhere", (r.dir / "missing").string()});
    auto failed = stream(b, "fetch", r.args(r.mine, {{"remote", "nowhere"}, {"prune", false}, {"batch", true}}));
    ASSERT_FALSE(failed.answer.ok);
    const Json& error = failed.answer.value;
    EXPECT_EQ(error["code"], "git.cli_failed");
    const std::string detail = error["detail"];
    EXPECT_NE(detail.find("does not appear to be a git repository"), std::string::npos) << detail;
    // The message names the full git command, with the dashes that end its options before the
    // remote's name, and then the detail. The terminal message on the stream repeats this error
    // whole.
    EXPECT_EQ(error["message"], "git fetch --progress -- nowhere failed: " + detail);
    EXPECT_EQ(failed.messages.back(), Json({{"kind", "error"}, {"error", error}}));
}

TEST(RemotesCommands, PushBranchTagAndDelete) {
    Backend b;
    Remote r;
    // The branch gets a commit of its own, so finding that id at the remote proves that this push
    // put it there.
    r.git(r.mine, {"switch", "-q", "-c", "feature"});
    std::string feature = r.commit(r.mine, "g.txt", "feature");
    auto pushed = stream(
        b, "push",
        r.args(r.mine, {{"request", push_request({{"branch", "feature"}, {"setUpstream", true}})}, {"batch", true}}));
    ASSERT_TRUE(pushed.answer.ok) << pushed.answer.value.dump();
    expect_well_formed(pushed);
    EXPECT_EQ(pushed.last_page()["kind"], "result");
    EXPECT_EQ(r.rev(r.bare.root(), "refs/heads/feature"), feature);
    // Asks git for the upstream, which the new branch did not have before the push set it.
    EXPECT_EQ(r.git(r.mine, {"rev-parse", "--abbrev-ref", "feature@{upstream}"}), "origin/feature\n");

    // A lightweight tag points straight at the commit, so the tag at the remote resolves to the
    // same id as the branch. An annotated tag would resolve to its own tag object.
    r.git(r.mine, {"tag", "rel-1"});
    auto tagged = stream(b, "push", r.args(r.mine, {{"request", push_request({{"tag", "rel-1"}})}, {"batch", true}}));
    ASSERT_TRUE(tagged.answer.ok) << tagged.answer.value.dump();
    EXPECT_EQ(r.rev(r.bare.root(), "refs/tags/rel-1"), feature);

    // The delete is held to the last known state of the remote branch. That state is current here,
    // because the push above updated origin/feature in this clone.
    auto deleted = stream(
        b, "push",
        r.args(r.mine, {{"request", push_request({{"branch", "feature"}, {"delete", true}})}, {"batch", true}}));
    ASSERT_TRUE(deleted.answer.ok) << deleted.answer.value.dump();
    EXPECT_EQ(r.git(r.bare.root(), {"branch", "--list", "feature"}), "");
}

TEST(RemotesCommands, PushRefusalsLeaveTheRemoteAsItWas) {
    Backend b;
    Remote r;
    // Both clones commit on top of the same base, so main at the remote has moved to a commit that
    // mine does not have, and a plain push cannot fast-forward it.
    r.commit(r.theirs, "f.txt", "theirs");
    r.git(r.theirs, {"push", "-q", "origin", "main"});
    r.commit(r.mine, "f.txt", "mine");
    const std::string heads = r.bare_heads();

    auto rejected = stream(b, "push",
                           r.args(r.mine, {{"request", push_request({{"branch", "main"}})}, {"batch", true}}));
    ASSERT_FALSE(rejected.answer.ok);
    EXPECT_EQ(rejected.answer.value["code"], "git.cli_failed");
    const std::string detail = rejected.answer.value["detail"];
    EXPECT_NE(detail.find("[rejected]"), std::string::npos) << detail;
    // The branch is passed to git by its full ref name, which a tag also called main could not be
    // mistaken for.
    EXPECT_EQ(rejected.answer.value["message"], "git push --progress -- origin refs/heads/main failed: " + detail);
    // A push that was refused may have shown progress, but it must not end in a result page.
    for (const auto& page : rejected.pages()) EXPECT_EQ(page["kind"], "progress");
    EXPECT_EQ(r.bare_heads(), heads);

    // The lease: mine last saw main before theirs moved it.
    auto stale = stream(
        b, "push",
        r.args(r.mine, {{"request", push_request({{"branch", "main"}, {"forceWithLease", true}})}, {"batch", true}}));
    ASSERT_FALSE(stale.answer.ok);
    // This is git's reason when the remote branch is not at the id the tracking branch records.
    // Mine has not fetched since it was cloned, so its origin/main is still the base commit.
    EXPECT_NE(stale.answer.value["detail"].get<std::string>().find("stale info"), std::string::npos)
        << stale.answer.value.dump();
    EXPECT_EQ(r.bare_heads(), heads);
}

// A forced push after a fetch (the project view fetches in the background)
// must not drop a colleague's commit that the branch never took in; with no
// such commit the amended branch replaces the remote's.
TEST(RemotesCommands, ForcedPushKeepsAFetchedCommitTheBranchNeverTookIn) {
    for (bool colleague_pushed : {true, false}) {
        SCOPED_TRACE(colleague_pushed ? "a colleague pushed" : "nobody else pushed");
        Backend b;
        Remote r;
        // Pushed first, so that the amend further down rewrites a commit the remote already has
        // and the push needs force in both rounds.
        r.commit(r.mine, "f.txt", "mine");
        r.git(r.mine, {"push", "-q", "origin", "main"});
        if (colleague_pushed) {
            r.git(r.theirs, {"pull", "-q", "--ff-only"});
            r.commit(r.theirs, "g.txt", "theirs");
            r.git(r.theirs, {"push", "-q", "origin", "main"});
        }
        auto fetched = stream(b, "fetch", r.args(r.mine, {{"remote", nullptr}, {"prune", false}, {"batch", true}}));
        ASSERT_TRUE(fetched.answer.ok) << fetched.answer.value.dump();
        // The tracking branch now matches the remote, so a lease on it alone would hold and the
        // colleague's commit would be lost. The refusal expected below has to come from a further
        // check, whether the branch ever took in what was fetched.
        ASSERT_EQ(r.tracking(r.mine), r.bare_heads());
        // Amending replaces the commit by one with another id, so the branch no longer contains
        // what it pushed.
        r.git(r.mine, {"commit", "-q", "--amend", "-m", "mine, amended"});
        const std::string heads = r.bare_heads();

        auto forced = stream(b, "push",
                             r.args(r.mine, {{"request", push_request({{"branch", "main"}, {"forceWithLease", true}})},
                                             {"batch", true}}));
        if (colleague_pushed) {
            ASSERT_FALSE(forced.answer.ok);
            EXPECT_EQ(forced.answer.value["code"], "git.cli_failed");
            // git's wording for a push refused under --force-if-includes, as opposed to the stale
            // info of a lease that does not hold.
            EXPECT_NE(forced.answer.value["detail"].get<std::string>().find("remote ref updated since checkout"),
                      std::string::npos)
                << forced.answer.value.dump();
            EXPECT_EQ(r.bare_heads(), heads);
        } else {
            ASSERT_TRUE(forced.answer.ok) << forced.answer.value.dump();
            // The remote's main is now the amended commit itself, and there is no other branch
            // beside it.
            EXPECT_EQ(r.bare_heads(), "main " + r.rev(r.mine, "HEAD") + "\n");
        }
    }
}

// A delete always goes with the lease: a remote branch that moved since the
// last fetch stays; once fetched, the delete goes through.
TEST(RemotesCommands, DeleteHoldsToTheLastFetch) {
    Backend b;
    Remote r;
    r.git(r.theirs, {"switch", "-q", "-c", "topic"});
    r.commit(r.theirs, "t.txt", "one");
    r.git(r.theirs, {"push", "-q", "origin", "topic"});
    // Records the first topic commit as origin/topic in mine. The second commit, pushed next,
    // makes that record out of date.
    r.git(r.mine, {"fetch", "-q", "origin"});
    r.commit(r.theirs, "t.txt", "two");
    r.git(r.theirs, {"push", "-q", "origin", "topic"});
    const std::string heads = r.bare_heads();
    // Both attempts send the same request, so the fetch between them is what makes the difference.
    auto remove = [&] {
        return stream(
            b, "push",
            r.args(r.mine, {{"request", push_request({{"branch", "topic"}, {"delete", true}})}, {"batch", true}}));
    };
    auto stale = remove();
    ASSERT_FALSE(stale.answer.ok);
    EXPECT_NE(stale.answer.value["detail"].get<std::string>().find("stale info"), std::string::npos)
        << stale.answer.value.dump();
    EXPECT_EQ(r.bare_heads(), heads);

    r.git(r.mine, {"fetch", "-q", "origin"});
    auto deleted = remove();
    ASSERT_TRUE(deleted.answer.ok) << deleted.answer.value.dump();
    EXPECT_EQ(r.git(r.bare.root(), {"branch", "--list", "topic"}), "");
}

// A pull's stream together with the outcome taken from its last page; the outcome is null where
// the pull reported none.
struct Pulled {
    Streamed s;
    Json outcome;
};

Pulled pull(Backend& b, const Remote& r, Json request) {
    Streamed s = stream(b, "pull", r.args(r.mine, {{"request", std::move(request)}, {"batch", true}}));
    expect_well_formed(s);
    const Json& last = s.last_page();
    // The outcome is copied out here because last refers into s, which the return moves away.
    // value() throws on anything but an object, hence the test for a stream without pages; a last
    // page that is mere progress has no outcome and gives null too.
    Json outcome = last.is_object() ? last.value("outcome", Json()) : Json();
    return {std::move(s), std::move(outcome)};
}

TEST(RemotesCommands, PullOutcomesMatchGit) {
    Backend b;
    Remote r;
    // The clones are fresh, so nothing is new at the remote and the hash reported is the commit
    // the branch is on already.
    auto same = pull(b, r, pull_request());
    ASSERT_TRUE(same.s.answer.ok) << same.s.answer.value.dump();
    EXPECT_EQ(same.outcome["kind"], "up-to-date");
    EXPECT_EQ(same.outcome["hash"], r.rev(r.mine, "HEAD"));

    // A rebase reports done whether or not the branch had commits of its own to replay; the merge
    // cases tell a fast-forward from a real merge.
    struct Case {
        std::string what;
        bool rebase;
        bool ff_only;
        bool mine_commits;
        std::string kind;
    } cases[] = {
        {"behind only", false, false, false, "fast-forward"},
        {"diverged, merged", false, false, true, "merged"},
        {"diverged, rebased", true, false, true, "done"},
        {"behind only, rebased", true, false, false, "done"},
        {"behind only, fast-forward only", false, true, false, "fast-forward"},
    };
    int n = 0;
    // The cases run one after another on the same clones, so the result of one is the ground of
    // the next. After a merge or a rebase mine is ahead of the remote, which is why its HEAD is
    // pushed before anything else.
    for (const auto& c : cases) {
        ++n;
        // Both clones start level with the remote.
        r.git(r.mine, {"push", "-q", "origin", "HEAD:main"});
        r.git(r.theirs, {"fetch", "-q", "origin"});
        // Throws away where theirs stood and puts it on what mine just pushed, so that its next
        // commit leaves mine exactly one commit behind.
        r.git(r.theirs, {"reset", "-q", "--hard", "origin/main"});
        // The counter gives the file new content in each round, so there is something to commit.
        // The clones write to different files, so the diverged cases merge and rebase without
        // conflicts.
        r.commit(r.theirs, "theirs.txt", std::to_string(n));
        r.git(r.theirs, {"push", "-q", "origin", "main"});
        if (c.mine_commits) r.commit(r.mine, "mine.txt", std::to_string(n));
        auto p = pull(b, r, pull_request(c.rebase, c.ff_only));
        ASSERT_TRUE(p.s.answer.ok) << c.what << p.s.answer.value.dump();
        EXPECT_EQ(p.outcome["kind"], c.kind) << c.what;
        EXPECT_EQ(p.outcome["hash"], r.rev(r.mine, "HEAD")) << c.what;
        // The move of HEAD is recorded in the reflog as a pull, as git's own pull would record it,
        // for merges and rebases alike.
        EXPECT_TRUE(r.git(r.mine, {"reflog", "-1", "--format=%gs"}).starts_with("pull")) << c.what;
        EXPECT_EQ(r.git(r.mine, {"merge-base", "--is-ancestor", r.rev(r.theirs, "HEAD"), "HEAD"}), "") << c.what;
    }
}

// FETCH_HEAD names the remote as git was given it, in whatever bytes: a
// remote whose path is not UTF-8 is pulled like any other (the ids the pull
// reads are hexadecimal).
TEST(RemotesCommands, PullFromARemoteWhosePathIsNotUtf8) {
    Backend b;
    Remote r;
    // The byte E9 followed by a dot is not valid UTF-8, so this path cannot pass through code that
    // insists on it.
    const fs::path latin1 = r.dir / "caf\xe9.git";  // a folder name in Latin-1
    // A link gives the bare repository a second path with that name, so theirs can go on pushing
    // to the usual one while mine pulls through the link.
    fs::create_directory_symlink(r.bare.root(), latin1);
    r.git(r.mine, {"remote", "set-url", "origin", latin1.string()});
    const std::string theirs = r.commit(r.theirs, "theirs.txt", "1");
    r.git(r.theirs, {"push", "-q", "origin", "main"});

    auto p = pull(b, r, pull_request());
    ASSERT_TRUE(p.s.answer.ok) << p.s.answer.value.dump();
    EXPECT_EQ(p.outcome["kind"], "fast-forward");
    EXPECT_EQ(r.rev(r.mine, "HEAD"), theirs);
}

TEST(RemotesCommands, PullStopsOnConflictsAndRefusesWhatGitRefuses) {
    Backend b;
    Remote r;
    // Both sides change the one line of f.txt that came with the base commit, so the branches have
    // diverged and merging them must conflict.
    r.commit(r.theirs, "f.txt", "theirs\n");
    r.git(r.theirs, {"push", "-q", "origin", "main"});
    std::string mine = r.commit(r.mine, "f.txt", "mine\n");

    // Goes first because it leaves the branch where it was: the pull after it still finds the same
    // divergence to run into.
    auto ff_only = pull(b, r, pull_request(false, true));
    ASSERT_FALSE(ff_only.s.answer.ok);
    EXPECT_EQ(ff_only.s.answer.value["code"], "git.cli_failed");
    EXPECT_EQ(r.rev(r.mine, "HEAD"), mine);

    // Conflicts are an outcome, not an error: the call succeeds and lists the paths. The hash is
    // still that of mine, since the merge has no commit yet, and MERGE_HEAD shows that it is left
    // open to be resolved.
    auto conflicted = pull(b, r, pull_request());
    ASSERT_TRUE(conflicted.s.answer.ok) << conflicted.s.answer.value.dump();
    EXPECT_EQ(
        conflicted.outcome,
        Json({{"kind", "conflicts"}, {"hash", mine}, {"conflicts", {{{"path", "f.txt"}, {"kind", "both-modified"}}}}}));
    EXPECT_TRUE(fs::exists(r.mine / ".git" / "MERGE_HEAD"));
}

TEST(RemotesCommands, PullNamesWhatItExpectedWhenNothingCame) {
    Backend b;
    Remote r;
    // A branch started from a local one gets no upstream by default, so the pull has nothing to go
    // by.
    r.git(r.mine, {"switch", "-q", "-c", "alone"});
    auto no_upstream = pull(b, r, pull_request());
    EXPECT_EQ(
        no_upstream.s.answer.value,
        Json({{"code", "internal"},
              {"message", "git operation failed: the fetch brought nothing to merge: the branch has no upstream"}}));
    // Written straight into the config, because the remote has no branch of that name. The
    // upstream is now known but missing, which is a different error from having none.
    r.git(r.mine, {"config", "branch.alone.remote", "origin"});
    r.git(r.mine, {"config", "branch.alone.merge", "refs/heads/alone"});
    auto missing = pull(b, r, pull_request());
    EXPECT_EQ(missing.s.answer.value,
              Json({{"code", "refs.not_found"}, {"message", "ref refs/heads/alone on the remote was not found"}}));
    // Naming a remote and a branch sets the unusable upstream aside. The branch was started from
    // main and has no commits of its own, so there is nothing to do, and a rebase reports
    // up-to-date as well.
    auto named = pull(b, r, {{"remote", "origin"}, {"branch", "main"}, {"rebase", true}});
    ASSERT_TRUE(named.s.answer.ok) << named.s.answer.value.dump();
    EXPECT_EQ(named.outcome["kind"], "up-to-date");
}

// A pull whose merge runs a merge driver that outlasts the deadline: the
// merge is stopped with the fetch's deadline, not left to finish after an
// answer that says it was stopped; the call and the stream say the same, and
// what the repository now is, as git reads it.
TEST(RemotesCommands, APullCutInItsMergeAnswersWhatTheRepositoryNowIs) {
    Backend b;
    Remote r;
    // Sends files ending in .slow to a merge driver called slow. The attribute has to reach mine
    // before the histories part, so that it is in force when the merge under test starts.
    r.commit(r.theirs, ".gitattributes", "*.slow merge=slow\n");
    r.commit(r.theirs, "f.slow", "theirs\n");
    r.git(r.theirs, {"push", "-q", "origin", "main"});
    r.git(r.mine, {"pull", "-q", "--no-rebase", "origin", "main"});
    // From here both sides change f.slow, so git cannot settle the file by itself and has to run
    // the driver.
    r.commit(r.theirs, "f.slow", "theirs again\n");
    r.git(r.theirs, {"push", "-q", "origin", "main"});
    std::string mine = r.commit(r.mine, "f.slow", "mine\n");
    // Set up just in mine and after its own pull above. The driver sleeps for 8 s against a
    // deadline of 3 s, so the cut falls within the merge. Left alone it would take the other
    // side's file and succeed, and a merge that was not stopped would show as a moved HEAD.
    r.git(r.mine, {"config", "merge.slow.driver", "sleep 8; cp %B %A"});
    b.state->deadline_override = std::chrono::seconds(3);

    auto channel = std::make_shared<RecordingChannel>();
    auto answer = b.call(
        "pull", r.args(r.mine, {{"request", pull_request()}, {"batch", true}, {"opId", "cut"}, {"onPage", kPage}}),
        channel);
    auto messages = channel->wait_terminal();
    ASSERT_FALSE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value["code"], "op.timeout");
    EXPECT_EQ(messages.back(), Json({{"kind", "error"}, {"error", answer.value}}));
    // An outcome page would say that the pull had finished, against the timeout in the terminal
    // message.
    for (const auto& m : messages) EXPECT_FALSE(m.contains("data") && m["data"].value("kind", "") == "outcome");
    // The stop leaves the clone as it was before the merge: the same HEAD, no merge in progress,
    // and no index lock, which would make later git commands fail.
    EXPECT_EQ(r.rev(r.mine, "HEAD"), mine);
    EXPECT_FALSE(fs::exists(r.mine / ".git/MERGE_HEAD"));
    EXPECT_FALSE(fs::exists(r.mine / ".git/index.lock"));
    ASSERT_TRUE(answer.value.contains("detail")) << answer.value.dump();
    EXPECT_EQ(answer.value["detail"],
              "git was stopped; the repository now has HEAD at " + mine + " on main, nothing changed in its files");
}

// A remote whose upload-pack sleeps; the fetch is cancelled while it waits.
TEST(RemotesCommands, CancelledFetchLeavesNoProcess) {
    Backend b;
    Remote r;
    // Stands in for the program git starts at the remote's end. It writes down its own process id
    // and that of the sleep it starts, then waits, so the test can check that a process two steps
    // away from the command ends as well.
    const fs::path script = r.dir / "slow-upload-pack";
    fixtures::write_script(script, "echo $$ > \"" + (r.dir / "shell.pid").string() + "\"\nsleep 30 &\necho $! > \"" +
                                       (r.dir / "sleep.pid").string() + "\"\nwait\n");
    r.git(r.mine, {"config", "remote.origin.uploadpack", script.string()});

    auto channel = std::make_shared<RecordingChannel>();
    auto sent = b.send(
        "fetch",
        r.args(r.mine, {{"remote", "origin"}, {"prune", false}, {"batch", true}, {"opId", "slow"}, {"onPage", kPage}}),
        channel);
    // Once both ids can be read, the remote's side is known to be running, so the cancel meets a
    // fetch in progress and not one still starting.
    auto sleeper = fixtures::wait_for_pid_file(r.dir / "sleep.pid");
    auto shell = fixtures::wait_for_pid_file(r.dir / "shell.pid");
    ASSERT_TRUE(sleeper && shell);
    // True says that an operation with this id was found to cancel.
    EXPECT_EQ(b.call("cancel_operation", {{"opId", "slow"}}).value, true);
    auto answer = sent.responder->wait();
    ASSERT_TRUE(answer.has_value());
    const Json cancelled = {{"code", "op.cancelled"}, {"message", "The operation was cancelled"}};
    EXPECT_EQ(answer->value, cancelled);
    EXPECT_EQ(channel->wait_terminal().back(), Json({{"kind", "error"}, {"error", cancelled}}));
    // Polled, since a process that has been told to stop may take a moment to go.
    EXPECT_TRUE(fixtures::eventually(
        [&] { return !fixtures::process_running(*sleeper) && !fixtures::process_running(*shell); }));
    // No git left working in the clone or on the remote either.
    auto lingering = [&] {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            // Entries of /proc that are not processes have names that do not start with a number;
            // atoi gives 0 for them and they are skipped, as is the test itself.
            int pid = std::atoi(entry.path().filename().c_str());
            if (pid <= 0 || pid == ::getpid()) continue;
            std::error_code ec;
            fs::path cwd = fs::read_symlink(entry.path() / "cwd", ec);
            // The link cannot be read for a process that has just ended or one that belongs to
            // another user.
            if (ec) continue;
            std::string cmdline = fixtures::read_file(entry.path() / "cmdline");
            // Asked after the command line was read, so a process that ended in the meantime is
            // not counted as left over.
            if (!fixtures::process_running(pid)) continue;
            // A leftover shows itself in one of two ways: it works in the clone or in the bare
            // repository, or its command line names a path below the test's folder.
            if (cwd == r.mine || cwd == r.bare.root() || cmdline.find(r.dir.path().string()) != std::string::npos)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(fixtures::eventually([&] { return !lingering(); }));
}

// Answers every request with "401 Unauthorized", as a remote that wants a
// password does.
class PasswordServer {
public:
    PasswordServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, which lets the kernel choose a free one, so tests running side by side
        // do not collide; getsockname then reads back which it was.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, when the socket is already listening: a client may connect as soon as the
        // constructor returns, and waits in the backlog until the thread takes it.
        thread_ = std::thread([this] { serve(); });
    }
    ~PasswordServer() {
        // The flag has to be set before the join, or the loop would not end. The socket is closed
        // after the join, because the thread polls and accepts on it until then.
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/secret.git"; }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // Waits at most 20 ms at a time, so that the loop looks at stop_ again even when no
            // client comes.
            if (::poll(&p, 1, 20) <= 0) continue;
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::string request;
            char buf[4096];
            // Reads up to the empty line that ends the request's headers, which may arrive in
            // several pieces. A client that closes early ends the loop too.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::read(client, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            // The answer has no body and announces that the connection closes, so the client knows
            // where it ends and connects anew for its next request.
            const std::string answer =
                "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n"
                "Connection: close\r\n\r\n";
            (void)!::write(client, answer.data(), answer.size());
            ::close(client);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(RemotesCommands, BatchModeNeverAsksForAPassword) {
    Backend b;
    Remote r;
    PasswordServer server;
    const fs::path asked = r.dir / "asked";
    const fs::path askpass = r.dir / "askpass";
    // Writes the prompt it was called with to a file before printing a password. The file's
    // existence is thus the record that git asked at all.
    fixtures::write_script(askpass, "echo \"$@\" >> \"" + asked.string() + "\"\necho secret\n");
    r.git(r.mine, {"config", "core.askPass", askpass.string()});
    r.git(r.mine, {"remote", "add", "locked", server.url()});

    auto failed = stream(b, "fetch", r.args(r.mine, {{"remote", "locked"}, {"prune", false}, {"batch", true}}));
    ASSERT_FALSE(failed.answer.ok);
    EXPECT_EQ(failed.answer.value["code"], "git.cli_failed");
    // git's words when it needs a password and may not prompt on the terminal. The check after it
    // covers the other way of asking, the askpass program, which must not have run either.
    EXPECT_NE(failed.answer.value["detail"].get<std::string>().find("terminal prompts disabled"), std::string::npos)
        << failed.answer.value.dump();
    EXPECT_FALSE(fs::exists(asked)) << fixtures::read_file(asked);

    // Prompts allowed: the same remote does ask.
    auto asking = stream(b, "fetch", r.args(r.mine, {{"remote", "locked"}, {"prune", false}, {"batch", false}}));
    // This fetch fails as well, because the server refuses the password it is given. What differs
    // from batch mode is the file that askpass wrote.
    EXPECT_FALSE(asking.answer.ok);
    EXPECT_TRUE(fs::exists(asked));
}

// URLs with a password reach git but never the log.
TEST(RemotesCommands, CredentialsInUrlsStayOutOfTheLog) {
    Remote r;
    PasswordServer server;
    std::string url = server.url();
    // Puts a user name and a password between the slashes and the host.
    url.insert(url.find("//") + 2, "someone:s3cr3t-pw@");
    const std::vector<std::pair<std::string, std::string>> env{{"TALVORU_LOG", "debug"}};
    // Runs the real program as a process of its own, at the debug log level, so that its standard
    // error can be searched as a whole.
    auto invoke = [&](const std::string& command, const Json& args) {
        return fixtures::run(TALVORU_INVOKE_BIN, {command, args.dump()}, std::nullopt, env);
    };
    auto added = invoke("remote_add", r.args(r.mine, {{"name", "withpw"}, {"url", url}, {"opId", "a"}}));
    EXPECT_EQ(added.code, 0) << added.out << added.err;
    auto fetched = invoke("fetch", r.args(r.mine, {{"remote", "withpw"}, {"prune", false}, {"batch", true}}));
    // The server turns the password down, so this run covers what is logged about a git command
    // that fails on the network.
    EXPECT_EQ(fetched.code, 1) << fetched.out;
    // The name is taken by now, so git refuses and the error quotes the command with its URL. The
    // user and password must show as stars there, with the host still readable.
    auto again = invoke("remote_add", r.args(r.mine, {{"name", "withpw"}, {"url", url}, {"opId", "a"}}));
    EXPECT_NE(again.out.find("***@127.0.0.1"), std::string::npos) << again.out;
    // The three runs cover a command that succeeds, one that fails while talking to the remote and
    // one whose error message contains the URL.
    for (const auto* run : {&added, &fetched, &again})
        EXPECT_EQ(run->err.find("s3cr3t"), std::string::npos) << run->err;
}

}  // namespace
