#include "linux/HidrawChannel.h"
#include "Protocol.h"
#include "SocketPairSensor.h"
#include "VeskDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Every reply comes through the socket and the channel's reader thread, which a loaded machine
// may bring late: the reply wait is waited out only where no reply comes.
SensorTiming channelTiming(std::chrono::microseconds replyWait = 10s) {
    SensorTiming timing = SensorTiming::product();
    timing.replyWait = replyWait;
    timing.renamePause = 1ms;
    timing.erasePause = 5ms;
    timing.hostClock = [] { return 1'750'000'000.0; };
    return timing;
}

// Waits, at most half a minute, until `condition` holds; for states a thread reaches on its own,
// however loaded the machine.
template <typename Condition> bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Collects the reports a channel delivers.
class Reports {
public:
    ReportChannel::InputReportReceiver receiver() {
        return [this](std::span<const std::uint8_t> report) {
            std::lock_guard lock(mutex_);
            reports_.emplace_back(report.begin(), report.end());
            changed_.notify_all();
        };
    }
    std::vector<Bytes> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 30s, [&] { return reports_.size() >= count; });
        return reports_;
    }

private:
    std::mutex mutex_; //!< Guards reports_
    std::condition_variable changed_;
    std::vector<Bytes> reports_;
};

// The sensor behind a socket pair and a VeskDevice on a HidrawChannel at the host's end.
class HidrawSensor : public testing::Test {
protected:
    HidrawSensor()
        : sensor(std::make_shared<SimulatedSensor>()), device(sensor),
          channel(std::make_shared<HidrawChannel>(device.takeHostEnd(), SimulatedSensor::kReportSize)),
          vesk(connectedVesk(channelTiming())) {}

    std::unique_ptr<VeskDevice> connectedVesk(SensorTiming timing) {
        auto made = std::make_unique<VeskDevice>(HIDDevice{.id = "usb-1/input0",
                                                           .vendorId = 0x0483,
                                                           .productId = 0x5721,
                                                           .reportSize = 64,
                                                           .device = channel,
                                                           .name = "sensor"},
                                                 nullptr, std::move(timing));
        made->setConnected(true);
        return made;
    }

    std::shared_ptr<SimulatedSensor> sensor;
    SocketPairSensor device;
    std::shared_ptr<HidrawChannel> channel;
    std::unique_ptr<VeskDevice> vesk;
};

TEST_F(HidrawSensor, WholeCommandSetRunsThroughTheChannel) {
    ASSERT_TRUE(vesk->readSensorInfo());
    EXPECT_STREQ(vesk->modelNumber.c_str(), "VSK-200");
    EXPECT_STREQ(vesk->serialNumber.c_str(), "SN0042");
    EXPECT_STREQ(vesk->sensorName.c_str(), "Impact One");
    EXPECT_EQ(vesk->max_frequency, 10000);

    std::uint32_t records = 0;
    double start = 0.0;
    std::uint16_t frequency = 0;
    std::uint16_t threshold = 0;
    ASSERT_TRUE(vesk->readRecordSetting(records, start, frequency, threshold));
    EXPECT_EQ(frequency, 1000);
    EXPECT_EQ(threshold, 50);

    ASSERT_TRUE(vesk->startRecording(2000, 80));
    EXPECT_EQ(sensor->contents().frequency, 2000);
    EXPECT_EQ(sensor->contents().startSeconds, 1'750'000'000u);
    ASSERT_TRUE(vesk->setSensorName("Bench rig"));
    ASSERT_TRUE(vesk->readSensorInfo());
    EXPECT_STREQ(vesk->sensorName.c_str(), "Bench rig");
    float volts = 0.0f;
    ASSERT_TRUE(vesk->readBatteryVoltage(volts));
    EXPECT_FLOAT_EQ(volts, 3.7f);
    ASSERT_TRUE(vesk->sensorSettings(3, true));
    EXPECT_TRUE(sensor->contents().switches.at(3));

    sensor->storeImpacts(3, 10);
    ASSERT_TRUE(vesk->getDataHeader(records, start, frequency));
    ASSERT_EQ(records, 30u);
    std::uint16_t received = 0;
    do {
        ASSERT_TRUE(vesk->downloadData(start, frequency, received));
    } while (received > 0);
    EXPECT_EQ(vesk->datalist.size(), 30u);
    vesk->calculatePeagVc();
    EXPECT_EQ(vesk->peakg.size(), 3u);

    ASSERT_TRUE(vesk->eraseMemory());
    EXPECT_TRUE(sensor->contents().records.empty());

    // Every request went out as one message: report id 0, then the frame after it.
    const auto requests = sensor->received();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front(), protocol::sensorInfoRequest());
    for (const Bytes& request : requests) {
        EXPECT_EQ(request.at(0), 0);
        EXPECT_EQ(request.at(1), '!');
    }
}

TEST_F(HidrawSensor, ShortAndEmptyRepliesArriveAsSent) {
    auto faults = sensor->faults();
    faults.truncateRepliesTo = 1;
    sensor->setFaults(faults);
    ASSERT_TRUE(vesk->writeRawReportToDevice(protocol::batteryVoltageRequest()));
    Bytes reply;
    EXPECT_TRUE(vesk->readSingleReportFromDevice(reply));
    EXPECT_EQ(reply.size(), 2u);

    // A message of no bytes is a report of no bytes, not the end of the device.
    faults.truncateRepliesTo = 0;
    sensor->setFaults(faults);
    ASSERT_TRUE(vesk->writeRawReportToDevice(protocol::batteryVoltageRequest()));
    EXPECT_FALSE(vesk->readSingleReportFromDevice(reply));
    EXPECT_EQ(reply, Bytes{0});
    EXPECT_TRUE(channel->isOpen());
}

TEST_F(HidrawSensor, UnplugDuringAReadEndsTheReaderAndLaterSendsFail) {
    // No reply comes, so the read waits all of this; long enough to be under way at the unplug.
    vesk.reset(); // before its successor: its end clears the channel's receiver
    vesk = connectedVesk(channelTiming(2s));
    auto faults = sensor->faults();
    faults.dropNextReplies = 1;
    sensor->setFaults(faults);
    auto read = std::async(std::launch::async, [&] {
        float volts = 0.0f;
        return vesk->readBatteryVoltage(volts);
    });
    ASSERT_TRUE(eventually([&] { return sensor->received().size() == 1; }));
    device.unplug();
    EXPECT_FALSE(read.get());
    EXPECT_TRUE(eventually([&] { return !channel->isOpen(); }));
    float volts = 0.0f;
    EXPECT_FALSE(vesk->readBatteryVoltage(volts));
    EXPECT_EQ(sensor->received().size(), 1u); // nothing went out after the unplug
}

TEST_F(HidrawSensor, ClosingWhileTheReaderWaitsReturns) {
    // The sensor is attached and silent: the reader waits in poll when the channel goes.
    vesk.reset();
    EXPECT_TRUE(channel->isOpen());
    channel.reset(); // joins the reader; a hang here would time the test out
    // The sensor's end sees the host go away.
    EXPECT_FALSE(device.sendInputReport(Bytes{1, 2, 3}));
}

TEST_F(HidrawSensor, ClosingWhileReportsStreamInReturns) {
    vesk.reset();
    Reports reports;
    channel->setInputReportReceiver(reports.receiver());
    std::atomic<bool> giveUp{false};
    std::atomic<bool> refused{false};
    std::thread stream([&] {
        const Bytes report(64, 0x5A);
        while (!giveUp.load()) {
            if (!device.sendInputReport(report)) {
                refused.store(true);
                return;
            }
        }
    });
    EXPECT_GE(reports.waitFor(10).size(), 10u);
    channel.reset(); // joins the reader; a hang here would time the test out
    // The sensor was still sending when the host's end went: its next send was refused.
    EXPECT_TRUE(eventually([&] { return refused.load(); }));
    giveUp.store(true);
    stream.join();
}

TEST_F(HidrawSensor, NoDeliveryRunsAfterTheReceiverIsCleared) {
    vesk.reset();
    std::atomic<int> first{0};
    channel->setInputReportReceiver([&](std::span<const std::uint8_t>) {
        std::this_thread::sleep_for(100us); // widen the window in which a delivery is running
        ++first;
    });
    // Stopped and joined however the test ends.
    std::jthread stream([&](std::stop_token stop) {
        const Bytes report{7};
        while (!stop.stop_requested()) {
            device.sendInputReport(report);
        }
    });
    ASSERT_TRUE(eventually([&] { return first.load() > 5; }));
    channel->setInputReportReceiver({});
    const int seen = first.load();
    // Reports come in order: once the next receiver has one, any for the first are over.
    Reports second;
    channel->setInputReportReceiver(second.receiver());
    EXPECT_FALSE(second.waitFor(3).empty());
    stream.request_stop();
    stream.join();
    channel->setInputReportReceiver({}); // before `second` goes
    EXPECT_EQ(first.load(), seen);
}

TEST(HidrawChannelWire, ReportIdGoesFirstAndInputReportsComeWhole) {
    std::array<int, 2> ends{};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()), 0);
    FileDescriptor deviceEnd(ends[1]);
    HidrawChannel channel{FileDescriptor(ends[0]), 64};
    Reports reports;
    channel.setInputReportReceiver(reports.receiver());

    ASSERT_TRUE(channel.sendOutputReport(5, Bytes{0x21, 0x43, 0x54}));
    std::array<std::uint8_t, 100> message{};
    ASSERT_EQ(::recv(deviceEnd.get(), message.data(), message.size(), 0), 4);
    EXPECT_THAT(std::span(message.data(), 4), testing::ElementsAre(5, 0x21, 0x43, 0x54));

    Bytes numbered(65);
    numbered[0] = 2; // a numbered input report carries its id first, as hidraw hands it over
    numbered[64] = 0xEE;
    ASSERT_EQ(::send(deviceEnd.get(), numbered.data(), numbered.size(), 0), 65);
    EXPECT_EQ(reports.waitFor(1).at(0), numbered);

    // The device end goes: the reader ends and sends are refused.
    deviceEnd.close();
    EXPECT_TRUE(eventually([&] { return !channel.isOpen(); }));
    EXPECT_FALSE(channel.sendOutputReport(0, Bytes{1}));
    EXPECT_FALSE(channel.sendFeatureReport(0, Bytes{1}));
}

TEST(HidrawChannelWire, FeatureReportsNeedAHidrawNode) {
    std::array<int, 2> ends{};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()), 0);
    FileDescriptor deviceEnd(ends[1]);
    HidrawChannel channel{FileDescriptor(ends[0]), 64};
    EXPECT_FALSE(channel.sendFeatureReport(0, Bytes{1, 2}));
    EXPECT_TRUE(channel.isOpen());
}

TEST(HidrawChannelOpen, NodeThatCannotBeOpenedIsNamedWithReasonAndRemedy) {
    const std::string node = "/dev/hidraw-not-there-" + std::to_string(::getpid());
    testing::internal::CaptureStdout();
    const auto channel = HidrawChannel::open(node, 64);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Cannot open " + node + ": " + std::strerror(ENOENT) + "; replug the sensor\n");
    EXPECT_FALSE(channel->isOpen());
    EXPECT_EQ(channel->maxInputReportSize(), 64);
    EXPECT_FALSE(channel->sendOutputReport(0, Bytes{0x21}));
    channel->setInputReportReceiver([](std::span<const std::uint8_t>) {});
}

TEST(HidrawChannelOpen, ASecondProgramIsRefusedTheNodeUntilTheFirstLetsGo) {
    // A pseudo-terminal stands in for the node: a character device whose reads block.
    const FileDescriptor terminal(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(terminal.valid());
    ASSERT_EQ(::grantpt(terminal.get()), 0);
    ASSERT_EQ(::unlockpt(terminal.get()), 0);
    const std::string node = ::ptsname(terminal.get());

    testing::internal::CaptureStdout();
    auto first = HidrawChannel::open(node, 64);
    const auto second = HidrawChannel::open(node, 64);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Cannot use " + node +
                  ": another program is using the sensor; close that program, then replug the sensor\n");
    EXPECT_TRUE(first->isOpen());
    EXPECT_FALSE(second->isOpen());
    EXPECT_FALSE(second->sendOutputReport(0, Bytes{0x21}));

    first.reset();
    testing::internal::CaptureStdout();
    const auto third = HidrawChannel::open(node, 64);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(third->isOpen());
}

} // namespace
