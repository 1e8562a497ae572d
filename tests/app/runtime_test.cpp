// The runtime starts its threads on demand; these check that it still runs as
// much at once as a pool of its full size would, and never more.
#include "app/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr auto kHangGuard = std::chrono::seconds(60);

// Tasks that wait here until the test opens it; counts who is inside.
class Gate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++inside_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return open_; });
    }
    bool wait_inside(int n) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, kHangGuard, [&] { return inside_ >= n; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int inside_ = 0;
    bool open_ = false;
};

struct PoolCase {
    const char* name;
    bool blocking;
};

class RuntimePools : public ::testing::TestWithParam<PoolCase> {
protected:
    void spawn(app::Runtime& rt, app::Task task, app::Task abandoned = {}) {
        if (GetParam().blocking) rt.spawn_blocking(std::move(task), std::move(abandoned));
        else rt.spawn(std::move(task), std::move(abandoned));
    }
};

// Four tasks held at the gate together need four threads at once; a fifth
// waits for a free thread.
TEST_P(RuntimePools, RunsAsManyTasksAtOnceAsItsSizeAndNoMore) {
    app::Runtime rt(4, 4);
    Gate gate;
    std::atomic<int> finished{0};
    for (int i = 0; i < 4; ++i)
        spawn(rt, [&] {
            gate.pass();
            ++finished;
        });
    bool all_inside = gate.wait_inside(4);
    if (!all_inside) gate.open();
    ASSERT_TRUE(all_inside);

    std::promise<void> fifth;
    auto fifth_ran = fifth.get_future();
    spawn(rt, [&] { fifth.set_value(); });
    EXPECT_EQ(fifth_ran.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

    gate.open();
    EXPECT_EQ(fifth_ran.wait_for(kHangGuard), std::future_status::ready);
    rt.stop();
    EXPECT_EQ(finished.load(), 4);
}

// Every task handed over runs or has its abandoned run in its place, exactly
// once, whether it comes before the stop, while it stops (from another
// thread) or after it: then at once, on the caller's thread.
TEST_P(RuntimePools, EveryTaskHandedOverRunsOrIsAbandoned) {
    for (int round = 0; round < 20; ++round) {
        app::Runtime rt(2, 2);
        constexpr int kTasks = 200;
        std::atomic<int> ran{0}, abandoned{0};
        std::thread feeder([&] {
            for (int i = 0; i < kTasks; ++i)
                spawn(
                    rt, [&] { ++ran; }, [&] { ++abandoned; });
        });
        rt.stop();
        feeder.join();
        EXPECT_EQ(ran + abandoned, kTasks) << "round " << round;

        const auto caller = std::this_thread::get_id();
        std::optional<std::thread::id> answered_on;
        spawn(
            rt, [&] { ++ran; }, [&] { answered_on = std::this_thread::get_id(); });
        EXPECT_EQ(answered_on, caller);
        EXPECT_EQ(ran + abandoned, kTasks);
    }
}

INSTANTIATE_TEST_SUITE_P(Runtime, RuntimePools,
                         ::testing::Values(PoolCase{"workers", false}, PoolCase{"blocking", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A pending timer has a thread to fire on even while a task holds the only
// worker started so far.
TEST(Runtime, TimerFiresWhileAWorkerTaskWaitsForIt) {
    app::Runtime rt(2, 1);
    std::promise<void> fired;
    auto fired_future = fired.get_future().share();
    std::promise<bool> task_saw;
    auto task_result = task_saw.get_future();
    rt.spawn([&, fired_future] { task_saw.set_value(fired_future.wait_for(kHangGuard) == std::future_status::ready); },
             {});
    rt.after(std::chrono::milliseconds(1), [&] { fired.set_value(); });
    ASSERT_EQ(task_result.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_TRUE(task_result.get());
    rt.stop();
}

// Periodic ticks keep coming while a task holds a worker.
TEST(Runtime, TicksKeepComingWhileATaskHoldsAWorker) {
    app::Runtime rt(2, 1);
    Gate gate;
    rt.spawn([&] { gate.pass(); }, {});
    ASSERT_TRUE(gate.wait_inside(1));
    std::atomic<int> ticks{0};
    std::promise<void> third;
    rt.every(std::chrono::milliseconds(1), [&] {
        if (ticks.fetch_add(1) == 2) third.set_value();
    });
    EXPECT_EQ(third.get_future().wait_for(kHangGuard), std::future_status::ready);
    gate.open();
    rt.stop();
}

// A stop with a limit is not held past it by a task that does not return (one
// that waits for a lock a stuck read holds), running or queued behind it: both
// are left running, it says so, and their threads end once they return.
TEST(Runtime, AStopWithALimitLeavesWhatDoesNotReturnRunning) {
    app::Runtime rt(1, 1);
    Gate gate;
    rt.spawn_blocking([&] { gate.pass(); }, {});
    bool inside = gate.wait_inside(1);
    if (!inside) gate.open();
    ASSERT_TRUE(inside);
    rt.spawn_blocking([&] { gate.pass(); }, {});  // queued: the one thread is busy
    auto stopped = std::async(std::launch::async, [&] { return rt.stop(std::chrono::milliseconds(50)); });
    const bool returned = stopped.wait_for(kHangGuard) == std::future_status::ready;
    const bool queued_ran = gate.wait_inside(2);
    gate.open();
    ASSERT_TRUE(returned) << "the stop waited for the task";
    EXPECT_FALSE(stopped.get());
    EXPECT_TRUE(queued_ran);
    auto until = std::chrono::steady_clock::now() + kHangGuard;
    while (rt.threads_running() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(rt.threads_running(), 0u);
}

// Written-off tasks give their threads' places to new ones, up to the cap;
// past it a stuck thread keeps its place. A task counts once it has started.
// A written-off thread is known as one until its task returns.
TEST(Runtime, WrittenOffTasksAreReplacedUpToTheCap) {
    app::Runtime rt(1, 1, /*max_written_off=*/1);
    Gate stuck;
    std::thread::id first_thread, second_thread;
    auto first = rt.spawn_blocking(
        [&] {
            first_thread = std::this_thread::get_id();
            stuck.pass();
        },
        {});
    auto second = rt.spawn_blocking(
        [&] {
            second_thread = std::this_thread::get_id();
            stuck.pass();
        },
        {});
    bool first_inside = stuck.wait_inside(1);
    if (!first_inside) stuck.open();
    ASSERT_TRUE(first_inside);
    EXPECT_FALSE(rt.written_off(first_thread));

    first->write_off();
    EXPECT_TRUE(rt.written_off(first_thread));
    bool second_inside = stuck.wait_inside(2);
    if (!second_inside) stuck.open();
    ASSERT_TRUE(second_inside) << "a written-off thread is replaced";

    second->write_off();
    EXPECT_FALSE(rt.written_off(second_thread)) << "past the cap it is not written off";
    std::promise<void> third;
    auto third_ran = third.get_future();
    rt.spawn_blocking([&] { third.set_value(); }, {});
    EXPECT_EQ(third_ran.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "past the cap the stuck thread keeps its place";

    stuck.open();
    EXPECT_EQ(third_ran.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_TRUE(rt.wait_blocking_idle(kHangGuard));
    // The thread ends just after its task: wait for that, no longer.
    auto until = std::chrono::steady_clock::now() + kHangGuard;
    while (rt.written_off(first_thread) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(rt.written_off(first_thread));
    rt.stop();
}

}  // namespace
