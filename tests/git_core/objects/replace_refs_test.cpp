// Replace references found where git finds them, in loose files and in
// packed-refs (by bisection when sorted): git reads no commit-graph then.
#include "git_core/objects/commit_graph.hpp"
#include "git_core/objects/replace_refs.hpp"
#include "git_core/repository/repository.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

#include <git2.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace go = git_core::objects;

// The search looks at names, so any 40 digits will do as an id.
const std::string kId(40, 'a');

// `sorted` changes the header and not the order: the names are written as given, and the caller
// has to sort them for the header to be true. A peeled line starts with ^ and belongs to the
// reference above it, so a bisection can land on a line that has no name.
std::string packed_text(const std::vector<std::string>& names, bool sorted, bool peeled) {
    std::string text = sorted ? "# pack-refs with: peeled fully-peeled sorted \n" : "# pack-refs with: peeled \n";
    for (const auto& name : names) {
        text += kId + " " + name + "\n";
        if (peeled) text += "^" + std::string(40, 'b') + "\n";
    }
    return text;
}

// Every place of one name among sorted neighbours on both sides of the
// prefix, with and without peeled lines: the bisection answers as reading
// the whole file does.
TEST(ReplaceRefs, PackedNamesFoundByBisectionWhereverTheyStand) {
    // The list is in byte order and has to stay so, because its first `count` names are also used
    // unsorted by code under a sorted header. Two names are near misses on either side of the
    // prefix: '-' comes before '/', so "refs/replace-not" sorts below it, and 'd' comes after, so
    // "refs/replaced" sorts above.
    const std::vector<std::string> around = {"refs/heads/main", "refs/remotes/o/x", "refs/replace-not",
                                             "refs/replaced",   "refs/tags/t1",     "refs/tags/t2"};
    for (bool peeled : {false, true})
        for (std::size_t count = 0; count <= around.size(); ++count)
            for (const std::string& extra : {std::string("refs/replace/") + kId, std::string("refs/replace")}) {
                const std::vector<std::string> others(around.begin(), around.begin() + static_cast<long>(count));
                std::vector<std::string> names = others;
                names.push_back(extra);
                std::sort(names.begin(), names.end());
                // "refs/replace" has 12 characters and lacks the final slash, so it is not under
                // the prefix. With the slash and the id the other name has 53.
                bool expected = extra.size() > 12;
                std::string label = extra + " among " + std::to_string(count) + (peeled ? ", peeled" : "");
                EXPECT_EQ(go::packed_has_prefix(packed_text(names, true, peeled), "refs/replace/"), expected) << label;
                // The same names under a header without "sorted" must give the same answer.
                EXPECT_EQ(go::packed_has_prefix(packed_text(names, false, peeled), "refs/replace/"), expected) << label;
                // Without the extra name nothing matches, however close the neighbours are.
                EXPECT_FALSE(go::packed_has_prefix(packed_text(others, true, peeled), "refs/replace/")) << label;
            }
    struct Case {
        const char* label;
        std::string text;
        bool found;
    };
    // In the unsorted case the wanted name stands after a larger one, where a bisection could miss
    // it. The line "bad" is too short to hold an id and a name.
    const std::vector<Case> cases = {
        {"empty", "", false},
        {"no header", kId + " refs/tags/a\n" + kId + " refs/replace/x\n", true},
        {"no newline at the end", packed_text({"refs/tags/a"}, true, false) + kId + " refs/tags/b", false},
        {"unsorted, past larger names", packed_text({"refs/tags/z", "refs/replace/x"}, false, false), true},
        {"a short line in a sorted file is read through",
         "# pack-refs with: sorted \nbad\n" + kId + " refs/replace/x\n", true},
    };
    for (const Case& c : cases) EXPECT_EQ(go::packed_has_prefix(c.text, "refs/replace/"), c.found) << c.label;
}

// git's own files: a replace reference, loose or packed among tags, keeps the
// commit-graph unread, and without one it is read.
TEST(ReplaceRefs, ReplaceReferencesKeepTheCommitGraphUnread) {
    struct Case {
        const char* label;
        bool replace;
        bool pack;
    };
    for (const Case c : {Case{"none", false, false}, Case{"none, packed", false, true}, Case{"loose", true, false},
                         Case{"packed", true, true}}) {
        fixtures::TestRepo repo;
        const std::string first = repo.commit("one", "f", "1");
        const std::string second = repo.commit("two", "f", "2");
        // In the packed cases these forty names sort after the replace references.
        for (int i = 0; i < 40; ++i) repo.git({"tag", "t" + std::to_string(i)});
        if (c.replace) repo.git({"replace", "-f", first, second});
        if (c.pack) repo.git({"pack-refs", "--all"});
        repo.git({"commit-graph", "write", "--reachable"});
        auto handle = git_core::open_repository(repo.root());
        ASSERT_TRUE(handle.has_value()) << c.label;
        // The lock has to live as long as its raw repository is in use, here through the call to
        // `CommitGraph::open`.
        auto locked = (*handle)->lock();
        // Checked both ways: the graph stays closed with a replace reference and has to open
        // without one.
        EXPECT_EQ(go::CommitGraph::open(locked.raw) == nullptr, c.replace) << c.label;
        EXPECT_EQ(go::has_replace_refs(repo.root() / ".git"), c.replace) << c.label;
    }
}

}  // namespace
