#include "tests/app/slow_writes.hpp"

#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace app_test {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using GitRuns = std::vector<std::vector<std::string>>;

constexpr int kSlowFiles = 8;

// The files of an operation that git keeps beside the index.
const char* const kOperationFiles[] = {"MERGE_HEAD",   "MERGE_MSG", "MERGE_MODE", "CHERRY_PICK_HEAD",
                                       "REVERT_HEAD",  "ORIG_HEAD", "AUTO_MERGE", "rebase-merge",
                                       "rebase-apply", "sequencer", "index.lock"};

std::vector<std::string> slow_files() {
    std::vector<std::string> files;
    for (int i = 1; i <= kSlowFiles; ++i) files.push_back("s" + std::to_string(i) + ".txt");
    return files;
}

// s1.txt.. in `folder`, each holding `prefix` and its number.
void write_slow_files(const fs::path& folder, const std::string& prefix) {
    int i = 0;
    for (const auto& file : slow_files()) fixtures::write_file(folder / file, prefix + std::to_string(++i) + "\n");
}

std::string head_of(const fs::path& root) {
    std::string head = fixtures::git(root, {"rev-parse", "HEAD"});
    if (!head.empty() && head.back() == '\n') head.pop_back();
    return head;
}

// An OperationOutcome of `kind` at the twin's HEAD, without conflicts.
std::function<Json(const fs::path&)> outcome(std::string kind) {
    return [kind](const fs::path& twin) {
        return Json{{"kind", kind}, {"hash", head_of(twin)}, {"conflicts", Json::array()}};
    };
}

Json answers_null(const fs::path&) { return nullptr; }

// What one row needs: its command's arguments besides repo and opId, git's
// own runs of it, its answer, the git run before its write (one that may be
// held there), for a write of no file the git run held in place of a filter,
// and the command when the row's name is not it.
struct Made {
    Json args;
    GitRuns git_runs;
    std::function<Json(const fs::path& twin)> answer;
    std::string run_before_write{};
    std::string slow_git{};
    std::string command{};
};

// main and side both moved on from base: side rewrote s1.txt.., main m.txt.
void diverge(const fixtures::TestRepo& repo) {
    repo.git({"switch", "-q", "-c", "side"});
    write_slow_files(repo.root(), "side ");
    repo.commit("side");
    repo.git({"switch", "-q", "main"});
    repo.commit("main", "m.txt", "main m\n");
}

// A stash of s1.txt.. changed in the work tree; answers its id.
std::string stashed(const fixtures::TestRepo& repo) {
    write_slow_files(repo.root(), "stashed ");
    repo.git({"stash", "push", "-q"});
    return repo.rev("refs/stash");
}

Made merge(const fixtures::TestRepo& repo) {
    diverge(repo);
    return {{{"rev", "side"}, {"mode", "default"}}, {{"merge", "--", "side"}}, outcome("merged")};
}

Made switch_branch(const fixtures::TestRepo& repo) {
    repo.git({"switch", "-q", "-c", "other"});
    write_slow_files(repo.root(), "other ");
    repo.commit("other");
    repo.git({"switch", "-q", "main"});
    return {{{"target", {{"kind", "branch"}, {"name", "other"}}}}, {{"switch", "--", "other"}}, answers_null};
}

Made reset_hard(const fixtures::TestRepo& repo) {
    const std::string base = repo.rev("HEAD");
    write_slow_files(repo.root(), "next ");
    repo.commit("next");
    return {{{"rev", base}, {"mode", "hard"}}, {{"reset", "-q", "--hard", base, "--"}}, answers_null};
}

Made cherry_pick(const fixtures::TestRepo& repo) {
    diverge(repo);
    return {{{"revs", {"side"}}}, {{"cherry-pick", "side"}}, outcome("done")};
}

Made revert(const fixtures::TestRepo& repo) {
    write_slow_files(repo.root(), "next ");
    repo.commit("next");
    return {{{"revs", {"HEAD"}}}, {{"revert", "--no-edit", "HEAD"}}, outcome("done")};
}

Made rebase(const fixtures::TestRepo& repo) {
    diverge(repo);
    return {{{"onto", "side"}}, {{"rebase", "--", "side"}}, outcome("done")};
}

// A bare remote on which another clone pushed s1.txt.. anew.
void remote_moved_on(const fixtures::TestRepo& repo) {
    const fs::path remote = repo.base() / "remote.git", other = repo.base() / "other";
    fixtures::git(repo.base(), {"clone", "-q", "--bare", repo.root().string(), remote.string()});
    repo.git({"remote", "add", "origin", remote.string()});
    repo.git({"fetch", "-q", "origin"});
    fixtures::git(repo.base(), {"clone", "-q", remote.string(), other.string()});
    write_slow_files(other, "pushed ");
    fixtures::git(other, {"commit", "-q", "-am", "pushed"});
    fixtures::git(other, {"push", "-q", "origin", "main"});
}

// A fast-forward: the merge step.
Made pull(const fixtures::TestRepo& repo) {
    remote_moved_on(repo);
    return {{{"request", {{"remote", "origin"}, {"branch", "main"}, {"rebase", false}}}, {"batch", true}},
            {{"fetch", "-q", "--", "origin", "main"}, {"merge", "-q", "FETCH_HEAD"}},
            outcome("fast-forward"),
            "fetch --progress"};
}

// main's own commit rebased onto what the remote brought: the rebase step.
Made pull_rebasing(const fixtures::TestRepo& repo) {
    remote_moved_on(repo);
    repo.commit("main", "m.txt", "main m\n");
    return {{{"request", {{"remote", "origin"}, {"branch", "main"}, {"rebase", true}}}, {"batch", true}},
            {{"pull", "-q", "--rebase", "origin", "main"}},
            outcome("done"),
            "fetch --progress",
            "",
            "pull"};
}

Made stash_apply(const fixtures::TestRepo& repo) {
    const std::string stash = stashed(repo);
    return {{{"stash", stash}}, {{"stash", "apply", "-q", stash}}, outcome("done"), "status --porcelain=v2 -z"};
}

Made stash_pop(const fixtures::TestRepo& repo) {
    const std::string stash = stashed(repo);
    return {{{"stash", stash}}, {{"stash", "pop", "-q"}}, outcome("done"), "status --porcelain=v2 -z"};
}

Made discard_paths(const fixtures::TestRepo& repo) {
    write_slow_files(repo.root(), "changed ");
    repo.write("u.txt", "untracked\n");
    std::vector<std::string> restore = {"restore", "--worktree", "--"};
    for (const auto& f : slow_files()) restore.push_back(f);
    return {{{"tracked", slow_files()}, {"untracked", {"u.txt"}}},
            {restore, {"clean", "-q", "-f", "--", "u.txt"}},
            answers_null};
}

// s1.txt.. changed in the work tree, stashed: git puts HEAD's back.
Made stash_push(const fixtures::TestRepo& repo) {
    write_slow_files(repo.root(), "changed ");
    return {{{"request", {{"message", nullptr}, {"includeUntracked", false}, {"paths", Json::array()}}}},
            {{"stash", "push", "-q"}},
            [](const fs::path&) { return Json(true); }};
}

// A rebase of main onto side stopped on m.txt, after side's s1.txt.. were
// written: its abort writes main's back.
Made sequencer_abort(const fixtures::TestRepo& repo) {
    repo.git({"switch", "-q", "-c", "side"});
    write_slow_files(repo.root(), "side ");
    repo.commit("side", "m.txt", "side m\n");
    repo.git({"switch", "-q", "main"});
    repo.commit("main", "m.txt", "main m\n");
    EXPECT_NE(fixtures::git_result(repo.root(), {"rebase", "side"}).code, 0);
    return {{{"action", "abort"}}, {{"rebase", "--abort"}}, outcome("done")};
}

// Three linked worktrees whose folders are gone: git prunes their registrations.
Made worktree_prune(const fixtures::TestRepo& repo) {
    std::vector<std::string> stale;
    for (const char* name : {"w1", "w2", "w3"}) {
        fs::path folder = repo.add_worktree(name);
        fs::remove_all(folder);
        stale.push_back(folder.string());
    }
    return {Json::object(),
            {{"worktree", "prune"}},
            [stale](const fs::path&) { return Json(stale); },
            "",
            "worktree prune"};
}

using Recipe = Made (*)(const fixtures::TestRepo&);

// The table's rows in its order, each named after its command.
const std::vector<std::pair<std::string, Recipe>>& recipes() {
    static const std::vector<std::pair<std::string, Recipe>> all = {
        {"merge", merge},
        {"switch", switch_branch},
        {"reset", reset_hard},
        {"cherry_pick", cherry_pick},
        {"revert", revert},
        {"rebase", rebase},
        {"pull", pull},
        {"pull rebasing", pull_rebasing},
        {"stash_apply", stash_apply},
        {"stash_pop", stash_pop},
        {"stash_push", stash_push},
        {"discard_paths", discard_paths},
        {"worktree_prune", worktree_prune},
        {"sequencer", sequencer_abort},
    };
    return all;
}

std::string real_git() {
    auto found = platform::find_program("git");
    return found ? found->string() : "/usr/bin/git";
}

}  // namespace

const std::vector<std::string>& SlowWrite::rows() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> names;
        for (const auto& [name, recipe] : recipes()) names.push_back(name);
        return names;
    }();
    return all;
}

const std::vector<std::string>& SlowWrite::rows_with_a_run_before_the_write() {
    static const std::vector<std::string> all = {"pull", "stash_apply", "stash_pop"};
    return all;
}

SlowWrite::SlowWrite(const std::string& row, Hold hold) {
    write_slow_files(repo_.root(), "base ");
    repo_.commit("base", "m.txt", "base m\n");
    auto recipe = std::ranges::find(recipes(), row, &std::pair<std::string, Recipe>::first);
    Made made = recipe->second(repo_);
    command_ = made.command.empty() ? row : made.command;
    args_ = made.args;
    args_["repo"] = repo_.root().string();
    args_["opId"] = "w";
    git_runs_ = std::move(made.git_runs);
    answer_ = std::move(made.answer);

    twin_ = repo_.base() / "twin";
    fs::copy(repo_.root(), twin_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    started_ = repo_.base() / "started";
    released_ = repo_.base() / "released";
    // Held in a write, git goes on only once released: however late the
    // signal comes or is taken, the write it is to wait for is still going.
    const std::string gate = "while [ ! -e '" + released_.string() + "' ]; do sleep 0.05; done\n";
    const std::string held_git = hold == Hold::writing ? made.slow_git : made.run_before_write;
    if (hold == Hold::writing && held_git.empty()) {
        // git runs the filter once for each file it writes, one after another;
        // from the second file on it waits for the release.
        hold_program_ = repo_.base() / "slow-smudge";
        fixtures::write_script(hold_program_, "echo >> '" + started_.string() + "'\n[ \"$(wc -l < '" +
                                                  started_.string() + "')\" -lt 2 ] || " + gate + "sleep 0.3\ncat\n");
        fixtures::write_file(repo_.root() / ".git/info/attributes", "s*.txt filter=slow\n");
        repo_.git({"config", "filter.slow.smudge", hold_program_.string()});
        lines_when_held_ = 2;  // a file written, more to come
        return;
    }
    EXPECT_FALSE(held_git.empty()) << row << " runs no git before its write";
    // Held in a write, git then runs; held before one, the program's end cuts it.
    const std::string wait = hold == Hold::writing ? gate + "sleep 2" : "sleep 60";
    bin_ = repo_.base() / "bin";
    hold_program_ = bin_ / "git";
    fixtures::write_script(hold_program_, "case \"$*\" in *'" + held_git + "'*) echo >> '" + started_.string() + "'\n" +
                                              wait + ";; esac\nexec '" + real_git() + "' \"$@\"\n");
}

std::vector<std::string> SlowWrite::environment() const {
    std::map<std::string, std::string> env;
    for (const auto& entry : platform::current_environment()) {
        auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : fixtures::git_env()) env[name] = value;
    if (!bin_.empty()) env["PATH"] = bin_.string() + (env.contains("PATH") ? ":" + env["PATH"] : "");
    std::vector<std::string> out;
    for (const auto& [name, value] : env) out.push_back(name + "=" + value);
    return out;
}

void SlowWrite::release() const { fixtures::write_file(released_, ""); }

bool SlowWrite::held() const {
    const std::string lines = fixtures::read_file(started_);
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')) >= lines_when_held_;
}

std::string SlowWrite::view_of(const fs::path& root) {
    auto git = [&](const std::vector<std::string>& args) { return fixtures::git(root, args); };
    std::string text = "HEAD " + git({"rev-parse", "--symbolic-full-name", "HEAD"}) + git({"rev-parse", "HEAD"});
    text += git({"for-each-ref", "--format=%(refname) %(objectname)"});
    text += git({"ls-files", "-s"});
    text += git({"status", "--porcelain=v2", "--branch", "--untracked-files=all"});
    text += "stashes:\n" + git({"stash", "list", "--format=%H"});
    for (const char* name : kOperationFiles) {
        fs::path file = root / ".git" / name;
        if (fs::is_directory(file)) text += std::string(name) + " is a folder\n";
        else if (fs::exists(file)) text += std::string(name) + ":\n" + fixtures::read_file(file);
    }
    std::set<std::string> registered, files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root / ".git/worktrees", ec))
        registered.insert(entry.path().filename().string());
    for (const auto& name : registered) text += "worktree " + name + "\n";
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename() == ".git") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) files.insert(fs::relative(it->path(), root).string());
    }
    for (const auto& file : files) text += file + ":\n" + fixtures::read_file(root / file);
    return text;
}

std::string SlowWrite::view() const { return view_of(repo_.root()); }

std::string SlowWrite::view_before() const { return view_of(twin_); }

SlowWrite::Done SlowWrite::done_by_git() const {
    for (const auto& args : git_runs_) fixtures::git(twin_, args);
    return {view_of(twin_), answer_(twin_)};
}

}  // namespace app_test
