// The records the commands answer, as the page reads them: members in wire
// order, absent values as null, and the change kind's argument reader.
#include "app/commands/cleanup_json.hpp"
#include "app/commands/commit_json.hpp"
#include "app/commands/compare_json.hpp"
#include "app/commands/conflicts_json.hpp"
#include "app/commands/remotes_json.hpp"
#include "app/commands/staging_args.hpp"
#include "app/commands/worktrees_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using app::commands::to_json;
namespace cl = git_core::cleanup;
namespace cmp = git_core::compare;
namespace sd = git_core::sides;

// The records are filled by position, so adding or moving a member in one of these structs shifts
// the values here. Comparing dumped text, not parsed values, is what pins the order of the
// members.
TEST(CommandJson, RecordsInWireOrder) {
    const std::string a(40, 'a'), b(40, 'b');
    // Two revisions with their hashes, then the merge base and its time, then the counts for each
    // side. Nothing is only in "old" and two commits are only in "topic", which fits a
    // fast-forward.
    cmp::Comparison comparison{{"old", a}, {"topic", b}, a, 200, 0, 2, cmp::Relation::fast_forward};
    // 1ull << 33 is 8589934592, too large for 32 unsigned bits, so the wire must show the largest
    // such value, 4294967295. The base time of -1 has to keep its sign.
    cmp::Comparison huge{{"x", a}, {"y", b}, a, -1, 1ull << 33, 7, cmp::Relation::diverged};
    // The first candidate has a remote and no worktree, the second the reverse, so each optional
    // member is seen both set and null.
    cl::CleanupCandidates candidates{"main",
                                     {{"gone", b, cl::Reason::gone_applied, "origin", std::nullopt},
                                      {"wt", a, cl::Reason::merged, std::nullopt, "/w"}}};
    // Three shapes of outcome: kept for a reason without a message, deleted together with its
    // worktree, and failed with a message.
    std::vector<cl::DeleteOutcome> outcomes{{"a", false, cl::StayReason::stopped, std::nullopt, false},
                                            {"b", true, std::nullopt, std::nullopt, true},
                                            {"c", false, cl::StayReason::failed, "refused", false}};
    // template, unborn and otherOperation are left at their defaults here, and the expected text
    // shows them as null, false and null.
    git_core::staging::CommitContext context;
    context.author = "Zoe <z@x>";
    context.head = a;
    context.head_message = "subject";
    context.head_parents = {b};
    context.operation = "merge";
    context.prepared_message = "Merge";
    // In the expected text the flags read detached true, isMain false, locked true, prunable false
    // and bare false. Neighbours mostly differ, so a swap of two would show.
    git_core::worktrees::Worktree worktree{"/w", "w", a, std::nullopt, true, false, true, "usb", false, false};
    // Only the path and the main flag are set; the rest shows how an untouched record is written,
    // with null for absent text and false for flags.
    git_core::worktrees::Worktree main_worktree;
    main_worktree.path = "/m";
    main_worktree.is_main = true;
    // One remote without a fetch time and one with it, to see both null and a plain number.
    std::vector<git_core::remotes::RemoteInfo> remotes{{"origin", "u", "p", std::nullopt}, {"up", "v", "v", 1700}};
    // A side's kind decides which members are written: a ref gives only its name, a commit gives
    // its hash and subject.
    sd::OperationSides merge{{sd::SideLabel::Kind::ref, "main", "", ""}, {sd::SideLabel::Kind::commit, "", b, "s"}};
    // The hash and subject set on the ref side must not reach the wire. On the other side the
    // quotes in the subject must come out escaped.
    sd::OperationSides revert{{sd::SideLabel::Kind::ref, "main", "ignored", "ignored"},
                              {sd::SideLabel::Kind::before, "", a, "\"q\""}};

    struct Case {
        std::string name;
        shell::Json json;
        std::string expected;
    };
    // Neighbouring string literals without a plus between them are joined by the compiler before
    // any addition, so a row may mix both styles. Take care to keep the plus next to a and b.
    const std::vector<Case> cases{
        {"comparison", to_json(comparison),
         R"({"a":{"rev":"old","hash":")" + a + R"("},"b":{"rev":"topic","hash":")" + b + R"("},"base":{"hash":")" + a +
             R"(","time":200},"onlyInA":0,"onlyInB":2,"relation":"fast-forward"})"},
        {"comparison counts saturate", to_json(huge),
         R"({"a":{"rev":"x","hash":")" + a + R"("},"b":{"rev":"y","hash":")" + b + R"("},"base":{"hash":")" + a +
             R"(","time":-1},"onlyInA":4294967295,"onlyInB":7,"relation":"diverged"})"},
        {"merge preview", to_json(cmp::MergePreview{cmp::PreviewKind::conflicts, {"a b", "c"}}),
         R"({"kind":"conflicts","conflicts":["a b","c"]})"},
        {"merge preview clean", to_json(cmp::MergePreview{cmp::PreviewKind::clean, {}}),
         R"({"kind":"clean","conflicts":[]})"},
        {"no candidates", to_json(cl::CleanupCandidates{}), R"({"main":null,"candidates":[]})"},
        {"candidates", to_json(candidates),
         R"({"main":"main","candidates":[{"name":"gone","tip":")" + b +
             R"(","reason":"gone-applied","remote":"origin","worktree":null},{"name":"wt","tip":")" + a +
             R"(","reason":"merged","remote":null,"worktree":"/w"}]})"},
        {"delete outcomes", to_json(outcomes),
         R"([{"name":"a","deleted":false,"reason":"stopped","message":null,"worktreeRemoved":false},)"
         R"({"name":"b","deleted":true,"reason":null,"message":null,"worktreeRemoved":true},)"
         R"({"name":"c","deleted":false,"reason":"failed","message":"refused","worktreeRemoved":false}])"},
        {"conflicts", to_json(std::vector<sd::Conflict>{{"a b", sd::ConflictKind::deleted_by_them}}),
         R"([{"path":"a b","kind":"deleted-by-them"}])"},
        {"no conflicts", to_json(std::vector<sd::Conflict>{}), "[]"},
        {"merge sides", to_json(merge),
         R"({"ours":{"kind":"ref","name":"main"},"theirs":{"kind":"commit","hash":")" + b + R"(","subject":"s"}})"},
        {"revert sides", to_json(revert),
         R"({"ours":{"kind":"ref","name":"main"},"theirs":{"kind":"before","hash":")" + a + R"(","subject":"\"q\""}})"},
        {"commit context", to_json(context),
         R"({"author":"Zoe <z@x>","template":null,"head":")" + a +
             R"(","headMessage":"subject","unborn":false,"headParents":[")" + b +
             R"("],"operation":"merge","otherOperation":null,"preparedMessage":"Merge"})"},
        {"unborn commit context", to_json(git_core::staging::CommitContext{}),
         R"({"author":"","template":null,"head":null,"headMessage":null,"unborn":false,"headParents":[],)"
         R"("operation":"none","otherOperation":null,"preparedMessage":null})"},
        {"worktree", to_json(worktree),
         R"({"path":"/w","name":"w","head":")" + a +
             R"(","branch":null,"detached":true,"isMain":false,"locked":true,"lockReason":"usb","prunable":false,)"
             R"("bare":false})"},
        {"main worktree list", to_json(std::vector{main_worktree}),
         R"([{"path":"/m","name":null,"head":null,"branch":null,"detached":false,"isMain":true,"locked":false,)"
         R"("lockReason":null,"prunable":false,"bare":false}])"},
        {"remotes", to_json(remotes),
         R"([{"name":"origin","fetchUrl":"u","pushUrl":"p","fetchedAt":null},)"
         R"({"name":"up","fetchUrl":"v","pushUrl":"v","fetchedAt":1700}])"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the name tells
    // which record failed.
    for (const auto& c : cases) EXPECT_EQ(c.json.dump(), c.expected) << c.name;
}

TEST(CommandJson, ChangeKindReader) {
    using app::commands::read_change_kind;
    using git_core::ChangeKind;
    // A kind may arrive as a plain string or, as two lines below, as an object whose single key is
    // the name and whose value is null.
    EXPECT_EQ(read_change_kind(nlohmann::json("renamed")), ChangeKind::renamed);
    // The wire name has a hyphen although the enumerator has an underscore; the underscore
    // spelling is the first refused value below.
    EXPECT_EQ(read_change_kind(nlohmann::json("type-changed")), ChangeKind::type_changed);
    EXPECT_EQ(read_change_kind(nlohmann::json::parse(R"({"renamed":null})")), ChangeKind::renamed);
    struct Case {
        std::string value, error;
    };
    // The value is JSON text, so strings carry their own quotes. The rows separate an unknown
    // name, a known name with a value that is not null, more than one key, and types that are
    // neither string nor object. Integers and floating point numbers get different texts.
    const std::vector<Case> refused{
        {R"("type_changed")",
         "unknown variant `type_changed`, expected one of `added`, `modified`, `deleted`, `renamed`, `copied`, "
         "`type-changed`, `unmerged`"},
        {R"({"nope":null})",
         "unknown variant `nope`, expected one of `added`, `modified`, `deleted`, `renamed`, `copied`, "
         "`type-changed`, `unmerged`"},
        {R"({"renamed":1})", "invalid type: integer `1`, expected unit variant"},
        {R"({"renamed":null,"copied":null})", "invalid value: map, expected map with a single key"},
        {"3", "invalid type: integer `3`, expected string or map"},
        {"1.5", "invalid type: floating point `1.5`, expected string or map"},
        {"null", "invalid type: unit value, expected string or map"},
        {"[]", "invalid type: sequence, expected string or map"},
    };
    for (const auto& c : refused) {
        auto kind = read_change_kind(nlohmann::json::parse(c.value));
        // The error can be read only when there is no value, so a wrongly accepted input has to
        // end the test here.
        ASSERT_FALSE(kind.has_value()) << c.value;
        EXPECT_EQ(kind.error(), c.error) << c.value;
    }
}

}  // namespace
