// The branch, tag, history and conflict commands through the dispatcher:
// the argument rules with their exact texts (checked before any work, so a
// missing repository is the answer of a request that passes), and a
// conflicted merge and cherry-pick worked through to the end.
#include "dispatch_harness.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <set>

namespace {

using app_test::Backend;
using app_test::Json;

const std::string kNowhere = "/nonexistent/repo";
// Forty lowercase hex digits, the full form that move_head accepts. The cases below refuse the
// same digits in upper case, and forty zeros.
const std::string kHash = "0123456789abcdef0123456789abcdef01234567";

// Adds the two arguments that the requests here share, replacing any `repo` or `opId` already in
// `args`. The operation id `b1` comes back in the timeout message that the last test expects.
Json with_common(Json args, const std::string& repo = kNowhere) {
    args["repo"] = repo;
    args["opId"] = "b1";
    return args;
}

// A case is a command, its own arguments, the argument to be refused and the reason. An empty
// argument name and reason mark a request that passes the rules. Limits are tried from both sides:
// a tag message of 10000 characters passes and one of 10001 is refused.
TEST(BranchCommands, ArgumentRules) {
    Backend b;
    // One more than the limit of 100, and each entry would be refused by itself for its dash. The
    // reason expected below is the count, so the count has to be checked before the entries.
    std::vector<std::string> many(101, "-bad");
    std::vector<app_test::ArgumentCase> cases{
        {"branch_delete", {{"name", "topic branch"}, {"force", false}}, "name", "a space"},
        {"branch_delete", {{"name", "topic"}, {"force", false}}, "", ""},
        {"branch_create",
         {{"name", "x"}, {"start", "-x"}, {"checkout", true}, {"track", false}},
         "start",
         "starts with a dash"},
        {"branch_create",
         {{"name", "a..b"}, {"start", "HEAD"}, {"checkout", true}, {"track", false}},
         "name",
         "`..` or `@{`"},
        {"branch_rename",
         {{"from", "ok"}, {"to", "x.lock"}},
         "to",
         "a component that is empty, starts with a dot or ends in .lock"},
        {"set_upstream", {{"branch", "-b"}, {"upstream", "origin/ bad"}}, "branch", "starts with a dash"},
        {"set_upstream", {{"branch", "b"}, {"upstream", "origin/x/"}}, "upstream", "ends with a slash or a dot"},
        {"set_upstream", {{"branch", "b"}, {"upstream", nullptr}}, "", ""},
        {"set_upstream", {{"branch", "b"}}, "", ""},
        {"switch", {{"target", {{"kind", "branch"}, {"name", "-x"}}}}, "name", "starts with a dash"},
        {"switch", {{"target", {{"kind", "detached"}, {"rev", "a\u0001"}}}}, "rev", "a control character"},
        {"tag_create", {{"name", "v1"}, {"rev", "HEAD"}, {"message", "\n\n\n"}}, "message", "blank"},
        {"tag_create",
         {{"name", "v1"}, {"rev", "HEAD"}, {"message", std::string(10001, 'm')}},
         "message",
         "longer than 10000 characters"},
        {"tag_create", {{"name", "v1"}, {"rev", "HEAD"}, {"message", std::string(10000, 'm')}}, "", ""},
        {"tag_create",
         {{"name", "v1"}, {"rev", "HEAD"}, {"message", std::string("a\0b", 3)}},
         "message",
         "a NUL character"},
        {"tag_create", {{"name", "v1"}, {"rev", "HEAD"}, {"message", "notes:\n\t- one\r\n"}}, "", ""},
        {"tag_delete", {{"name", "v1^"}}, "name", "one of ~ ^ : ? * [ \\"},
        {"reset", {{"rev", "  "}, {"mode", "hard"}}, "rev", "empty"},
        {"reset", {{"rev", std::string(201, 'r')}, {"mode", "soft"}}, "rev", "longer than 200 characters"},
        {"move_head",
         {{"from", "0123456789ABCDEF0123456789ABCDEF01234567"}, {"to", kHash}},
         "from",
         "not a full commit hash"},
        {"move_head", {{"from", kHash}, {"to", std::string(40, '0')}}, "to", "not a full commit hash"},
        {"move_head", {{"from", kHash}, {"to", kHash}, {"branch", "refs/heads/"}}, "", ""},
        {"move_head", {{"from", kHash}, {"to", kHash}, {"branch", "main"}}, "branch", "not a local branch's ref"},
        {"merge", {{"rev", "--all"}, {"mode", "no-ff"}}, "rev", "starts with a dash"},
        {"rebase", {{"onto", ""}}, "onto", "empty"},
        {"cherry_pick", {{"revs", Json::array()}}, "revs", "empty"},
        {"cherry_pick", {{"revs", many}}, "revs", "more than 100 revisions"},
        {"revert", {{"revs", {"HEAD", "-n"}}}, "revs", "starts with a dash"},
        {"mark_resolved", {{"paths", {"a", "../b"}}}, "paths", "a path with `.` or `..`"},
        {"take_side", {{"paths", {"dir//a"}}, {"side", "ours"}}, "paths", "a path not spelled as git lists it"},
        {"take_side", {{"paths", {"dir\\a"}}, {"side", "ours"}}, "", ""},
        {"take_side", {{"paths", {"\\a"}}, {"side", "ours"}}, "paths", "an absolute path"},
        {"restore_conflicts", {{"paths", {"a\\b.txt"}}}, "", ""},
        {"restore_conflicts", {{"paths", {"C:a"}}}, "paths", "an absolute path"},
        {"restore_conflicts", {{"paths", {"a/"}}}, "paths", "a path not spelled as git lists it"},
        {"restore_conflicts", {{"paths", {"-a"}}}, "", ""},
    };
    // A lambda and not with_common itself, because a default argument is lost when a function is
    // passed as a value, and the cases rely on kNowhere as their repository.
    app_test::expect_argument_rules(b, cases, [](const Json& args) { return with_common(args); });
}

// These requests fail while their arguments are being read, before the rules above apply. Such a
// refusal is a plain string, where a broken rule or a failed command answers with an object that
// has a `code`.
TEST(BranchCommands, ReaderRefusals) {
    Backend b;
    auto no_kind = b.call("switch", with_common({{"target", {{"name", "x"}}}}));
    EXPECT_EQ(no_kind.value, "invalid args `target` for command `switch`: missing field `kind`");
    auto bad_kind = b.call("switch", with_common({{"target", {{"kind", "tag"}, {"name", "x"}}}}));
    EXPECT_EQ(
        bad_kind.value,
        "invalid args `target` for command `switch`: unknown variant `tag`, expected one of `branch`, `detached`");
    auto mode = b.call("merge", with_common({{"rev", "x"}, {"mode", "octopus"}}));
    // Only the shape is held for a bad mode: a refusal, given as a string. Its wording is left
    // open.
    EXPECT_FALSE(mode.ok);
    EXPECT_TRUE(mode.value.is_string()) << mode.value.dump();
}

// A repository where `main` and `side` each rewrite the same one-line file from a common base, so
// bringing `side` into `main` conflicts on it as both-modified. With a verb the constructor leaves
// that operation stopped on the conflict; with an empty verb nothing is in progress and `main` is
// checked out.
struct Repo {
    fixtures::TestRepo repo;
    std::string side;
    explicit Repo(const std::string& verb, const std::string& file = "f.txt") {
        repo.git({"config", "user.name", "Branch Tester"});
        repo.git({"config", "user.email", "branch@example.com"});
        repo.commit("base", file, "base\n");
        repo.git({"switch", "-q", "-c", "side"});
        side = repo.commit("side", file, "side\n");
        repo.git({"switch", "-q", "main"});
        repo.commit("main", file, "main\n");
        if (!verb.empty()) {
            // Git ends with 1 when it stops on a conflict. Checking for exactly that tells the
            // wanted stop from a command that failed for another reason, such as 128 for a fatal
            // error.
            EXPECT_EQ(fixtures::git_result(repo.root(), {verb, "side"}).code, 1);
        }
    }
    std::string root() const { return repo.root().string(); }
    Json args(Json more = Json::object()) const { return with_common(std::move(more), root()); }
};

// Two requests that the state of the repository rules out: continuing when nothing is in progress,
// and skipping in a merge. The merge is still in progress after the refusal, so refusing has not
// ended or changed it.
TEST(BranchCommands, SequencerRefusesWithoutGit) {
    Backend b;
    Repo none("");
    auto nothing = b.call("sequencer", none.args({{"action", "continue"}}));
    EXPECT_EQ(nothing.value,
              app_test::invalid_argument("action", "no merge, rebase, cherry-pick or revert is in progress"));
    Repo merging("merge");
    auto skip = b.call("sequencer", merging.args({{"action", "skip"}}));
    EXPECT_EQ(skip.value["detail"], "a merge has no skip");
    EXPECT_EQ(b.call("operation_state", merging.args()).value, "merge");
}

TEST(BranchCommands, ACherryPickWorkedThroughTheCommands) {
    Backend b;
    Repo r("");
    auto stopped = b.call("cherry_pick", r.args({{"revs", {"side"}}}));
    ASSERT_TRUE(stopped.ok) << stopped.value.dump();
    // HEAD is still the tip of `main` here, as a pick that stops makes no commit, and that is the
    // hash answered. Comparing the dumped text, not the parsed value, holds the order of the keys
    // as well.
    EXPECT_EQ(stopped.value.dump(), R"({"kind":"conflicts","hash":")" + r.repo.rev("HEAD") +
                                        R"(","conflicts":[{"path":"f.txt","kind":"both-modified"}]})");
    EXPECT_EQ(b.call("operation_state", r.args()).value, "cherry-pick");
    EXPECT_EQ(b.call("conflicts", r.args()).value, stopped.value["conflicts"]);
    auto sides = b.call("operation_sides", r.args());
    EXPECT_EQ(sides.value.dump(), R"({"ours":{"kind":"ref","name":"main"},"theirs":{"kind":"commit","hash":")" +
                                      r.side + R"(","subject":"side"}})");

    // The unmerged index entries as the stop left them, kept to show that restore_conflicts brings
    // back exactly these.
    std::string stages = r.repo.git({"ls-files", "-u"});
    // The file still has its conflict markers, and mark_resolved takes it as it is. The steps then
    // depend on each other: restoring needs a conflict that was resolved, and take_side needs one
    // that is open again.
    ASSERT_TRUE(b.call("mark_resolved", r.args({{"paths", {"f.txt"}}})).ok);
    EXPECT_EQ(r.repo.git({"ls-files", "-u"}), "");
    ASSERT_TRUE(b.call("restore_conflicts", r.args({{"paths", {"f.txt"}}})).ok);
    EXPECT_EQ(r.repo.git({"ls-files", "-u"}), stages);
    ASSERT_TRUE(b.call("take_side", r.args({{"paths", {"f.txt"}}, {"side", "theirs"}})).ok);
    EXPECT_EQ(fixtures::read_file(r.repo.root() / "f.txt"), "side\n");
    // The path was resolved by the call before, so there is no conflict left to take a side of,
    // and the other side can't be taken without restoring first.
    auto gone = b.call("take_side", r.args({{"paths", {"f.txt"}}, {"side", "ours"}}));
    EXPECT_EQ(gone.value["code"], "conflict.not_conflicted");

    // Continuing works now because take_side left no unmerged entry. The pick then becomes a
    // commit on `main` that keeps the subject of the picked one, `side`.
    auto done = b.call("sequencer", r.args({{"action", "continue"}}));
    ASSERT_TRUE(done.ok) << done.value.dump();
    EXPECT_EQ(done.value.dump(), R"({"kind":"done","hash":")" + r.repo.rev("HEAD") + R"(","conflicts":[]})");
    EXPECT_EQ(b.call("operation_sides", r.args()).value, nullptr);
    EXPECT_EQ(r.repo.git({"log", "-1", "--format=%s"}), "side\n");
}

// The conflict list shows a name that is not UTF-8 with U+FFFD in place of
// the bad byte; that shown name is no file of the repository. Each conflict
// command refuses it, and git's index, its status and the folder stay as
// they were: no file appears under the shown name.
TEST(BranchCommands, AShownNameThatIsNotTheFileChangesNothing) {
    Backend b;
    // The byte 0xff never occurs in UTF-8, while a Linux file name may hold it.
    Repo r("merge", "x\xff.txt");
    // The three bytes ef bf bd are U+FFFD in UTF-8, so this is a valid name, different from the
    // one on disk.
    const std::string shown = "x\xef\xbf\xbd.txt";
    auto listed = b.call("conflicts", r.args());
    ASSERT_EQ(listed.value, Json::parse(R"([{"path":")" + shown + R"(","kind":"both-modified"}])"));
    // Collects the names at the top of the repository as a set, since directory iteration has no
    // fixed order and two listings must compare equal.
    auto files = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(r.repo.root()))
            names.insert(entry.path().filename());
        return names;
    };
    // With `-z` git prints names as raw bytes. Without it, it would quote and escape the unusual
    // one.
    std::string index = r.repo.git({"ls-files", "-s", "-z"});
    std::string status = r.repo.git({"status", "--porcelain", "-z"});
    auto folder = files();
    struct Case {
        std::string command;
        Json args;
        std::string code;
    };
    // Although no command changes anything, the codes differ: mark_resolved reports a failed git
    // command, take_side finds no such conflict, and restore_conflicts finds nothing to bring
    // back. The state is compared after each case, so a change is pinned to the command that made
    // it.
    for (const auto& c : std::vector<Case>{
             {"mark_resolved", {{"paths", {shown}}}, "git.cli_failed"},
             {"take_side", {{"paths", {shown}}, {"side", "ours"}}, "conflict.not_conflicted"},
             {"take_side", {{"paths", {shown}}, {"side", "theirs"}}, "conflict.not_conflicted"},
             {"restore_conflicts", {{"paths", {shown}}}, "conflict.gone"},
         }) {
        SCOPED_TRACE(c.args.dump());
        auto answer = b.call(c.command, r.args(c.args));
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value["code"], c.code) << answer.value.dump();
        EXPECT_EQ(r.repo.git({"ls-files", "-s", "-z"}), index);
        EXPECT_EQ(r.repo.git({"status", "--porcelain", "-z"}), status);
        EXPECT_EQ(files(), folder);
    }
}

// On Linux a backslash is a character of a file name: a conflicted a\b.txt,
// listed so, is taken and brought back by that name, as git sees it.
TEST(BranchCommands, ANameWithABackslashIsTakenAndRestored) {
    Backend b;
    const std::string name = "a\\b.txt";
    Repo r("merge", name);
    // In the raw string the two backslashes are JSON's escape for one, so the path parsed is the
    // same a\b.txt as `name`.
    ASSERT_EQ(b.call("conflicts", r.args()).value, Json::parse(R"([{"path":"a\\b.txt","kind":"both-modified"}])"));
    const std::string stages = r.repo.git({"ls-files", "-u", "-z"});
    // Without this, an empty list here would let the comparison after the restore pass with no
    // conflict in either.
    ASSERT_NE(stages, "");

    auto taken = b.call("take_side", r.args({{"paths", {name}}, {"side", "theirs"}}));
    ASSERT_TRUE(taken.ok) << taken.value.dump();
    EXPECT_EQ(r.repo.git({"ls-files", "-u"}), "");
    // A single entry at stage 0 is what git holds for a resolved path: the file mode, the blob
    // that `side` has under this name, the stage, a tab, the name and the closing NUL.
    EXPECT_EQ(r.repo.git({"ls-files", "-s", "-z", "--", name}),
              "100644 " + r.repo.rev("side:" + name) + " 0\t" + name + std::string(1, '\0'));
    // `M` in the first column and a blank in the second: the index differs from HEAD and the file
    // on disk agrees with the index. After the restore the same path shows `UU`, unmerged with
    // changes on both sides.
    EXPECT_EQ(r.repo.git({"status", "--porcelain", "-z"}), "M  " + name + std::string(1, '\0'));
    EXPECT_EQ(fixtures::read_file(r.repo.root() / name), "side\n");

    auto restored = b.call("restore_conflicts", r.args({{"paths", {name}}}));
    ASSERT_TRUE(restored.ok) << restored.value.dump();
    EXPECT_EQ(r.repo.git({"ls-files", "-u", "-z"}), stages);
    EXPECT_EQ(r.repo.git({"status", "--porcelain", "-z"}), "UU " + name + std::string(1, '\0'));
}

// A merge, a cherry-pick or a rebase stopped on both-modified uu-*.txt and
// both-added aa-*.txt files, each resolved its own way; g.txt held no
// conflict.
struct ManyStops {
    fixtures::TestRepo repo;
    static inline const std::vector<std::string> kModified{"uu-add.txt", "uu-side.txt", "uu-rm.txt", "uu-rm-cached.txt",
                                                           "uu-deleted-marked.txt"};
    static inline const std::vector<std::string> kAdded{"aa-side.txt", "aa-rm.txt"};

    // The uu- files are in the base commit and changed on both branches, while the aa- files are
    // first written after the branches part, which makes them both-added. Only `main` changes
    // g.txt, so git settles it without a conflict.
    explicit ManyStops(const std::string& verb) {
        repo.git({"config", "user.name", "Branch Tester"});
        repo.git({"config", "user.email", "branch@example.com"});
        for (const auto& f : kModified) repo.write(f, "base " + f + "\n");
        repo.commit("base", "g.txt", "base\n");
        repo.git({"switch", "-q", "-c", "side"});
        for (const auto& f : paths()) repo.write(f, "side " + f + "\n");
        repo.commit("side");
        repo.git({"switch", "-q", "main"});
        for (const auto& f : paths()) repo.write(f, "main " + f + "\n");
        repo.commit("main", "g.txt", "main\n");
        // A rebase replays the current branch, so it has to start from `side` and go onto `main`.
        // This way all three verbs put the version of `main` at stage 2, ours, and that of `side`
        // at stage 3, theirs, and one table of resolutions fits them all.
        if (verb == "rebase") repo.git({"switch", "-q", "side"});
        EXPECT_EQ(fixtures::git_result(repo.root(), {verb, verb == "rebase" ? "main" : "side"}).code, 1);
    }
    static std::vector<std::string> paths() {
        std::vector<std::string> all = kModified;
        all.insert(all.end(), kAdded.begin(), kAdded.end());
        return all;
    }
    Json args(Json more) const { return with_common(std::move(more), repo.root().string()); }

    // What git shows of the conflicts: the unmerged entries, the resolve-undo
    // records, the status and every file.
    std::string view() const {
        std::string text = repo.git({"ls-files", "-u"}) + "--\n" + repo.git({"ls-files", "--resolve-undo"}) + "--\n" +
                           repo.git({"status", "--porcelain"});
        // The files come in the fixed order of paths(), so the texts of two repositories can be
        // compared directly. A file that is gone leaves a line of its own, which keeps it apart
        // from an empty one.
        for (const auto& f : paths()) {
            std::filesystem::path p = repo.root() / f;
            text += f + (std::filesystem::exists(p) ? ":\n" + fixtures::read_file(p) : " is missing\n");
        }
        return text;
    }
};

// Each resolution, by the page's commands or by git in a terminal, is
// brought back as git itself brings back a conflict resolved by "git add"
// ("checkout -m" in a twin of the repository): the same stages, the
// resolve-undo record used up and the file with its markers, also where
// the resolution deleted the path and its file. g.txt, asked for among
// them, held no conflict: it is the one answered as gone.
TEST(BranchCommands, EveryResolutionIsBroughtBackAsGitBringsItBack) {
    using Resolve = std::function<void(Backend&, const ManyStops&, const std::string&)>;
    // Makes a resolution out of a git command, to which the path is added after `--`. The
    // arguments are captured by value because the returned function outlives this call, and copied
    // again at each run so that paths do not pile up.
    auto git = [](std::vector<std::string> args) {
        return [args](Backend&, const ManyStops& s, const std::string& path) {
            std::vector<std::string> run = args;
            run.insert(run.end(), {"--", path});
            s.repo.git(run);
        };
    };
    auto side = [](std::string which) {
        return [which](Backend& b, const ManyStops& s, const std::string& path) {
            ASSERT_TRUE(b.call("take_side", s.args({{"paths", {path}}, {"side", which}})).ok);
        };
    };
    // Each path of ManyStops needs an entry: one left out would stay unmerged and fail the check
    // below that no stage is left.
    const std::map<std::string, Resolve> kResolutions{
        {"uu-add.txt", git({"add"})},
        {"uu-side.txt", side("ours")},
        {"uu-rm.txt", git({"rm", "-q"})},
        {"uu-rm-cached.txt", git({"rm", "-q", "--cached"})},
        {"uu-deleted-marked.txt",
         [](Backend& b, const ManyStops& s, const std::string& path) {
             // The file is removed behind git's back, so mark_resolved has to record a deletion
             // and not the content of a file.
             std::filesystem::remove(s.repo.root() / path);
             ASSERT_TRUE(b.call("mark_resolved", s.args({{"paths", {path}}})).ok);
         }},
        {"aa-side.txt", side("theirs")},
        {"aa-rm.txt", git({"rm", "-q"})},
    };
    for (std::string verb : {"merge", "cherry-pick", "rebase"}) {
        SCOPED_TRACE(verb);
        Backend b;
        // Both are built by the same steps, so their files and blobs are equal. The first goes
        // through the resolutions and restore_conflicts, and the twin shows what git makes of the
        // same conflicts.
        ManyStops s(verb), twin(verb);
        const std::string stopped = s.repo.git({"ls-files", "-u"});
        for (const auto& [path, resolve] : kResolutions) resolve(b, s, path);
        // Makes sure that each conflict really was resolved; otherwise the restore below could
        // match without having done anything.
        ASSERT_EQ(s.repo.git({"ls-files", "-u"}), "");
        std::vector<std::string> add{"add", "--"}, merge{"checkout", "-m", "--"};
        for (const auto& f : ManyStops::paths()) add.push_back(f), merge.push_back(f);
        twin.repo.git(add);
        twin.repo.git(merge);

        std::vector<std::string> request = ManyStops::paths();
        // Placed at index 3, between uu-rm.txt and uu-rm-cached.txt, so there are conflicts to
        // restore on both sides of the one that can't be.
        request.insert(request.begin() + 3, "g.txt");
        auto answer = b.call("restore_conflicts", s.args({{"paths", request}}));
        // The answer as a whole is an error, yet the other conflicts have been brought back by
        // then, as the next checks show. For this command an error does not mean that nothing
        // changed.
        EXPECT_EQ(answer.value, app_test::error_json("conflict.gone",
                                                     "the conflict of g.txt cannot be brought back: git no longer "
                                                     "holds its sides"));
        EXPECT_EQ(s.repo.git({"ls-files", "-u"}), stopped);
        EXPECT_EQ(s.view(), twin.view());
        // Read separately, because view() prints the contents of the conflicted paths only.
        EXPECT_EQ(fixtures::read_file(s.repo.root() / "g.txt"), "main\n");
    }
}

TEST(BranchCommands, BranchTagAndMoveHeadAnswers) {
    Backend b;
    Repo r("");
    // Without a checkout `main` stays current, which the rest of the test needs: the delete is
    // tried from a branch that does not contain `topic`.
    ASSERT_TRUE(
        b.call("branch_create", r.args({{"name", "topic"}, {"start", "side"}, {"checkout", false}, {"track", false}}))
            .ok);
    EXPECT_EQ(r.repo.rev("topic"), r.side);
    // `topic` holds the commit of `side`, which `main` lacks, so git's `-d` refuses to delete it.
    // The message is built from the command that ran and git's own words, which are also given
    // alone as `detail`.
    auto refused = b.call("branch_delete", r.args({{"name", "topic"}, {"force", false}}));
    EXPECT_EQ(refused.value["code"], "git.cli_failed");
    EXPECT_EQ(refused.value["message"], "git branch -d -- topic failed: " + refused.value["detail"].get<std::string>());
    ASSERT_TRUE(b.call("tag_create", r.args({{"name", "v1"}, {"rev", "side"}, {"message", nullptr}})).ok);
    // Deleting answers with the commit the tag stood at.
    EXPECT_EQ(b.call("tag_delete", r.args({{"name", "v1"}})).value, r.side);

    // Both hashes are read before the move. Afterwards HEAD is the base commit, which has no
    // parent to name.
    std::string tip = r.repo.rev("HEAD");
    std::string parent = r.repo.rev("HEAD~1");
    ASSERT_TRUE(b.call("move_head", r.args({{"from", tip}, {"to", parent}, {"branch", "refs/heads/main"}})).ok);
    EXPECT_EQ(r.repo.git({"reflog", "-1", "--format=%gs"}), "reset: moving to " + parent + "\n");
    // The same request again: `from` must be where HEAD is now, and the first call moved it to
    // `parent`. A request based on an outdated HEAD is thus refused and moves nothing.
    auto moved = b.call("move_head", r.args({{"from", tip}, {"to", parent}, {"branch", "refs/heads/main"}}));
    EXPECT_EQ(moved.value,
              app_test::error_json("refs.head_moved", "HEAD moved: it is at " + parent + ", not at " + tip));
}

// A pick of two commits whose post-commit hook outlasts the deadline: git is
// stopped, and the answer says what the repository is once it has ended, as
// git itself reads it.
TEST(BranchCommands, ADeadlineCutPickAnswersWhatTheRepositoryNowIs) {
    Backend b;
    fixtures::TestRepo repo;
    repo.git({"config", "user.name", "Branch Tester"});
    repo.git({"config", "user.email", "branch@example.com"});
    repo.commit("base", "f.txt", "base\n");
    repo.git({"switch", "-q", "-c", "side"});
    // The commits add different files, so the pick meets no conflict and the hook alone can hold
    // it up.
    std::string one = repo.commit("one", "one.txt", "1\n");
    std::string two = repo.commit("two", "two.txt", "2\n");
    repo.git({"switch", "-q", "main"});
    // Installed after the commits above, as each of them would otherwise run the hook and wait out
    // its 30 seconds.
    fixtures::write_script(repo.root() / ".git/hooks/post-commit", "sleep 30\n");
    // Two seconds against a sleep of 30 leaves the deadline to end the pick, not the hook.
    b.state->deadline_override = std::chrono::seconds(2);

    auto answer = b.call("cherry_pick", with_common({{"revs", {one, two}}}, repo.root().string()));
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.value["code"], "op.timeout");
    EXPECT_EQ(answer.value["message"], "b1 took longer than 2 s and was stopped");
    ASSERT_TRUE(answer.value.contains("detail")) << answer.value.dump();
    std::string detail = answer.value["detail"];
    // HEAD is read from the repository after the answer, not assumed, since how far the pick got
    // depends on when git was stopped.
    EXPECT_TRUE(detail.starts_with("git was stopped; the repository now has HEAD at " + repo.rev("HEAD") + " on main"))
        << detail;
    // "You are currently cherry-picking ..." or "Cherry-pick currently in progress."
    bool picking = repo.git({"status"}).find("herry-pick") != std::string::npos;
    // Either state is accepted, as long as the answer and `git status` agree on it. Searching for
    // the word without its first letter finds both spellings, with a capital and without.
    EXPECT_EQ(detail.find("a cherry-pick in progress") != std::string::npos, picking) << detail;
    // A lock left behind by the stopped git would make later commands that write the index fail.
    EXPECT_FALSE(std::filesystem::exists(repo.root() / ".git/index.lock"));
}

}  // namespace
