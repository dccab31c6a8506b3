/*
 * Drives a VeskDevice from several threads, through a SensorRig or a wrapped simulated channel,
 * and checks that requests take turns. A request waiting for its turn sends nothing until the
 * earlier request's read has ended, or until that request's lease has run out. Each reply must
 * reach the caller that asked for it. SensorTiming hooks, such as the pause inside an erase, let a
 * test act at a fixed point of another request. The last tests check that
 * NotificationCenter::removeObserver returns only after a running call of that observer has ended,
 * and that a removed observer is not called afterwards.
 */
#include "NotificationCenter.h"
#include "SensorRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <latch>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The byte at index 2 is read as the request's command letter; at() throws on a shorter request.
char commandOf(const Bytes& request) {
    return static_cast<char>(request.at(2));
}

// What the erase's pause does once the battery read issued during it waits for its turn.
struct DuringThePause {
    // The label for SCOPED_TRACE, so that a failure names its case.
    const char* what;
    // Runs inside the erase's pause, once the battery read is queued for the turn.
    std::function<void(SensorRig&, const SensorTiming&)> act;
    bool batteryRead;         // whether the battery read succeeds
    std::string commandsSent; // the letter of each request the sensor received, in order
    // The reply wait, and when the replies come: from the channel's thread, after the read has
    // started, or inside the send, where no wait can miss them.
    std::chrono::milliseconds replyWait;
    std::chrono::microseconds latency;
};

TEST(OneRequestInFlight, BatteryReadDuringAnEraseWaitsUntilTheErasesReadHasEnded) {
    const DuringThePause cases[] = {
        {"the pause outlasts the battery read's reply wait, which counts from its own read",
         [](SensorRig&, const SensorTiming& timing) { std::this_thread::sleep_for(2 * timing.replyWait); },
         true, "EV", 2s, 5ms},
        {"the erase's thread wakes late, long after a send's lease would have run out",
         [](SensorRig&, const SensorTiming& timing) { std::this_thread::sleep_for(3 * timing.turnLease()); },
         true, "EV", 300ms, 0us},
        {"the sensor is let go", [](SensorRig& rig, const SensorTiming&) { rig.device->setConnected(false); },
         false, "E", 300ms, 0us},
    };
    for (const DuringThePause& c : cases) {
        SCOPED_TRACE(c.what);
        SensorTiming timing = testTiming(c.replyWait);
        // The sleep hook is copied into the rig when the rig is built, before it exists. The hook
        // therefore reaches the rig through this pointer, which is set right after construction
        // and first used during eraseMemory.
        SensorRig* rig = nullptr;
        std::future<bool> battery;
        float volts = 0.0f;
        std::size_t sentWhileBatteryWaited = 0;
        // Stands in for the erase's pause. It starts the battery read, waits until that read is
        // the one request queued, and records the requests sent so far, which must be the erase's
        // alone. Then it runs the case's act.
        timing.sleep = [&](std::chrono::microseconds) {
            battery = std::async(std::launch::async, [&] { return rig->device->readBatteryVoltage(volts); });
            EXPECT_TRUE(eventually([&] { return rig->device->requestsWaitingForTurn() == 1; }));
            sentWhileBatteryWaited = rig->requestsSent();
            c.act(*rig, timing);
        };
        SensorRig erasing(timing);
        rig = &erasing;
        erasing.inject({.latency = c.latency});
        erasing.sensor->storeImpacts(1, 4);

        EXPECT_TRUE(erasing.device->eraseMemory());
        // The battery future was set inside the hook, so it is valid once eraseMemory has
        // returned.
        EXPECT_EQ(battery.get(), c.batteryRead);
        EXPECT_EQ(volts, c.batteryRead ? 3.70f : 0.0f);
        EXPECT_EQ(sentWhileBatteryWaited, 1u);
        // Even when the sensor is let go during the pause, the erase has already cleared the
        // stored records.
        EXPECT_TRUE(erasing.sensor->contents().records.empty());
        std::string sent;
        for (const Bytes& request : erasing.sensor->received()) {
            sent += commandOf(request);
        }
        EXPECT_EQ(sent, c.commandsSent);
    }
}

// Four threads each make 40 calls of one command and check values that only that command's reply
// carries. A reply handed to the wrong caller therefore counts as a failure.
TEST(OneRequestInFlight, CommandsFromManyThreadsEachGetTheirOwnReply) {
    SensorRig rig(testTiming(kReplyComesWait));
    rig.inject({.latency = 200us}); // every reply comes from the channel's own thread
    rig.sensor->storeImpacts(3, 5);
    VeskDevice& device = *rig.device;
    constexpr int kRounds = 40;
    std::atomic<int> failures{0};
    auto check = [&](bool ok) {
        if (!ok) {
            ++failures;
        }
    };
    std::vector<std::jthread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            float volts = 0.0f;
            check(device.readBatteryVoltage(volts) && volts == 3.70f);
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            std::uint32_t count = 0;
            double start = 0.0;
            std::uint16_t frequency = 0, threshold = 0;
            check(device.readRecordSetting(count, start, frequency, threshold) && count == 15 &&
                  frequency == 1000 && threshold == 50);
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            std::uint32_t count = 0;
            double start = 0.0;
            std::uint16_t frequency = 0;
            check(device.getDataHeader(count, start, frequency) && count == 15 && start == 1700000000.5);
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            check(device.sensorSettings(static_cast<std::uint8_t>(i), true));
        }
    });
    // Clearing the vector joins every jthread, so all 160 calls have ended before the counts are
    // read.
    threads.clear();
    EXPECT_EQ(failures.load(), 0);
    // One request per call: 4 threads × 40 rounds = 160.
    EXPECT_EQ(rig.requestsSent(), 4u * kRounds);
}

TEST(OneRequestInFlight, ConnectTimeCommandsOnAnotherThreadGetTheirReplies) {
    SensorRig rig(testTiming(kReplyComesWait));
    rig.inject({.latency = 1ms});
    auto connect = std::async(std::launch::async, [&] {
        std::uint32_t count = 0;
        double start = 0.0;
        std::uint16_t frequency = 0, threshold = 0;
        return rig.device->readSensorInfo() &&
               rig.device->readRecordSetting(count, start, frequency, threshold);
    });
    EXPECT_TRUE(connect.get());
    // max_frequency is filled from readSensorInfo's reply, so 10000 shows that the reply reached
    // this thread.
    EXPECT_EQ(rig.device->max_frequency, 10000);
}

// A request whose sender never reads its reply holds the turn only until its lease runs out. A
// battery read from another thread then gets its own reply, no sooner than one lease after the
// send.
TEST(OneRequestInFlight, ATurnNeverReadIsFreedByItsLease) {
    SensorTiming timing = testTiming(100ms);
    timing.renamePause = 0us;
    timing.erasePause = 0us;
    SensorRig rig(timing);
    const Bytes request{0x00, 0x21, 0x56, 0x54, 0x00, 0x00, 0x23};
    const auto start = Clock::now(); // before the send, so before the lease starts
    // Sent on a thread that never reads and lives on, so no later thread can share its id.
    std::promise<void> finished;
    std::promise<bool> sent;
    std::jthread sender([&] {
        sent.set_value(rig.device->writeRawReportToDevice(request));
        finished.get_future().wait();
    });
    // Declared after sender, so it is destroyed first and the sender's wait ends before the
    // jthread joins, even when an ASSERT returns early. Otherwise the join would wait for good.
    const struct Release {
        std::promise<void>& finished;
        ~Release() { finished.set_value(); }
    } release{finished};
    ASSERT_TRUE(sent.get_future().get());

    float volts = 0.0f;
    auto battery = std::async(std::launch::async, [&] { return rig.device->readBatteryVoltage(volts); });
    EXPECT_TRUE(battery.get());
    EXPECT_EQ(volts, 3.70f);
    EXPECT_GE(Clock::now() - start, timing.turnLease());
    // Two requests reached the sensor: the raw one and the battery read's.
    EXPECT_EQ(rig.requestsSent(), 2u);
}

// A channel whose first send is held until the test lets it go, as a slow device holds a write.
class HeldSendChannel : public ReportChannel {
public:
    explicit HeldSendChannel(std::shared_ptr<ReportChannel> inner) : inner_(std::move(inner)) {}
    std::int64_t maxInputReportSize() const override { return inner_->maxInputReportSize(); }
    // Only the first call blocks, because exchange returns false just once; later sends pass
    // straight to the inner channel.
    bool sendOutputReport(std::uint8_t reportId, std::span<const std::uint8_t> report) override {
        if (!held_.exchange(true)) {
            entered_.count_down();
            release_.wait();
        }
        return inner_->sendOutputReport(reportId, report);
    }
    void setInputReportReceiver(InputReportReceiver receiver) override {
        inner_->setInputReportReceiver(std::move(receiver));
    }

    // Returns once the first send is blocked inside this channel.
    void waitUntilHeld() { entered_.wait(); }
    void release() { release_.count_down(); }

private:
    std::shared_ptr<ReportChannel> inner_;
    std::atomic<bool> held_{false};
    std::latch entered_{1};
    std::latch release_{1};
};

// The erase's send is held past two leases. The battery read queued behind it must neither send
// nor take the erase's reply. Once the send is released, the sensor sees the erase and then the
// battery read.
TEST(OneRequestInFlight, ASendSlowerThanTheLeaseKeepsItsTurn) {
    const SensorTiming timing = testTiming(100ms);
    const auto sensor = std::make_shared<SimulatedSensor>();
    const auto held = std::make_shared<HeldSendChannel>(std::make_shared<SimulatedSensorChannel>(sensor));
    VeskDevice device(HIDDevice{.id = "slow", .reportSize = 64, .device = held, .name = {}}, nullptr, timing);
    device.setConnected(true);

    auto erase = std::async(std::launch::async, [&] { return device.eraseMemory(); });
    held->waitUntilHeld();
    float volts = 0.0f;
    auto battery = std::async(std::launch::async, [&] { return device.readBatteryVoltage(volts); });
    const bool batteryWaited = eventually([&] { return device.requestsWaitingForTurn() == 1; });
    // Long past any lease, the battery read still waits and has sent nothing.
    const bool batteryStillWaits = battery.wait_for(2 * timing.turnLease()) == std::future_status::timeout;
    // Read before the release, so only a send that should have waited could have reached the
    // sensor.
    const bool nothingSent = sensor->received().empty();
    held->release();
    EXPECT_TRUE(batteryWaited);
    EXPECT_TRUE(batteryStillWaits);
    EXPECT_TRUE(nothingSent);

    EXPECT_TRUE(erase.get()) << "the battery read must not take the erase's turn or reply";
    EXPECT_TRUE(battery.get());
    EXPECT_EQ(volts, 3.70f);
    const auto received = sensor->received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(commandOf(received[0]), 'E');
    EXPECT_EQ(commandOf(received[1]), 'V');
}

// The raw request's reply is dropped and the request is never read, so after its lease the battery
// read takes the turn. A late read on the raw request's turn must then fail at once.
TEST(OneRequestInFlight, ARequestWhoseTurnWasTakenOverGivesUpAtOnce) {
    SensorTiming timing = testTiming(2s);
    timing.renamePause = 0us;
    timing.erasePause = 0us;
    SensorRig rig(timing);
    rig.inject({.dropNextReplies = 1});
    const Bytes request{0x00, 0x21, 0x56, 0x54, 0x00, 0x00, 0x23};
    // Sent, then read only after the lease has run out and another request took the turn.
    ASSERT_TRUE(rig.device->writeRawReportToDevice(request));
    float volts = 0.0f;
    auto battery = std::async(std::launch::async, [&] { return rig.device->readBatteryVoltage(volts); });
    EXPECT_TRUE(battery.get());
    const auto start = Clock::now();
    // A marker byte: the failed read must leave the buffer as it was.
    Bytes reply{0xAA};
    EXPECT_FALSE(rig.device->readSingleReportFromDevice(reply));
    // A read that waited would take the whole reply wait.
    EXPECT_LT(Clock::now() - start, timing.replyWait) << "no reply can come to a turn that was taken over";
    EXPECT_EQ(reply, Bytes{0xAA});
}

// The unplug comes while the download's reply is held back. That reply never arrives, so
// downloadData gives false, 0 records and an empty list.
TEST(OneRequestInFlight, UnplugWhileAReplyIsOnItsWayGivesFalse) {
    SensorRig rig(testTiming(2s));
    rig.sensor->storeImpacts(1, 8);
    rig.inject({.holdReplies = true}); // on its way until the test lets it go
    std::uint16_t records = 99;
    auto packet =
        std::async(std::launch::async, [&] { return rig.device->downloadData(0.0, 1000, records); });
    // Waits until the download's request has reached the sensor before unplugging.
    ASSERT_TRUE(eventually([&] { return rig.requestsSent() == 1; }));
    rig.channel->unplug();
    rig.channel->releaseHeldReplies(); // too late: the unplug dropped it
    EXPECT_FALSE(packet.get());
    EXPECT_EQ(records, 0);
    EXPECT_TRUE(rig.device->datalist.empty());
}

// Unrequested 64-byte reports keep arriving on one channel while 20 devices are made and ended on
// it. The test has no checks; it passes by ending without a crash or hang.
TEST(OneRequestInFlight, ObjectEndsWhileReportsStreamIn) {
    auto sensor = std::make_shared<SimulatedSensor>();
    auto channel = std::make_shared<SimulatedSensorChannel>(sensor);
    std::atomic<bool> streaming{true};
    std::jthread source([&] {
        while (streaming) {
            channel->deliverLater(Bytes(64, 0x55), 0us);
            std::this_thread::sleep_for(50us);
        }
    });
    for (int i = 0; i < 20; ++i) {
        VeskDevice device(HIDDevice{.id = "usb-3", .reportSize = 64, .device = channel, .name = "Vesk"},
                          nullptr, testTiming(100ms));
        device.setConnected(true);
        float volts = 0.0f;
        device.readBatteryVoltage(volts); // whichever report comes first is its reply
    }
    // Stops the source; its jthread joins at the end of the test.
    streaming = false;
}

// ---- Notifications ----

TEST(Notifications, RemovalWaitsForACallOnAnotherThread) {
    NotificationCenter center;
    std::latch entered(1);
    std::latch release(1);
    std::atomic<bool> observerRunning{false};
    // The observer signals that it is running, then blocks until the test releases it.
    const auto token = center.addObserver("Arrived", [&](const Notification&) {
        observerRunning = true;
        entered.count_down();
        release.wait();
        observerRunning = false;
    });
    std::jthread poster([&] { center.post("Arrived", {}); });
    entered.wait();
    auto removal = std::async(std::launch::async, [&] { center.removeObserver(token); });
    // However long the observer stays blocked, removal waits for it.
    const bool removalWaited = removal.wait_for(100ms) == std::future_status::timeout;
    release.count_down();
    removal.get();
    EXPECT_TRUE(removalWaited);
    EXPECT_FALSE(observerRunning.load()); // its owner may go now
    // The center still works after the removal: a new observer gets exactly the one post.
    int calls = 0;
    center.addObserver("Arrived", [&](const Notification&) { ++calls; });
    center.post("Arrived", {});
    EXPECT_EQ(calls, 1);
}

// Each round adds an observer whose counter lives on the heap, removes it while another thread
// posts nonstop, then frees the counter. 200 rounds of 50 µs give the posts many chances to
// overlap a removal.
TEST(Notifications, ConcurrentPostsAndRemovalsNeverCallARemovedObserver) {
    NotificationCenter center;
    std::atomic<bool> posting{true};
    std::jthread poster([&] {
        while (posting) {
            center.post("Tick", {});
        }
    });
    for (int i = 0; i < 200; ++i) {
        auto alive = std::make_unique<std::atomic<int>>(0);
        const auto token =
            center.addObserver("Tick", [counter = alive.get()](const Notification&) { ++*counter; });
        std::this_thread::sleep_for(50us);
        center.removeObserver(token);
        alive.reset(); // the address sanitizer reports a call after removal
    }
    posting = false;
}

} // namespace
