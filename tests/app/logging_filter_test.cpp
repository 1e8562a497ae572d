/*
 * Checks which log records get through, given the values of two environment variables. A table of
 * cases drives choose_filter with a fake lookup and a message collector, then queries the returned
 * filter with target and level pairs. The last test goes through env_filter instead, with the real
 * process environment and stderr. TALVORU_LOG is consulted first; SPDLOG_LEVEL counts when the
 * first is unset or unusable.
 */
#include "app/logging.hpp"
#include "setup_test_support.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::log::Level;
using app::logging::choose_filter;

struct Check {
    const char* target;
    Level level;
    bool allowed;
};

struct Case {
    const char* name;
    // nullopt means the variable is unset, which differs from an empty string: with both unset the
    // defaults apply, while an empty TALVORU_LOG is a valid filter that silences talvoru_lib at
    // error and keeps SPDLOG_LEVEL from being used.
    std::optional<std::string> talvoru_log;
    std::optional<std::string> conventional;
    // Complaints expected from choose_filter, in order and without a trailing newline. Empty means
    // it must stay silent, as it does for a value that is not valid UTF-8.
    std::vector<std::string> messages;
    std::vector<Check> checks;
};

// What the built-in filter must let through, shared by the cases that end without a usable
// variable. A target's rule covers its children, and a target with no rule is refused even at
// error. Under talvoru_shell the updater passes at info, while dialog needs warn.
const std::vector<Check> kDefaults = {
    {"talvoru_lib", Level::info, true},
    {"talvoru_lib::commands::repo", Level::info, true},
    {"talvoru_lib::commands::repo", Level::debug, false},
    {"git_core::cli", Level::info, true},
    {"repo_index", Level::info, true},
    {"talvoru_shell::updater", Level::info, true},
    {"talvoru_shell::dialog", Level::info, false},
    {"talvoru_shell::dialog", Level::warn, true},
    {"talvoru_shell", Level::warn, true},
    {"somebody_else", Level::error, false},
    {"talvoru_lib::panic", Level::error, true},
};

// Rules interact by target length, not by position. With talvoru_lib=off,
// talvoru_lib::commands=debug and talvoru_lib::commands::repo=warn, a debug record from
// commands::diff passes through the middle rule, but an info record from commands::repo is refused
// by the longest. talvoru_lib::panic stays open at error whatever the user wrote.
const std::vector<Case> kCases = {
    {"neither variable set", std::nullopt, std::nullopt, {}, kDefaults},
    {"TALVORU_LOG wins and the conventional one is not read",
     "talvoru_lib=debug",
     "git_core=trace",
     {},
     {{"talvoru_lib::commands", Level::debug, true},
      {"talvoru_lib::commands", Level::trace, false},
      {"git_core", Level::error, false},
      {"talvoru_lib::panic", Level::error, true}}},
    {"one bad piece rejects the whole value",
     "talvoru_lib=debug,bogus=loud",
     std::nullopt,
     {"talvoru: TALVORU_LOG=talvoru_lib=debug,bogus=loud is not a filter (`bogus=loud`: unknown level `loud`); "
      "ignored"},
     kDefaults},
    {"both invalid: two messages, then the defaults",
     "talvoru_lib=noisy",
     "a b",
     {"talvoru: TALVORU_LOG=talvoru_lib=noisy is not a filter (`talvoru_lib=noisy`: unknown level `noisy`); ignored",
      "talvoru: SPDLOG_LEVEL=a b is not a filter (`a b`: not a level or a target); ignored"},
     kDefaults},
    {"an invalid TALVORU_LOG falls through to the conventional variable",
     "x=y=z",
     "repo_index=trace",
     {"talvoru: TALVORU_LOG=x=y=z is not a filter (`x=y=z`: more than one `=`); ignored"},
     {{"repo_index::scan", Level::trace, true}, {"talvoru_lib", Level::error, false}}},
    {"empty value: nothing but panics",
     "",
     "talvoru_lib=trace",
     {},
     {{"talvoru_lib", Level::error, false}, {"talvoru_lib::panic", Level::error, true}}},
    {"only commas: nothing but panics",
     ",,,",
     std::nullopt,
     {},
     {{"git_core", Level::error, false}, {"talvoru_lib::panic", Level::error, true}}},
    {"bare off still logs panics",
     "off",
     std::nullopt,
     {},
     {{"talvoru_lib", Level::error, false}, {"talvoru_lib::panic", Level::error, true}}},
    {"the panic directive replaces the user's",
     "talvoru_lib::panic=off",
     std::nullopt,
     {},
     {{"talvoru_lib::panic", Level::error, true}, {"talvoru_lib::panic", Level::warn, false}}},
    {"invalid UTF-8 is passed over silently",
     std::string("talvoru_lib=\xff\xfe"),
     "git_core=debug",
     {},
     {{"git_core", Level::debug, true}, {"talvoru_lib", Level::error, false}}},
    {"the longest covering target decides",
     "talvoru_lib=off,talvoru_lib::commands=debug,talvoru_lib::commands::repo=warn",
     std::nullopt,
     {},
     {{"talvoru_lib::commands::diff", Level::debug, true},
      {"talvoru_lib::commands::repo", Level::info, false},
      {"talvoru_lib::commands::repo", Level::warn, true},
      {"talvoru_lib::other", Level::error, false}}},
    {"a bare level covers every target",
     "debug",
     std::nullopt,
     {},
     {{"anything::at_all", Level::debug, true}, {"anything", Level::trace, false}}},
};

TEST(LoggingFilter, ChoosesFromTheVariablesInOrder) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Both names are always present, so an unset variable is an entry holding nullopt and the
        // lookup can return it directly.
        std::map<std::string, std::optional<std::string>> env = {{"TALVORU_LOG", c.talvoru_log},
                                                                 {"SPDLOG_LEVEL", c.conventional}};
        std::vector<std::string> messages;
        auto filter = choose_filter([&](const char* name) { return env[name]; },
                                    [&](const std::string& line) { messages.push_back(line); });
        // Whole vectors are compared, so an extra, missing or reordered message fails the case.
        EXPECT_EQ(messages, c.messages);
        for (const auto& check : c.checks)
            EXPECT_EQ(filter.allows(check.target, check.level), check.allowed)
                << check.target << " at " << platform::log::level_name(check.level);
    }
}

TEST(LoggingFilter, EnvFilterReadsTheProcessEnvironmentAndReportsOnStderr) {
    // The first piece is valid by itself, but =info has no target, so the whole value is dropped
    // and SPDLOG_LEVEL takes over.
    setup_test::ScopedEnv a("TALVORU_LOG", "git_core=warn,=info");
    setup_test::ScopedEnv b("SPDLOG_LEVEL", "git_core=debug");
    // Capture has to start before env_filter runs, because the complaint is written during that
    // call.
    testing::internal::CaptureStderr();
    auto filter = app::logging::env_filter();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "talvoru: TALVORU_LOG=git_core=warn,=info is not a filter (`=info`: no target before `=`); ignored\n");
    // Debug passes because of SPDLOG_LEVEL; the rejected git_core=warn would have refused it.
    EXPECT_TRUE(filter.allows("git_core::cli", Level::debug));
    // The defaults would allow this record, so the refusal shows they are not merged into a filter
    // taken from a variable.
    EXPECT_FALSE(filter.allows("talvoru_lib", Level::error));
}

}  // namespace
