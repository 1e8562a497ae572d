// Repository path normalisation: the lexical rebuild and the canonical form.
#include "repo_index/normalize.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

using repo_index::scan::normalize_repo_path;
using repo_index::scan::rebuild_path;

TEST(IndexNormalize, RebuildJoinsComponentsAgain) {
    const std::pair<const char*, const char*> cases[] = {
        {"/work//repo/", "/work/repo"},
        {"/work/./repo/.", "/work/repo"},
        {"/work/../repo", "/work/../repo"},
        {"//", "/"},
        {"/", "/"},
        {"", ""},
        {"./a/./b", "./a/b"},
        {".", "."},
        {"a//b/", "a/b"},
        {"../x/", "../x"},
        {"/gone/r\xC3\xA9po//x", "/gone/r\xC3\xA9po/x"},
    };
    // Comparing native() text matters because equality of std::filesystem::path goes by elements,
    // so a//b would pass as a/b. The ".." case stays as it is, since /work may be a link and
    // dropping the pair could name another directory.
    for (const auto& [in, out] : cases) EXPECT_EQ(rebuild_path(in).native(), out) << in;
}

TEST(IndexNormalize, CanonicalFormResolvesLinksOrFallsBackToTheRebuild) {
    index_test::TempDir dir;
    // The temporary directory may itself lie behind a link, so its canonical form is the base of
    // the expected paths.
    const auto real = std::filesystem::canonical(dir.path()) / "real";
    std::filesystem::create_directories(real / "repo");
    std::filesystem::create_directory_symlink(real, real.parent_path() / "link");

    EXPECT_EQ(normalize_repo_path(real.parent_path() / "link" / "repo" / ""), real / "repo");
    EXPECT_EQ(normalize_repo_path(real.string() + "//./repo"), real / "repo");
    // Nothing exists at gone/x, so links cannot be resolved there and the lexical clean-up gives
    // the result.
    EXPECT_EQ(normalize_repo_path(real.string() + "/gone//x/"), real / "gone" / "x");
    EXPECT_EQ(normalize_repo_path("/"), "/");
    EXPECT_EQ(normalize_repo_path(""), "");
}
