// The commit box's context, compared with what git reports for the same
// repository: identity, HEAD, template, operation in progress, prepared message.
#include "git_core/staging/commit_context.hpp"

#include "git_core/text.hpp"
#include "tests/fixtures/fixtures.hpp"
#include "tests/git_core/staging/commit_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>

namespace {

using namespace git_core;
using commit_test::chomp;
namespace fs = std::filesystem;

// A repository whose identity comes from its own config, with git's user and
// system config out of the way for the engine's runs too.
struct ContextRepo {
    // Declared first because members are built in order and destroyed in reverse: the environment
    // is set before the test repository exists and is restored after it has gone.
    commit_test::IsolatedConfig env;
    fixtures::TestRepo test;
    std::shared_ptr<Repository> repo;

    // The name holds a non-ASCII letter in UTF-8, so the author checks also show that its bytes
    // come through unchanged.
    ContextRepo() {
        test.git({"config", "user.name", "Zo\xC3\xAB Example"});
        test.git({"config", "user.email", "zoe@example.com"});
    }
    fs::path git_dir() const { return test.root() / ".git"; }
    // Opens at the first call, after the test has set up what it needs, and keeps the handle.
    // Tests that ask twice therefore read a changed git directory through the same open
    // repository.
    const Repository& handle() {
        if (!repo) {
            auto opened = open_repository(test.root());
            EXPECT_TRUE(opened);
            repo = *opened;
        }
        return *repo;
    }
    // A test may pass its own git program, as the failing-author test does with a script. The
    // cancel flag is new for each call and is never raised.
    Result<staging::CommitContext> context(const cli::GitProgram& git = {}) {
        cli::ReadCancelFlag cancel{false};
        return staging::commit_context(git, handle(), cancel);
    }
    // Uses EXPECT because ASSERT cannot return from a function with a result. After a failure it
    // hands back an empty context, and the caller's own checks go on.
    staging::CommitContext ok_context() {
        auto c = context();
        EXPECT_TRUE(c) << (c ? "" : c.error().message());
        return c.value_or(staging::CommitContext{});
    }
};

// "base" on main, then `side` on branch side and "main" on main, both
// changing a.txt (`file` for side), and main checked out.
void diverge(const fixtures::TestRepo& t, const std::string& side, const std::string& file = "a.txt") {
    // With the default file both branches rewrite the one line of a.txt, so a later merge or
    // cherry-pick of side stops on a conflict. With b.txt as the file the two changes do not meet
    // and the merge is clean.
    t.commit("base", "a.txt", "base\n");
    t.git({"checkout", "-q", "-b", "side"});
    t.commit(side, file, "side\n");
    t.git({"checkout", "-q", "main"});
    t.commit("main", "a.txt", "main\n");
}

// Gives git's raw line: name, address in angle brackets, seconds and time zone. Callers cut off
// what follows the address.
std::string git_author_ident(const fs::path& root) {
    // Our own environment, as the engine's runs see it.
    auto r = fixtures::run("git", {"var", "GIT_AUTHOR_IDENT"}, root);
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
}

TEST(CommitContext, RootCommitAgainstGit) {
    ContextRepo r;
    r.test.commit("subject line\n\nbody text\n", "a.txt", "one\n");
    auto c = r.ok_context();

    std::string ident = git_author_ident(r.test.root());
    // Keeps everything up to and including ">". Without a ">" the sum wraps to 0 and gives an
    // empty string, so the comparison fails instead of passing by chance.
    EXPECT_EQ(c.author, ident.substr(0, ident.find('>') + 1));
    // The literal is checked as well, so an identity taken from the wrong place cannot pass just
    // because git was given the same one.
    EXPECT_EQ(c.author, "Zo\xC3\xAB Example <zoe@example.com>");
    EXPECT_EQ(c.head, r.test.rev("HEAD"));
    // git log adds a newline of its own and %B keeps the message's, so the trailing white space is
    // trimmed before comparing.
    EXPECT_EQ(c.head_message, std::string(trim_end(r.test.git({"log", "-1", "--format=%B"}))));
    EXPECT_EQ(c.head_message, "subject line\n\nbody text");
    EXPECT_TRUE(c.head_parents.empty());
    EXPECT_FALSE(c.unborn);
    EXPECT_EQ(c.template_text, std::nullopt);
    EXPECT_EQ(c.operation, "none");
    EXPECT_EQ(c.other_operation, std::nullopt);
    EXPECT_EQ(c.prepared_message, std::nullopt);
}

TEST(CommitContext, MergeCommitParentsInGitsOrder) {
    ContextRepo r;
    // The side branch changes b.txt only, which lets the merge finish without a conflict and make
    // a commit with two parents.
    diverge(r.test, "side", "b.txt");
    r.test.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
    auto c = r.ok_context();
    // The branch that was checked out comes first, then the one merged in; swapping them would
    // describe another history.
    EXPECT_EQ(c.head_parents, (std::vector<std::string>{r.test.rev("HEAD^1"), r.test.rev("HEAD^2")}));
    EXPECT_EQ(chomp(r.test.git({"log", "-1", "--format=%P"})), r.test.rev("HEAD^1") + " " + r.test.rev("HEAD^2"));
    EXPECT_EQ(c.head_message, "merge side");
}

TEST(CommitContext, BlankHeadMessageIsEmptyNotNull) {
    ContextRepo r;
    // --cleanup=verbatim stores the white space as given, and --allow-empty-message lets git
    // accept a message that is blank.
    r.test.git({"commit", "-q", "--allow-empty", "--allow-empty-message", "--cleanup=verbatim", "-m", "  \n\t"});
    auto c = r.ok_context();
    // An empty string says that HEAD has a message with no text in it; no value is kept for a
    // branch without commits, as the next test shows.
    EXPECT_EQ(c.head_message, "");
}

TEST(CommitContext, UnbornBranch) {
    ContextRepo r;
    r.test.write("f.txt", "x\n");
    // Something is staged but nothing is committed, so the author must still be found while
    // everything read from HEAD is absent.
    r.test.git({"add", "f.txt"});
    auto c = r.ok_context();
    EXPECT_TRUE(c.unborn);
    EXPECT_EQ(c.head, std::nullopt);
    EXPECT_EQ(c.head_message, std::nullopt);
    EXPECT_TRUE(c.head_parents.empty());
    EXPECT_EQ(c.author, "Zo\xC3\xAB Example <zoe@example.com>");
    EXPECT_EQ(c.operation, "none");
}

TEST(CommitContext, FailedAuthorRunFailsTheWhole) {
    ContextRepo r;
    r.test.commit("first");
    fixtures::TempDir bin;
    // Stands in for git in the engine's runs only; the commit above was made with the real one. An
    // author that cannot be determined must fail the whole context and carry git's own words, not
    // come back as an empty name.
    fixtures::write_script(bin / "git", "echo 'fatal: unable to auto-detect email address' >&2\nexit 128\n");
    cli::GitProgram git;
    git.set(bin / "git");
    auto c = r.context(git);
    ASSERT_FALSE(c);
    ASSERT_TRUE(c.error().is<GitFailed>()) << c.error().message();
    EXPECT_EQ(c.error().message(), "git var GIT_AUTHOR_IDENT failed: fatal: unable to auto-detect email address\n");
}

// Each case names commit.template (or leaves it unset) and says what the box gets.
TEST(CommitContext, TemplateCases) {
    fixtures::TempDir home;
    // Declared after the folder it points to, so HOME is restored before that folder is removed.
    commit_test::ScopedEnv home_env{{"HOME", home.path().string()}};
    // Exactly the largest size that is accepted. One byte more means no template at all, not a
    // shortened one.
    const std::string exact(65536, 't');
    struct Case {
        std::string name;
        // Runs on the new repository of its case, writes the template file if one is needed and
        // returns the value for commit.template; no value leaves the setting out.
        std::function<std::optional<std::string>(const ContextRepo&)> configure;  // the config value
        std::optional<std::string> expected;
    };
    // A template that is missing, too large or not a regular file counts as none and is no error,
    // since ok_context() expects success in each case. An empty file is different: it gives an
    // empty text. The byte 0xE9 is not valid UTF-8 here and comes back as the replacement
    // character, EF BF BD.
    const std::vector<Case> cases = {
        {"unset", [](const ContextRepo&) { return std::nullopt; }, std::nullopt},
        {"empty file",
         [](const ContextRepo& r) {
             fixtures::write_file(r.test.base() / "empty.txt", "");
             return (r.test.base() / "empty.txt").string();
         },
         ""},
        {"65,536 bytes",
         [&](const ContextRepo& r) {
             fixtures::write_file(r.test.base() / "exact.txt", exact);
             return (r.test.base() / "exact.txt").string();
         },
         exact},
        {"65,537 bytes",
         [&](const ContextRepo& r) {
             fixtures::write_file(r.test.base() / "big.txt", exact + "t");
             return (r.test.base() / "big.txt").string();
         },
         std::nullopt},
        {"relative to the root, kept as written",
         [](const ContextRepo& r) {
             r.test.write("tmpl.txt", "  Subject\n\n# hint\n");
             return std::string("tmpl.txt");
         },
         "  Subject\n\n# hint\n"},
        {"under HOME",
         [&](const ContextRepo&) {
             fixtures::write_file(home / "home-tmpl.txt", "from home\n");
             return std::string("~/home-tmpl.txt");
         },
         "from home\n"},
        {"missing", [](const ContextRepo& r) { return (r.test.base() / "none.txt").string(); }, std::nullopt},
        {"a folder", [](const ContextRepo& r) { return r.test.base().string(); }, std::nullopt},
        {"a device", [](const ContextRepo&) { return std::string("/dev/zero"); }, std::nullopt},
        {"invalid UTF-8",
         [](const ContextRepo& r) {
             fixtures::write_file(r.test.base() / "latin1.txt", "caf\xE9\n");
             return (r.test.base() / "latin1.txt").string();
         },
         "caf\xEF\xBF\xBD\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContextRepo r;
        r.test.commit("first");
        if (auto value = c.configure(r)) r.test.git({"config", "commit.template", *value});
        auto context = r.ok_context();
        EXPECT_EQ(context.template_text, c.expected);
    }
}

// A FIFO must neither block the read nor wait for a writer.
TEST(CommitContext, TemplateFifoDoesNotHang) {
    ContextRepo r;
    r.test.commit("first");
    fs::path fifo = r.test.base() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    r.test.git({"config", "commit.template", fifo.string()});
    // Reads on another thread, so that a blocked open can be noticed here. Opening the repository
    // also happens there, and this thread leaves r alone until get() returns.
    auto pending = std::async(std::launch::async, [&] { return r.context(); });
    if (pending.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Records the failure without leaving the test: the destructor of a future from std::async
        // waits for its thread, so returning now would hang on the blocked reader.
        ADD_FAILURE() << "reading the template FIFO blocked";
        // O_NONBLOCK makes the open fail at once when no reader is waiting, where a plain open for
        // writing would itself block. If a reader is there, opening and closing gives it end of
        // file.
        int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets a blocked reader end
        if (writer >= 0) ::close(writer);
    }
    auto c = pending.get();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->template_text, std::nullopt);
}

// A "~" stands for the home folder when it is alone or followed by a slash or backslash. "~user"
// is not looked up, and without a home the "~" is an ordinary name; both then count as relative to
// the root. "sub/.." is kept, not resolved.
TEST(CommitContextSteps, TemplatePath) {
    const fs::path root = "/repo";
    struct Case {
        std::string configured;
        std::optional<std::string> home;
        fs::path expected;
    };
    const Case cases[] = {
        {"~/t.txt", "/home/u", "/home/u/t.txt"},
        {"~", "/home/u", "/home/u"},
        {"~\\t.txt", "/home/u", "/home/u\\t.txt"},
        {"~/t.txt", "/home/u/", "/home/u//t.txt"},  // plain concatenation
        {"~user/t.txt", "/home/u", "/repo/~user/t.txt"},
        {"~/t.txt", std::nullopt, "/repo/~/t.txt"},
        {"t.txt", "/home/u", "/repo/t.txt"},
        {"sub/../t.txt", "/home/u", "/repo/sub/../t.txt"},
        {"/etc/t.txt", "/home/u", "/etc/t.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(staging::template_path(c.configured, c.home, root), c.expected) << c.configured;
}

// The author ends at ">", which drops the time and zone; a line without one is just trimmed.
TEST(CommitContextSteps, AuthorAndHeadParsing) {
    EXPECT_EQ(staging::author_from_ident("A U Thor <a@x.org> 1700000000 +0100\n"), "A U Thor <a@x.org>");
    EXPECT_EQ(staging::author_from_ident("  no address here \n"), "no address here");
    EXPECT_EQ(staging::author_from_ident(""), "");

    struct Case {
        std::string output;
        std::optional<std::string> id;
        std::vector<std::string> parents;
        std::optional<std::string> message;
    };
    using namespace std::string_literals;
    // The fields are id, parents and message, split at the first two NUL bytes, so a later NUL
    // stays in the message, as in "a\0b". Output that ends before the second NUL has no message,
    // while a blank third field gives an empty one. The s suffix matters: a plain literal would
    // stop at its first NUL.
    const Case cases[] = {
        {"abc\0p1 p2\0Subject\n\nBody  \n\n"s, "abc", {"p1", "p2"}, "Subject\n\nBody"},
        {"abc\0\0 \n\n"s, "abc", {}, ""},
        {"abc\0p1\xE2\x80\x83p2\n\0m"s, "abc", {"p1", "p2"}, "m"},  // split at Unicode white space too
        {"abc\0p1"s, "abc", {"p1"}, std::nullopt},
        {" abc \n"s, "abc", {}, std::nullopt},
        {""s, std::nullopt, {}, std::nullopt},
        {"abc\0\0a\0b\n"s, "abc", {}, "a\0b"s},
    };
    for (const Case& c : cases) {
        auto head = staging::parse_head_log(c.output);
        EXPECT_EQ(head.id, c.id);
        EXPECT_EQ(head.parents, c.parents);
        EXPECT_EQ(head.message, c.message);
    }
}

// libgit2's state as git's files in the git directory make it.
TEST(CommitContext, OperationFromRepositoryState) {
    struct Case {
        std::vector<std::string> files;  // relative to the git dir; a trailing "/" makes a folder
        std::string operation;
        std::optional<std::string> other;
    };
    const Case cases[] = {
        {{}, "none", std::nullopt},
        {{"sequencer/todo"}, "none", "sequence"},
        {{"sequencer/todo/"}, "none", std::nullopt},
        {{"MERGE_HEAD", "sequencer/todo"}, "merge", std::nullopt},
        {{"REVERT_HEAD"}, "revert", std::nullopt},
        {{"REVERT_HEAD", "sequencer/todo"}, "revert", std::nullopt},
        {{"CHERRY_PICK_HEAD"}, "cherry-pick", std::nullopt},
        {{"CHERRY_PICK_HEAD", "sequencer/todo"}, "cherry-pick", std::nullopt},
        {{"BISECT_LOG"}, "none", "bisect"},
        {{"rebase-merge/"}, "rebase", std::nullopt},
        {{"rebase-merge/interactive"}, "rebase", std::nullopt},
        {{"rebase-apply/rebasing"}, "rebase", std::nullopt},
        {{"rebase-apply/applying"}, "none", "am"},
        {{"rebase-apply/"}, "none", "am"},
    };
    // One repository serves all rows, so each row has to clear away the files it made before the
    // next one runs.
    ContextRepo r;
    std::string head = r.test.commit("first");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.empty() ? std::string("nothing") : c.files.front());
        for (const auto& f : c.files) {
            // A name ending in "/" becomes an empty folder; others become files holding a real
            // commit id, as git's own head files do.
            if (f.back() == '/') fs::create_directories(r.git_dir() / f);
            else fixtures::write_file(r.git_dir() / f, head + "\n");
        }
        auto names = staging::operation_names(staging::repository_state(r.handle()));
        EXPECT_EQ(names.operation, c.operation);
        EXPECT_EQ(names.other, c.other);
        for (const auto& f : c.files) fs::remove_all(r.git_dir() / fs::path(f).begin()->string());
    }
}

TEST(CommitContext, MergeInProgressOffersMergeMsg) {
    ContextRepo r;
    diverge(r.test, "side");
    // A nonzero exit is wanted here: the conflict is what leaves MERGE_HEAD and MERGE_MSG in
    // place.
    ASSERT_NE(fixtures::git_result(r.test.root(), {"merge", "side"}).code, 0);
    fixtures::write_file(r.git_dir() / "sequencer" / "todo", "pick 0000000 x\n");

    auto c = r.ok_context();
    EXPECT_EQ(c.operation, "merge");
    EXPECT_EQ(c.other_operation, std::nullopt);
    std::string merge_msg = fixtures::read_file(r.git_dir() / "MERGE_MSG");
    ASSERT_FALSE(merge_msg.empty());
    EXPECT_EQ(c.prepared_message, std::string(trim_end(merge_msg)));
    // rfind with position 0 can match at the start only, so this is a prefix test.
    EXPECT_EQ(c.prepared_message->rfind("Merge branch 'side'", 0), 0u);
}

TEST(CommitContext, CherryPickAndBisect) {
    ContextRepo r;
    // The subject on side becomes the message that git prepares when the cherry-pick stops on its
    // conflict.
    diverge(r.test, "picked change");
    ASSERT_NE(fixtures::git_result(r.test.root(), {"cherry-pick", "side"}).code, 0);
    auto picking = r.ok_context();
    EXPECT_EQ(picking.operation, "cherry-pick");
    EXPECT_EQ(picking.other_operation, std::nullopt);
    ASSERT_TRUE(picking.prepared_message);
    EXPECT_EQ(picking.prepared_message->rfind("picked change", 0), 0u);

    // Ends the cherry-pick so that the next context shows the bisect alone. The prepared message
    // must be gone with it.
    r.test.git({"cherry-pick", "--abort"});
    r.test.git({"bisect", "start"});
    auto bisecting = r.ok_context();
    EXPECT_EQ(bisecting.operation, "none");
    EXPECT_EQ(bisecting.other_operation, "bisect");
    EXPECT_EQ(bisecting.prepared_message, std::nullopt);
}

// MERGE_MSG serves first; one that is blank, too large or no regular file
// gives way to SQUASH_MSG, silently.
TEST(CommitContext, PreparedMessageChoice) {
    const std::string exact(65536, 'm');
    struct Case {
        std::string name;
        std::optional<std::string> merge;  // "<fifo>" makes a FIFO
        std::optional<std::string> squash;
        std::optional<std::string> expected;
    };
    // Trailing white space is trimmed, but "#" lines stay, so the conflict list reaches the user.
    // Blankness follows Unicode: E3 80 80 is an ideographic space, and a file with just that and a
    // newline offers nothing. The size limit includes 65,536 bytes; a larger file is passed over,
    // not cut.
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt, std::nullopt},
        {"merge", "Merge it\n\n# Conflicts:\n#\ta.txt\n\n", "squash", "Merge it\n\n# Conflicts:\n#\ta.txt"},
        {"blank merge", " \n\t\n", "Squashed commit\n\n", "Squashed commit"},
        {"merge of 65,536 bytes", exact, "squash", exact},
        {"merge too large", exact + "m", "Squashed\n", "Squashed"},
        {"merge a FIFO", "<fifo>", "Squashed\n", "Squashed"},
        {"both blank", "\n", "\xE3\x80\x80\n", std::nullopt},
        {"invalid UTF-8", "caf\xE9 \n", std::nullopt, "caf\xEF\xBF\xBD"},
    };
    ContextRepo r;
    r.test.commit("first");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files from the row before must go first. A FIFO left at this path would also block the
        // next write, which would wait for a reader.
        fs::remove(r.git_dir() / "MERGE_MSG");
        fs::remove(r.git_dir() / "SQUASH_MSG");
        if (c.merge == "<fifo>") ASSERT_EQ(::mkfifo((r.git_dir() / "MERGE_MSG").c_str(), 0600), 0);
        else if (c.merge) fixtures::write_file(r.git_dir() / "MERGE_MSG", *c.merge);
        if (c.squash) fixtures::write_file(r.git_dir() / "SQUASH_MSG", *c.squash);
        EXPECT_EQ(staging::prepared_message(r.handle()), c.expected);
    }
}

}  // namespace
