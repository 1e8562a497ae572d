/*
 * Checks how filter text becomes directives and how those directives then decide on events. Two
 * tables run parse_filter and compare either the resulting directives or the exact error text; the
 * last test queries a parsed filter.
 */
#include "platform/log_subscriber.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::log::Directive;
using platform::log::Level;
using platform::log::parse_filter;

TEST(LogFilterParse, AcceptsTargetLevelPieces) {
    // Empty pieces are ignored, level names match in any case, and `warning` means warn. A lone
    // word is taken as a level if it is one, giving a directive with an empty target (`off`), and
    // otherwise as a target at trace.
    struct Case {
        const char* text;
        std::vector<Directive> directives;
    } cases[] = {
        {"", {}},
        {" , ,", {}},
        {"git_core=info", {{"git_core", Level::info}}},
        {"git_core::cli=TRACE, repo_index=Warn", {{"git_core::cli", Level::trace}, {"repo_index", Level::warn}}},
        {"off", {{"", Level::off}}},
        {"talvoru_shell", {{"talvoru_shell", Level::trace}}},
        {"a=info,a=error", {{"a", Level::error}}},  // a later directive for a target replaces the earlier
        {"dev.talvoru-x=warning", {{"dev.talvoru-x", Level::warn}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto f = parse_filter(c.text);
        ASSERT_TRUE(f.has_value()) << f.error();
        EXPECT_EQ(f->directives(), c.directives);
    }
}

TEST(LogFilterParse, RejectsTheWholeValueForOneBadPiece) {
    // The first row starts with a valid piece, yet the parse yields no filter at all. Each message
    // quotes the offending piece, then the reason.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"git_core=info,repo_index=loud", "`repo_index=loud`: unknown level `loud`"},
        {"=info", "`=info`: no target before `=`"},
        {"a=b=c", "`a=b=c`: more than one `=`"},
        {"git core=info", "`git core=info`: invalid target `git core`"},
        {"talvoru_lib[span{x}]=debug", "`talvoru_lib[span{x}]=debug`: span and field conditions are not supported"},
        {"what?", "`what?`: not a level or a target"},
        {"git_core=", "`git_core=`: unknown level ``"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto f = parse_filter(c.text);
        ASSERT_FALSE(f.has_value());
        EXPECT_EQ(f.error(), c.error);
    }
}

TEST(LogFilter, LongestCoveringTargetDecidesAndUncoveredIsDropped) {
    auto f = parse_filter("git_core=info,git_core::cli=off,git_core::cli::stream=trace").value();
    EXPECT_TRUE(f.allows("git_core::engine", Level::info));
    EXPECT_FALSE(f.allows("git_core::engine", Level::debug));
    EXPECT_FALSE(f.allows("git_core::cli", Level::error));
    EXPECT_TRUE(f.allows("git_core::cli::stream", Level::trace));
    EXPECT_FALSE(f.allows("repo_index", Level::error));
    // Off is a setting for directives, not a level an event can have, so it is refused even for a
    // covered target.
    EXPECT_FALSE(f.allows("git_core", Level::off));
    // The most verbose level of the three directives, here from the stream target.
    EXPECT_EQ(f.max_level(), Level::trace);
}

}  // namespace
