/*
 * Checks how daily log files are named from a time point and how such names are recognised again
 * later. The first test fixes the name's text, the second runs the matcher over good and near-miss
 * names, and the third applies it to a real temporary folder. The tests share no state.
 */
#include "app/logging.hpp"
#include "setup_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace std::chrono;
using app::logging::is_old_log_name;
using app::logging::log_file_name;

TEST(LogFileName, IsTheUtcDateZeroPadded) {
    EXPECT_EQ(log_file_name(sys_days{2026y / March / 7} + 23h + 59min), "talvoru-2026-03-07.log");
    // Adding 24h to December 31 lands on midnight of January 1, so day, month and year must all
    // roll over together.
    EXPECT_EQ(log_file_name(sys_days{2026y / December / 31} + 24h), "talvoru-2027-01-01.log");
    EXPECT_EQ(log_file_name(sys_days{1969y / July / 20}), "talvoru-1970-01-01.log");  // before 1970 counts as 1970
    EXPECT_EQ(log_file_name(system_clock::now()).size(), 22u);
}

TEST(OldLogName, MatchesOnlyTheDailyFileShape) {
    struct Case {
        const char* name;
        bool matches;
    } cases[] = {
        {"talvoru-2026-03-07.log", true},   {"talvoru-0000-00-00.log", true},  {"talvoru-2026-3-7.log", false},
        {"talvoru-latest.log", false},      {"talvoru-2026-03-07.txt", false}, {"talvoru-2026-03-07.log.1", false},
        {"talvoru_2026-03-07.log", false},  {"talvoru-2026/03/07.log", false}, {"talvoru-2026-03-0a.log", false},
        {"other-22-chars-long.log", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_old_log_name(c.name), c.matches) << c.name;
}

TEST(OldLogName, FindOldLogsListsMatchingEntriesFoldersIncluded) {
    setup_test::TempDir dir;
    for (const char* name : {"talvoru-2026-03-07.log", "talvoru-latest.log", "notes.txt"})
        setup_test::write_file(dir.path() / name, "x");
    std::filesystem::create_directory(dir.path() / "talvoru-2026-03-08.log");
    auto names = app::logging::find_old_logs(dir.path());
    // Directory iteration has no fixed order, so the names are sorted before the exact comparison.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"talvoru-2026-03-07.log", "talvoru-2026-03-08.log"}));
    // A folder that does not exist gives an empty list rather than an exception.
    EXPECT_TRUE(app::logging::find_old_logs(dir.path() / "missing").empty());
}

}  // namespace
