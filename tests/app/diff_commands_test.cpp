// diff and diff_paths through the dispatcher: instalments, terminal messages,
// cancellation, the argument errors, and the 200-file limit.
#include "tests/app/dispatch_harness.hpp"
#include "tests/fixtures/diff_fixtures.hpp"

#include <sys/stat.h>

#include <set>

#include "app/ops.hpp"
#include "git_core/diff/pages.hpp"

namespace {

using app_test::Backend;
using app_test::Json;
using app_test::RecordingChannel;

// The member hunks is left out, and the streamed records then carry their hunks; tests that want
// the bare list add it as false.
Json options() { return Json::parse(R"({"renames":true,"similarity":50,"context":3,"intraLine":true})"); }

// The onPage argument holds only a marker for a channel; the channel object itself is supplied
// beside the arguments when the command is invoked.
Json diff_args(const fixtures::TestRepo& repo, Json target, std::string op_id = "op-1") {
    return Json{{"repo", repo.root().string()},
                {"target", std::move(target)},
                {"options", options()},
                {"opId", std::move(op_id)},
                {"onPage", Json{{"__channel__", 1}}}};
}

Json commits(std::string from, std::string to) { return Json{{"kind", "commits"}, {"from", from}, {"to", to}}; }

TEST(DiffCommand, PagesOf200WithRunningTotalsThenDone) {
    struct Case {
        std::size_t files;
        std::vector<std::size_t> pages;
    };
    // A diff without files still sends one page, an empty one, so a receiver gets totals before
    // the end. 200 files fill one page exactly with no empty page after it, and 450 are split into
    // 200, 200 and 50.
    for (const Case& c : std::vector<Case>{{0, {0}}, {200, {200}}, {201, {200, 1}}, {450, {200, 200, 50}}}) {
        SCOPED_TRACE(c.files);
        fixtures::TestRepo repo;
        fixtures::write_many_changed(repo, c.files == 0 ? 1 : c.files);
        Backend backend;
        auto channel = std::make_shared<RecordingChannel>();
        // For the empty case one file is still written so that the revision "one" exists, and
        // comparing it with itself gives no changes.
        auto answer = backend.call("diff", diff_args(repo, commits("one", c.files == 0 ? "one" : "two")), channel);
        EXPECT_TRUE(answer.ok);
        // The call's own answer is null on success; the files travel only through the channel.
        EXPECT_TRUE(answer.value.is_null());
        auto messages = channel->wait_terminal();
        ASSERT_EQ(messages.size(), c.pages.size() + 1);
        std::size_t sum = 0;
        for (std::size_t i = 0; i < c.pages.size(); ++i) {
            const Json& m = messages[i];
            EXPECT_EQ(m["kind"], "page");
            EXPECT_EQ(m["seq"], i);
            // Each file adds one line and deletes one, so both totals equal the number of files
            // sent so far: 200, 400 and 450 for the largest case. totalFiles is the full number
            // from the first page on.
            sum += c.pages[i];
            EXPECT_EQ(m["data"]["files"].size(), c.pages[i]);
            EXPECT_EQ(m["data"]["additions"], sum);
            EXPECT_EQ(m["data"]["deletions"], sum);
            EXPECT_EQ(m["data"]["totalFiles"], c.files);
        }
        EXPECT_EQ(messages.back(), (Json{{"kind", "done"}}));
    }
}

// Cancels the operation when the first instalment arrives.
class CancellingChannel final : public shell::Channel {
public:
    CancellingChannel(std::shared_ptr<app::AppState> state, std::string op_id)
        : state_(std::move(state)), op_id_(std::move(op_id)) {}
    std::optional<std::string> send(std::string json_text) override {
        // The mutex guards messages against the test thread, which takes it again before reading
        // them. It is still held during the cancel call, so cancelling must not lead back into
        // send on the same thread: std::mutex cannot be locked twice.
        std::lock_guard lock(mutex_);
        messages.push_back(Json::parse(json_text));
        // Cancelling from inside send fixes the moment: the first page has been delivered and no
        // later one has, so the test does not depend on timing.
        if (messages.size() == 1) app::ops::cancel(state_->operations, op_id_);
        return std::nullopt;
    }
    std::mutex mutex_;
    std::vector<Json> messages;

private:
    std::shared_ptr<app::AppState> state_;
    std::string op_id_;
};

TEST(DiffCommand, CancelBetweenPagesEndsWithOpCancelled) {
    fixtures::TestRepo repo;
    // 201 files need two pages, which leaves a second one for the cancellation to prevent.
    fixtures::write_many_changed(repo, 201);
    Backend backend;
    auto channel = std::make_shared<CancellingChannel>(backend.state, "op-cancel");
    auto responder = std::make_shared<app_test::RecordingResponder>();
    shell::InvokeRequest request;
    request.command = "diff";
    // Going through text rebuilds the arguments as nlohmann::json. The operation id must match the
    // channel's, or the cancel call would name a different operation.
    request.args = nlohmann::json::parse(diff_args(repo, commits("one", "two"), "op-cancel").dump());
    request.responder = responder;
    // The request is put together by hand so that open_channel can give out the cancelling
    // channel, whatever marker it is passed.
    request.open_channel = [channel](const nlohmann::json&) -> std::shared_ptr<shell::Channel> { return channel; };
    ASSERT_TRUE(backend.dispatcher->invoke(std::move(request)));
    auto answer = responder->wait();
    ASSERT_TRUE(answer.has_value());
    Json cancelled = app_test::error_json("op.cancelled", "The operation was cancelled");
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, cancelled);
    std::lock_guard lock(channel->mutex_);
    // One page and one error make up the whole stream: the second page is never sent and no "done"
    // follows. The error in the channel equals the one in the answer, so a caller may watch
    // either.
    ASSERT_EQ(channel->messages.size(), 2u);
    EXPECT_EQ(channel->messages[0]["seq"], 0);
    EXPECT_EQ(channel->messages[1], (Json{{"kind", "error"}, {"error", cancelled}}));
}

TEST(DiffCommand, AGoneChannelStopsThePagesAndAnswersNull) {
    fixtures::TestRepo repo;
    fixtures::write_many_changed(repo, 450);
    Backend backend;
    auto channel = std::make_shared<RecordingChannel>();
    // The channel is closed before the call, so already the first page cannot be delivered. That
    // ends the work without making it an error: a receiver that has gone away is not a failed
    // diff.
    channel->close();
    auto answer = backend.call("diff", diff_args(repo, commits("one", "two")), channel);
    EXPECT_TRUE(answer.ok);
    EXPECT_TRUE(answer.value.is_null());
}

TEST(DiffCommand, EngineErrorsEndTheStreamAndTheCall) {
    fixtures::TestRepo repo;
    fixtures::write_many_changed(repo, 1);
    Backend backend;
    auto channel = std::make_shared<RecordingChannel>();
    // The arguments are well formed, and the failure comes only when the revision is looked up. By
    // then the stream has begun, so it must be ended too: one error message, without a page before
    // it, and the same error as the answer.
    auto answer = backend.call("diff", diff_args(repo, Json{{"kind", "commit"}, {"hash", "no-such-rev"}}), channel);
    EXPECT_FALSE(answer.ok);
    auto messages = channel->wait_terminal();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["kind"], "error");
    EXPECT_EQ(messages[0]["error"], answer.value);
}

TEST(DiffArguments, TargetAndOptionErrors) {
    fixtures::TestRepo repo;
    Backend backend;
    struct Case {
        Json target;
        Json opts;
        std::string reason;  // after "invalid args `{key}` for command `diff`: "
        std::string key;
    };
    Json o = options();
    // The first cases break the target and the last ones the options, each in one way. An array
    // target has its tag taken off before the rest is counted, so ["commit"] has length 0. For
    // similarity, 256 and -1 are whole numbers outside 0 to 255 and fail as values, while 50.5
    // fails by its type.
    std::vector<Case> cases = {
        {Json{{"kind", "range"}, {"from", "a"}, {"to", "b"}}, o, "missing field `threeDot`", "target"},
        {Json{{"kind", "range"}, {"from", "a"}, {"to", "b"}, {"threeDot", "yes"}}, o,
         "invalid type: string \"yes\", expected a boolean", "target"},
        {Json{{"kind", "Commit"}, {"hash", "a"}}, o,
         "unknown variant `Commit`, expected one of `commit`, `commits`, `range`, `working-tree`, `index`", "target"},
        {Json::array({"commit"}), o, "invalid length 0, expected struct variant DiffTarget::Commit with 1 element",
         "target"},
        {Json{{"kind", "working-tree"}, {"base", "revision"}}, o,
         "invalid type: string \"revision\", expected struct variant WorkingTreeBase::Revision", "target"},
        {Json{{"kind", "working-tree"}, {"base", Json{{"revision", Json::object()}}}}, o, "missing field `rev`",
         "target"},
        {Json{{"kind", "working-tree"}, {"base", "tip"}}, o,
         "unknown variant `tip`, expected one of `head`, `index`, `revision`", "target"},
        {Json(5), o, "invalid type: integer `5`, expected internally tagged enum DiffTarget", "target"},
        {Json{{"hash", "a"}}, o, "missing field `kind`", "target"},
        {Json{{"kind", "index"}}, Json{{"renames", true}, {"similarity", 50}, {"context", 3}},
         "missing field `intraLine`", "options"},
        {Json{{"kind", "index"}}, Json{{"renames", true}, {"similarity", 256}, {"context", 3}, {"intraLine", true}},
         "invalid value: integer `256`, expected u8", "options"},
        {Json{{"kind", "index"}}, Json{{"renames", true}, {"similarity", -1}, {"context", 3}, {"intraLine", true}},
         "invalid value: integer `-1`, expected u8", "options"},
        {Json{{"kind", "index"}}, Json{{"renames", true}, {"similarity", 50.5}, {"context", 3}, {"intraLine", true}},
         "invalid type: floating point `50.5`, expected u8", "options"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.dump() + " " + c.opts.dump());
        Json args = diff_args(repo, c.target);
        args["options"] = c.opts;
        auto answer = backend.call("diff", args, std::make_shared<RecordingChannel>());
        EXPECT_FALSE(answer.ok);
        // The answer is a plain string and not an error object, since the arguments could not be
        // read at all.
        EXPECT_EQ(answer.value, "invalid args `" + c.key + "` for command `diff`: " + c.reason);
    }
    // Accepted forms: a stray member, a base object with null, an array target, a four-element options array.
    for (Json target :
         {Json{{"kind", "index"}, {"hash", "x"}}, Json{{"kind", "working-tree"}, {"base", Json{{"head", nullptr}}}},
          Json::array({"working-tree", "index"})}) {
        Json args = diff_args(repo, target);
        // Here the options are given by position: renames, similarity, context, intraLine. The
        // similarity of 150 is accepted because it fits in a u8; no limit of 100 is applied while
        // reading.
        args["options"] = Json::array({true, 150, 5000, false});
        auto answer = backend.call("diff", args, std::make_shared<RecordingChannel>());
        EXPECT_TRUE(answer.ok) << target.dump() << " " << answer.value.dump();
    }
}

// There is no onPage here: diff_paths gives its files in the answer itself. The fixed operation id
// lets the tests ask afterwards whether it is still registered.
Json paths_args(const fixtures::TestRepo& repo, Json target, Json paths) {
    return Json{{"repo", repo.root().string()},
                {"target", std::move(target)},
                {"paths", std::move(paths)},
                {"options", options()},
                {"opId", "paths-1"}};
}

// libgit2 reads a revision up to its first NUL: "HEAD\0junk" would be HEAD.
TEST(DiffArguments, RevisionTextsWithControlCharactersAreRefused) {
    fixtures::TestRepo repo;
    // The commit gives HEAD something to resolve to, so a refusal below can only come from the
    // text of the revision.
    repo.commit("base", "a.txt", "1\n");
    Backend backend;
    // The length covers 4 + 1 + 4 = 9 bytes. Without it the string would be built up to the NUL
    // and hold just "HEAD", and the test would check nothing.
    const std::string cut("HEAD\0junk", 9);
    struct Case {
        Json target;
        std::string argument;
    };
    // The argument name is the dotted path to the offending member, so from and to can be told
    // apart, and a revision nested in a base is named in full. The "HEAD\n" case shows that other
    // control characters are refused like NUL.
    std::vector<Case> cases = {
        {Json{{"kind", "commit"}, {"hash", cut}}, "target.hash"},
        {commits(cut, "HEAD"), "target.from"},
        {commits("HEAD", "HEAD\n"), "target.to"},
        {Json{{"kind", "range"}, {"from", "HEAD"}, {"to", cut}, {"threeDot", true}}, "target.to"},
        {Json{{"kind", "working-tree"}, {"base", Json{{"revision", Json{{"rev", cut}}}}}}, "target.base.revision.rev"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.dump());
        auto channel = std::make_shared<RecordingChannel>();
        auto answer = backend.call("diff", diff_args(repo, c.target), channel);
        EXPECT_EQ(answer.value, app_test::invalid_argument(c.argument, "a control character"));
        // Unlike a revision that cannot be found, this is refused before the stream begins, so the
        // channel receives no message, not even an error.
        EXPECT_TRUE(channel->messages().empty());
    }
    // The last case is the working-tree one, the only target in the list that diff_paths takes;
    // the others would be refused for their kind before the revision mattered.
    Json wt = cases.back().target;
    auto restricted = backend.call("diff_paths", paths_args(repo, wt, Json::array({"a.txt"})));
    EXPECT_EQ(restricted.value["detail"], "a control character");
    EXPECT_FALSE(backend.registered("paths-1"));
}

TEST(DiffPathsCommand, ErrorsInTheirOrder) {
    fixtures::TestRepo repo;
    Backend backend;
    // 201 empty strings are wrong in more than one way, which helps to show which check comes
    // first.
    Json many = Json::array();
    for (int i = 0; i < 201; ++i) many.push_back("");
    Json too_many_files = Json::array();
    for (int i = 0; i < 201; ++i) too_many_files.push_back("f" + std::to_string(i));
    struct Case {
        Json target;
        Json paths;
        std::string argument, detail;
    };
    Json wt = Json{{"kind", "working-tree"}, {"base", "head"}};
    // The first case has both a wrong target and too many paths, and the target is reported: it is
    // checked before the paths. The number of paths is in turn reported ahead of anything about
    // their content.
    std::vector<Case> cases = {
        {Json{{"kind", "range"}, {"from", "a"}, {"to", "b"}, {"threeDot", false}}, many, "target",
         "not the working tree or the index"},
        {Json{{"kind", "commit"}, {"hash", "a"}}, Json::array({"a"}), "target", "not the working tree or the index"},
        {wt, many, "paths", "more than 200 paths"},
        {wt, too_many_files, "paths", "more than 200 paths"},
        {wt, Json::array(), "paths", "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.dump());
        auto answer = backend.call("diff_paths", paths_args(repo, c.target, c.paths));
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value["code"], "ipc.invalid_argument");
        EXPECT_EQ(answer.value["message"], "Invalid argument " + c.argument);
        EXPECT_EQ(answer.value["detail"], c.detail);
        // A refused call must not leave its operation id registered.
        EXPECT_FALSE(backend.registered("paths-1"));
    }
}

TEST(DiffPathsCommand, TwoHundredFilesAnswerAndMoreAnswerNull) {
    for (std::size_t files : {std::size_t{200}, std::size_t{201}}) {
        SCOPED_TRACE(files);
        fixtures::TestRepo repo;
        // Starting at 1000 gives the names one width, f1000 to f1200, so their text order is also
        // their number order.
        for (std::size_t i = 0; i < files; ++i) repo.write("many/f" + std::to_string(1000 + i), "a\n");
        repo.commit("base");
        for (std::size_t i = 0; i < files; ++i) repo.write("many/f" + std::to_string(1000 + i), "b\n");
        Backend backend;
        // A single path is asked for, and it matches the whole folder: the limit tested here is on
        // the files found, not on the paths sent.
        auto answer = backend.call(
            "diff_paths", paths_args(repo, Json{{"kind", "working-tree"}, {"base", "head"}}, Json::array({"many/"})));
        ASSERT_TRUE(answer.ok) << answer.value.dump();
        // One file over the limit still counts as a success, but the answer is null in place of a
        // cut-off list, so a caller can tell it from a complete one.
        if (files > 200) {
            EXPECT_TRUE(answer.value.is_null());
            continue;
        }
        ASSERT_TRUE(answer.value.is_object());
        EXPECT_EQ(answer.value["files"].size(), files);
        EXPECT_EQ(answer.value["additions"], files);
        EXPECT_EQ(answer.value["deletions"], files);
        // Key order of the answer.
        EXPECT_EQ(answer.value.begin().key(), "files");
    }
}

TEST(DiffPathsCommand, IndexTargetAndAnEmptyAnswer) {
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "a\n");
    repo.write("a.txt", "b\n");
    // The change has to be staged, because the index target compares the last commit with the
    // index and would not see an edit made only in the working tree.
    repo.git({"add", "a.txt"});
    Backend backend;
    auto staged = backend.call("diff_paths", paths_args(repo, Json{{"kind", "index"}}, Json::array({"a.txt"})));
    ASSERT_TRUE(staged.ok);
    EXPECT_EQ(staged.value["files"].size(), 1u);
    // A path without changes gives an object with an empty list and zero totals; null stays
    // reserved for too many files.
    auto none = backend.call("diff_paths", paths_args(repo, Json{{"kind", "index"}}, Json::array({"b.txt"})));
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.value, (Json{{"files", Json::array()}, {"additions", 0}, {"deletions", 0}}));
}

// The files of a whole streamed diff, in order.
Json streamed_files(Backend& backend, const fixtures::TestRepo& repo, const Json& target, const Json& opts) {
    Json args = diff_args(repo, target);
    args["options"] = opts;
    auto channel = std::make_shared<RecordingChannel>();
    auto answer = backend.call("diff", args, channel);
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    Json files = Json::array();
    // Waiting for the terminal message means that the pages are complete before they are joined;
    // that message holds no files and is passed over by the kind test.
    for (const Json& m : channel->wait_terminal())
        if (m["kind"] == "page")
            for (const Json& f : m["data"]["files"]) files.push_back(f);
    return files;
}

// Four of the five kinds of target, with the range in its three-dot form; the index target is not
// among them.
Json diff_targets(const fixtures::DiffHistory& h) {
    return Json::array({Json{{"kind", "commit"}, {"hash", h.change}},
                        Json{{"kind", "commits"}, {"from", h.base}, {"to", h.merge}},
                        Json{{"kind", "range"}, {"from", h.side}, {"to", h.merge}, {"threeDot", true}},
                        Json{{"kind", "working-tree"}, {"base", "head"}}});
}

TEST(DiffCommand, WithoutHunksEveryRecordKeepsTheRest) {
    fixtures::TestRepo repo;
    auto history = fixtures::make_diff_history(repo);
    Backend backend;
    for (const Json& target : diff_targets(history)) {
        SCOPED_TRACE(target.dump());
        Json full = streamed_files(backend, repo, target, options());
        Json bare_options = options();
        bare_options["hunks"] = false;
        Json bare = streamed_files(backend, repo, target, bare_options);
        // Without this check an empty diff would let the comparison below pass without comparing a
        // single record.
        ASSERT_FALSE(full.empty());
        ASSERT_EQ(bare.size(), full.size());
        for (std::size_t i = 0; i < full.size(); ++i) {
            Json expected = full[i];
            // Only the hunks are blanked in the expected record, so every other member, such as
            // the path, must be the same whether or not hunks were asked for.
            expected["hunks"] = Json::array();
            EXPECT_EQ(bare[i], expected);
        }
    }
}

// Untracked files of every kind beside tracked changes, over more than one
// instalment: listed without hunks, each record is the whole diff's less its
// hunks, and the paths are those of git's status.
TEST(DiffCommand, UntrackedFilesWithoutHunksAreTheWholeDiffsRecordsAndGitsPaths) {
    namespace fs = std::filesystem;
    fixtures::TestRepo repo;
    repo.write("tracked.txt", "one\n");
    repo.write("gone.txt", "gone\n");
    repo.write(".gitignore", "*.ign\n");
    repo.git({"add", "-A"});
    repo.git({"commit", "-q", "-m", "base"});
    repo.write("tracked.txt", "one\ntwo\n");
    fs::remove(repo.root() / "gone.txt");
    // 250 files are enough to pass the 200 of one page, so the comparison also covers the step
    // from one instalment to the next.
    for (int i = 0; i < 250; ++i) repo.write("many/f" + std::to_string(i) + ".txt", "line " + std::to_string(i) + "\n");
    // The contents aim at the edges of line counting and binary detection: no final newline, CRLF,
    // a byte that is not UTF-8, and an attribute that turns diffing off. nul.dat needs its
    // explicit length of 4 to keep the NUL, and in large.bin the NUL comes only after 2 MiB of
    // text.
    const std::vector<std::pair<std::string, std::string>> files{
        {"empty.txt", ""},
        {"no_newline.txt", "a\nb"},
        {"crlf.txt", "x\r\ny\r\n"},
        {"lossy.txt", "bad \xff\nok\n"},
        {"nul.dat", std::string("a\0b\n", 4)},
        {"large.bin", std::string(std::size_t{2} << 20, 'x') + '\0'},
        {"exec.sh", "#!/bin/sh\n"},
        {"deep/a/package-lock.json", "{}\n"},
        {"deep/x.test.js", "t\n"},
        {"sp ace \"q\".txt", "q\n"},
        {"\xc3\xbcn\xc3\xaf.txt", "u\n"},
        {"skipped.ign", "ignored\n"},
        {"attributed/.gitattributes", "*.txt -diff\n"},
        {"attributed/a.txt", "text\n"},
        {"nested/n.txt", "n\n"}};
    for (const auto& [path, content] : files) repo.write(path, content);
    fs::permissions(repo.root() / "exec.sh", fs::perms::owner_exec, fs::perm_options::add);
    fs::create_symlink("tracked.txt", repo.root() / "link");
    fs::create_directory_symlink("many", repo.root() / "folder_link");
    // A fifo is neither a file nor a link that git could track. Opening one for reading can block
    // until a writer appears, so a listing that read it like a file could hang here.
    ASSERT_EQ(::mkfifo((repo.root() / "fifo").c_str(), 0644), 0);
    // Running init after n.txt was written turns the folder into a repository of its own, inside
    // the outer working tree.
    repo.git({"init", "-q", "nested"});

    Backend backend;
    // With the index as base, the diff holds the unstaged changes to tracked files beside the
    // untracked ones.
    Json target{{"kind", "working-tree"}, {"base", "index"}};
    Json full = streamed_files(backend, repo, target, options());
    Json bare_options = options();
    bare_options["hunks"] = false;
    Json bare = streamed_files(backend, repo, target, bare_options);
    ASSERT_EQ(bare.size(), full.size());
    for (std::size_t i = 0; i < full.size(); ++i) {
        Json expected = full[i];
        expected["hunks"] = Json::array();
        EXPECT_EQ(bare[i], expected);
    }
    std::set<std::string> ours, gits;
    for (const Json& f : bare) ours.insert(f["path"].get<std::string>());
    // -uall makes git name each untracked file instead of just its folder, and -z keeps names with
    // quotes or other special bytes unescaped, so both sides compare raw paths. As sets, they are
    // compared without regard to order.
    for (const auto& c : git_core::diff::parse_changed_paths(repo.git({"status", "--porcelain=v2", "-z", "-uall"})))
        gits.insert(c.path);
    EXPECT_EQ(ours, gits);
}

// A list streamed without hunks, then the hunks of the file shown asked for by
// path: the records are those of the whole diff.
TEST(DiffPathsCommand, AnswersTheRecordsOfTheStreamedDiff) {
    fixtures::TestRepo repo;
    fixtures::make_diff_history(repo);
    Backend backend;
    for (const Json& target : {Json{{"kind", "working-tree"}, {"base", "head"}}}) {
        SCOPED_TRACE(target.dump());
        Json full = streamed_files(backend, repo, target, options());
        Json asked = Json::array();
        std::set<std::string> paths;
        for (const Json& f : full) {
            // Renamed files are passed over because their record depends on a second path that
            // would not be asked for. Files without hunks are passed over too, as they would not
            // show that the hunks are the same.
            if (!f["oldPath"].is_null() || f["hunks"].empty()) continue;
            if (paths.size() < 2) paths.insert(f["path"].get<std::string>());
        }
        // Fewer than two suitable files would weaken the comparison, so the fixture has to provide
        // them.
        ASSERT_EQ(paths.size(), 2u);
        for (const auto& p : paths) asked.push_back(p);
        auto answer = backend.call("diff_paths", paths_args(repo, target, asked));
        ASSERT_TRUE(answer.ok) << answer.value.dump();
        Json expected = Json::array();
        // The expected records are picked in the order of the stream, so the answer must match it
        // in order as well as in content, hunks included.
        for (const Json& f : full)
            if (paths.contains(f["path"].get<std::string>())) expected.push_back(f);
        EXPECT_EQ(answer.value["files"], expected);
    }
}

}  // namespace
