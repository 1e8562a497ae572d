/*
 * Runs app::setup with a log handle and checks the daily log file it attaches: its name, which
 * older files are deleted, that a restart appends, and what happens when the folder is unusable.
 * The handle is shared by the whole process, so a test that wants to read early warnings points it
 * at a witness file before setup, and a successful setup then moves the output to the day's file.
 */
#include "app/setup.hpp"
#include "setup_test_support.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>

namespace {

namespace fs = std::filesystem;

// Uses the logger's own naming function, so the tests agree with it on format and day.
std::string today() { return app::logging::log_file_name(std::chrono::system_clock::now()); }

// A set, because a directory is listed in no particular order.
std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// The day is padded to two digits: 5 gives "talvoru-2020-01-05.log".
std::string old_log(int day) { return fmt::format("talvoru-2020-01-{:02}.log", day); }

TEST(SetupLogFile, KeepsTheSevenNewestDailyLogs) {
    // Seven files may stay, today's included. With ten old logs, today's and those of days 5 to 10
    // make seven, so first_kept is 5 and days 1 to 4 go.
    struct Case {
        const char* name;
        int old_logs;    // talvoru-2020-01-01.log ... of earlier days
        int first_kept;  // the oldest day expected to survive
    } cases[] = {
        {"ten old logs: today's and the six newest remain", 10, 5},
        {"six old logs and today's make seven: nothing deleted", 6, 1},
        {"seven old logs and today's make eight: the oldest goes", 7, 2},
    };
    // Near misses of the daily name: unpadded numbers, a word for the date, another extension.
    // They must neither be deleted nor use up one of the seven places.
    const std::vector<std::string> strangers = {"talvoru-2026-3-7.log", "talvoru-latest.log", "talvoru-2026-03-07.txt",
                                                "notes.md"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setup_test::XdgHome home;
        fs::create_directories(home.log_dir());
        // These files are all written now, so their age can be told only from the date in the
        // name.
        for (int d = 1; d <= c.old_logs; ++d) setup_test::write_file(home.log_dir() / old_log(d), "old\n");
        for (const auto& s : strangers) setup_test::write_file(home.log_dir() / s, "keep\n");

        app::AppState state;
        app::setup(state, setup_test::log_handle());

        std::set<std::string> expected(strangers.begin(), strangers.end());
        expected.insert(today());
        for (int d = c.first_kept; d <= c.old_logs; ++d) expected.insert(old_log(d));
        EXPECT_EQ(entries(home.log_dir()), expected);
        EXPECT_EQ(state.log_file(), home.log_dir() / today());
    }
}

TEST(SetupLogFile, TwoStartsOnOneDayAppendToOneFile) {
    setup_test::XdgHome home;
    fs::create_directories(home.log_dir());
    setup_test::write_file(home.log_dir() / today(), "earlier line\n");
    for (int start = 0; start < 2; ++start) {
        // The state ends with each round, so the second setup starts from a new one, as a restart
        // would.
        app::AppState state;
        app::setup(state, setup_test::log_handle());
    }
    auto text = setup_test::read_file(home.log_dir() / today());
    EXPECT_TRUE(text.starts_with("earlier line\n")) << text;
    std::string attached = fmt::format(" INFO talvoru_lib: log file attached path={} version=" TALVORU_VERSION "\n",
                                       (home.log_dir() / today()).string());
    std::size_t first = text.find(attached);
    ASSERT_NE(first, std::string::npos) << text;
    // Searching from one past the first match finds a second, separate line, proof that the second
    // start did not truncate the file.
    EXPECT_NE(text.find(attached, first + 1), std::string::npos) << text;
    EXPECT_EQ(entries(home.log_dir()).size(), 1u);
}

TEST(SetupLogFile, UnusableLogFolderWarnsAndRunsWithoutAFile) {
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& log_dir);
        bool only_without_root;
    } cases[] = {
        {"the log folder is a file",
         [](const fs::path& d) {
             fs::create_directories(d.parent_path());
             setup_test::write_file(d, "in the way");
         },
         false},
        {"today's log file is a folder", [](const fs::path& d) { fs::create_directories(d / today()); }, false},
        {"the log folder is read-only",
         [](const fs::path& d) {
             fs::create_directories(d);
             // The folder can still be listed and entered, but no file can be created in it.
             fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.only_without_root && geteuid() == 0) continue;  // root writes anyway
        setup_test::XdgHome home;
        c.spoil(home.log_dir());
        // The witness lies outside the spoiled folder, and since setup attaches no file of its
        // own, the warning ends up there.
        setup_test::TempDir witness_dir;
        auto witness = witness_dir.path() / "witness.log";
        setup_test::attach_witness(witness);

        app::AppState state;
        app::setup(state, setup_test::log_handle());

        EXPECT_FALSE(state.log_file().has_value());
        auto text = setup_test::read_file(witness);
        EXPECT_NE(text.find(" WARN talvoru_lib: the log file could not be opened error="), std::string::npos) << text;
        EXPECT_NE(text.find("dir=" + home.log_dir().string()), std::string::npos) << text;
        EXPECT_EQ(text.find("log file attached"), std::string::npos) << text;
    }
}

TEST(SetupLogFile, NoHandleMeansNoLogFile) {
    setup_test::XdgHome home;
    app::AppState state;
    app::setup(state, std::nullopt);
    EXPECT_FALSE(state.log_file().has_value());
    // Without a handle setup does not even create the log folder.
    EXPECT_FALSE(fs::exists(home.log_dir()));
}

}  // namespace
