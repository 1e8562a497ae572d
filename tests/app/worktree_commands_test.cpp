// The worktree commands through the dispatcher: the argument rules (checked
// before any work, so a missing repository answers a request that passes
// them), and every change compared with `git worktree list --porcelain`.
#include "tests/app/dispatch_harness.hpp"
#include "tests/fixtures/fixtures.hpp"
#include "tests/git_core/worktrees/worktree_porcelain.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

namespace fs = std::filesystem;
using app_test::Backend;
using app_test::Json;

// The default repository of the argument tests. It does not exist, so a request that passes the
// rules still changes nothing on disk.
const std::string kNowhere = "/nonexistent/repo";

// Takes the arguments by value and adds the two fields that the worktree commands share. A `repo`
// or `opId` already in them is overwritten.
Json with_common(Json args, const std::string& repo = kNowhere, const std::string& op_id = "w1") {
    args["repo"] = repo;
    args["opId"] = op_id;
    return args;
}

// `branch` is passed on as it is, so a test can also send a malformed one. Its `kind` decides
// which other fields are read: name and start for "new", name for "existing", rev for "detached".
Json add_request(const fs::path& path, Json branch) {
    return Json{{"request", {{"path", path.string()}, {"branch", std::move(branch)}}}};
}

// A repository with two commits, a remote-tracking "origin/main" and a
// linked worktree "side" on its own branch.
struct Fixture {
    fixtures::TestRepo repo;
    Backend b;
    // The repository is its own remote, so the fetch needs no network. Both commits exist before
    // it runs, which puts origin/main on the same commit as HEAD.
    Fixture() {
        repo.commit("base", "a.txt", "a\n");
        repo.commit("two", "a.txt", "b\n");
        repo.git({"remote", "add", "origin", repo.root().string()});
        repo.git({"fetch", "-q", "origin"});
        repo.add_worktree("side");
    }
    std::string root() const { return repo.root().string(); }
    // `from` is the worktree the request is sent for, the main one when empty. Passing a linked
    // one checks that a command finds the main repository from there.
    app_test::RecordingResponder::Answer call(const std::string& name, Json args, const std::string& from = {}) {
        return b.call(name, with_common(std::move(args), from.empty() ? root() : from));
    }
    // Called after a change to check that the backend's own listing and git still agree on all
    // worktrees. The ASSERT ends only this helper, so the calling test goes on.
    void expect_listing_matches_git() {
        auto rows = call("list_worktrees", Json::object());
        ASSERT_TRUE(rows.ok) << rows.value.dump();
        worktree_test::expect_listing_matches_git(rows.value, repo.root());
    }
    // Gives git's raw output, including the newline at the end, and an empty string for a key that
    // is not set, where git exits with an error.
    std::string config(const std::string& key) {
        return fixtures::git_result(repo.root(), {"config", "--get", key}).out;
    }
};

TEST(WorktreeCommands, ArgumentRules) {
    Backend b;
    auto add = [](std::string path, Json branch) { return add_request(path, std::move(branch)); };
    Json new_branch{{"kind", "new"}, {"name", "x"}, {"start", "HEAD"}};
    // One slash and 4095 letters make 4096 characters, the longest path accepted; the case that
    // adds one more "p" is refused.
    std::string long_path = "/" + std::string(4095, 'p');
    // The limit counts characters, not bytes: this path also has 4096 characters but takes 8191
    // bytes in UTF-8, and it has to pass.
    std::string wide_path = "/";
    for (int i = 0; i < 4095; ++i) wide_path += "é";
    // Each row gives the command, its arguments, the field to be refused and the reason; two empty
    // strings mean that the rules let the request pass. Where two rules are broken, the row fixes
    // which one is reported: a dash followed by 200 letters is too long before it is a leading
    // dash, and a relative path is named before a bad lock reason. The dash rule looks at the text
    // as sent, so " -x" passes, while a name of blanks counts as empty. Strings with a NUL are
    // built with a length, as they would end at the NUL otherwise.
    std::vector<app_test::ArgumentCase> cases{
        {"worktree_add", add("w", new_branch), "path", "not an absolute path"},
        {"worktree_add", add("", new_branch), "path", "not an absolute path"},
        {"worktree_add", add("C:\\work\\wt", new_branch), "path", "not an absolute path"},
        {"worktree_add", add("\\work", new_branch), "path", "not an absolute path"},
        {"worktree_add", add(long_path, new_branch), "", ""},
        {"worktree_add", add(long_path + "p", new_branch), "path", "longer than 4096 characters"},
        {"worktree_add", add(wide_path, new_branch), "", ""},
        {"worktree_add", add(std::string("/w\0x", 4), new_branch), "path", "a NUL character"},
        // git's porcelain listing would show the rest of the line as an entry of its own.
        {"worktree_add", add("/w\nworktree /forged", new_branch), "path", "a control character"},
        {"worktree_add", add("/w\tx", new_branch), "path", "a control character"},
        {"worktree_add", add("/w\x7fx", new_branch), "path", "a control character"},
        {"worktree_add", add("/w\u0085x", new_branch), "path", "a control character"},
        {"worktree_remove", {{"path", "/w\rx"}, {"force", false}}, "path", "a control character"},
        {"worktree_add", add("/nonexistent/w", {{"kind", "new"}, {"name", "   "}, {"start", "HEAD"}}), "name", "empty"},
        {"worktree_add", add("/nonexistent/w", {{"kind", "new"}, {"name", "x"}, {"start", "-x"}}), "start",
         "starts with a dash"},
        {"worktree_add",
         add("/nonexistent/w", {{"kind", "new"}, {"name", "-" + std::string(200, 'n')}, {"start", "HEAD"}}), "name",
         "longer than 200 characters"},
        {"worktree_add", add("/nonexistent/w", {{"kind", "new"}, {"name", " -x"}, {"start", "HEAD "}}), "", ""},
        {"worktree_add", add("/nonexistent/w", {{"kind", "existing"}, {"name", ""}}), "name", "empty"},
        {"worktree_add", add("/nonexistent/w", {{"kind", "existing"}, {"name", std::string("a\0b", 3)}}), "name",
         "a NUL character"},
        {"worktree_add", add("/nonexistent/w", {{"kind", "detached"}, {"rev", "--all"}}), "rev", "starts with a dash"},
        {"worktree_remove", {{"path", "-rf"}, {"force", true}}, "path", "not an absolute path"},
        {"worktree_remove", {{"path", "/w/x"}, {"force", false}}, "", ""},
        {"worktree_unlock", {{"path", "w"}}, "path", "not an absolute path"},
        {"worktree_lock", {{"path", "/w"}, {"reason", std::string(201, 'r')}}, "reason", "longer than 200 characters"},
        {"worktree_lock", {{"path", "/w"}, {"reason", "-x"}}, "reason", "starts with a dash"},
        {"worktree_lock", {{"path", "/w"}, {"reason", " -x"}}, "", ""},
        {"worktree_lock", {{"path", "/w"}, {"reason", "   "}}, "", ""},
        {"worktree_lock", {{"path", "/w"}}, "", ""},
        {"worktree_lock", {{"path", "relative"}, {"reason", "-x"}}, "path", "not an absolute path"},
        {"worktree_prune", Json::object(), "", ""},
    };
    // The lambda puts the shared fields around each row's arguments, so the table can leave them
    // out.
    app_test::expect_argument_rules(b, cases, [](const Json& args) { return with_common(args); });
}

TEST(WorktreeCommands, ReaderRefusals) {
    Backend b;
    struct Case {
        Json request;
        std::string expected;
    };
    // The three rows fail at different depths: the request itself has the wrong type, then its
    // branch, and last a "new" branch lacks its `start`. Each is found while the arguments are
    // read, so the missing repository is never mentioned.
    std::vector<Case> cases{
        {"x",
         "invalid args `request` for command `worktree_add`: invalid type: string \"x\", expected struct "
         "WorktreeAdd"},
        {{{"path", "/w"}, {"branch", 1}},
         "invalid args `request` for command `worktree_add`: invalid type: integer `1`, expected internally tagged "
         "enum WorktreeBranch"},
        {{{"path", "/w"}, {"branch", {{"kind", "new"}, {"name", "x"}}}},
         "invalid args `request` for command `worktree_add`: missing field `start`"},
    };
    for (const auto& c : cases) {
        auto answer = b.call("worktree_add", with_common({{"request", c.request}}));
        EXPECT_FALSE(answer.ok);
        // A request that cannot be read is answered with a plain string, not with an object
        // holding a code and a message.
        EXPECT_EQ(answer.value, Json(c.expected));
    }
}

TEST(WorktreeCommands, AddsForNewExistingAndDetachedBranches) {
    Fixture f;
    // The branch sits one commit behind, so a worktree that wrongly started at HEAD would show in
    // the `head` comparison.
    f.repo.git({"branch", "free", "HEAD~1"});
    // What a request should lead to. A null `branch_name` stands for a detached worktree, and the
    // check of `detached` below is derived from it.
    struct Case {
        std::string name;
        Json branch;
        std::string head;
        Json branch_name;
        std::string merge;  // branch.<name>.merge afterwards
    };
    std::string tip = f.repo.rev("HEAD"), first = f.repo.rev("HEAD~1");
    // The two tracking rows name the same remote branch in short and in full form and must store
    // the same upstream. "untracked" starts there too but says no, which has to be passed on,
    // because git by default sets an upstream when a new branch starts at a remote-tracking one.
    std::vector<Case> cases{
        {"plain", {{"kind", "new"}, {"name", "plain"}, {"start", "HEAD~1"}}, first, "plain", ""},
        {"tracks",
         {{"kind", "new"}, {"name", "tracks"}, {"start", "origin/main"}, {"track", true}},
         tip,
         "tracks",
         "refs/heads/main\n"},
        {"tracks-full",
         {{"kind", "new"}, {"name", "tracks-full"}, {"start", "refs/remotes/origin/main"}, {"track", true}},
         tip,
         "tracks-full",
         "refs/heads/main\n"},
        {"untracked",
         {{"kind", "new"}, {"name", "untracked"}, {"start", "origin/main"}, {"track", false}},
         tip,
         "untracked",
         ""},
        {"free", {{"kind", "existing"}, {"name", "free"}}, first, "free", ""},
        {"detached", {{"kind", "detached"}, {"rev", "HEAD~1"}}, first, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder name differs from the branch name by its "wt-" prefix, so a mix-up of `name`
        // and `branch` in the answer would be noticed.
        fs::path where = f.repo.base() / ("wt-" + c.name);
        auto answer = f.call("worktree_add", add_request(where, c.branch));
        ASSERT_TRUE(answer.ok) << answer.value.dump();
        EXPECT_EQ(answer.value["path"], where.string());
        EXPECT_EQ(answer.value["name"], "wt-" + c.name);
        EXPECT_EQ(answer.value["head"], c.head);
        EXPECT_EQ(answer.value["branch"], c.branch_name);
        EXPECT_EQ(answer.value["detached"], c.branch_name.is_null());
        EXPECT_EQ(f.config("branch." + c.name + ".merge"), c.merge);
        // The worktrees of earlier rows stay in place, so the listing is compared with git's on a
        // growing set.
        f.expect_listing_matches_git();
    }
    // Added from a linked worktree: git still runs in the main one.
    fs::path from_side = f.repo.base() / "from-side";
    // "main" is checked out in the main worktree already; a detached worktree may still start from
    // it, as it takes the commit and not the branch.
    auto answer = f.call("worktree_add", add_request(from_side, {{"kind", "detached"}, {"rev", "main"}}),
                         (f.repo.base() / "side").string());
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    f.expect_listing_matches_git();
}

TEST(WorktreeCommands, AddRefusals) {
    Fixture f;
    fs::path taken = f.repo.base() / "taken";
    // A plain file is enough to block the path; the refusal uses the same words as for a folder.
    fixtures::write_file(taken, "a file\n");
    f.repo.git({"branch", "free"});
    fs::path fresh = f.repo.base() / "fresh";
    // A second remote fetching into origin's names makes origin/main ambiguous.
    f.repo.git({"remote", "add", "twin", f.root()});
    f.repo.git({"config", "remote.twin.fetch", "+refs/heads/*:refs/remotes/origin/*"});
    struct Case {
        fs::path path;
        Json branch;
        Json expected;
    };
    // An "existing" branch must be given by the short name of a local branch, so the full
    // reference and origin/main are both refused. "side" and "main" are local, but each is checked
    // out already, "main" in the main worktree. The last row fails on the ambiguous remote set up
    // above. The `fresh` path can be used again and again because no refused request may create
    // it.
    std::vector<Case> cases{
        {taken, {{"kind", "detached"}, {"rev", "HEAD"}}, app_test::invalid_argument("path", "the folder exists")},
        {f.repo.base() / "side",
         {{"kind", "detached"}, {"rev", "HEAD"}},
         app_test::invalid_argument("path", "the folder exists")},
        {fresh,
         {{"kind", "existing"}, {"name", "refs/heads/free"}},
         app_test::invalid_argument("name", "not a local branch")},
        {fresh,
         {{"kind", "existing"}, {"name", "origin/main"}},
         app_test::invalid_argument("name", "not a local branch")},
        {fresh,
         {{"kind", "existing"}, {"name", "side"}},
         app_test::invalid_argument("name", "checked out in a worktree already")},
        {fresh,
         {{"kind", "existing"}, {"name", "main"}},
         app_test::invalid_argument("name", "checked out in a worktree already")},
        {fresh,
         {{"kind", "new"}, {"name", "t"}, {"start", "refs/remotes/origin/main"}, {"track", true}},
         {{"code", "internal"},
          {"message",
           "git operation failed: refs/remotes/origin/main cannot be tracked: no remote, or more than one, "
           "fetches it (reference 'refs/remotes/origin/main' is ambiguous)"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.branch.dump());
        auto answer = f.call("worktree_add", add_request(c.path, c.branch));
        ASSERT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, c.expected);
    }
    // git refuses a branch that exists: its own message, nothing made.
    auto exists = f.call("worktree_add", add_request(fresh, {{"kind", "new"}, {"name", "free"}, {"start", "HEAD"}}));
    ASSERT_FALSE(exists.ok);
    EXPECT_EQ(exists.value["code"], "git.cli_failed");
    // rfind with position 0 tests for a prefix: the message starts with the command that was run,
    // and git's own words follow in the detail. The prefix also fixes the `--` that keeps a path
    // from being read as an option.
    EXPECT_EQ(exists.value["message"].get<std::string>().rfind(
                  "git worktree add -b free -- " + fresh.string() + " HEAD failed: ", 0),
              0u);
    EXPECT_NE(exists.value["detail"].get<std::string>().find("already exists"), std::string::npos);
    EXPECT_FALSE(fs::exists(fresh));
    f.expect_listing_matches_git();
}

// Sends an add whose post-checkout hook runs `hook` and then sleeps, holding
// git after it made the branch, registered the worktree and filled its folder,
// and cancels it there. Answers the hook's process id.
std::optional<int> cancel_while_the_hook_sleeps(Fixture& f, const fs::path& where, const Json& branch,
                                                const std::string& hook = {}) {
    fs::path pid_file = f.repo.base() / "hook.pid";
    // A file left by an earlier run would be taken for the new hook and end the wait too soon.
    fs::remove(pid_file);
    // The hook writes its process id only after the extra commands, so once the file is there,
    // they have finished. The long sleep then holds git in place until the cancel arrives.
    fixtures::write_script(f.repo.root() / ".git/hooks/post-checkout",
                           "#!/bin/sh\n" + hook + "\necho $$ > '" + pid_file.string() + "'\nsleep 120\n");
    // Sent without waiting, since the answer comes only after the cancel. The operation id given
    // here is the one cancel_operation uses to find the running command.
    auto sent = f.b.send("worktree_add", with_common(add_request(where, branch), f.root(), "slow-add"));
    EXPECT_TRUE(sent.handled);
    auto hook_pid = fixtures::wait_for_pid_file(pid_file);
    EXPECT_TRUE(hook_pid.has_value());
    EXPECT_TRUE(fs::exists(where / "a.txt"));  // git got that far
    auto cancelled = f.b.call("cancel_operation", {{"opId", "slow-add"}});
    // True means that an operation with this id was found running, so the add had not already
    // ended by itself.
    EXPECT_EQ(cancelled.value, Json(true));
    auto answer = sent.responder->wait();
    EXPECT_TRUE(answer.has_value());
    // An ASSERT cannot be used in a function that returns a value, so a missing answer is recorded
    // above and skipped here.
    if (answer) {
        EXPECT_EQ(answer->value, (Json{{"code", "op.cancelled"}, {"message", "operation cancelled"}}));
    }
    return hook_pid;
}

// A slow post-checkout hook holds git after it registered the worktree and
// filled its folder; cancelling then must leave neither behind.
TEST(WorktreeCommands, CancelledAddIsRolledBack) {
    Fixture f;
    fs::path where = f.repo.base() / "slow";
    // A detached worktree makes no branch, which leaves only the folder and the registration to be
    // taken back.
    auto hook_pid = cancel_while_the_hook_sleeps(f, where, {{"kind", "detached"}, {"rev", "HEAD"}});
    ASSERT_TRUE(hook_pid.has_value());
    EXPECT_FALSE(fs::exists(where));
    EXPECT_FALSE(fs::exists(f.repo.root() / ".git/worktrees/slow"));
    // The hook is a child of git, so its end shows that the cancel reached further than git
    // itself. The process may need a moment to disappear, hence the repeated check.
    EXPECT_TRUE(fixtures::eventually([&] { return !fixtures::process_running(*hook_pid); }));
    f.expect_listing_matches_git();
    EXPECT_EQ(worktree_test::porcelain(f.repo.root()).size(), 2u);  // main and side
}

// git made the new branch (and its upstream settings) before the worktree: a
// cancelled add takes it back too, unless it moved meanwhile, which makes it
// someone's work.
TEST(WorktreeCommands, CancelledAddTakesBackTheBranchItMade) {
    // Name and commit of every local branch, so a branch that was left behind and one that was
    // moved both change the text.
    auto heads = [](const Fixture& f) {
        return f.repo.git({"for-each-ref", "--format=%(refname) %(objectname)", "refs/heads"});
    };
    // Goes through git_result because git exits with an error when no branch has any settings,
    // which is a valid state here.
    auto branch_settings = [](const Fixture& f) {
        return fixtures::git_result(f.repo.root(), {"config", "--get-regexp", "^branch\\."}).out;
    };
    // `hook` runs inside the new worktree while the add is held there. `moved` marks the case in
    // which the hook moves the new branch, so that it has to survive the cancel.
    struct Case {
        Json branch;
        std::string hook;
        bool moved;
    } cases[] = {
        {{{"kind", "new"}, {"name", "fresh"}, {"start", "HEAD"}}, "", false},
        {{{"kind", "new"}, {"name", "tracked"}, {"start", "origin/main"}, {"track", true}},
         "git config --get branch.tracked.merge > ../seen",  // the settings were there
         false},
        {{{"kind", "new"}, {"name", "moved"}, {"start", "HEAD"}}, "git update-ref refs/heads/moved HEAD~1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.branch.dump());
        // A new fixture for each case, so that what one cancelled add leaves cannot hide or cause
        // a difference in the next.
        Fixture f;
        const std::string heads_before = heads(f), settings_before = branch_settings(f);
        const auto worktrees_before = worktree_test::porcelain(f.repo.root());
        fs::path where = f.repo.base() / "slow";
        ASSERT_TRUE(cancel_while_the_hook_sleeps(f, where, c.branch, c.hook).has_value());

        EXPECT_FALSE(fs::exists(where));
        EXPECT_EQ(worktree_test::porcelain(f.repo.root()), worktrees_before);
        EXPECT_EQ(branch_settings(f), settings_before);
        // The hook ran in the folder "slow", so its ../seen lies in the base folder. Its content
        // proves that the upstream had been stored before the cancel; without it, equal settings
        // could also mean that there was nothing to take back.
        if (!c.hook.empty() && !c.moved) {
            EXPECT_EQ(fixtures::read_file(f.repo.base() / "seen"), "refs/heads/main\n");
        }
        // The branch was made at HEAD and the hook set it to HEAD~1. As it no longer points to
        // where the add put it, it has to be kept, and at its new commit.
        if (c.moved) {
            EXPECT_EQ(f.repo.rev("refs/heads/moved"), f.repo.rev("HEAD~1"));
            f.repo.git({"branch", "-q", "-D", "moved"});  // the one difference the test allows
        }
        EXPECT_EQ(heads(f), heads_before);
    }
}

TEST(WorktreeCommands, RemoveCleanDirtyAndLocked) {
    Fixture f;
    fs::path side = f.repo.base() / "side";
    fs::path dirty = f.repo.add_worktree("dirty");
    // a.txt is tracked, so changing it makes the worktree dirty.
    fixtures::write_file(dirty / "a.txt", "changed\n");
    fs::path locked = f.repo.add_worktree("locked");
    f.repo.git({"worktree", "lock", locked.string()});

    // The trailing slash still finds the worktree, and the message repeats the path as it was
    // sent.
    auto refused = f.call("worktree_remove", {{"path", dirty.string() + "/"}, {"force", false}});
    EXPECT_EQ(refused.value, (Json{{"code", "worktree.dirty"},
                                   {"message", "the worktree " + dirty.string() + "/ has uncommitted changes"}}));
    EXPECT_TRUE(fs::exists(dirty / "a.txt"));

    auto held = f.call("worktree_remove", {{"path", locked.string()}, {"force", false}});
    ASSERT_FALSE(held.ok);
    // A lock is refused by git, not by a check of the backend, so the reason is found in the
    // detail of a failed command. Dirty worktrees have a code of their own.
    EXPECT_EQ(held.value["code"], "git.cli_failed");
    EXPECT_NE(held.value["detail"].get<std::string>().find("locked"), std::string::npos);
    f.expect_listing_matches_git();

    auto clean = f.call("worktree_remove", {{"path", side.string()}, {"force", false}});
    EXPECT_TRUE(clean.ok) << clean.value.dump();
    // The same worktree that was refused above goes with `force`, together with its uncommitted
    // change.
    auto forced = f.call("worktree_remove", {{"path", dirty.string()}, {"force", true}});
    EXPECT_TRUE(forced.ok) << forced.value.dump();
    EXPECT_FALSE(fs::exists(side));
    EXPECT_FALSE(fs::exists(dirty));
    f.expect_listing_matches_git();
    EXPECT_EQ(worktree_test::porcelain(f.repo.root()).size(), 2u);  // main and locked
}

TEST(WorktreeCommands, NeverRemovesTheMainOrTheOpenWorktree) {
    Fixture f;
    fs::path side = f.repo.base() / "side";
    // `from` is the worktree the request is sent for, the open one, and `path` the one it asks to
    // remove.
    struct Case {
        std::string from;
        std::string path;
        Json expected;
    };
    // The main worktree is refused from both sides, since it is not a linked one, and so is a path
    // that was never registered. The open worktree is recognised in other spellings too, such as
    // "side//" and "side/.".
    std::vector<Case> cases{
        {f.root(), f.root(), app_test::invalid_argument("path", "not a linked worktree of the repository")},
        {side.string(), f.root() + "/", app_test::invalid_argument("path", "not a linked worktree of the repository")},
        {f.root(), (f.repo.base() / "never").string(),
         app_test::invalid_argument("path", "not a linked worktree of the repository")},
        {side.string(), side.string() + "//",
         app_test::invalid_argument("path", "the open repository; open another worktree first")},
        {side.string(), (side / ".").string(),
         app_test::invalid_argument("path", "the open repository; open another worktree first")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + " " + c.path);
        // `force` is set so that nothing but the rule under test can be what stops the removal.
        auto answer = f.call("worktree_remove", {{"path", c.path}, {"force", true}}, c.from);
        EXPECT_EQ(answer.value, c.expected);
    }
    EXPECT_TRUE(fs::exists(side / "a.txt"));
    // Locking refuses the main worktree with the same words as removing does.
    EXPECT_EQ(f.call("worktree_lock", {{"path", f.root()}, {"reason", nullptr}}).value,
              app_test::invalid_argument("path", "not a linked worktree of the repository"));
    f.expect_listing_matches_git();
}

TEST(WorktreeCommands, LockReasonsRoundTrip) {
    Fixture f;
    std::string side = (f.repo.base() / "side").string();
    struct Case {
        Json reason;
        std::string git_reason;  // what git shows after "locked"
    };
    // Null, an empty string and blanks all give a lock without a reason. Other reasons are
    // trimmed: " on a stick " is stored as "on a stick". " -x" passes the dash rule because of its
    // leading blank and reaches git as "-x", where it must be taken as the reason and not as an
    // option.
    std::vector<Case> cases{{nullptr, ""}, {"", ""}, {"   ", ""}, {" on a stick ", "on a stick"}, {" -x", "-x"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason.dump());
        auto locked = f.call("worktree_lock", {{"path", side}, {"reason", c.reason}});
        ASSERT_TRUE(locked.ok) << locked.value.dump();
        auto rows = f.call("list_worktrees", Json::object());
        ASSERT_EQ(rows.value.size(), 2u);
        // The main worktree comes first in the listing, so index 1 is "side".
        EXPECT_EQ(rows.value[1]["locked"], true);
        EXPECT_EQ(rows.value[1]["lockReason"], c.git_reason.empty() ? Json(nullptr) : Json(c.git_reason));
        f.expect_listing_matches_git();
        // A second lock is refused by git. The unlock after it frees the worktree for the next
        // reason in the table.
        auto again = f.call("worktree_lock", {{"path", side}, {"reason", nullptr}});
        EXPECT_EQ(again.value["code"], "git.cli_failed");
        ASSERT_TRUE(f.call("worktree_unlock", {{"path", side}}).ok);
        f.expect_listing_matches_git();
    }
    // The last round ended with an unlock, so this one has nothing to undo and git's refusal is
    // passed on.
    auto not_locked = f.call("worktree_unlock", {{"path", side}});
    EXPECT_EQ(not_locked.value["code"], "git.cli_failed");
    EXPECT_EQ(not_locked.value["message"].get<std::string>().rfind("git worktree unlock -- " + side + " failed: ", 0),
              0u);
}

TEST(WorktreeCommands, PruneAnswersTheFoldersThatWent) {
    Fixture f;
    // The folder of "side" is still there, so the first prune has nothing to remove and answers an
    // empty list, not null.
    auto nothing = f.call("worktree_prune", Json::object());
    EXPECT_EQ(nothing.value, Json::array());
    fs::path a = f.repo.add_worktree("a"), b = f.repo.add_worktree("b"), held = f.repo.add_worktree("held");
    // This worktree keeps its folder, so it must not appear among the pruned ones.
    f.repo.add_worktree("c");
    // A locked worktree survives a prune even when its folder is gone, so "held" has to be missing
    // from the answer although it is deleted below like a and b.
    f.repo.git({"worktree", "lock", held.string()});
    fs::remove_all(a);
    fs::remove_all(b);
    fs::remove_all(held);
    // A registration the listing cannot locate (no gitdir file) goes by its name.
    fs::create_directories(f.repo.root() / ".git/worktrees/ghost");
    fixtures::write_file(f.repo.root() / ".git/worktrees/ghost/HEAD", "ref: refs/heads/main\n");

    auto pruned = f.call("worktree_prune", Json::object());
    ASSERT_TRUE(pruned.ok) << pruned.value.dump();
    auto names = pruned.value.get<std::vector<std::string>>();
    // Sorted because the test does not depend on the order of the answer.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{a.string(), b.string(), "ghost"}));
    f.expect_listing_matches_git();
    // The registrations went with the first prune, so a second one finds nothing.
    EXPECT_EQ(f.call("worktree_prune", Json::object()).value, Json::array());
}

TEST(WorktreeCommands, PathExists) {
    Backend b;
    fixtures::TempDir dir;
    fixtures::write_file(dir / "file", "x");
    // The link itself is on disk but its target is not. The expected answer is false, so the check
    // follows links.
    fs::create_symlink(dir / "missing", dir / "dangling");
    struct Case {
        fs::path path;
        bool exists;
    };
    for (const auto& c : std::vector<Case>{
             {dir.path(), true}, {dir / "file", true}, {dir / "nope", false}, {dir / "dangling", false}}) {
        auto answer = b.call("path_exists", {{"path", c.path.string()}});
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.value, Json(c.exists)) << c.path;
    }
    // A relative path is refused instead of being looked up in whatever folder the process happens
    // to run in.
    EXPECT_EQ(b.call("path_exists", {{"path", "relative"}}).value,
              app_test::invalid_argument("path", "not an absolute path"));
}

// A bare main repository: every git line runs with --git-dir in front, the
// bare folder being no work tree git could find the repository from. With
// per-worktree configuration core.bare lives in config.worktree.
TEST(WorktreeCommands, WorktreesOfABareRepository) {
    // Both places where git can keep core.bare are run through the same steps.
    for (bool per_worktree : {false, true}) {
        SCOPED_TRACE(per_worktree ? "config.worktree" : "config");
        fixtures::TestRepo source;
        source.commit("base", "a.txt", "a\n");
        fixtures::TempDir dir;
        fs::path bare = dir / "bare.git";
        fixtures::git(dir.path(), {"clone", "-q", "--bare", source.root().string(), bare.string()});
        if (per_worktree) {
            // The extension has to be switched on before --worktree is used, because without it
            // git would write the value back into the shared config that the line between has just
            // cleared.
            fixtures::git(bare, {"config", "extensions.worktreeConfig", "true"});
            fixtures::git(bare, {"config", "--unset", "core.bare"});
            fixtures::git(bare, {"config", "--worktree", "core.bare", "true"});
        }
        fs::path first = dir / "first";
        fixtures::git(bare, {"worktree", "add", "-q", first.string(), "main"});
        Backend b;
        // Each request is sent for the linked worktree "first", so the backend has to find the
        // bare main repository from there.
        auto call = [&](const std::string& name, Json args) {
            return b.call(name, with_common(std::move(args), first.string()));
        };
        // Run once before the first change and again after the main steps, so a mismatch points to
        // the step that caused it.
        auto expect_matches = [&] {
            auto rows = call("list_worktrees", Json::object());
            ASSERT_TRUE(rows.ok) << rows.value.dump();
            // The first row is the main repository, which has to be shown as bare wherever the
            // setting is stored.
            EXPECT_TRUE(rows.value[0]["bare"].get<bool>());
            // Asked from a linked worktree, git does not see the main one's
            // config.worktree and calls it not bare: ask the bare folder.
            worktree_test::expect_listing_matches_git(rows.value, bare);
        };
        expect_matches();
        fs::path second = dir / "second";
        auto added = call("worktree_add", add_request(second, {{"kind", "new"}, {"name", "topic"}, {"start", "main"}}));
        ASSERT_TRUE(added.ok) << added.value.dump();
        expect_matches();
        EXPECT_TRUE(call("worktree_lock", {{"path", second.string()}, {"reason", "kept"}}).ok);
        expect_matches();
        EXPECT_TRUE(call("worktree_unlock", {{"path", second.string()}}).ok);
        EXPECT_TRUE(call("worktree_remove", {{"path", second.string()}, {"force", false}}).ok);
        expect_matches();
        // The bare repository and "first" are left, so the add and the removal of "second" cancel
        // out.
        EXPECT_EQ(worktree_test::porcelain(first).size(), 2u);
    }
}

}  // namespace
