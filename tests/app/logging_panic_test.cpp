// A panic ends the process: each case runs in a death-test child that attaches
// its own log file, then the parent reads what the child left there.
#include "app/logging.hpp"
#include "setup_test_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>

namespace {

class PanicHook : public testing::Test {
protected:
    void SetUp() override {
        // The child re-runs this test from the start, so the file must have a
        // name both processes agree on.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        auto* info = testing::UnitTest::GetInstance()->current_test_info();
        file_ = std::filesystem::temp_directory_path() / (std::string("talvoru-panic-") + info->name() + ".log");
    }
    void TearDown() override { std::filesystem::remove(file_); }

    // Runs in the child: the whole start-up of logging, then `crash`.
    template <class F>
    void start_then(bool attach, F crash) {
        std::filesystem::remove(file_);
        app::logging::install_panic_hook();
        if (attach) setup_test::attach_witness(file_);
        crash();
    }

    std::filesystem::path file_;
};

// An exception nothing catches, on a thread of its own as a worker would throw it.
template <class E>
void throw_uncaught(E e) {
    std::thread([e] { throw e; }).join();
}

TEST_F(PanicHook, UncaughtExceptionIsLoggedWithItsText) {
    EXPECT_DEATH(start_then(true, [] { throw_uncaught(std::runtime_error("walk state lost")); }), "walk state lost");
    auto text = setup_test::read_file(file_);
    EXPECT_NE(text.find(" ERROR talvoru_lib::panic: walk state lost location=unknown\n"), std::string::npos) << text;
    // The abort() that follows is not logged a second time.
    EXPECT_EQ(text.find("SIGABRT"), std::string::npos) << text;
}

TEST_F(PanicHook, NonTextPayloadIsLoggedAsPanic) {
    EXPECT_DEATH(start_then(true, [] { throw_uncaught(42); }), "");
    EXPECT_NE(setup_test::read_file(file_).find("talvoru_lib::panic: panic location=unknown"), std::string::npos);
}

TEST_F(PanicHook, ExplicitPanicCarriesItsLocation) {
    EXPECT_DEATH(start_then(true, [] { app::logging::panic("unable to create thread with 8MiB stack"); }),
                 "panicked at .*logging_panic_test.cpp");
    auto text = setup_test::read_file(file_);
    EXPECT_NE(text.find("talvoru_lib::panic: unable to create thread with 8MiB stack location="), std::string::npos)
        << text;
    EXPECT_NE(text.find("logging_panic_test.cpp:"), std::string::npos) << text;
}

TEST_F(PanicHook, FatalSignalIsLoggedThenEndsTheProcess) {
    EXPECT_EXIT(start_then(true, [] { std::raise(SIGSEGV); }), testing::KilledBySignal(SIGSEGV),
                "fatal signal SIGSEGV");
    EXPECT_NE(setup_test::read_file(file_).find(" ERROR talvoru_lib::panic: fatal signal SIGSEGV location=unknown\n"),
              std::string::npos);
}

TEST_F(PanicHook, PanicBeforeAnyLogFileLeavesOnlyStandardError) {
    EXPECT_DEATH(start_then(false, [] { throw_uncaught(std::runtime_error("too early")); }), "too early");
    EXPECT_FALSE(std::filesystem::exists(file_));
}

}  // namespace
