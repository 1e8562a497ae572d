// A panic ends the process: each case runs in a death-test child that attaches
// its own log file, then the parent reads what the child left there.
#include "app/logging.hpp"
#include "setup_test_support.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <regex>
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

constexpr std::uintptr_t kFaultAddress = 0xdead0;

[[gnu::noinline]] void plant_fault() { *reinterpret_cast<volatile int*>(kFaultAddress) = 1; }

// Where `function` lies in its module, as the frames name code: module and offset.
std::pair<std::string, std::uintptr_t> module_offset(void (*function)()) {
    Dl_info info{};
    EXPECT_NE(dladdr(reinterpret_cast<void*>(function), &info), 0);
    return {std::filesystem::path(info.dli_fname).filename().string(),
            reinterpret_cast<std::uintptr_t>(function) - reinterpret_cast<std::uintptr_t>(info.dli_fbase)};
}

// The event names where the signal struck: the interrupted frame, the stack
// from there, and the faulting address when the kernel raised it for a fault.
TEST_F(PanicHook, FatalSignalIsLoggedWithWhereItHappenedThenEndsTheProcess) {
    struct Case {
        const char* name;
        void (*crash)();
        bool faulted;
    };
    const Case cases[] = {
        {"a write to an unmapped address", &plant_fault, true},
        {"a signal raised by the program", [] { std::raise(SIGSEGV); }, false},
    };
    const std::regex event(
        R"re( ERROR talvoru_lib::panic: fatal signal SIGSEGV location="?([^"(]*)\(([^)]*)\)\[0x[0-9a-f]+\]"?( address=\S+)? frames="(.*)"\n)re");
    for (const Case& c : cases) {
        EXPECT_EXIT(start_then(true, c.crash), testing::KilledBySignal(SIGSEGV), "fatal signal SIGSEGV") << c.name;
        auto text = setup_test::read_file(file_);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, event)) << c.name << "\n" << text;
        const std::string module = m[1], where = m[2], address = m[3], frames = m[4];
        // The stack begins with the interrupted frame and goes on to its callers.
        EXPECT_TRUE(frames.starts_with(module + "(" + where + ")")) << c.name << "\n" << text;
        EXPECT_GE(std::count(frames.begin(), frames.end(), '|'), 2) << c.name << "\n" << text;
        if (!c.faulted) {
            EXPECT_EQ(address, "") << c.name << "\n" << text;
            continue;
        }
        EXPECT_EQ(address, " address=0xdead0") << text;
        // The fault is inside plant_fault: our module, at an offset within it.
        auto [ours, start] = module_offset(&plant_fault);
        EXPECT_EQ(std::filesystem::path(module).filename().string(), ours) << text;
        ASSERT_TRUE(where.starts_with("+0x")) << text;
        std::uintptr_t offset = std::stoull(where.substr(3), nullptr, 16);
        EXPECT_GE(offset, start) << text;
        EXPECT_LT(offset, start + 256) << text;
    }
}

TEST_F(PanicHook, PanicBeforeAnyLogFileLeavesOnlyStandardError) {
    EXPECT_DEATH(start_then(false, [] { throw_uncaught(std::runtime_error("too early")); }), "too early");
    EXPECT_FALSE(std::filesystem::exists(file_));
}

}  // namespace
