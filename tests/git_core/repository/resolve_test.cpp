/*
 * Checks which commit a revision text resolves to, and which error a failure gives, in a real
 * repository with four commits on main and an annotated tag on the second. Each test builds its
 * own `History`, so objects deleted by one are not missed by another. Its `resolve` takes the
 * handle's lock for the call and turns the id into text. A text that names no commit must give
 * `RefNotFound`, a missing object `CorruptObject` with that object's id.
 */
#include "git_core/repository/resolve.hpp"

#include "tests/fixtures/fixtures.hpp"

#include <git2.h>
#include <gtest/gtest.h>

using namespace git_core;
using fixtures::TestRepo;

namespace {

struct History {
    TestRepo repo;
    std::vector<std::string> commits;  // oldest first
    std::shared_ptr<Repository> handle;
    History() {
        for (int i = 1; i <= 4; ++i)
            commits.push_back(repo.commit("c" + std::to_string(i), "f.txt", std::to_string(i) + "\n"));
        repo.git({"tag", "-a", "-m", "annotated", "v1", commits[1]});
        handle = *open_repository(repo.root());
    }
    Result<std::string> resolve(const std::string& text) const {
        auto locked = handle->lock();
        auto id = resolve::revision(locked.raw, text);
        if (!id) return std::unexpected(id.error());
        return oid_text(*id);
    }
    // Removes a loose object from the store.
    void lose(const std::string& id) const {
        // Git stores a loose object in a directory named by the first two hex digits of its id,
        // under the remaining digits.
        std::filesystem::remove(repo.root() / ".git" / "objects" / id.substr(0, 2) / id.substr(2));
    }
};

// Counting back from index 3, `HEAD~2` and `main^^` reach index 1, as does v1 once its tag object
// is peeled to the commit.
TEST(Resolve, TextsThatResolve) {
    History h;
    struct Case {
        std::string text;
        std::string id;
    } cases[] = {
        {"main", h.commits[3]},
        {"HEAD", h.commits[3]},
        {h.commits[2], h.commits[2]},
        {"HEAD~2", h.commits[1]},
        {"HEAD~", h.commits[2]},
        {"main^^", h.commits[1]},
        {"v1", h.commits[1]},
        {h.commits[0].substr(0, 10), h.commits[0]},
        {"refs/heads/main", h.commits[3]},
    };
    for (const auto& c : cases) {
        auto id = h.resolve(c.text);
        ASSERT_TRUE(id) << c.text << ": " << id.error().message();
        EXPECT_EQ(*id, c.id) << c.text;
    }
}

TEST(Resolve, TextsThatNameNoCommit) {
    History h;
    std::string blob = h.repo.rev("HEAD:f.txt");
    // The blob exists but is no commit, `HEAD~9` runs past the root, and 64 digits are more than a
    // SHA-1 id has.
    for (std::string text :
         {std::string("nope"), blob, std::string("HEAD~9"), std::string("deadbeef00"), std::string(64, 'a')}) {
        auto id = h.resolve(text);
        ASSERT_FALSE(id) << text;
        ASSERT_TRUE(id.error().is<RefNotFound>()) << text << ": " << id.error().message();
        EXPECT_EQ(id.error().message(), "ref " + text + " was not found");
    }
}

TEST(Resolve, MissingObjectsAreCorruptNotUnknown) {
    History h;
    h.lose(h.commits[3]);  // the branch tip
    auto tip = h.resolve("main");
    ASSERT_FALSE(tip);
    ASSERT_TRUE(tip.error().is<CorruptObject>()) << tip.error().message();
    EXPECT_EQ(tip.error().as<CorruptObject>()->object, h.commits[3]);

    auto by_id = h.resolve(h.commits[3]);
    ASSERT_FALSE(by_id);
    ASSERT_TRUE(by_id.error().is<CorruptObject>()) << by_id.error().message();
    EXPECT_EQ(by_id.error().as<CorruptObject>()->object, h.commits[3]);
}

TEST(Resolve, MissingObjectOnTheWayBack) {
    History h;
    h.lose(h.commits[1]);
    // The way back goes through indexes 3, 2, 1, 0, so commit 1 must be read to find its parent.
    // `main~1` stops at 2 and still resolves.
    auto id = h.resolve("main~3");
    ASSERT_FALSE(id);
    ASSERT_TRUE(id.error().is<CorruptObject>()) << id.error().message();
    EXPECT_EQ(id.error().as<CorruptObject>()->object, h.commits[1]);
    EXPECT_EQ(h.resolve("main~1").value(), h.commits[2]);
}

}  // namespace
