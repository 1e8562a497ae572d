// Repositories whose files were damaged after git wrote them, through the
// dispatcher: every read answers with an error, no task goes unanswered, and
// the runtime and the watcher go on serving.
#include "tests/app/dispatch_harness.hpp"
#include "tests/app/watcher_test_support.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using app_test::Backend;
using app_test::Json;
using app_test::RecordingChannel;
using watcher_test::CapturingEvents;
using watcher_test::has_kind;
using watcher_test::lists_path;

// History on two branches, packed, whose pack index then claims 2^31 - 1
// objects: git refuses it ("wrong index v2 file size"), libgit2 1.5.1 does not.
void damage_pack_index(const fixtures::TestRepo& repo) {
    repo.commit("base", "a.txt", "1\n");
    repo.git({"checkout", "-q", "-b", "side"});
    repo.commit("side", "b.txt", "1\n");
    repo.git({"checkout", "-q", "main"});
    repo.commit("main", "a.txt", "2\n");
    repo.git({"repack", "-adq"});
    for (const auto& entry : fs::directory_iterator(repo.root() / ".git/objects/pack"))
        if (entry.path().extension() == ".idx")
            fixtures::patch_file(entry.path(), 8 + 255 * 4, fixtures::big_endian32(0x7fffffff));
}

// An index whose header claims 2^32 - 1 entries.
void damage_index(const fixtures::TestRepo& repo) {
    fixtures::patch_file(repo.root() / ".git/index", 8, fixtures::big_endian32(0xffffffff));
}

TEST(DamagedRepository, EveryReadOfARefusedPackIndexAnswersCorruptObject) {
    fixtures::TestRepo repo;
    damage_pack_index(repo);
    ASSERT_NE(fixtures::git_result(repo.root(), {"log", "-1"}).err.find("wrong index v2 file size"), std::string::npos);
    const std::string root = repo.root().string();
    const Json page = {{"__channel__", 1}};
    const std::vector<std::pair<std::string, Json>> calls = {
        {"open_repository", {{"path", root}, {"opId", "o"}}},
        {"status", {{"repo", root}, {"options", {false, false, false}}, {"opId", "s"}}},
        {"list_refs", {{"repo", root}, {"opId", "r"}}},
        {"count_commits", {{"repo", root}, {"scope", {{"kind", "all"}}}, {"opId", "c"}}},
        {"merge_base", {{"repo", root}, {"a", "main"}, {"b", "side"}, {"opId", "m"}}},
        {"refresh_repository", {{"path", root}, {"dirty", true}, {"opId", "f"}}},
        {"walk_commits",
         {{"repo", root},
          {"scope", {{"kind", "all"}}},
          {"options", {{"pageSize", 10}, {"order", "date-topo"}}},
          {"maxPages", 1},
          {"opId", "w"},
          {"onPage", page}}},
        {"diff",
         {{"repo", root},
          {"target", {{"kind", "commits"}, {"from", "side"}, {"to", "main"}}},
          {"options", Json::parse(R"({"renames":true,"similarity":50,"context":3,"intraLine":true})")},
          {"opId", "d"},
          {"onPage", page}}},
    };
    Backend b;
    for (const auto& [command, args] : calls) {
        SCOPED_TRACE(command);
        auto answer = b.call(command, args, std::make_shared<RecordingChannel>());
        ASSERT_FALSE(answer.ok) << answer.value.dump();
        EXPECT_EQ(answer.value["code"], "repo.corrupt_object") << answer.value.dump();
    }
}

TEST(DamagedRepository, WatchingADamagedIndexAnswersAndTheRuntimeGoesOn) {
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    damage_index(repo);
    Backend b;
    b.state->events = std::make_shared<CapturingEvents>();
    auto watched = b.call("watch_repository", {{"root", repo.root().string()}});
    EXPECT_TRUE(watched.ok) << watched.value.dump();
    auto ping = b.call("ping", {{"message", "still here"}});
    ASSERT_TRUE(ping.ok);
    EXPECT_EQ(ping.value["message"], "still here");
}

TEST(DamagedRepository, TheWatcherReloadsInFullAndGoesOnAfterTheIndexIsDamaged) {
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    auto events = std::make_shared<CapturingEvents>();
    Backend b;
    b.state->events = events;
    ASSERT_TRUE(b.call("watch_repository", {{"root", repo.root().string()}}).ok);

    damage_index(repo);
    ASSERT_TRUE(events->wait_for([](const Json& e) { return has_kind(e, "index"); }));
    for (const auto& e : events->events()) {
        if (has_kind(e, "index")) {
            EXPECT_TRUE(e["indexPaths"].is_null()) << e.dump();
        }
    }

    repo.write("later.txt", "x");
    EXPECT_TRUE(events->wait_for([](const Json& e) { return lists_path(e, "later.txt"); }));
}

}  // namespace
