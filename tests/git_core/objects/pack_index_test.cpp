// Pack indexes judged as git judges them: the same files refused, for the
// same reason, and every index of a store (its alternates too) checked
// again once it changed.
#include "git_core/objects/file_view.hpp"
#include "git_core/objects/pack_index.hpp"
#include "git_core/objects/pack_index_checks.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace go = git_core::objects;
using fixtures::big_endian32;
using fixtures::patch_file;

// A version 2 index starts with a four-byte mark and a four-byte version before its fan-out table.
// Version 1 has neither, so its patch below starts from zero. Entry 255, the last of the table, is
// the number of objects.
constexpr std::size_t kV2Fanout = 8;

fs::path only_index(const fs::path& objects) {
    for (const auto& entry : fs::directory_iterator(objects / "pack"))
        if (entry.path().extension() == ".idx") return entry.path();
    return {};
}

// A few commits in one pack, indexed at `version`.
fs::path packed(const fixtures::TestRepo& repo, int version) {
    for (int i = 0; i < 3; ++i) repo.commit("change " + std::to_string(i), "f", std::to_string(i));
    // `-a -d` leaves a single pack, so the index found next is the one for these commits.
    repo.git({"repack", "-adq"});
    fs::path index = only_index(repo.root() / ".git/objects");
    fs::path pack = index;
    pack.replace_extension(".pack");
    // The index is built again from the pack, as this is where a version can be chosen. The path
    // stays the same.
    fs::remove(index);
    repo.git({"index-pack", "--index-version=" + std::to_string(version), pack.string()});
    return index;
}

// What git says of a pack index while it runs `args`: empty when it names none.
std::string git_refusal(const fixtures::TestRepo& repo,
                        const std::vector<std::string>& args = {"rev-list", "--objects", "--all"}) {
    auto run = fixtures::git_result(repo.root(), args);
    // Walks the error output line by line. A last line without a newline counts too: `end` is then
    // npos, the line takes the rest, and `at` jumps to the size and ends the loop.
    for (std::size_t at = 0; at < run.err.size();) {
        std::size_t end = run.err.find('\n', at);
        std::string line = run.err.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.find(".idx") != std::string::npos) return line;
        at = end == std::string::npos ? run.err.size() : end + 1;
    }
    return {};
}

TEST(PackIndex, RefusesWhatGitRefusesForTheSameReason) {
    // `reason` must appear both in our error and in git's own message.
    struct Case {
        std::string name;
        int version;
        std::function<void(const fs::path&)> damage;
        std::string reason;  // empty: read as git reads it
    };
    // A fan-out entry counts the objects whose first id byte is at most its index, so the entries
    // may not fall. Setting entry 10 to 0x00ffffff puts it far above entry 11, which is what "goes
    // down" means here.
    const std::vector<Case> cases = {
        {"intact v2", 2, [](const fs::path&) {}, ""},
        {"intact v1", 1, [](const fs::path&) {}, ""},
        // 2^31 - 1 objects: a 32-bit size check lets this through.
        {"v2 fan-out claims 2^31-1", 2,
         [](const fs::path& f) { patch_file(f, kV2Fanout + 255 * 4, big_endian32(0x7fffffff)); },
         "wrong index v2 file size"},
        {"v2 fan-out claims 2^32-1", 2,
         [](const fs::path& f) { patch_file(f, kV2Fanout + 255 * 4, big_endian32(0xffffffff)); },
         "wrong index v2 file size"},
        {"v1 fan-out claims 2^31-1", 1, [](const fs::path& f) { patch_file(f, 255 * 4, big_endian32(0x7fffffff)); },
         "wrong index v1 file size"},
        {"fan-out goes down", 2, [](const fs::path& f) { patch_file(f, kV2Fanout + 10 * 4, big_endian32(0x00ffffff)); },
         "non-monotonic index"},
        {"version 3", 2, [](const fs::path& f) { patch_file(f, 4, big_endian32(3)); }, "is version 3"},
        {"cut short", 2, [](const fs::path& f) { fs::resize_file(f, 1000); }, "too small"},
        // git allows up to count - 1 large offsets after the tables.
        {"eight bytes more", 2, [](const fs::path& f) { fixtures::write_file(f, fixtures::read_file(f) + "12345678"); },
         ""},
        {"more large offsets than objects", 2,
         [](const fs::path& f) {
             std::string bytes = fixtures::read_file(f);
             // Sixty-four entries of eight bytes are far more than count - 1 for a pack of three
             // small commits.
             fixtures::write_file(f, bytes + std::string(8 * 64, 'x'));
         },
         "wrong index v2 file size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own repository, so one damage cannot leak into the next.
        fixtures::TestRepo repo;
        fs::path index = packed(repo, c.version);
        // git writes its index files read-only, and the damage is done in place.
        fs::permissions(index, fs::perms::owner_write, fs::perm_options::add);
        c.damage(index);

        auto view = go::FileView::open(index);
        ASSERT_TRUE(view);
        auto layout = go::pack_index_layout(*view);
        // The default arguments walk all objects, which makes git open the index and complain if
        // it refuses it.
        std::string said = git_refusal(repo);
        if (c.reason.empty()) {
            EXPECT_TRUE(layout.has_value()) << layout.error();
            EXPECT_EQ(said, "");
        } else {
            ASSERT_FALSE(layout.has_value());
            EXPECT_NE(layout.error().find(c.reason), std::string::npos) << layout.error();
            EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        }
        // The same verdict has to come from the check of the whole store, which finds the index by
        // itself from the objects directory.
        auto checked = go::PackIndexChecks().check(repo.root() / ".git/objects");
        EXPECT_EQ(checked.has_value(), c.reason.empty());
    }
}

TEST(PackIndexChecks, AnIndexDamagedInPlaceIsCheckedAgain) {
    fixtures::TestRepo repo;
    fs::path index = packed(repo, 2);
    const std::string intact = fixtures::read_file(index);
    // One object serves all three checks, since the test is about what it keeps between them.
    go::PackIndexChecks checks;
    ASSERT_TRUE(checks.check(repo.root() / ".git/objects").has_value());

    // Same path and size: only the modification time tells.
    patch_file(index, kV2Fanout + 255 * 4, big_endian32(0x7fffffff));
    auto refused = checks.check(repo.root() / ".git/objects");
    ASSERT_FALSE(refused.has_value());
    const auto* corrupt = refused.error().as<git_core::CorruptObject>();
    ASSERT_NE(corrupt, nullptr);
    // The error names the index by its file name, without the directory.
    EXPECT_EQ(corrupt->object, index.filename().string());
    EXPECT_EQ(corrupt->reason, "wrong index v2 file size");

    // A refusal is not kept either: once the intact bytes are back, the store passes again.
    fixtures::write_file(index, intact);
    EXPECT_TRUE(checks.check(repo.root() / ".git/objects").has_value());
}

TEST(PackIndexChecks, AnAlternateStoreIsCheckedToo) {
    fixtures::TestRepo lender;
    fs::path index = packed(lender, 2);
    // This commit exists in the lender alone, so the borrower can reach it only through the
    // alternate.
    const std::string borrowed = lender.rev("HEAD");
    fixtures::TestRepo borrower;
    // Each line of `info/alternates` names another objects directory, and a line starting with #
    // is a comment.
    fixtures::write_file(borrower.root() / ".git/objects/info/alternates",
                         "# borrowed\n" + (lender.root() / ".git/objects").string() + "\n");
    EXPECT_TRUE(go::PackIndexChecks().check(borrower.root() / ".git/objects").has_value());

    patch_file(index, kV2Fanout + 255 * 4, big_endian32(0x7fffffff));
    // A new checker is made here, so the refusal comes from reading the lender's index and not
    // from noticing a change.
    EXPECT_FALSE(go::PackIndexChecks().check(borrower.root() / ".git/objects").has_value());
    // The borrower has no commits of its own, so a walk over its references would look nothing up.
    // Asking for the borrowed id sends git to the lender's index.
    EXPECT_NE(git_refusal(borrower, {"cat-file", "-e", borrowed}).find("wrong index v2 file size"), std::string::npos);
}

}  // namespace
