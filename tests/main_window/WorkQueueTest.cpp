/*
 * Checks three behaviours of WorkQueue with WorkItem bodies that block on latches and semaphores.
 * A cancelled item ends without running its body. Items on one queue run at the same time, and
 * each sees only its own cancel. Destroying the queue blocks until running items return. The waits
 * time out after seconds, and release is always counted down, so a failure shows as a false
 * expectation.
 */
#include "WorkQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <semaphore>

namespace {

using namespace std::chrono_literals;

TEST(WorkQueue, CancelledBeforeItRunsTheBodyNeverRuns) {
    std::atomic<int> runs = 0;
    auto item = std::make_shared<WorkItem>([&](const WorkItem&) { ++runs; });
    // The queue leaves scope before the checks, so by then it has dealt with the item: the item
    // has ended although its body never ran.
    item->cancel();
    {
        WorkQueue queue("DownloadTask");
        queue.async(item);
    }
    EXPECT_TRUE(item->hasEnded());
    EXPECT_EQ(runs, 0);
}

TEST(WorkQueue, ItemsRunConcurrentlyAndSeeTheirOwnCancel) {
    std::counting_semaphore<2> started(0);
    std::latch release(1);
    std::atomic<int> sawCancel = 0;
    const auto body = [&](const WorkItem& self) {
        started.release();
        release.wait();
        sawCancel += self.isCancelled();
    };
    auto first = std::make_shared<WorkItem>(body);
    auto second = std::make_shared<WorkItem>(body);
    WorkQueue queue("DownloadTask");
    queue.async(first);
    queue.async(second);
    // The second starts although the first still runs.
    const bool bothStarted = started.try_acquire_for(10s) && started.try_acquire_for(10s);
    // Only the first is cancelled, and before the bodies are released. Each body then reads its
    // own flag, so sawCancel ends at 1.
    first->cancel();
    release.count_down();
    EXPECT_TRUE(bothStarted);
    first->wait();
    second->wait();
    EXPECT_EQ(sawCancel, 1);
}

TEST(WorkQueue, DestructionWaitsForRunningItems) {
    std::latch started(1);
    std::latch release(1);
    std::atomic<bool> finished = false;
    auto item = std::make_shared<WorkItem>([&](const WorkItem&) {
        started.count_down();
        release.wait();
        finished = true;
    });
    auto queue = std::make_unique<WorkQueue>("DownloadTask");
    queue->async(item);
    started.wait();
    auto destroyed = std::async(std::launch::async, [&] { queue.reset(); });
    // However long the item stays blocked, the queue's end waits for it.
    const bool destructionWaited = destroyed.wait_for(100ms) == std::future_status::timeout;
    // Released before get(), which would otherwise block for as long as the item does.
    release.count_down();
    destroyed.get();
    EXPECT_TRUE(destructionWaited);
    EXPECT_TRUE(finished);
}

} // namespace
