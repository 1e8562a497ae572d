#include "platform/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A handle dropped while its thread runs would leave a thread the program's
// end cannot join: under TALVORU_STRICT_THREADS it ends the process, naming
// the thread; a thread that has ended, or was joined, drops quietly.
TEST(ThreadDeathTest, DroppingARunningThreadUnjoinedFailsLoudly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(::setenv("TALVORU_STRICT_THREADS", "1", 1), 0);
    EXPECT_DEATH(
        {
            auto t = platform::spawn_thread({"dropped-running"}, [] { std::this_thread::sleep_for(10s); });
            ASSERT_TRUE(t.has_value());
        },
        "dropped-running was dropped unjoined");

    std::atomic<bool> ran = false;
    {
        auto t = platform::spawn_thread({"ended"}, [&] { ran = true; });
        ASSERT_TRUE(t.has_value());
        ASSERT_TRUE(t->wait_for(60s));
    }
    EXPECT_TRUE(ran);
    auto joined = platform::spawn_thread({"joined"}, [] {});
    ASSERT_TRUE(joined.has_value());
    joined->join();
}

}  // namespace
