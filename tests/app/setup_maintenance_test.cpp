#include "app/runtime.hpp"
#include "app/setup.hpp"
#include "setup_test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts its releases, so the test sees that evicted walks are freed.
class CountedWalk : public app::WalkState {
public:
    explicit CountedWalk(int* released) : released_(released) {}
    ~CountedWalk() override { ++*released_; }

private:
    int* released_;
};

TEST(Maintenance, EvictsWalksIdleForFiveMinutesOrMore) {
    // Far from the clock's epoch, so "300 s ago" is always representable.
    const auto now = Clock::now() + 24h;
    int released = 0;
    app::AppState state;
    auto add = [&](const char* id, Clock::duration idle, bool taken_out) {
        app::OpenWalk w{"/repo", now - idle, taken_out ? nullptr : std::make_unique<CountedWalk>(&released)};
        state.walks.emplace(id, std::move(w));
    };
    add("walk-1", 299s, false);
    add("walk-2", 300s, false);
    add("walk-3", 3600s, false);
    add("walk-4", 3600s, true);  // a command has it out: never evicted
    add("walk-5", -30s, false);  // used "later" than the reading: idle zero

    setup_test::TempDir dir;
    setup_test::attach_witness(dir.path() / "witness.log");
    EXPECT_EQ(app::maintenance_pass(state, now), 2u);

    EXPECT_EQ(released, 2);
    EXPECT_EQ(state.walks.size(), 3u);
    EXPECT_TRUE(state.walks.contains("walk-1"));
    EXPECT_TRUE(state.walks.contains("walk-4"));
    EXPECT_TRUE(state.walks.contains("walk-5"));
    auto text = setup_test::read_file(dir.path() / "witness.log");
    EXPECT_NE(text.find("DEBUG talvoru_lib: evicted idle walks count=2\n"), std::string::npos) << text;

    // A pass that removes nothing says nothing.
    EXPECT_EQ(app::maintenance_pass(state, now), 0u);
    EXPECT_EQ(setup_test::read_file(dir.path() / "witness.log"), text);
    state.walks.clear();
}

}  // namespace

namespace {

TEST(Maintenance, SetupStartsTheTaskWhoseFirstPassRunsAtOnce) {
    setup_test::XdgHome home;
    int released = 0;
    app::AppState state;
    state.runtime = std::make_shared<app::Runtime>(1, 1);
    {
        std::lock_guard lock(state.walks_mutex);
        state.walks.emplace("walk-1",
                            app::OpenWalk{"/repo", Clock::now() - 1h, std::make_unique<CountedWalk>(&released)});
    }
    app::setup(state, std::nullopt);
    // The first tick is immediate; wait for its pass (bounded, not timed).
    for (int i = 0; i < 3000; ++i) {
        {
            std::lock_guard lock(state.walks_mutex);
            if (state.walks.empty()) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lock(state.walks_mutex);
    EXPECT_TRUE(state.walks.empty());
}

}  // namespace
