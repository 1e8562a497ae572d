/*
 * Runs app::setup and app::setup_headless on throwaway folders and checks where the database ends
 * up: in index.sqlite, or nowhere yet, with an empty slot in AppState that is later filled by an
 * in-memory database. XdgHome has to exist before setup runs, since it redirects the data folder
 * through the environment. The failure tests also attach a witness log first, because the warning
 * they look for is written during setup.
 */
#include "app/database_access.hpp"
#include "app/setup.hpp"
#include "setup_test_support.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

namespace fs = std::filesystem;

bool has_database(app::AppState& state) {
    std::lock_guard lock(state.database_mutex);
    return state.database.has_value();
}

TEST(SetupDatabase, OpensIndexSqliteInTheDataFolder) {
    setup_test::XdgHome home;
    app::AppState state;
    app::setup(state, std::nullopt);
    EXPECT_TRUE(has_database(state));
    EXPECT_TRUE(fs::is_regular_file(home.data_dir() / "index.sqlite"));
}

TEST(SetupDatabase, ACorruptFileIsLeftAloneAndTheDatabaseLivesInMemory) {
    setup_test::XdgHome home;
    fs::create_directories(home.data_dir());
    auto file = home.data_dir() / "index.sqlite";
    std::string garbage(8192, '\0');
    // The bytes run 3, 10, 17 and so on, wrapping at 256, so the file does not begin with SQLite's
    // header text and cannot be opened as a database.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 7 + 3);
    setup_test::write_file(file, garbage);
    // The witness has a folder of its own, so the data folder holds nothing but what the test and
    // setup put there.
    setup_test::TempDir witness_dir;
    setup_test::attach_witness(witness_dir.path() / "witness.log");

    app::AppState state;
    app::setup(state, std::nullopt);

    EXPECT_FALSE(has_database(state));
    auto text = setup_test::read_file(witness_dir.path() / "witness.log");
    EXPECT_NE(text.find(" WARN talvoru_lib: the index could not be opened error=\"index.database: "), std::string::npos)
        << text;
    EXPECT_NE(text.find("path=" + file.string()), std::string::npos) << text;

    // The first use of the database fills the slot with an in-memory database.
    auto file_name = app::with_database(
        state, [](repo_index::Database& db) { return std::string(sqlite3_db_filename(db.raw(), "main")); });
    ASSERT_TRUE(file_name.has_value());
    EXPECT_EQ(*file_name, "");  // in memory
    EXPECT_TRUE(has_database(state));
    EXPECT_EQ(setup_test::read_file(file), garbage);
    EXPECT_EQ(fs::directory_iterator(home.data_dir())->path().filename(), "index.sqlite");
}

TEST(SetupDatabase, UncreatableDataFolderWarns) {
    setup_test::XdgHome home;
    fs::create_directories(home.data_dir().parent_path());
    // A regular file already takes the folder's path, so creating the folder fails even for root.
    setup_test::write_file(home.data_dir(), "a file where the folder goes");
    setup_test::TempDir witness_dir;
    setup_test::attach_witness(witness_dir.path() / "witness.log");

    app::AppState state;
    app::setup(state, std::nullopt);

    EXPECT_FALSE(has_database(state));
    EXPECT_NE(setup_test::read_file(witness_dir.path() / "witness.log")
                  .find(" WARN talvoru_lib: the app data folder could not be created error="),
              std::string::npos);
}

TEST(SetupHeadless, DatabaseInTheGivenFolderOrInMemory) {
    setup_test::TempDir dir;
    {
        app::AppState state;
        app::setup_headless(state, dir.path() / "data");
        EXPECT_TRUE(has_database(state));
        EXPECT_TRUE(fs::is_regular_file(dir.path() / "data" / "index.sqlite"));
    }
    {
        app::AppState state;
        app::setup_headless(state, std::nullopt);
        std::lock_guard lock(state.database_mutex);
        // Left empty; the first use fills it with an in-memory database.
        EXPECT_FALSE(state.database.has_value());
        // Called while this thread already holds database_mutex, so the lock is the caller's part
        // and not taken inside.
        ASSERT_TRUE(app::fill_database_slot(state).has_value());
        ASSERT_TRUE(state.database.has_value());
        EXPECT_STREQ(sqlite3_db_filename(state.database->raw(), "main"), "");
    }
}

}  // namespace
