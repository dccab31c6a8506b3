#include "NotificationCenter.h"
#include "SensorRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

char commandOf(const Bytes& request) {
    return static_cast<char>(request.at(2));
}

TEST(OneRequestInFlight, BatteryReadDuringAnEraseWaitsItsTurnAndGetsItsOwnReply) {
    SensorTiming timing = testTiming(300ms);
    timing.erasePause = 600ms; // longer than the reply wait: the battery's wait starts at its own read
    SensorRig rig(timing);
    rig.inject({.latency = 5ms}); // the erase's reply arrives during its pause
    rig.sensor->storeImpacts(1, 4);

    auto erase = std::async(std::launch::async, [&] { return rig.device->eraseMemory(); });
    ASSERT_TRUE(eventually([&] { return rig.requestsSent() == 1; }));
    float volts = 0.0f;
    auto battery = std::async(std::launch::async, [&] { return rig.device->readBatteryVoltage(volts); });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(rig.requestsSent(), 1u); // the erase's pause still holds the turn

    EXPECT_TRUE(erase.get());
    EXPECT_TRUE(battery.get());
    EXPECT_EQ(volts, 3.70f);
    EXPECT_TRUE(rig.sensor->contents().records.empty());
    const auto requests = rig.sensor->received();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(commandOf(requests[0]), 'E');
    EXPECT_EQ(commandOf(requests[1]), 'V');
}

TEST(OneRequestInFlight, CommandsFromManyThreadsEachGetTheirOwnReply) {
    SensorRig rig(testTiming(2s));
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
    threads.clear();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(rig.requestsSent(), 4u * kRounds);
}

TEST(OneRequestInFlight, ConnectTimeCommandsOnAnotherThreadGetTheirReplies) {
    SensorRig rig(testTiming(2s));
    rig.inject({.latency = 1ms});
    auto connect = std::async(std::launch::async, [&] {
        std::uint32_t count = 0;
        double start = 0.0;
        std::uint16_t frequency = 0, threshold = 0;
        return rig.device->readSensorInfo() &&
               rig.device->readRecordSetting(count, start, frequency, threshold);
    });
    EXPECT_TRUE(connect.get());
    EXPECT_EQ(rig.device->max_frequency, 10000);
}

TEST(OneRequestInFlight, ATurnNeverReadIsFreedByItsLease) {
    SensorTiming timing = testTiming(100ms);
    timing.renamePause = 0us;
    timing.erasePause = 0us;
    SensorRig rig(timing); // lease: the reply wait and a second
    const Bytes request{0x00, 0x21, 0x56, 0x54, 0x00, 0x00, 0x23};
    // Sent on a thread that never reads and lives on, so no later thread can share its id.
    std::promise<void> finished;
    std::promise<bool> sent;
    std::jthread sender([&] {
        sent.set_value(rig.device->writeRawReportToDevice(request));
        finished.get_future().wait();
    });
    const struct Release {
        std::promise<void>& finished;
        ~Release() { finished.set_value(); }
    } release{finished};
    ASSERT_TRUE(sent.get_future().get());

    const auto start = Clock::now();
    float volts = 0.0f;
    auto battery = std::async(std::launch::async, [&] { return rig.device->readBatteryVoltage(volts); });
    ASSERT_EQ(battery.wait_for(400ms), std::future_status::timeout); // still waiting for its turn
    EXPECT_EQ(rig.requestsSent(), 1u);
    EXPECT_TRUE(battery.get());
    EXPECT_EQ(volts, 3.70f);
    EXPECT_GE(Clock::now() - start, 1s);
}

// A channel whose device takes its time to accept each output report.
class SlowToAcceptChannel : public ReportChannel {
public:
    SlowToAcceptChannel(std::shared_ptr<ReportChannel> inner, std::chrono::milliseconds delay)
        : inner_(std::move(inner)), delay_(delay) {}
    std::int64_t maxInputReportSize() const override { return inner_->maxInputReportSize(); }
    bool sendOutputReport(std::uint8_t reportId, std::span<const std::uint8_t> report) override {
        std::this_thread::sleep_for(delay_);
        return inner_->sendOutputReport(reportId, report);
    }
    void setInputReportReceiver(InputReportReceiver receiver) override {
        inner_->setInputReportReceiver(std::move(receiver));
    }

private:
    std::shared_ptr<ReportChannel> inner_;
    std::chrono::milliseconds delay_;
};

TEST(OneRequestInFlight, ASendSlowerThanTheLeaseKeepsItsTurn) {
    SensorTiming timing = testTiming(200ms);
    timing.renamePause = 0us;
    timing.erasePause = 200ms; // lease: 0.2 s + 0.2 s + 1 s
    const auto sensor = std::make_shared<SimulatedSensor>();
    const auto slow =
        std::make_shared<SlowToAcceptChannel>(std::make_shared<SimulatedSensorChannel>(sensor), 1600ms);
    VeskDevice device(HIDDevice{.id = "slow", .reportSize = 64, .device = slow, .name = {}}, nullptr, timing);
    device.setConnected(true);

    auto erase = std::async(std::launch::async, [&] { return device.eraseMemory(); });
    std::this_thread::sleep_for(100ms); // the erase's send is under way
    float volts = 0.0f;
    auto battery = std::async(std::launch::async, [&] { return device.readBatteryVoltage(volts); });
    EXPECT_TRUE(erase.get()) << "the battery read must not take the erase's turn or reply";
    EXPECT_TRUE(battery.get());
    EXPECT_EQ(volts, 3.70f);
    const auto received = sensor->received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(commandOf(received[0]), 'E');
    EXPECT_EQ(commandOf(received[1]), 'V');
}

TEST(OneRequestInFlight, ARequestWhoseTurnRanOutGivesUpAtOnce) {
    SensorTiming timing = testTiming(2s);
    timing.renamePause = 0us;
    timing.erasePause = 0us; // lease: 2 s + 1 s
    SensorRig rig(timing);
    rig.inject({.dropNextReplies = 1});
    const Bytes request{0x00, 0x21, 0x56, 0x54, 0x00, 0x00, 0x23};
    // Sent, then read only after the lease has run out and another request took the turn.
    ASSERT_TRUE(rig.device->writeRawReportToDevice(request));
    std::this_thread::sleep_for(100ms);
    float volts = 0.0f;
    auto battery = std::async(std::launch::async, [&] { return rig.device->readBatteryVoltage(volts); });
    EXPECT_TRUE(battery.get());
    const auto start = Clock::now();
    Bytes reply{0xAA};
    EXPECT_FALSE(rig.device->readSingleReportFromDevice(reply));
    EXPECT_LT(Clock::now() - start, 1s) << "no reply can come to a turn that was taken over";
    EXPECT_EQ(reply, Bytes{0xAA});
}

TEST(OneRequestInFlight, RequestWaitingForItsTurnGivesUpWhenDisconnected) {
    SensorTiming timing = testTiming(300ms);
    timing.erasePause = 300ms;
    SensorRig rig(timing);
    auto erase = std::async(std::launch::async, [&] { return rig.device->eraseMemory(); });
    ASSERT_TRUE(eventually([&] { return rig.requestsSent() == 1; }));
    auto battery = std::async(std::launch::async, [&] {
        float volts = 0.0f;
        return rig.device->readBatteryVoltage(volts);
    });
    std::this_thread::sleep_for(50ms);
    rig.device->setConnected(false);
    EXPECT_TRUE(erase.get());
    EXPECT_FALSE(battery.get());
    EXPECT_EQ(rig.requestsSent(), 1u);
}

TEST(OneRequestInFlight, UnplugWhileAReplyIsOnItsWayGivesFalse) {
    SensorRig rig(testTiming(300ms));
    rig.sensor->storeImpacts(1, 8);
    rig.inject({.latency = 100ms});
    std::uint16_t records = 99;
    auto packet =
        std::async(std::launch::async, [&] { return rig.device->downloadData(0.0, 1000, records); });
    ASSERT_TRUE(eventually([&] { return rig.requestsSent() == 1; }));
    rig.channel->unplug();
    EXPECT_FALSE(packet.get());
    EXPECT_EQ(records, 0);
    EXPECT_TRUE(rig.device->datalist.empty());
}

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
    streaming = false;
}

// ---- Notifications ----

TEST(Notifications, RemovalWaitsForACallOnAnotherThread) {
    NotificationCenter center;
    std::promise<void> entered;
    std::atomic<bool> observerRunning{false};
    const auto token = center.addObserver("Arrived", [&](const Notification&) {
        observerRunning = true;
        entered.set_value();
        std::this_thread::sleep_for(200ms);
        observerRunning = false;
    });
    std::jthread poster([&] { center.post("Arrived", {}); });
    entered.get_future().wait();
    center.removeObserver(token);
    EXPECT_FALSE(observerRunning.load()); // its owner may go now
    int calls = 0;
    center.addObserver("Arrived", [&](const Notification&) { ++calls; });
    center.post("Arrived", {});
    EXPECT_EQ(calls, 1);
}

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
