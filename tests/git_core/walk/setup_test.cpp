/*
 * Checks what is prepared before a walk: the labels grouped by commit, whether a filter holds any
 * condition, and its compiled texts. The last test covers turning a path into valid UTF-8.
 */
#include "git_core/walk/setup.hpp"
#include "git_core/errors.hpp"

#include <gtest/gtest.h>

using namespace git_core;
using namespace git_core::walk;

namespace {

git_oid id_of(char c) {
    git_oid id;
    std::string hex(40, c);
    git_oid_fromstr(&id, hex.c_str());
    return id;
}

TEST(WalkSetup, RefsByCommit) {
    git_oid a = id_of('a'), b = id_of('b');
    // The reference without a commit must leave no entry, which the size of 2 below confirms.
    auto map = refs_by_commit(a, {{"refs/heads/main", a}, {"refs/tags/t", b}, {"refs/heads/x", a}, {"refs/heads/none", {}},
                                  {"refs/tags/t", b}});
    EXPECT_EQ(map[a], (std::vector<std::string>{"HEAD", "refs/heads/main", "refs/heads/x"}));
    // A name given in both lists is kept twice; nothing here removes duplicates.
    EXPECT_EQ(map[b], (std::vector<std::string>{"refs/tags/t", "refs/tags/t"}));
    EXPECT_EQ(map.size(), 2u);
}

TEST(WalkSetup, ActiveFilters) {
    EXPECT_FALSE(filter_is_active(WalkFilter{.text = "   "}));
    EXPECT_FALSE(active_filter(WalkFilter{.author = " "}));
    EXPECT_TRUE(filter_is_active(WalkFilter{.since = 0}));
    WalkFilter paths_only{.paths = {"src"}};
    // Paths alone make a filter active, though they leave no text or author to compile.
    EXPECT_TRUE(filter_is_active(paths_only));
    CompiledFilter c = compile_filter(paths_only);
    EXPECT_FALSE(c.text);
    EXPECT_EQ(c.author, "");
}

TEST(WalkSetup, CompiledTexts) {
    CompiledFilter c = compile_filter(WalkFilter{.text = "Fix ÄÖ", .author = "  Jane DOE  "});
    EXPECT_EQ(c.text, "fix äö");
    EXPECT_EQ(c.author, "jane doe");
    EXPECT_FALSE(c.author_has_address);
    // The bracket decides it: the plain name above sets no such flag.
    EXPECT_TRUE(compile_filter(WalkFilter{.author = " <Jane@X> "}).author_has_address);
}

TEST(PathText, InvalidBytesBecomeReplacements) {
    EXPECT_EQ(path_text(std::filesystem::path("/a/\xff")), "/a/\xEF\xBF\xBD");
}

}  // namespace
