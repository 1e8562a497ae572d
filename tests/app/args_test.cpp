/*
 * Builds app::Args from a command name and a JSON value, reads keys from it and compares the
 * value, or the whole error text, with what is expected. The first tests read one key at a time.
 * The last goes through common(), which reads the shared repo and opId together with the command's
 * own Arg readers and gives one result that unpacks in that order. Since texts are compared in
 * full, a change of wording, of quoting or of the order of reading fails here.
 */
#include "app/args.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

TEST(Args, ReasonsNameWhatTheValueIs) {
    app::Args args("walk_commits", json{{"n", -1},
                                        {"big", 5000000000u},
                                        {"f", 1.5},
                                        {"whole", 2.0},
                                        {"s", "x"},
                                        {"list", {1}},
                                        {"obj", json::object()},
                                        {"ok", 7}});
    // Turns a read that succeeds into `ok`, so that a missing refusal shows as a plain text
    // mismatch and error() is asked only of a failed result.
    auto reason = [&](app::ArgResult<std::uint32_t> r) { return r ? std::string("ok") : r.error().text; };
    const std::string prefix = "invalid args `";
    EXPECT_EQ(reason(args.u32("n")),
              prefix + "n` for command `walk_commits`: invalid value: integer `-1`, expected u32");
    EXPECT_EQ(reason(args.u32("big")),
              prefix + "big` for command `walk_commits`: invalid value: integer `5000000000`, expected u32");
    EXPECT_EQ(reason(args.u32("f")),
              prefix + "f` for command `walk_commits`: invalid type: floating point `1.5`, expected u32");
    EXPECT_EQ(reason(args.u32("whole")),
              prefix + "whole` for command `walk_commits`: invalid type: floating point `2.0`, expected u32");
    EXPECT_EQ(reason(args.u32("s")),
              prefix + "s` for command `walk_commits`: invalid type: string \"x\", expected u32");
    EXPECT_EQ(reason(args.u32("list")),
              prefix + "list` for command `walk_commits`: invalid type: sequence, expected u32");
    EXPECT_EQ(reason(args.u32("obj")), prefix + "obj` for command `walk_commits`: invalid type: map, expected u32");
    EXPECT_EQ(args.u32("ok").value(), 7u);
}

TEST(Args, OptionalAndListReads) {
    app::Args args("stage_paths", json{{"none", nullptr}, {"paths", {"a", 2}}, {"names", {"a", "b"}}});
    // A key that is absent and a key that holds null both read as no value, without an error.
    EXPECT_EQ(args.optional_string("absent").value(), std::nullopt);
    EXPECT_EQ(args.optional_string("none").value(), std::nullopt);
    EXPECT_EQ(args.strings("names").value(), (std::vector<std::string>{"a", "b"}));
    // One bad element refuses the whole list. The text names the list's key and the element's
    // value, `2`, but not its position.
    EXPECT_EQ(args.strings("paths").error().text,
              "invalid args `paths` for command `stage_paths`: invalid type: integer `2`, expected a string");
    EXPECT_EQ(args.strings("missing").error().text,
              "invalid args `missing` for command `stage_paths`: command stage_paths missing required key missing");
}

TEST(Args, NonObjectArgumentsMissEveryKey) {
    // An array has no keys, so the refusal speaks of the missing key and not of the wrong outer
    // type.
    app::Args args("ping", json::array());
    EXPECT_EQ(args.string("message").error().text,
              "invalid args `message` for command `ping`: command ping missing required key message");
}

// repo, the command's own arguments in order, then opId: the first that fails is
// the rejection, whatever else is wrong after it.
TEST(Args, CommonArgumentsRejectInReadingOrder) {
    using app::Arg;
    namespace read = app::read;
    auto first_failure = [](json given) {
        auto got = app::Args("merge_base", std::move(given)).common(Arg{"a", read::string}, Arg{"b", read::u32});
        return got ? std::string("ok") : got.error().text;
    };
    const std::string missing = "command merge_base missing required key ";
    EXPECT_EQ(first_failure(json::object()), "invalid args `repo` for command `merge_base`: " + missing + "repo");
    // Here `b` is wrong too, but `a` is read before it and its absence is what gets reported.
    EXPECT_EQ(first_failure({{"repo", "/r"}, {"b", "x"}}),
              "invalid args `a` for command `merge_base`: " + missing + "a");
    EXPECT_EQ(first_failure({{"repo", "/r"}, {"a", "x"}, {"b", "x"}}),
              "invalid args `b` for command `merge_base`: invalid type: string \"x\", expected u32");
    EXPECT_EQ(first_failure({{"repo", "/r"}, {"a", "x"}, {"b", 3}, {"opId", 1}}),
              "invalid args `opId` for command `merge_base`: invalid type: integer `1`, expected a string");

    auto got = app::Args("merge_base", json{{"repo", "/r"}, {"a", "x"}, {"b", 3}, {"opId", "o"}})
                   .common(Arg{"a", read::string}, Arg{"b", read::u32});
    ASSERT_TRUE(got);
    const auto& [common, a, b] = *got;
    EXPECT_EQ(common.repo, "/r");
    EXPECT_EQ(common.op_id, "o");
    EXPECT_EQ(a, "x");
    EXPECT_EQ(b, 3u);

    EXPECT_EQ(app::Args("list_refs", json{{"opId", "o"}}).common().error().text,
              "invalid args `repo` for command `list_refs`: command list_refs missing required key repo");
    EXPECT_EQ(app::Args("list_refs", json{{"repo", "/r"}, {"opId", "o"}}).common()->op_id, "o");
}

}  // namespace
