#include "WorkQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(WorkQueue, CancelledBeforeItRunsTheBodyNeverRuns) {
    std::atomic<int> runs = 0;
    auto item = std::make_shared<WorkItem>([&](const WorkItem&) { ++runs; });
    item->cancel();
    {
        WorkQueue queue("DownloadTask");
        queue.async(item);
    }
    EXPECT_TRUE(item->hasEnded());
    EXPECT_EQ(runs, 0);
}

TEST(WorkQueue, ItemsRunConcurrentlyAndSeeTheirOwnCancel) {
    std::atomic<bool> release = false;
    std::atomic<int> started = 0;
    std::atomic<int> sawCancel = 0;
    const auto body = [&](const WorkItem& self) {
        ++started;
        while (!release) {
            std::this_thread::sleep_for(1ms);
        }
        sawCancel += self.isCancelled();
    };
    auto first = std::make_shared<WorkItem>(body);
    auto second = std::make_shared<WorkItem>(body);
    WorkQueue queue("DownloadTask");
    queue.async(first);
    queue.async(second);
    while (started < 2) { // the second starts although the first still runs
        std::this_thread::sleep_for(1ms);
    }
    first->cancel();
    release = true;
    first->wait();
    second->wait();
    EXPECT_EQ(sawCancel, 1);
}

TEST(WorkQueue, DestructionWaitsForRunningItems) {
    std::atomic<bool> finished = false;
    auto item = std::make_shared<WorkItem>([&](const WorkItem&) {
        std::this_thread::sleep_for(50ms);
        finished = true;
    });
    {
        WorkQueue queue("DownloadTask");
        queue.async(item);
    }
    EXPECT_TRUE(finished);
}

} // namespace
