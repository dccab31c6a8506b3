/*
 * Tests OperationQueue, which runs added operations one at a time, in order, on a thread named
 * after the queue, and whose destruction runs what is queued before joining. It also tests
 * VeskDevice::readQueue, a single queue shared by every caller, whose operations reach the sensor.
 * Destroying the device must wait for reads still queued on it. The tests use latches, promises
 * and futures to fix the order of events across threads; currentThreadName reads the calling
 * thread's name through pthreads.
 */
#include "OperationQueue.h"
#include "SensorRig.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string currentThreadName() {
    // The buffer is 16 bytes because Linux thread names hold at most 15 characters plus the
    // terminator; "read queue" fits.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(OperationQueue, RunsOneOperationAtATimeInTheOrderAdded) {
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    // The vector needs no lock only because operations never overlap, which mostAtOnce checks.
    std::vector<int> order; // written only by the queue's operations
    constexpr int kPerThread = 50;
    {
        // Its end runs every operation added.
        OperationQueue queue("serial");
        // The jthreads are declared after the queue, so they are destroyed first: all four join,
        // so every add has finished before the queue's end drains the work.
        std::vector<std::jthread> adders;
        for (int t = 0; t < 4; ++t) {
            adders.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    queue.addOperation([&, value = t * kPerThread + i] {
                        // Records the highest number of operations running at once; two
                        // overlapping operations would raise it to 2.
                        mostAtOnce = std::max(mostAtOnce.load(), ++running);
                        order.push_back(value);
                        std::this_thread::yield();
                        --running;
                    });
                }
            });
        }
    }
    EXPECT_EQ(mostAtOnce.load(), 1);
    ASSERT_EQ(order.size(), 4u * kPerThread);
    // Each adder's operations keep their order among the others'.
    for (int t = 0; t < 4; ++t) {
        int last = -1;
        for (int value : order) {
            // Dividing the value by kPerThread recovers the adding thread, whose values must rise
            // in the order they ran.
            if (value / kPerThread == t) {
                EXPECT_GT(value, last);
                last = value;
            }
        }
    }
}

TEST(OperationQueue, OperationsRunOnAThreadOfTheQueuesName) {
    OperationQueue queue("read queue");
    std::promise<std::string> name;
    queue.addOperation([&] { name.set_value(currentThreadName()); });
    EXPECT_EQ(name.get_future().get(), "read queue");
    EXPECT_NE(currentThreadName(), "read queue");
}

TEST(OperationQueue, DestructionRunsWhatIsQueuedThenJoins) {
    std::latch started(1);
    std::promise<void> release;
    std::atomic<int> ran{0};
    std::future<void> destroyed;
    {
        auto queue = std::make_unique<OperationQueue>("draining");
        // The first operation signals started and then blocks until release, so the other three
        // are still queued when destruction begins.
        queue->addOperation([&, go = release.get_future().share()] {
            started.count_down();
            go.wait();
            ++ran;
        });
        for (int i = 0; i < 3; ++i) {
            queue->addOperation([&] { ++ran; });
        }
        started.wait();
        // The destruction runs on another thread, holding the moved unique_ptr, so that this
        // thread stays free to release the blocked operation.
        destroyed = std::async(std::launch::async, [q = std::move(queue)]() mutable { q.reset(); });
        EXPECT_EQ(destroyed.wait_for(50ms), std::future_status::timeout); // held by the first operation
    }
    release.set_value();
    destroyed.get();
    // 4 counts the blocked operation plus the three queued behind it, all run before destruction
    // returned.
    EXPECT_EQ(ran.load(), 4);
}

TEST(ReadQueue, OneQueueNamedReadQueueWhoseOperationsReachTheSensor) {
    SensorRig rig;
    std::vector<OperationQueue*> made(4);
    {
        std::vector<std::jthread> firstUsers;
        for (OperationQueue*& queue : made) {
            // Four threads ask for the queue at the same moment; every one must get the same
            // object.
            firstUsers.emplace_back([&] { queue = &rig.device->readQueue(); });
        }
    }
    for (OperationQueue* queue : made) {
        EXPECT_EQ(queue, made[0]);
    }
    EXPECT_EQ(made[0]->name, "read queue");

    std::promise<float> volts;
    rig.device->readQueue().addOperation([&] {
        float read = 0.0f;
        rig.device->readBatteryVoltage(read);
        volts.set_value(read);
    });
    // 3.70f is the battery voltage the rig's simulated sensor reports.
    EXPECT_EQ(volts.get_future().get(), 3.70f);
}

TEST(ReadQueue, TheSensorObjectsEndWaitsForItsQueuedOperations) {
    SensorRig rig(testTiming(kReplyComesWait));
    rig.inject({.latency = 20ms}); // the reply comes from the channel's thread
    std::atomic<int> batteryReads{0};
    VeskDevice* device = rig.device.get();
    for (int i = 0; i < 3; ++i) {
        // The raw pointer is captured because rig.device is reset below; that reset must wait for
        // all three reads, each slowed by the 20 ms latency.
        device->readQueue().addOperation([&batteryReads, device] {
            float volts = 0.0f;
            if (device->readBatteryVoltage(volts)) {
                ++batteryReads;
            }
        });
    }
    rig.device.reset();
    EXPECT_EQ(batteryReads.load(), 3);
}

} // namespace
