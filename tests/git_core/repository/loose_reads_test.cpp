// Loose objects as every opened repository reads them: a damaged one is a
// corrupt object at once however it is named (libgit2's own reader never
// returns from one cut short), and healthy ones read as git reads them.
#include "git_core/repository/repository.hpp"
#include "git_core/repository/resolve.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Naming {
    const char* name;
    bool borrowed;        // read from a clone that borrows the store (objects/info/alternates)
    std::size_t id_size;  // hex digits of the id that names the tip; 0: the branch name
};

const Naming kNamings[] = {
    {"Branch", false, 0},           {"FullId", false, 40},           {"ShortId", false, 7},
    {"BranchOfABorrower", true, 0}, {"ShortIdOfABorrower", true, 7},
};

struct Store {
    fixtures::TestRepo lender;
    fs::path opened;  // the lender, or a clone borrowing its objects
    std::string tip;
};

void make_store(Store& s, bool borrowed) {
    s.lender.commit("base", "a.txt", "1\n");
    s.lender.commit("tip", "a.txt", "2\n");
    s.tip = s.lender.rev("main");
    s.opened = s.lender.root();
    if (!borrowed) return;
    s.opened = s.lender.base() / "borrower";
    fixtures::git(s.lender.base(), {"clone", "-q", "--shared", s.lender.root().string(), s.opened.string()});
    ASSERT_TRUE(fs::exists(s.opened / ".git/objects/info/alternates"));
}

git_core::Result<git_oid> resolve_in(const fs::path& root, const std::string& text) {
    auto handle = git_core::open_repository(root);
    if (!handle) return git_core::fail(handle.error());
    auto locked = (*handle)->lock();
    return git_core::resolve::revision(locked.raw, text);
}

class LooseReads : public ::testing::TestWithParam<Naming> {};

TEST_P(LooseReads, ReadsAsGitAndRefusesAnObjectCutShort) {
    const Naming& n = GetParam();
    Store s;
    make_store(s, n.borrowed);
    const std::string text = n.id_size ? s.tip.substr(0, n.id_size) : "main";

    auto healthy = resolve_in(s.opened, text);
    ASSERT_TRUE(healthy.has_value()) << healthy.error().message();
    EXPECT_EQ(git_core::oid_text(*healthy), s.tip);

    const fs::path file = s.lender.root() / ".git/objects" / s.tip.substr(0, 2) / s.tip.substr(2);
    const std::string whole = fixtures::read_file(file);
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    fixtures::write_file(file, whole.substr(0, 12));
    EXPECT_NE(fixtures::git_result(s.opened, {"cat-file", "-p", s.tip}).code, 0);

    auto damaged = resolve_in(s.opened, text);
    ASSERT_FALSE(damaged.has_value());
    ASSERT_TRUE(damaged.error().is<git_core::CorruptObject>()) << damaged.error().message();
    EXPECT_NE(damaged.error().message().find("is corrupt: the compressed data ends early"), std::string::npos)
        << damaged.error().message();
}

INSTANTIATE_TEST_SUITE_P(LooseReads, LooseReads, ::testing::ValuesIn(kNamings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
