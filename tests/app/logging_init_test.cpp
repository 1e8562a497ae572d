// init() installs the process's one subscriber, so each case runs in a child
// process of its own (a death test that exits normally).
#include "app/logging.hpp"
#include "app/setup.hpp"
#include "setup_test_support.hpp"

#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <cstdio>

namespace {

class LoggingInit : public testing::Test {
protected:
    // The threadsafe style starts the test binary afresh for the child, which runs the test body
    // again from its top up to the death-test statement.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LoggingInit, InstallsOnceAndBridgesSpdlogRecords) {
    // Parent and child each compute this path, so the name is fixed; a random one would leave the
    // parent reading a different file.
    auto file = std::filesystem::temp_directory_path() / "talvoru-logging-init-bridge.log";
    std::filesystem::remove(file);
    // Exit codes tell the failures apart: 3 when the first init() gives no handle, 4 when the
    // second one does. The expected 0 also needs the refusal message on stderr.
    EXPECT_EXIT(
        {
            setup_test::ScopedEnv filter("TALVORU_LOG", "talvoru_lib=info");
            auto handle = app::logging::init();
            if (!handle) std::exit(3);
            int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            handle->attach_file(fd);
            spdlog::info("through the bridge {}", 1);
            spdlog::debug("below the cap");
            if (app::logging::init()) std::exit(4);
            std::fflush(stderr);
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "talvoru: the log subscriber was not installed \\(a log subscriber is already installed in this process\\)");
    auto text = setup_test::read_file(file);
    EXPECT_NE(text.find(" INFO talvoru_lib: through the bridge 1\n"), std::string::npos) << text;
    // The debug record falls under the info level set for talvoru_lib, so it must not reach the
    // file.
    EXPECT_EQ(text.find("below the cap"), std::string::npos) << text;
    std::filesystem::remove(file);
}

TEST_F(LoggingInit, HeadlessSetupLogsToStandardErrorWhenAsked) {
    setup_test::TempDir dir;
    auto data = dir.path() / "data";
    std::filesystem::create_directories(data);
    // 4096 bytes of x carry no SQLite header, so opening the index fails and produces the warning
    // expected below.
    setup_test::write_file(data / "index.sqlite", std::string(4096, 'x'));
    EXPECT_EXIT(
        {
            setup_test::ScopedEnv filter("TALVORU_LOG", "talvoru_lib=warn");
            app::AppState state;
            app::setup_headless(state, data);
            std::filesystem::remove_all(dir.path());  // exit() skips the destructors
            std::exit(0);
        },
        testing::ExitedWithCode(0), " WARN talvoru_lib: the index could not be opened error=");
}

}  // namespace
