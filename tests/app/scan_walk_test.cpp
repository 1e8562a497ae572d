// The folder walk on real trees: what it lists, what it reports as a
// repository or worktree (repositories made by git), and in which order.
#include "app/scan/walk.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <variant>

namespace {

namespace fs = std::filesystem;
using app::scan::ScanOptions;
using app::scan::ScanStep;
namespace step = app::scan::step;
using fixtures::TempDir;

// Every step as one readable line, paths relative to `base`.
struct StepLog {
    // Paths are shortened against this folder, so expected lines don't contain the random name of
    // the temporary folder.
    fs::path base;
    std::vector<std::string> lines;

    // Purely textual: nothing is looked up on disk, so a folder that does not exist can be printed
    // too and links stay unresolved. The base itself comes out as ".", which is replaced by
    // "<base>" to stand out in expected lines.
    std::string rel(const fs::path& p) const {
        auto r = p.lexically_relative(base).string();
        return r == "." ? "<base>" : r;
    }
    std::string line(const ScanStep& s) const {
        if (auto* v = std::get_if<step::FolderStarted>(&s)) return "started " + rel(v->folder);
        if (auto* v = std::get_if<step::Progress>(&s))
            return "progress " + rel(v->folder) + " " + std::to_string(v->scanned) + " " + std::to_string(v->found);
        if (auto* v = std::get_if<step::Candidate>(&s)) {
            // Any kind other than main is printed as "worktree".
            std::string out = (v->kind == repo_index::RepoKind::main ? "main " : "worktree ") + rel(v->path) +
                              " name=" + v->name + " root=" + rel(v->scan_root);
            // The parent is printed only when the walk set one, so a worktree line without "
            // parent=" means it was empty.
            if (v->parent_path) out += " parent=" + rel(*v->parent_path);
            return out;
        }
        if (auto* v = std::get_if<step::FolderDone>(&s))
            return "done " + rel(v->folder) + " " + std::to_string(v->found);
        // std::get throws std::bad_variant_access if the step is none of the kinds tried above, so
        // an unhandled kind fails the test instead of being logged wrongly.
        const auto& e = std::get<step::FolderError>(s);
        return "error " + rel(e.folder) + " " + e.reason;
    }
};

std::vector<std::string> walk(const fs::path& base, const std::vector<fs::path>& folders, ScanOptions options) {
    StepLog log{base, {}};
    app::scan::walk_folders(folders, options, [&](ScanStep s) {
        log.lines.push_back(log.line(s));
        // False lets the walk go on; true would stop it, as the last test here does.
        return false;
    });
    return log.lines;
}

// Keeps the walk's order but drops started, progress, done and error lines. A test that must
// notice an error has to compare the full log.
std::vector<std::string> candidates(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.starts_with("main ") || l.starts_with("worktree ")) out.push_back(l);
    return out;
}

void init_repo(const fs::path& path) {
    fs::create_directories(path);
    // The branch is named so that the result does not depend on the user's git configuration.
    fixtures::git(path, {"init", "-q", "-b", "main"});
    // An empty commit gives HEAD something to point at, which adding a worktree or a submodule
    // from this repository relies on.
    fixtures::git(path, {"commit", "-q", "--allow-empty", "-m", "first"});
}

TEST(ScanWalk, DepthDecidesWhichLevelsAreListed) {
    TempDir t;
    init_repo(t / "top");        // depth 1
    init_repo(t / "a/b");        // depth 2
    init_repo(t / "a/c/d");      // depth 3
    init_repo(t / "top/inner");  // inside a work tree: never looked at
    struct Case {
        std::uint32_t depth;
        std::vector<std::string> found;
    } cases[] = {
        {0, {}},
        {1, {"main top name=top root=<base>"}},
        {2, {"main top name=top root=<base>", "main a/b name=b root=<base>"}},
        {3, {"main top name=top root=<base>", "main a/b name=b root=<base>", "main a/c/d name=d root=<base>"}},
    };
    for (const auto& c : cases) {
        // The options are the skip names, then the depth. At depth 2 "top/inner" would be within
        // reach, so its absence shows that the walk stops at "top"; the last line is then "done
        // <base> 2".
        auto lines = walk(t.path(), {t.path()}, {{}, c.depth});
        EXPECT_EQ(candidates(lines), c.found) << "maxDepth " << c.depth;
        EXPECT_EQ(lines.front(), "started <base>");
        EXPECT_EQ(lines.back(), "done <base> " + std::to_string(c.found.size()));
    }
}

TEST(ScanWalk, ARequestedRepositoryIsOneCandidateAndIsNotEntered) {
    TempDir t;
    init_repo(t / "r");
    init_repo(t / "r/nested");
    // Depth 5 would easily reach "r/nested". The whole log is compared, so a second candidate or
    // any extra step would show.
    EXPECT_EQ(walk(t.path(), {t / "r"}, {{}, 5}),
              (std::vector<std::string>{"started r", "main r name=r root=r", "done r 1"}));
}

TEST(ScanWalk, BreadthFirstWithSubfoldersInByteOrder) {
    TempDir t;
    for (auto p : {"b/x", "B", "a/y", "a/Z", "c"}) init_repo(t / p);
    // Both repositories of level 1 come before those of level 2, although "a" sorts before "c".
    // Within a level bytes decide: "B" (0x42) precedes "c" (0x63), and "Z" (0x5A) precedes "y"
    // (0x79).
    EXPECT_EQ(candidates(walk(t.path(), {t.path()}, {{}, 2})),
              (std::vector<std::string>{"main B name=B root=<base>", "main c name=c root=<base>",
                                        "main a/Z name=Z root=<base>", "main a/y name=y root=<base>",
                                        "main b/x name=x root=<base>"}));
}

TEST(ScanWalk, SkipNamesFoldOnlyTheFolderNamesAsciiLetters) {
    TempDir t;
    // The spellings that differ only in case are separate folders, which needs a case-sensitive
    // file system.
    for (auto p : {"node_modules/r1", "NODE_MODULES/r2", "Node_Modules/r3", "ärger/r4", "Ärger/r5", "keep/r6",
                   "deep/node_modules/r7"})
        init_repo(t / p);
    // The skip name "Ärger" rules out the folder "ärger" but not "Ärger": the skip name is matched
    // as "ärger", while in a folder's name only A to Z are lowered and "Ä" stays.
    // "deep/node_modules/r7" lies within depth 3, so only the skip name keeps it out, which shows
    // that skipping works below the first level too.
    auto found = candidates(walk(t.path(), {t.path()}, {{"Node_Modules", "Ärger"}, 3}));
    EXPECT_EQ(found,
              (std::vector<std::string>{"main keep/r6 name=r6 root=<base>", "main Ärger/r5 name=r5 root=<base>"}));
    // Never applied to the requested folder itself.
    EXPECT_EQ(candidates(walk(t.path(), {t / "node_modules"}, {{"node_modules"}, 1})),
              (std::vector<std::string>{"main node_modules/r1 name=r1 root=node_modules"}));
}

TEST(ScanWalk, SymbolicLinksAreNotFollowedButALinkedMarkerCounts) {
    TempDir t;
    init_repo(t / "elsewhere/real");
    fs::create_directories(t / "scan");
    fs::create_directory_symlink(t / "elsewhere/real", t / "scan/link-to-repo");
    fs::create_directory_symlink(t / "elsewhere", t / "scan/link-to-folder");
    // A ".git" that is a link to a git directory makes a repository.
    fs::create_directories(t / "scan/linked-marker");
    fs::create_directory_symlink(t / "elsewhere/real/.git", t / "scan/linked-marker/.git");
    // A ".git" link whose target is gone gives nothing.
    fs::create_directories(t / "scan/dangling");
    fs::create_directory_symlink(t / "gone", t / "scan/dangling/.git");
    // Depth 3 would reach "link-to-folder/real" if links were followed. The one candidate carries
    // the path and name of the folder holding the marker, not those of the link's target.
    EXPECT_EQ(candidates(walk(t.path(), {t / "scan"}, {{}, 3})),
              (std::vector<std::string>{"main scan/linked-marker name=linked-marker root=scan"}));
}

TEST(ScanWalk, LinkedWorktreesNameTheirRepositoryAndSubmodulesAndBareRepositoriesAreLeftOut) {
    TempDir t;
    init_repo(t / "lib");
    init_repo(t / "app");
    fixtures::git(t / "app", {"worktree", "add", "-q", "-b", "feature", (t / "feature").string()});
    // Git by default refuses to clone a submodule from a local path, so the file protocol is
    // allowed for this one command.
    fixtures::git(t / "app",
                  {"-c", "protocol.file.allow=always", "submodule", "add", "-q", (t / "lib").string(), "mod"});
    // A bare repository keeps its git data directly in its folder and has no ".git" entry for the
    // walk to find.
    fixtures::git(t.path(), {"init", "-q", "--bare", (t / "bare.git").string()});
    // The space in the folder name checks that the path is taken whole, and the branch name
    // differs from the folder name to show that the candidate is named after the folder.
    fixtures::git(t / "app", {"worktree", "add", "-q", "-b", "deep", (t / "nest/deep wt").string()});

    // "nest/deep wt" comes last because it is one level deeper. "app/mod" is hidden here simply by
    // lying inside "app", so the submodule rule itself needs the direct request below.
    EXPECT_EQ(candidates(walk(t.path(), {t.path()}, {{}, 3})),
              (std::vector<std::string>{
                  "main app name=app root=<base>", "worktree feature name=feature root=<base> parent=app",
                  "main lib name=lib root=<base>", "worktree nest/deep wt name=deep wt root=<base> parent=app"}));
    // The submodule's own folder, requested directly, is not a candidate either.
    EXPECT_EQ(candidates(walk(t.path(), {t / "app/mod"}, {{}, 0})), std::vector<std::string>{});
}

TEST(ScanWalk, GitdirFilesAreReadAsWritten) {
    TempDir t;
    init_repo(t / "app");
    // Relative targets start at the folder holding the ".git" file: from "f",
    // "../app/.git/worktrees/f" leads to "app". A path through ".git/worktrees" gives a worktree
    // with that parent, one through ".git/modules" gives nothing, and other targets, even an empty
    // one, give a main repository. The text alone decides: neither the worktree's git directory
    // nor "x" exists here, so "./x/../.." has to be resolved without the disk. The key may stand
    // on a later line, but must start its line in lower case.
    struct Case {
        std::string content;
        std::string outcome;  // empty: no candidate
    } cases[] = {
        {"gitdir: " + (t / "app/.git/worktrees/f").string() + "\n", "worktree parent=app"},
        {"gitdir: ../app/.git/worktrees/f\n", "worktree parent=app"},
        {"gitdir:    ../app/.git/worktrees/f  \r\n", "worktree parent=app"},
        {"gitdir: ./x/../../app/./.git/worktrees/f", "worktree parent=app"},
        {"first line\ngitdir: ../app/.git/worktrees/f\n", "worktree parent=app"},
        {"gitdir: ../app/.git/modules/lib\n", ""},
        {"gitdir: /srv/gitdirs/f.git\n", "main"},
        {"gitdir: ../other/.git\n", "main"},
        {"gitdir:\n", "main"},
        {"GITDIR: ../app/.git/worktrees/f\n", ""},
        {" gitdir: ../app/.git/worktrees/f\n", ""},
        {"\xEF\xBB\xBFgitdir: ../app/.git/worktrees/f\n", ""},
        {"gitdir: ../app/\xFF/.git/worktrees/f\n", ""},  // not UTF-8
        {"", ""},
        // Only the head of a big file is read: what follows is not looked at.
        {"gitdir: ../app/.git/worktrees/f\n" + std::string(1 << 20, '\xFF'), "worktree parent=app"},
        {std::string(5000, 'x') + "\ngitdir: ../app/.git/worktrees/f\n", ""},
    };
    for (const auto& c : cases) {
        // Starting each case with a new folder keeps the previous marker from influencing it.
        fs::remove_all(t / "f");
        fs::create_directories(t / "f");
        fixtures::write_file(t / "f/.git", c.content);
        // Depth 0 still examines the requested folder itself, which is all these cases need.
        auto found = candidates(walk(t.path(), {t / "f"}, {{}, 0}));
        std::string outcome;
        if (!found.empty()) {
            outcome = found[0].starts_with("main") ? "main" : "worktree";
            // Cuts out path, name and root: "worktree f name=f root=f parent=app" becomes
            // "worktree parent=app". The space before "parent=" is kept by the substring.
            if (auto at = found[0].find(" parent="); at != std::string::npos) outcome += found[0].substr(at);
        }
        // One content is over a million bytes long, so the failure message shows just its start.
        EXPECT_EQ(outcome, c.outcome) << c.content.substr(0, 80);
    }
}

TEST(ScanWalk, ProgressCountsRunOverTheWholeScan) {
    TempDir t;
    for (int i = 0; i < 29; ++i) {
        fs::create_directories(t / "one" / ("d" + std::to_string(i)));
        fs::create_directories(t / "two" / ("d" + std::to_string(i)));
    }
    init_repo(t / "one/d3/r");
    // There are 61 listings in all, 31 under "one" and 30 under "two", so the 50th is the 19th of
    // "two".
    auto lines = walk(t.path(), {t / "one", t / "two"}, {{}, 2});
    std::vector<std::string> progress;
    for (const auto& l : lines)
        if (l.starts_with("progress")) progress.push_back(l);
    // 30 folders each listed under "one" (the repository's folder is listed too:
    // it is the 31st), so the 50th listing falls in "two".
    EXPECT_EQ(progress, (std::vector<std::string>{"progress two 50 1"}));
    // The progress line carries the repository found under "one", since its counts span the scan,
    // while a done line counts its own folder's finds only.
    EXPECT_EQ(lines.back(), "done two 0");
}

TEST(ScanWalk, AFolderThatCannotBeListedIsAnErrorAndTheNextIsWalked) {
    TempDir t;
    fixtures::write_file(t / "file", "x");
    init_repo(t / "ok/r");
    // A failed folder ends with an error step in place of its done step. "ok" is requested twice
    // and walked twice: repeated folders are not merged.
    EXPECT_EQ(walk(t.path(), {t / "missing", t / "file", t / "ok", t / "ok"}, {{}, 1}),
              (std::vector<std::string>{"started missing", "error missing No such file or directory (os error 2)",
                                        "started file", "error file Not a directory (os error 20)", "started ok",
                                        "main ok/r name=r root=ok", "done ok 1", "started ok",
                                        "main ok/r name=r root=ok", "done ok 1"}));
}

TEST(ScanWalk, AnUnreadableSubfolderIsPassedOverSilently) {
    if (::geteuid() == 0) GTEST_SKIP() << "root lists every folder";
    TempDir t;
    init_repo(t / "open/r");
    init_repo(t / "shut/r");
    fs::permissions(t / "shut", fs::perms::none);
    auto lines = walk(t.path(), {t.path()}, {{}, 2});
    // Given back before the check, because a folder without permissions cannot be emptied when the
    // tree is removed.
    fs::permissions(t / "shut", fs::perms::owner_all);
    EXPECT_EQ(candidates(lines), (std::vector<std::string>{"main open/r name=r root=<base>"}));
}

TEST(ScanWalk, AStopAnswerEndsTheWalkAtOnce) {
    TempDir t;
    init_repo(t / "a");
    init_repo(t / "b");
    std::vector<std::string> kinds;
    app::scan::walk_folders({t.path(), t.path()}, {{}, 1}, [&](ScanStep s) {
        kinds.push_back(std::to_string(s.index()));
        // Answers stop at the first candidate, with "b" and the second requested folder still
        // ahead.
        return std::holds_alternative<step::Candidate>(s);
    });
    // The numbers are positions in the ScanStep variant: 0 is the started step, 2 the candidate.
    // No done step follows a stop.
    EXPECT_EQ(kinds, (std::vector<std::string>{"0", "2"}));
}

}  // namespace
