/*
 * Checks the two halves of bounded and unbounded queues: when a send waits for room, in what order
 * values come out, and how one half learns that the other is gone. Where a send has to block, a
 * second thread plays the other side, and short sleeps give the waiting time to begin or a wrong
 * result time to show.
 */
#include "platform/thread_queue.hpp"

#include "tests/fixtures/fixtures.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace platform;
using namespace std::chrono_literals;

namespace {

TEST(ThreadQueue, BoundedSenderWaitsForRoomAndOrderIsKept) {
    auto [tx, rx] = bounded_queue<int>(3);
    std::atomic<int> sent{0};
    // Moving tx in makes the producer its sole owner, so the end of the thread also ends the queue
    // and the last recv() returns instead of waiting.
    std::thread producer([&, tx = std::move(tx)]() mutable {
        for (int i = 0; i < 6; ++i) {
            if (!tx.send(i)) break;
            ++sent;
        }
    });
    ASSERT_TRUE(fixtures::eventually([&] { return sent.load() == 3; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(sent.load(), 3);
    EXPECT_EQ(rx.waiting(), 3u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rx.recv(), i);
    producer.join();
    EXPECT_EQ(rx.recv(), std::nullopt) << "the sender is gone and nothing is left";
}

TEST(ThreadQueue, SendFailsWithTheValueOnceTheReceiverIsGone) {
    // A sender waiting on a full queue wakes when the receiver closes.
    auto [tx, rx] = bounded_queue<std::string>(1);
    ASSERT_TRUE(tx.send("first"));
    EXPECT_EQ(tx.try_send("full").error(), "full");
    std::thread closer([rx = std::move(rx)]() mutable {
        // Gives the send below time to start waiting. If the close came first, that send would
        // fail all the same.
        std::this_thread::sleep_for(20ms);
        rx.close();
    });
    auto blocked = tx.send("second");
    closer.join();
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "second");
    EXPECT_EQ(tx.try_send("late").error(), "late");
}

TEST(ThreadQueue, ReceiveWithDeadlineTellsTimeoutFromEnd) {
    auto [tx, rx] = bounded_queue<int>(2);
    EXPECT_EQ(rx.recv_until(Receiver<int>::Clock::now() + 10ms).error(), RecvEnd::timeout);
    ASSERT_TRUE(tx.send(7));
    EXPECT_EQ(rx.recv_until(Receiver<int>::Clock::now() + 10ms), 7);
    ASSERT_TRUE(tx.send(8));
    tx.close();
    EXPECT_EQ(rx.recv(), 8) << "values sent before the close are still received";
    // With 10 seconds left, this result must come from the close and not from the deadline.
    EXPECT_EQ(rx.recv_until(Receiver<int>::Clock::now() + 10s).error(), RecvEnd::closed);
}

TEST(ThreadQueue, UnboundedSendNeverWaits) {
    auto [tx, rx] = unbounded_queue<int>();
    for (int i = 0; i < 100000; ++i) ASSERT_TRUE(tx.send(i));
    EXPECT_EQ(rx.waiting(), 100000u);
    EXPECT_EQ(rx.recv(), 0);
}

}  // namespace
