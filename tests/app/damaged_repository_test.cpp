// Repositories whose files were damaged after git wrote them, through the
// dispatcher: every read answers with an error, no task goes unanswered, and
// the runtime and the watcher go on serving.
#include "tests/app/dispatch_harness.hpp"
#include "tests/app/watcher_test_support.hpp"
#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

#include <map>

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
    // One commit on each side of base, so that the merge base and diff requests have real history
    // to read. All git work comes before the damage, since git refuses the pack afterwards.
    repo.commit("base", "a.txt", "1\n");
    repo.git({"checkout", "-q", "-b", "side"});
    repo.commit("side", "b.txt", "1\n");
    repo.git({"checkout", "-q", "main"});
    repo.commit("main", "a.txt", "2\n");
    // Puts everything into one pack and drops the loose copies. With loose objects left, reads
    // could succeed without touching the pack index.
    repo.git({"repack", "-adq"});
    // A version 2 pack index starts with 8 bytes of header and a table of 256 four-byte counts.
    // The last count, at 8 + 255 * 4 = 1028, is the total number of objects, stored big-endian.
    for (const auto& entry : fs::directory_iterator(repo.root() / ".git/objects/pack"))
        if (entry.path().extension() == ".idx")
            fixtures::patch_file(entry.path(), 8 + 255 * 4, fixtures::big_endian32(0x7fffffff));
}

// An index whose header claims 2^32 - 1 entries.
void damage_index(const fixtures::TestRepo& repo) {
    // The index header is a four-byte signature, a four-byte version and then the entry count,
    // which therefore starts at byte 8.
    fixtures::patch_file(repo.root() / ".git/index", 8, fixtures::big_endian32(0xffffffff));
}

TEST(DamagedRepository, EveryReadOfARefusedPackIndexAnswersCorruptObject) {
    fixtures::TestRepo repo;
    damage_pack_index(repo);
    // Makes sure the patch hit the intended field: git must refuse for exactly this reason, or the
    // answers below would be about some other damage.
    ASSERT_NE(fixtures::git_result(repo.root(), {"log", "-1"}).err.find("wrong index v2 file size"), std::string::npos);
    const std::string root = repo.root().string();
    const Json page = {{"__channel__", 1}};
    // Each request is complete and well formed, so a refusal can come only from reading the
    // repository and not from the argument checks.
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
    // One backend takes all the requests in turn, so a failed read must not keep the next command
    // from answering.
    Backend b;
    for (const auto& [command, args] : calls) {
        SCOPED_TRACE(command);
        auto answer = b.call(command, args, std::make_shared<RecordingChannel>());
        ASSERT_FALSE(answer.ok) << answer.value.dump();
        EXPECT_EQ(answer.value["code"], "repo.corrupt_object") << answer.value.dump();
    }
}

// A loose object cut short, as a crash or a full disk leaves it.
struct TruncatedObject {
    // Becomes the last part of the test's name, where googletest accepts only letters, digits and
    // underscores.
    const char* name;
    const char* object;  // revision of the object cut short
    std::size_t size;    // bytes kept
    // Names looked up in the args map of the test with at(), which throws for a command that has
    // no entry there.
    std::vector<std::string> commands;
};

class TruncatedLooseObject : public ::testing::TestWithParam<TruncatedObject> {};

// Every command that reads the object answers at once, as git refuses it;
// once the file is restored the same state answers again.
TEST_P(TruncatedLooseObject, AnswersCorruptObjectAndAnswersAgainOnceRepaired) {
    const auto& c = GetParam();
    fixtures::TestRepo repo;
    // Who the merge commits as.
    repo.git({"config", "user.name", "Damaged Tester"});
    repo.git({"config", "user.email", "damaged@example.com"});
    // side only adds b.rs and main only changes a.txt, so the merge has no conflict and can
    // succeed once the object is whole again.
    repo.commit("base", "a.txt", "1\n");
    repo.git({"checkout", "-q", "-b", "side"});
    repo.commit("side", "b.rs", "fn side() {}\n");
    repo.git({"checkout", "-q", "main"});
    repo.commit("main", "a.txt", "2\n");
    // Resolved before the damage: "side:b.rs" can be found only by reading the commit and its
    // tree.
    const std::string id = repo.rev(c.object);
    // Loose objects lie in a directory named by the first two hex digits, in a file named by the
    // other 38. Nothing here repacks, so the object is still loose.
    const fs::path file = repo.root() / ".git/objects" / id.substr(0, 2) / id.substr(2);
    const std::string whole = fixtures::read_file(file);
    // If the file were no longer than the bytes kept, the cut would change nothing and the test
    // would prove nothing.
    ASSERT_GT(whole.size(), c.size);
    // Git writes loose objects read-only, so the owner needs write permission before the file can
    // be replaced.
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    fixtures::write_file(file, whole.substr(0, c.size));
    EXPECT_NE(fixtures::git_result(repo.root(), {"cat-file", "-p", id}).code, 0);

    const std::string root = repo.root().string();
    const Json at_side = {{"kind", "revision"}, {"rev", "side"}};
    // Holds the arguments of every command once; each instance picks its own by name and uses the
    // same ones before and after the repair.
    const std::map<std::string, Json> args = {
        {"list_refs", {{"repo", root}, {"opId", "l"}}},
        {"compare", {{"repo", root}, {"a", "main"}, {"b", "side"}, {"opId", "c"}}},
        {"merge_preview", {{"repo", root}, {"a", "main"}, {"b", "side"}, {"opId", "p"}}},
        {"read_blob", {{"repo", root}, {"at", at_side}, {"path", "b.rs"}, {"opId", "r"}}},
        {"highlight_file", {{"repo", root}, {"at", at_side}, {"path", "b.rs"}, {"opId", "h"}}},
        {"merge", {{"repo", root}, {"rev", "side"}, {"mode", "default"}, {"opId", "m"}}},
    };
    Backend b;
    // Bounds a regression only: a read that never returns answers op.timeout.
    b.state->deadline_override = std::chrono::seconds(20);
    for (const auto& command : c.commands) {
        SCOPED_TRACE(command);
        auto answer = b.call(command, args.at(command));
        ASSERT_FALSE(answer.ok) << answer.value.dump();
        EXPECT_EQ(answer.value["code"], "repo.corrupt_object") << answer.value.dump();
    }

    // The original bytes return while the backend stays the same, so a failure remembered from the
    // first round would show in the second.
    fixtures::write_file(file, whole);
    EXPECT_EQ(fixtures::git_result(repo.root(), {"cat-file", "-p", id}).code, 0);
    for (const auto& command : c.commands) {
        SCOPED_TRACE(command);
        auto answer = b.call(command, args.at(command));
        EXPECT_TRUE(answer.ok) << answer.value.dump();
    }
}

// merge comes last because it moves main when it succeeds; the commands before it still see two
// diverged branches.
const std::vector<std::string> kReadsOfSide = {"list_refs", "compare",        "merge_preview",
                                               "read_blob", "highlight_file", "merge"};
// With only the blob cut, commits and trees are still readable, so just the commands that need the
// contents of b.rs are asked.
const std::vector<std::string> kReadsOfTheBlob = {"read_blob", "highlight_file"};

// The number is the count of bytes kept. Two bytes leave only the zlib header and no compressed
// data; the larger sizes stop at different points of the stream.
INSTANTIATE_TEST_SUITE_P(DamagedRepository, TruncatedLooseObject,
                         ::testing::Values(TruncatedObject{"Commit2", "side", 2, kReadsOfSide},
                                           TruncatedObject{"Commit12", "side", 12, kReadsOfSide},
                                           TruncatedObject{"Commit40", "side", 40, kReadsOfSide},
                                           TruncatedObject{"Commit60", "side", 60, kReadsOfSide},
                                           TruncatedObject{"Blob12", "side:b.rs", 12, kReadsOfTheBlob}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DamagedRepository, WatchingADamagedIndexAnswersAndTheRuntimeGoesOn) {
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    damage_index(repo);
    Backend b;
    b.state->events = std::make_shared<CapturingEvents>();
    auto watched = b.call("watch_repository", {{"root", repo.root().string()}});
    // Watching must be accepted in spite of the index. The ping then shows that the runtime still
    // serves other commands.
    EXPECT_TRUE(watched.ok) << watched.value.dump();
    auto ping = b.call("ping", {{"message", "still here"}});
    ASSERT_TRUE(ping.ok);
    EXPECT_EQ(ping.value["message"], "still here");
}

TEST(DamagedRepository, TheWatcherReloadsInFullAndGoesOnAfterTheIndexIsDamaged) {
    fixtures::TestRepo repo;
    repo.commit("base", "a.txt", "1\n");
    // The test keeps its own pointer beside the one in the state, so it can read the events that
    // the watcher sends.
    auto events = std::make_shared<CapturingEvents>();
    Backend b;
    b.state->events = events;
    // The watch has to start while the index is whole, so that the damage arrives as a change to a
    // running watcher.
    ASSERT_TRUE(b.call("watch_repository", {{"root", repo.root().string()}}).ok);

    damage_index(repo);
    ASSERT_TRUE(events->wait_for([](const Json& e) { return has_kind(e, "index"); }));
    // A null indexPaths means that no list of changed paths is given, so the page has to reload in
    // full. Each index event received so far is checked, not just the first.
    for (const auto& e : events->events()) {
        if (has_kind(e, "index")) {
            EXPECT_TRUE(e["indexPaths"].is_null()) << e.dump();
        }
    }

    // An ordinary new file, written after the damage: its event can arrive only if the watcher is
    // still running.
    repo.write("later.txt", "x");
    EXPECT_TRUE(events->wait_for([](const Json& e) { return lists_path(e, "later.txt"); }));
}

}  // namespace
