/*
 * Drives the command dispatcher with JSON requests and checks which names it takes, how it words
 * refusals and that its handlers agree with the shared command list. Each test builds its own
 * Backend, whose state and runtime end with it, so nothing registered or set in one test reaches
 * another. Requests go through send() where the test asks whether a name was taken or when the
 * answer came, and through call() where only the settled answer matters. Backend(false) starts
 * with an empty table, which lets a test register handlers itself.
 */
#include "dispatch_harness.hpp"

#include "app/commands/groups.hpp"

#include <fstream>
#include <map>
#include <set>

namespace {

using app_test::Backend;
using app_test::error_json;
using app_test::Json;

// The names tried are near misses: wrong case, a trailing space, a prefix and an empty string.
// invoke() must return false for them and leave the responder untouched.
TEST(Dispatcher, NamesMatchOnlyExactly) {
    Backend b;
    for (std::string name : {"Ping", "ping ", "", "pin", "abcdefghijklmnopqrstuvwx", "PING"}) {
        auto sent = b.send(name, Json{{"message", "x"}});
        EXPECT_FALSE(sent.handled) << "'" << name << "'";
        EXPECT_FALSE(sent.responder->answered()) << "an unknown name is left unanswered for the shell";
    }
    // Same arguments as in the loop, so the refusals above can only come from the names.
    EXPECT_TRUE(b.send("ping", Json{{"message", "x"}}).handled);
}

// The shared command list (app/commands/commands.json) names each command
// once with its group, mode and flags; the build generates the catalogue from
// it, and the page's schemas are checked against it too.
TEST(Dispatcher, CatalogueIsTheSharedCommandList) {
    std::ifstream file(TALVORU_COMMAND_LIST);
    ASSERT_TRUE(file) << TALVORU_COMMAND_LIST;
    const auto list = Json::parse(file).at("commands");
    ASSERT_FALSE(list.empty());

    // Keyed by name, so emplace() reports false for a name listed twice.
    std::map<std::string, Json> listed;
    for (const auto& entry : list) EXPECT_TRUE(listed.emplace(entry.at("name"), entry).second) << entry;
    // Holds views rather than copies, so the catalogue's name text has to outlive the loop for the
    // check at the end.
    std::set<std::string_view> names;
    for (const auto& info : app::commands::catalogue()) {
        EXPECT_GE(info.name.size(), app::commands::kMinNameBytes);
        EXPECT_LE(info.name.size(), app::commands::kMaxNameBytes);
        EXPECT_TRUE(names.insert(info.name).second) << info.name << " is in the catalogue twice";
        auto it = listed.find(std::string(info.name));
        if (it == listed.end()) {
            ADD_FAILURE() << info.name << " is missing from the command list";
            // There is no entry to compare with, and reading through the end iterator would be
            // undefined; the remaining commands are still checked.
            continue;
        }
        const Json& entry = it->second;
        EXPECT_EQ(entry.at("mode"), info.mode == app::commands::Mode::inline_call ? "inline" : "spawned") << info.name;
        EXPECT_EQ(entry.at("opId"), info.takes_op_id) << info.name;
        EXPECT_EQ(entry.at("onPage"), info.streaming) << info.name;
        EXPECT_EQ(entry.at("group"), info.group) << info.name;
    }
    // The loop above only finds catalogue names missing from the list; this pass finds the
    // opposite.
    for (const auto& [name, entry] : listed)
        EXPECT_TRUE(names.contains(name)) << name << " is listed but not in the catalogue";
}

// The dumped text is compared, not the parsed value, so the order of the members counts as well.
// The unused "extra" argument must not cause a refusal.
TEST(Dispatcher, PingAnswersInOrder) {
    Backend b;
    for (std::string message : {"hi", ""}) {
        auto sent = b.send("ping", Json{{"message", message}, {"extra", 1}});
        // Has to come before wait(), which would sit out a late answer and hide that ping was not
        // answered inline.
        ASSERT_TRUE(sent.responder->answered()) << "ping answers before invoke returns";
        auto answer = sent.responder->wait();
        ASSERT_TRUE(answer->ok);
        // The message is spliced in unescaped, so the messages used here must need no JSON
        // escaping.
        EXPECT_EQ(answer->value.dump(),
                  R"({"message":")" + message + R"(","backend":"git2","version":")" TALVORU_VERSION R"("})");
    }
}

// These refusals are bare JSON strings, not objects with a code and message. A null counts as a
// value of the wrong type, not as a missing key, even for conflictsChanged, which may be left out
// altogether.
TEST(Dispatcher, ArgumentReaderRejectsWithPlainText) {
    Backend b;
    struct Case {
        const char* command;
        Json args;
        const char* text;
    };
    const Case cases[] = {
        {"ping", Json::object(),
         "invalid args `message` for command `ping`: command ping missing required key message"},
        {"ping", Json{{"message", 5}},
         "invalid args `message` for command `ping`: invalid type: integer `5`, expected a string"},
        {"ping", Json{{"message", nullptr}},
         "invalid args `message` for command `ping`: invalid type: null, expected a string"},
        {"cancel_operation", Json{{"opId", true}},
         "invalid args `opId` for command `cancel_operation`: invalid type: boolean `true`, expected a string"},
        {"debug_emit_repo_changed", Json{{"payload", "x"}},
         "invalid args `payload` for command `debug_emit_repo_changed`: invalid type: string \"x\", expected struct "
         "RepoChanged"},
        {"debug_emit_repo_changed",
         Json{{"payload", {{"repo", "/r"}, {"kinds", {"refs", "heads"}}, {"paths", Json::array()}}}},
         "invalid args `payload` for command `debug_emit_repo_changed`: unknown variant `heads`, expected one of "
         "`refs`, `status`, `worktrees`, `index`"},
        {"debug_emit_repo_changed", Json{{"payload", {{"kinds", Json::array()}, {"paths", Json::array()}}}},
         "invalid args `payload` for command `debug_emit_repo_changed`: missing field `repo`"},
        {"debug_emit_repo_changed",
         Json{{"payload",
               {{"repo", "/r"}, {"kinds", Json::array()}, {"paths", Json::array()}, {"conflictsChanged", nullptr}}}},
         "invalid args `payload` for command `debug_emit_repo_changed`: invalid type: null, expected a boolean"},
    };
    for (const auto& c : cases) {
        auto answer = b.call(c.command, c.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, Json(c.text)) << c.command;
    }
}

// Both payloads are well formed, the first without the optional members and the second with them,
// so the argument reader lets them through and the error object is the command's own answer.
TEST(Dispatcher, DebugEmitRepoChangedAlwaysFails) {
    Backend b;
    for (Json payload : {Json{{"repo", "/r"}, {"kinds", {"refs", "status", "worktrees", "index"}}, {"paths", {"a"}}},
                         Json{{"repo", "/r"},
                              {"kinds", {"index"}},
                              {"paths", Json::array()},
                              {"indexPaths", {"a"}},
                              {"conflictsChanged", true}}}) {
        auto answer = b.call("debug_emit_repo_changed", Json{{"payload", payload}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, error_json("internal", "debug_emit_repo_changed is only available in debug builds"));
    }
}

TEST(Dispatcher, AppInfoWithAndWithoutLogFile) {
    Backend b;
    auto before = b.call("app_info");
    ASSERT_TRUE(before.ok);
    EXPECT_EQ(before.value.dump(), R"({"version":")" TALVORU_VERSION R"(","logFile":null,"logDir":null})");

    // logDir is the path up to its last component: /tmp/logs for this file. The test creates no
    // such file, so the answer rests on the path alone.
    b.state->set_log_file("/tmp/logs/talvoru-2026-03-07.log");
    auto after = b.call("app_info");
    EXPECT_EQ(after.value.dump(), R"({"version":")" TALVORU_VERSION
                                  R"(","logFile":"/tmp/logs/talvoru-2026-03-07.log","logDir":"/tmp/logs"})");
}

// An id nobody registered is an ordinary result: the request resolves with false instead of being
// rejected.
TEST(Dispatcher, CancelOfUnknownIdAnswersFalse) {
    Backend b;
    auto answer = b.call("cancel_operation", Json{{"opId", "never-registered"}});
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, Json(false));
}

// Each group's file registers exactly the listed commands of its group, so
// every listed command has a handler and none is registered twice.
TEST(Dispatcher, EachGroupRegistersItsListedCommands) {
    std::map<std::string_view, int> registered;
    for (const auto& group : app::commands::command_groups()) {
        // A fresh, empty dispatcher for each group, so that has() shows what this group alone
        // registered.
        Backend b(false);
        group.register_handlers(*b.dispatcher);
        for (const auto& info : app::commands::catalogue()) {
            // Compared both ways: a command of the group without a handler fails, and so does a
            // handler for another group's command.
            EXPECT_EQ(b.dispatcher->has(info.name), info.group == group.name) << group.name << ": " << info.name;
            if (b.dispatcher->has(info.name)) ++registered[info.name];
        }
    }
    // Indexing the map gives 0 for a command no group registered, so a missing handler fails here
    // just as a count of 2 would.
    for (const auto& info : app::commands::catalogue()) EXPECT_EQ(registered[info.name], 1) << info.name;

    Backend b(false);
    // With no mode passed, the name has to be in the list; otherwise add() leaves the table as it
    // was.
    b.dispatcher->add("not_listed", [](app::commands::Call& call) { call.reply().ok(nullptr); });
    EXPECT_FALSE(b.dispatcher->has("not_listed")) << "a command outside the list takes its mode explicitly";
}

TEST(Dispatcher, TestCommandsCanBeAddedAndReplaced) {
    Backend b(false);
    using app::commands::Call;
    using app::commands::Mode;
    b.dispatcher->add("test_echo", Mode::spawned, [](Call& call) { call.reply().ok(Json("first")); });
    // Adding a name again replaces its handler, so the call below answers with the command's name
    // and not "first".
    b.dispatcher->add("test_echo", Mode::spawned, [](Call& call) { call.reply().ok(Json(call.name())); });
    EXPECT_EQ(b.call("test_echo").value, Json("test_echo"));
    EXPECT_FALSE(b.send("ping", Json{{"message", "x"}}).handled) << "an empty dispatcher knows no command";
}

// An exception leaving a spawned handler must become a rejection carrying the command's name and
// the exception's text; otherwise call() would wait out the hang guard for an answer.
TEST(Dispatcher, ThrowingHandlerStillAnswers) {
    Backend b(false);
    b.dispatcher->add("test_throw", app::commands::Mode::spawned,
                      [](app::commands::Call&) { throw std::runtime_error("boom"); });
    auto answer = b.call("test_throw");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, error_json("internal", "test_throw failed: boom"));
}

}  // namespace
