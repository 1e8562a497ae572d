// scan_folders through the dispatcher on real trees made with git: the
// stream's instalments and terminal message, the rows it leaves in the index, and
// how they agree with the project commands' own answers.
#include "app/page_stream.hpp"
#include "app/database_access.hpp"
#include "app/ops.hpp"
#include "app/scan/reconcile.hpp"
#include "app/scan/scan.hpp"
#include "app/scan/workers.hpp"
#include "app/repo_record.hpp"
#include "git_core/summary/summary.hpp"
#include "repo_index/statement.hpp"
#include "tests/app/database_rows.hpp"
#include "tests/app/dispatch_harness.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <set>

namespace {

using app_test::Backend;
using app_test::column;
using app_test::exec;
using app_test::Json;
using app_test::ok;
using app_test::RecordingChannel;
namespace fs = std::filesystem;

// Strips newlines and spaces from the end only, because git ends its output with a newline:
// "main\n" becomes "main". An empty string comes back empty.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// The empty first commit gives HEAD something to resolve to. Without it git_view could not read a
// branch name, and Tree could not add the repository as a submodule or branch a worktree from it.
void init_repo(const fs::path& path) {
    fs::create_directories(path);
    fixtures::git(path, {"init", "-q", "-b", "main"});
    fixtures::git(path, {"commit", "-q", "--allow-empty", "-m", "first"});
}

Json options(std::uint32_t depth) { return {{"skip", Json::array({"node_modules"})}, {"maxDepth", depth}}; }

// What one scan_folders call gave back. scan() fills messages only when the call was accepted, so
// after a refusal the list is empty and terminal(), which takes the last element, must not be
// called.
struct ScanRun {
    bool ok = false;
    Json answer;
    std::vector<Json> messages;

    std::vector<Json> pages() const {
        std::vector<Json> out;
        for (const auto& m : messages)
            if (m["kind"] == "page") out.push_back(m["data"]);
        return out;
    }
    // Filters pages() and keeps the stream's order, so an index into the result is the position
    // among pages of that kind. The copies are independent of messages.
    std::vector<Json> of_kind(const std::string& kind) const {
        std::vector<Json> out;
        for (const auto& p : pages())
            if (p["kind"] == kind) out.push_back(p);
        return out;
    }
    const Json& terminal() const { return messages.back(); }
};

// The stream's frame: seq 0, 1, 2 ... without gaps, then one terminal message.
void expect_framed(const std::vector<Json>& messages) {
    // A fatal assertion here returns from this helper, not from the calling test. It has to come
    // first, as back() below needs at least one message.
    ASSERT_FALSE(messages.empty());
    // The bound i + 1 < size leaves out the last message and cannot wrap around. A stream of one
    // message, such as a lone "done", skips the loop and is checked only as terminal.
    for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
        EXPECT_EQ(messages[i]["kind"], "page") << i;
        EXPECT_EQ(messages[i]["seq"], i);
    }
    EXPECT_NE(messages.back()["kind"], "page");
}

// Runs one scan to its end: the answer to the call comes first, then the wait for the terminal
// message, so a caller may check the index once this returns. The default channel is made anew for
// each call, so messages of two scans do not mix.
ScanRun scan(Backend& b, const std::vector<std::string>& folders, Json opts = options(2),
             std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>(), std::string op = "s1") {
    auto answer = b.call(
        "scan_folders",
        {{"folders", folders}, {"options", std::move(opts)}, {"opId", op}, {"onPage", Json{{"__channel__", 1}}}},
        channel);
    // A refused call is returned as it stands, since waiting for a terminal message makes sense
    // only for a stream that was started.
    ScanRun run{answer.ok, answer.value, {}};
    if (answer.ok) {
        run.messages = channel->wait_terminal();
        expect_framed(run.messages);
    }
    return run;
}

// The folder project as the project commands answer it.
Json folder_project(Backend& b, const fs::path& folder) {
    // The folder is compared as text, so it must be spelled just as the project stores it. No
    // match gives a null Json, which has no members for member_paths to read.
    for (const auto& p : ok(b, "projects", Json::object()))
        if (p["folder"] == folder.string()) return p;
    return nullptr;
}

// Turns each member into "path origin", for instance ".../code/app folder", in the order the
// command answered. Comparing with a whole vector therefore checks the order too.
std::vector<std::string> member_paths(const Json& project) {
    std::vector<std::string> out;
    for (const auto& m : project["members"])
        out.push_back(m["path"].get<std::string>() + " " + m["origin"].get<std::string>());
    return out;
}

// Null means that the index has no row for the path, while a row with missing set to true means
// that it is still recorded but gone from disk. The tests below rely on that difference.
Json repository_row(Backend& b, const fs::path& path) {
    for (const auto& r : ok(b, "list_repositories", Json::object()))
        if (r["path"] == path.string()) return r;
    return nullptr;
}

// A folder holding: app (with a submodule and a linked worktree "feature"),
// lib, dirty (an untracked file), a bare repository, and a repository under
// a skipped name.
struct Tree {
    // Must be declared before base, which is initialised from its path.
    fixtures::TempDir dir;
    // Symbolic links in the temporary path are resolved so that paths built from base match
    // resolved ones as text. canonical() needs an existing path, so "code", which is not there
    // yet, is appended afterwards.
    fs::path base = fs::canonical(dir.path()) / "code";

    Tree() {
        // lib has to exist with a commit before app can add it as a submodule.
        init_repo(base / "lib");
        init_repo(base / "app");
        // Git refuses to clone a submodule from a local path by default, hence the setting for
        // this one command.
        fixtures::git(base / "app",
                      {"-c", "protocol.file.allow=always", "submodule", "add", "-q", (base / "lib").string(), "mod"});
        fixtures::git(base / "app", {"commit", "-q", "-m", "with submodule"});
        // The worktree is placed beside app, not inside it, so the walk meets it as a folder of
        // its own directly under base.
        fixtures::git(base / "app", {"worktree", "add", "-q", "-b", "feature", (base / "feature").string()});
        init_repo(base / "group/dirty");
        fixtures::write_file(base / "group/dirty/new.txt", "x\n");
        fixtures::git(base, {"init", "-q", "--bare", (base / "bare.git").string()});
        // At depth 2 this is within reach of options(2), as is group/dirty, so only the skipped
        // name keeps it out of the results.
        init_repo(base / "node_modules/hidden");
    }
};

// What git says of a work tree: its branch and whether anything changed.
std::pair<std::string, bool> git_view(const fs::path& root) {
    // Porcelain status prints nothing for an unchanged tree and a line for an untracked file. So
    // the "feature" worktree gives {"feature", false} and group/dirty gives {"main", true}.
    return {trimmed(fixtures::git(root, {"rev-parse", "--abbrev-ref", "HEAD"})),
            !fixtures::git(root, {"status", "--porcelain"}).empty()};
}

// The operation id must also be free again once the stream has ended, which the last check looks
// up.
TEST(ScanCommand, AnEmptyListEndsWithDoneAlone) {
    Backend b;
    auto run = scan(b, {});
    ASSERT_TRUE(run.ok) << run.answer.dump();
    EXPECT_EQ(run.answer, nullptr);
    EXPECT_EQ(run.messages, (std::vector<Json>{Json{{"kind", "done"}}}));
    EXPECT_FALSE(b.registered("s1"));
}

TEST(ScanCommand, FindsRepositoriesAndWorktreesAndFilesThemInTheFolderProject) {
    Tree t;
    Backend b;
    ok(b, "project_create_folder", {{"folder", t.base.string()}});
    // The folder is given with a redundant "//./" at its end. The pages and the project below are
    // still expected to carry the plain spelling of base.
    auto run = scan(b, {t.base.string() + "//./"});
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.answer, nullptr);
    EXPECT_EQ(run.terminal(), Json({{"kind", "done"}}));

    auto pages = run.pages();
    EXPECT_EQ(pages.front(), Json({{"kind", "folder-started"}, {"folder", t.base.string()}}));
    std::vector<std::string> order;  // the walk's instalments; "updated" may fall anywhere after its "found"
    for (const auto& p : pages)
        if (p["kind"] != "updated")
            order.push_back(p["kind"].get<std::string>() +
                            (p["kind"] == "found" ? " " + p["entry"]["path"].get<std::string>() : ""));
    const std::string base = t.base.string();
    // Folders of one level come before deeper ones: lib precedes group/dirty although "group"
    // sorts before "lib". The member list further down is sorted by path instead and has these two
    // the other way round.
    EXPECT_EQ(order,
              (std::vector<std::string>{"folder-started", "found " + base + "/app", "found " + base + "/feature",
                                        "found " + base + "/lib", "found " + base + "/group/dirty", "folder-done"}));
    // The four are app, feature, lib and group/dirty. The submodule app/mod, the bare repository
    // and the one under node_modules are not counted.
    EXPECT_EQ(
        run.of_kind("folder-done"),
        (std::vector<Json>{{{"kind", "folder-done"}, {"folder", base}, {"found", 4}, {"missing", Json::array()}}}));

    // Index 1 is the worktree by the order checked above, where app comes first and feature
    // second.
    Json feature = run.of_kind("found")[1]["entry"];
    EXPECT_EQ(feature["kind"], "worktree");
    EXPECT_EQ(feature["parentPath"], base + "/app");
    EXPECT_EQ(feature["scanRoot"], base);
    EXPECT_EQ(feature["name"], "feature");

    // One "updated" per repository, after its "found", with what git reports.
    std::set<std::string> updated;
    // Filled while the pages are read in stream order, so looking a path up at its "updated" page
    // shows whether its "found" came earlier.
    std::set<std::string> announced;
    for (const auto& p : pages) {
        // Pages about a folder have no entry. They give an empty path here, which is never used
        // because neither branch below applies to them.
        const std::string path = p.contains("entry") ? p["entry"]["path"].get<std::string>() : "";
        if (p["kind"] == "found") announced.insert(path);
        if (p["kind"] != "updated") continue;
        EXPECT_TRUE(announced.contains(path)) << path << " updated before found";
        EXPECT_TRUE(updated.insert(path).second) << path << " updated twice";
        auto [branch, dirty] = git_view(path);
        EXPECT_EQ(p["entry"]["summary"]["currentBranch"], branch) << path;
        EXPECT_EQ(p["entry"]["summary"]["dirty"], dirty) << path;
        EXPECT_EQ(p["entry"]["missing"], false);
    }
    // Equal sets mean that no repository was left without its summary. Together with the check for
    // duplicates above, that makes exactly one "updated" for each.
    EXPECT_EQ(updated, announced);

    // The project commands answer what the scan filed.
    Json project = folder_project(b, t.base);
    EXPECT_EQ(member_paths(project), (std::vector<std::string>{base + "/app folder", base + "/feature folder",
                                                               base + "/group/dirty folder", base + "/lib folder"}));
    // Asked before the projects are counted below, because the count is there to show that this
    // lookup did not add one.
    Json place = ok(b, "project_for_path", {{"path", base + "/app"}, {"opId", "p"}});
    EXPECT_EQ(place["repository"], base + "/app");
    EXPECT_EQ(place["project"], project) << "the folder project holds it: no list project is made";
    EXPECT_EQ(ok(b, "projects", Json::object()).size(), 1u);
}

TEST(ScanCommand, ASecondScanForgetsWhatWasRemovedAndKeepsItsAnnotations) {
    Tree t;
    Backend b;
    ok(b, "project_create_folder", {{"folder", t.base.string()}});
    ASSERT_TRUE(scan(b, {t.base.string()}).ok);
    // Written straight into the table, to see later whether the annotation outlives the repository
    // row it names.
    exec(b, "INSERT INTO annotations (repo, target, path, kind, value, updated_at) VALUES ('" +
                (t.base / "lib").string() + "', 'HEAD', 'f', 'mark', 'ok', 1)");
    // lib is also a hand member of a list project: it stays known there.
    ok(b, "project_create", {{"name", "mine"}, {"paths", Json::array({(t.base / "group/dirty").string()})}});
    // From here on lib was held by the folder project alone, while group/dirty, which goes with
    // its parent, is also a member of "mine". That is why the first loses its row below and the
    // second keeps one marked missing.
    fs::remove_all(t.base / "lib");
    fs::remove_all(t.base / "group");
    init_repo(t.base / "new");

    auto run = scan(b, {t.base.string()}, options(2), std::make_shared<RecordingChannel>(), "s2");
    ASSERT_TRUE(run.ok);
    const std::string base = t.base.string();
    // The page names both vanished members, whether their rows are then dropped or kept.
    EXPECT_EQ(run.of_kind("folder-done")[0]["missing"], Json::array({base + "/group/dirty", base + "/lib"}));
    EXPECT_EQ(member_paths(folder_project(b, t.base)),
              (std::vector<std::string>{base + "/app folder", base + "/feature folder", base + "/new folder"}));
    EXPECT_EQ(repository_row(b, t.base / "lib"), nullptr) << "no project holds lib any more";
    Json dirty = repository_row(b, t.base / "group/dirty");
    EXPECT_EQ(dirty["missing"], true) << "still held by the list project";
    EXPECT_EQ(column(b, "SELECT repo FROM annotations"), (std::vector<std::string>{base + "/lib"}));
}

TEST(ScanCommand, WhenEveryMemberIsGoneTheMembershipsStayMarkedMissing) {
    Tree t;
    Backend b;
    ok(b, "project_create_folder", {{"folder", t.base.string()}});
    ASSERT_TRUE(scan(b, {t.base.string()}).ok);
    // Empties the folder but leaves the folder itself, so it can still be listed and the scan ends
    // in "folder-done" rather than "folder-error".
    for (const auto& entry : fs::directory_iterator(t.base)) fs::remove_all(entry.path());

    auto run = scan(b, {t.base.string()}, options(2), std::make_shared<RecordingChannel>(), "s2");
    ASSERT_TRUE(run.ok);
    const std::string base = t.base.string();
    const std::vector<std::string> all{base + "/app", base + "/feature", base + "/group/dirty", base + "/lib"};
    EXPECT_EQ(run.of_kind("folder-done")[0]["missing"], Json(all));
    // Unlike the previous test, where app, feature and new were still found, a scan that finds
    // nothing removes no membership. An emptied folder thus does not empty its project.
    EXPECT_EQ(member_paths(folder_project(b, t.base)).size(), 4u);
    for (const auto& path : all) EXPECT_EQ(repository_row(b, path)["missing"], true) << path;
}

TEST(ScanCommand, AFolderWithoutProjectRecordsNothing) {
    Tree t;
    Backend b;
    // No folder project was created first, so the candidates have nowhere to be filed: they are
    // counted, but get no pages and no rows.
    auto run = scan(b, {t.base.string()});
    ASSERT_TRUE(run.ok);
    EXPECT_TRUE(run.of_kind("found").empty());
    EXPECT_TRUE(run.of_kind("updated").empty());
    EXPECT_EQ(run.of_kind("folder-done")[0]["found"], 4) << "candidates count whether recorded or not";
    EXPECT_EQ(ok(b, "list_repositories", Json::object()), Json::array());
}

TEST(ScanCommand, UnlistableFoldersAreEventsAndTheScanGoesOn) {
    Tree t;
    Backend b;
    fixtures::write_file(t.base / "file.txt", "x");
    // A path that does not exist, a plain file, and a folder that can be listed, in that order, so
    // the last shows that the scan went on after two errors.
    auto run = scan(b, {(t.base / "gone").string(), (t.base / "file.txt").string(), (t.base / "group").string()});
    ASSERT_TRUE(run.ok);
    std::vector<Json> kinds;
    for (const auto& p : run.pages()) kinds.push_back(p["kind"]);
    // The group folder contains a repository, yet no "found" stands before its "folder-done",
    // because no project holds that folder.
    EXPECT_EQ(kinds, (std::vector<Json>{"folder-started", "folder-error", "folder-started", "folder-error",
                                        "folder-started", "folder-done"}));
    EXPECT_EQ(run.of_kind("folder-error")[0], Json({{"kind", "folder-error"},
                                                    {"folder", (t.base / "gone").string()},
                                                    {"reason", "No such file or directory (os error 2)"}}));
    EXPECT_EQ(run.terminal(), Json({{"kind", "done"}}));
}

TEST(ScanCommand, SummariesOfVanishedRepositoriesMarkThemMissing) {
    Tree t;
    Backend b;
    ok(b, "project_create_folder", {{"folder", t.base.string()}});
    ASSERT_TRUE(scan(b, {t.base.string()}).ok);
    fs::remove_all(t.base / "lib");
    // The bare repository stands in for a summary failure of another kind.
    exec(b, "INSERT INTO repos (path, name, kind) VALUES ('" + (t.base / "bare.git").string() + "', 'bare', 'main')");
    // Both repositories have a row in the index and both summaries fail, but only the one whose
    // folder is gone may be marked missing. A repository that is there and cannot be summarised
    // keeps missing at false.
    struct Case {
        fs::path path;
        std::string code;
        bool missing;
    } cases[] = {{t.base / "lib", "repo.not_found", true}, {t.base / "bare.git", "repo.invalid", false}};
    for (const auto& c : cases) {
        // Never set, so the failure comes from the repository and not from a cancellation.
        git_core::cli::ReadCancelFlag never{false};
        auto described = git_core::summary::describe(c.path, never);
        ASSERT_FALSE(described);
        // Confirms that the case produces the failure it is meant to. This reads the error before
        // it is moved into apply_summary below.
        ASSERT_EQ(app::CommandError::from_engine(described.error()).code, c.code);
        auto channel = std::make_shared<RecordingChannel>();
        {
            app::PageStream stream(channel);
            auto failed = app::scan::apply_summary(*b.state, stream,
                                                   {c.path.string(), std::unexpected(std::move(described.error()))});
            // A summary that failed is a result to be recorded, so the step itself reports no
            // error.
            EXPECT_FALSE(failed.has_value());
            stream.done();
        }
        auto messages = channel->messages();
        // One "updated" page and the terminal "done".
        ASSERT_EQ(messages.size(), 2u) << c.path;
        EXPECT_EQ(messages[0]["data"]["kind"], "updated");
        EXPECT_EQ(messages[0]["data"]["entry"]["path"], c.path.string());
        EXPECT_EQ(messages[0]["data"]["entry"]["missing"], c.missing) << c.path;
        EXPECT_EQ(repository_row(b, c.path)["missing"], c.missing);
    }
}

// A channel that runs `on_page` (on the scan's thread) for every instalment it takes.
class HookChannel final : public shell::Channel {
public:
    explicit HookChannel(std::function<void(const Json&)> on_page) : on_page_(std::move(on_page)) {}
    // The hook runs before the message is recorded and before send returns. A cancel made in it is
    // therefore in place before the scan can take its next step, with no race between threads. The
    // terminal message does not reach the hook.
    std::optional<std::string> send(std::string json_text) override {
        Json message = Json::parse(json_text);
        if (message["kind"] == "page") on_page_(message["data"]);
        return inner.send(std::move(json_text));
    }
    RecordingChannel inner;

private:
    std::function<void(const Json&)> on_page_;
};

// Builds the arguments for calls that scan() does not suit: it takes a RecordingChannel only, and
// these tests pass a HookChannel or expect a refusal.
Json scan_args(const std::vector<std::string>& folders, std::uint32_t depth, const std::string& op) {
    return {{"folders", folders}, {"options", options(depth)}, {"opId", op}, {"onPage", Json{{"__channel__", 1}}}};
}

TEST(ScanCommand, CancellingEndsTheWalkBeforeTheNextFiftyFolders) {
    fixtures::TempDir dir;
    // With 400 folders there would be several progress pages, one per fifty listings, if the walk
    // were not stopped at the first.
    for (int i = 0; i < 400; ++i) fs::create_directories(dir / "many" / std::to_string(i));
    Backend b;
    auto channel = std::make_shared<HookChannel>([&](const Json& page) {
        if (page["kind"] == "progress") app::ops::cancel(b.state->operations, "s1");
    });
    auto answer = b.call("scan_folders", scan_args({(dir / "many").string()}, 1, "s1"), channel);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, nullptr) << "a cancelled scan still answers null";
    auto messages = channel->inner.wait_terminal();
    expect_framed(messages);
    // They are "folder-started", the progress page at 50, and the terminal error. A walk that
    // noticed the cancel too late would add a progress page at 100.
    ASSERT_EQ(messages.size(), 3u) << "no page after the cancel: the walk stopped before its 100th listing";
    EXPECT_EQ(messages[1]["data"],
              Json({{"kind", "progress"}, {"folder", (dir / "many").string()}, {"scanned", 50}, {"found", 0}}));
    EXPECT_EQ(messages[2], Json({{"kind", "error"},
                                 {"error", {{"code", "op.cancelled"}, {"message", "The operation was cancelled"}}}}));
}

TEST(ScanCommand, ACancelledScanKeepsWhatItsFinishedStepsWrote) {
    Tree t;
    Backend b;
    ok(b, "project_create_folder", {{"folder", t.base.string()}});
    ASSERT_TRUE(scan(b, {t.base.string()}).ok);
    fs::remove_all(t.base / "lib");  // would leave the project at the folder's end
    // Cancels at the first repository found, after its page was produced but before the folder's
    // end, where vanished members are worked out.
    auto channel = std::make_shared<HookChannel>([&](const Json& page) {
        if (page["kind"] == "found") app::ops::cancel(b.state->operations, "s2");
    });
    ASSERT_TRUE(b.call("scan_folders", scan_args({t.base.string()}, 2, "s2"), channel).ok);
    auto messages = channel->inner.wait_terminal();
    expect_framed(messages);
    EXPECT_EQ(messages.back()["error"]["code"], "op.cancelled");
    // The terminal error has no "data", so the empty defaults let it pass through the same check
    // as the pages.
    for (const auto& m : messages) EXPECT_NE(m.value("data", Json::object()).value("kind", ""), "folder-done");
    EXPECT_EQ(repository_row(b, t.base / "lib")["missing"], false) << "the folder was never reconciled";
    EXPECT_EQ(member_paths(folder_project(b, t.base)).size(), 4u);
}

TEST(ScanCommand, AnIndexFailureEndsTheStreamAndRollsItsStepBack) {
    Tree t;
    Backend b;
    ok(b, "project_create_folder", {{"folder", t.base.string()}});
    ASSERT_TRUE(scan(b, {t.base.string()}).ok);
    fs::remove_all(t.base / "lib");
    init_repo(t.base / "new");
    // Makes any removal of a membership fail with "refused". The scan needs one for lib when it
    // reconciles the folder, after it has already recorded new.
    exec(b, "CREATE TRIGGER refuse BEFORE DELETE ON project_members BEGIN SELECT RAISE(ABORT, 'refused'); END");

    auto run = scan(b, {t.base.string()}, options(2), std::make_shared<RecordingChannel>(), "s2");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.answer, nullptr);
    EXPECT_EQ(run.terminal(),
              Json({{"kind", "error"},
                    {"error", {{"code", "index.database"}, {"message", "index database error: refused"}}}}));
    EXPECT_TRUE(run.of_kind("folder-done").empty());
    EXPECT_NE(repository_row(b, t.base / "new"), nullptr) << "the candidate's own step was finished";
    EXPECT_EQ(repository_row(b, t.base / "lib")["missing"], false) << "the failed step left nothing";
    // The four members of the first scan, lib among them because its removal was rolled back, plus
    // new.
    EXPECT_EQ(member_paths(folder_project(b, t.base)).size(), 5u);
}

// Blocks the first instalment until the operation's flag is set, so the deadline
// passes while the scan is under way.
TEST(ScanCommand, ADeadlineEndsTheStreamWithTheTimeout) {
    fixtures::TempDir dir;
    init_repo(dir / "r");
    // The state is built by hand because run_scan is called directly here, which lets the test
    // choose a limit of 100 ms.
    auto state = std::make_shared<app::AppState>();
    state->runtime = std::make_shared<app::Runtime>(2, 4);
    auto channel = std::make_shared<HookChannel>([&](const Json&) {
        app::CancelHandle flag;
        {
            // The lock is held just long enough to copy the handle. The wait below happens outside
            // it, so the operations table stays usable by whoever has to set the flag.
            std::lock_guard lock(state->operations.mutex);
            if (auto it = state->operations.entries.find("slow"); it != state->operations.entries.end())
                flag = it->second;
        }
        // The handle is empty if the operation is no longer registered, and then there is nothing
        // to wait for. Once the flag is set, later pages pass without delay.
        if (flag) fixtures::eventually([&] { return flag->load(); }, app_test::kHangGuard);
    });
    std::promise<app::ops::Outcome<void>> answered;
    app::scan::run_scan(state, "slow", std::chrono::milliseconds(100), channel, {dir.path()}, {{}, 1},
                        [&](app::ops::Outcome<void> out) { answered.set_value(std::move(out)); });
    auto answer = answered.get_future().get();
    // The limit of 100 ms appears in the message as 0.1 s, after the operation's name. The same
    // error is expected twice: as the answer and as the stream's terminal message.
    const app::CommandError timeout{"op.timeout", "slow took longer than 0.1 s and was stopped", std::nullopt};
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), timeout);
    auto messages = channel->inner.wait_terminal();
    expect_framed(messages);
    EXPECT_EQ(messages.back(), Json({{"kind", "error"}, {"error", timeout.serialize()}}));
    // Stops the runtime while the promise and the channel that its callbacks refer to still exist.
    state->runtime->stop();
}

TEST(ScanCommand, BadFoldersAndOptionsAreRefusedBeforeAnythingRuns) {
    Backend b;
    // The slash makes it 4097 characters, one more than the limit.
    const std::string long_path = "/" + std::string(4096, 'a');
    // In the lists with two bad folders the first one decides the reason: "rel/x" before "/a\x01"
    // reports the path as not absolute, and the reverse order reports the control character. The
    // bytes C2 9F are U+009F in UTF-8, so control characters beyond ASCII count as well.
    struct Case {
        std::vector<std::string> folders;
        std::string detail;
    } cases[] = {
        {std::vector<std::string>(501, "/f"), "more than 500 folders"},
        {{"/ok", "rel/x", "/a\x01"}, "not an absolute path"},
        {{"/ok", "/a\x01", "rel"}, "a control character"},
        {{"/a\xC2\x9F"}, "a control character"},
        {{long_path}, "longer than 4096 characters"},
        {{""}, "not an absolute path"},
    };
    for (const auto& c : cases) {
        auto channel = std::make_shared<RecordingChannel>();
        auto answer = b.call("scan_folders", scan_args(c.folders, 2, "bad"), channel);
        EXPECT_EQ(answer.value, app_test::invalid_argument("folders", c.detail)) << c.detail;
        EXPECT_TRUE(channel->messages().empty());
        EXPECT_FALSE(b.registered("bad"));
    }
    // Exactly 500 is still accepted. The folders need not exist either, since a missing one is an
    // event in the stream and not a bad argument.
    EXPECT_TRUE(scan(b, std::vector<std::string>(500, "/nonexistent-folder"), options(0)).ok) << "500 pass";

    // Options may come as an object or as an array in the order skip, maxDepth, and unknown keys
    // are ignored. Both fields are required under their exact names, and maxDepth must be a whole
    // number that fits 32 unsigned bits: 4294967296 is one too many.
    struct Shape {
        Json options;
        bool accepted;
    } shapes[] = {
        {{{"skip", Json::array()}, {"maxDepth", 40}}, true},
        {Json::array({Json::array({"x"}), 1}), true},
        {{{"skip", Json::array()}, {"maxDepth", 1}, {"other", true}}, true},
        {{{"skip", Json::array()}}, false},
        {{{"skip", Json::array()}, {"max_depth", 2}}, false},
        {{{"skip", Json::array()}, {"maxDepth", -1}}, false},
        {{{"skip", Json::array()}, {"maxDepth", 1.5}}, false},
        {{{"skip", Json::array()}, {"maxDepth", 4294967296LL}}, false},
        {{{"skip", "node_modules"}, {"maxDepth", 1}}, false},
        {Json::array({Json::array()}), false},
    };
    for (const auto& s : shapes) {
        // The folder list is empty, so the options alone decide whether the call is accepted.
        auto channel = std::make_shared<RecordingChannel>();
        auto answer = b.call(
            "scan_folders",
            {{"folders", Json::array()}, {"options", s.options}, {"opId", "o"}, {"onPage", Json{{"__channel__", 1}}}},
            channel);
        EXPECT_EQ(answer.ok, s.accepted) << s.options.dump() << " " << answer.value.dump();
        // Options of the wrong shape are answered with a plain string naming the argument, unlike
        // the folder errors above, and nothing is sent on the channel.
        if (!s.accepted) {
            EXPECT_TRUE(answer.value.is_string() && answer.value.get<std::string>().starts_with(
                                                        "invalid args `options` for command `scan_folders`"))
                << answer.value.dump();
            EXPECT_TRUE(channel->messages().empty());
        }
    }
}

}  // namespace
