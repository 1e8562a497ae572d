// Branch names under core.ignorecase and the branches that rebase and bisect
// state files keep out of the clean-up.
#include "git_core/cleanup/kept_out.hpp"
#include "git_core/cleanup/names.hpp"
#include "support.hpp"

namespace {

using namespace cleanup_test;
namespace cleanup = git_core::cleanup;

TEST(CleanupNames, KeysUnderIgnoreCase) {
    struct Case {
        std::string a, b;
        bool same_folded;
    };
    // Folding lowers letters beyond ASCII but does not expand sharp s to "ss". That literal is
    // split because the "e" after \x9F would otherwise be read as another hex digit.
    const std::vector<Case> cases{
        {"Main", "main", true},
        {"STRASSE", "strasse", true},
        {"Stra\xC3\x9F"
         "e",
         "strasse", false},
        {"\xC4\xB0stanbul", "i\xCC\x87stanbul", true},  // capital I with dot above: i + combining dot
        {"\xC4\xB0stanbul", "istanbul", false},
        {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83", true},  // capital sigma: never the final form
        {"feature/X", "feature/x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(cleanup::same_branch_name(true, c.a, c.b), c.same_folded);
        // Without folding, names are equal only byte for byte.
        EXPECT_EQ(cleanup::same_branch_name(false, c.a, c.b), c.a == c.b);
    }
}

TEST(CleanupNames, BusyNamesFromStateFiles) {
    fixtures::TempDir common("talvoru-busy");
    auto write = [&](const std::string& rel, const std::string& text) { fixtures::write_file(common / rel, text); };
    write("rebase-merge/head-name", "refs/heads/topic\n");
    // The spaces around the ref must be trimmed off.
    write("rebase-apply/head-name", "  refs/heads/applying  ");
    // Records are three lines long, a ref and two hashes; only the ref line gives a name, here "a"
    // and "b".
    write("rebase-merge/update-refs", std::string("refs/heads/a\n") + std::string(40, '1') + "\n" +
                                          std::string(40, '2') + "\nrefs/heads/b\n" + std::string(40, '3') + "\n" +
                                          std::string(40, '4') + "\n");
    // A bare name counts here, while the bare name in head-name below adds nothing.
    write("BISECT_START", "work\n");
    write("worktrees/wt/BISECT_START", "refs/heads/bisected\n");
    write("worktrees/wt/rebase-merge/head-name", "not-a-branch\n");
    // No worktree in the list is named "skipped", so this file must not be read.
    write("worktrees/skipped/BISECT_START", "refs/heads/never-read\n");

    git_core::worktrees::Worktree main, linked, unnamed;
    main.is_main = true;
    linked.name = "wt";
    // The order matters: the main worktree's names come first, then those of "wt". The unnamed
    // entry adds none.
    EXPECT_EQ(cleanup::busy_names(common.path(), {main, linked, unnamed}),
              (std::vector<std::string>{"topic", "applying", "a", "b", "work", "bisected"}));
}

TEST(CleanupNames, KeptOutSet) {
    fixtures::TempDir common("talvoru-kept");
    git_core::worktrees::Worktree main, present, missing, prunable;
    main.is_main = true;
    main.branch = "on-main";
    present.path = common.path().string();
    present.branch = "present";
    missing.path = (common / "gone").string();
    missing.branch = "missing";
    prunable.path = common.path().string();
    prunable.branch = "Prunable";
    prunable.prunable = true;
    // Folding is on, so "Main" and "Prunable" come back in lower case. "present" is left out
    // because its folder exists and it is not prunable; "prunable" is kept by its flag although
    // its folder exists. The common folder is empty, so no state file adds a name.
    auto kept = cleanup::kept_out_set(true, "Main", std::string("current"), {main, present, missing, prunable},
                                      common.path());
    EXPECT_EQ(kept, (cleanup::NameSet{"main", "current", "on-main", "missing", "prunable"}));
}

}  // namespace
