#include "app/args.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

TEST(Args, ReasonsNameWhatTheValueIs) {
    app::Args args("walk_commits", json{{"n", -1}, {"big", 5000000000u}, {"f", 1.5}, {"whole", 2.0}, {"s", "x"},
                                        {"list", {1}}, {"obj", json::object()}, {"ok", 7}});
    auto reason = [&](app::ArgResult<std::uint32_t> r) { return r ? std::string("ok") : r.error().text; };
    const std::string prefix = "invalid args `";
    EXPECT_EQ(reason(args.u32("n")), prefix + "n` for command `walk_commits`: invalid value: integer `-1`, expected u32");
    EXPECT_EQ(reason(args.u32("big")),
              prefix + "big` for command `walk_commits`: invalid value: integer `5000000000`, expected u32");
    EXPECT_EQ(reason(args.u32("f")), prefix + "f` for command `walk_commits`: invalid type: floating point `1.5`, expected u32");
    EXPECT_EQ(reason(args.u32("whole")),
              prefix + "whole` for command `walk_commits`: invalid type: floating point `2.0`, expected u32");
    EXPECT_EQ(reason(args.u32("s")), prefix + "s` for command `walk_commits`: invalid type: string \"x\", expected u32");
    EXPECT_EQ(reason(args.u32("list")), prefix + "list` for command `walk_commits`: invalid type: sequence, expected u32");
    EXPECT_EQ(reason(args.u32("obj")), prefix + "obj` for command `walk_commits`: invalid type: map, expected u32");
    EXPECT_EQ(args.u32("ok").value(), 7u);
}

TEST(Args, OptionalAndListReads) {
    app::Args args("stage_paths", json{{"none", nullptr}, {"paths", {"a", 2}}, {"names", {"a", "b"}}});
    EXPECT_EQ(args.optional_string("absent").value(), std::nullopt);
    EXPECT_EQ(args.optional_string("none").value(), std::nullopt);
    EXPECT_EQ(args.strings("names").value(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(args.strings("paths").error().text,
              "invalid args `paths` for command `stage_paths`: invalid type: integer `2`, expected a string");
    EXPECT_EQ(args.strings("missing").error().text,
              "invalid args `missing` for command `stage_paths`: command stage_paths missing required key missing");
}

TEST(Args, NonObjectArgumentsMissEveryKey) {
    app::Args args("ping", json::array());
    EXPECT_EQ(args.string("message").error().text,
              "invalid args `message` for command `ping`: command ping missing required key message");
}

}  // namespace
