/*
 * Tests how VeskDevice moves reports to and from a simulated sensor held by a SensorRig. A send
 * with writeRawReportToDevice opens an exchange, and readSingleReportFromDevice then returns the
 * first report that arrives after that send, with a zero byte in front. Faults such as dropped,
 * held, truncated or delayed replies are set through rig.inject before the send they should
 * affect. Further tests cover the printed line for oversized reports, the real timing values,
 * report sizes too small for a command, and deliveries still due when the device object ends.
 */
#include "Protocol.h"
#include "SensorRig.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// A request whose reply, after the zero byte, begins '!' 'C' 't', as
// ReplyComesBackWithAZeroInFront checks.
const Bytes kSensorInfoRequest{0x00, 0x21, 0x43, 0x54, 0x00, 0x00, 0x23};

// Zero-filled, with '!' at index 1, so length must be at least 2. Only its length matters to the
// size tests.
Bytes frameOfLength(std::size_t length) {
    Bytes frame(length, 0);
    frame[1] = '!';
    return frame;
}

// Elapsed steady-clock time as a double, so waits can be compared against whole seconds.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each test gets a fresh rig, so sent and received reports never carry over between tests.
class Transport : public ::testing::Test {
protected:
    // Reads the reply of an exchange opened by a send.
    bool read(Bytes& buffer) { return device.readSingleReportFromDevice(buffer); }

    // Declared before device and sensor, so it is built first and their references bind to objects
    // it already owns.
    SensorRig rig{testTiming(kReplyComesWait)};
    VeskDevice& device = *rig.device;
    SimulatedSensor& sensor = *rig.sensor;
};

TEST_F(Transport, SendsBytesFromOneAsAReportWithId0) {
    ASSERT_TRUE(device.writeRawReportToDevice(kSensorInfoRequest));
    // The sensor keeps what it received with the report id in front.
    ASSERT_EQ(sensor.received().size(), 1u);
    // The frame reaches the sensor exactly as written, leading 0x00 included.
    EXPECT_EQ(sensor.received()[0], kSensorInfoRequest);
    Bytes reply;
    // Reading consumes the reply, so the exchange opened by the send is closed before the rig
    // ends.
    EXPECT_TRUE(read(reply));
}

TEST_F(Transport, ReportsLongerThanTheDeviceReportAreRefusedWithALine) {
    ::testing::internal::CaptureStdout();
    // With a 64-byte report, a frame of 65 bytes (report id plus 64) is the largest accepted. It
    // prints nothing.
    EXPECT_TRUE(device.writeRawReportToDevice(frameOfLength(65)));
    Bytes reply;
    read(reply);
    const std::string quiet = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(sensor.received().size(), 1u);
    EXPECT_EQ(sensor.received()[0].size(), 65u); // a 64-byte report after its id
    EXPECT_EQ(quiet, "");

    ::testing::internal::CaptureStdout();
    // One byte more is refused before sending, so sendCount stays at the 1 from the frame above.
    EXPECT_FALSE(device.writeRawReportToDevice(frameOfLength(66)));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Output data too large for USB report\n");
    EXPECT_EQ(rig.channel->sendCount(), 1u);
}

// The size check comes before the connection check: an oversized frame still prints its line while
// disconnected, and an ordinary or empty frame fails silently.
TEST_F(Transport, NotConnectedSendsNothingAndPrintsOnlyForOversizedReports) {
    device.setConnected(false);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(device.writeRawReportToDevice(kSensorInfoRequest));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(device.writeRawReportToDevice(frameOfLength(66)));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Output data too large for USB report\n");
    EXPECT_FALSE(device.writeRawReportToDevice(Bytes{}));
    EXPECT_EQ(rig.channel->sendCount(), 0u);
}

TEST_F(Transport, ReplyComesBackWithAZeroInFront) {
    ASSERT_TRUE(device.writeRawReportToDevice(kSensorInfoRequest));
    // Starts non-empty, to show that a read replaces the buffer rather than appending to it.
    Bytes reply{0xAA};
    ASSERT_TRUE(read(reply));
    // 65 = the leading zero plus the 64 delivered bytes.
    ASSERT_EQ(reply.size(), 65u); // the whole 64-byte report
    EXPECT_EQ(reply[0], 0);
    EXPECT_EQ(reply[1], '!');
    EXPECT_EQ(reply[2], 'C');
    EXPECT_EQ(reply[3], 't');
    Bytes delivered = device.inputDataBuffer();
    // inputDataBuffer holds the delivered report without the leading zero, so it matches reply
    // from index 1 on.
    EXPECT_TRUE(std::equal(delivered.begin(), delivered.end(), reply.begin() + 1, reply.end()));
    EXPECT_TRUE(device.dataReceived());
}

// A reply truncated to 1 byte reads as {0, '!'}. One truncated to 0 fails, yet still leaves the
// buffer as the lone zero, unlike a timeout, which leaves it untouched.
TEST_F(Transport, OneByteReplyIsAReplyAndAnEmptyOneIsNot) {
    rig.inject({.truncateRepliesTo = 1});
    ASSERT_TRUE(device.writeRawReportToDevice(kSensorInfoRequest));
    Bytes reply;
    EXPECT_TRUE(read(reply));
    EXPECT_EQ(reply, (Bytes{0x00, '!'}));

    rig.inject({.truncateRepliesTo = 0});
    ASSERT_TRUE(device.writeRawReportToDevice(kSensorInfoRequest));
    reply = {1, 2, 3};
    EXPECT_FALSE(read(reply));
    EXPECT_EQ(reply, (Bytes{0x00}));
}

TEST_F(Transport, ProductTimingKeepsTheRealWaits) {
    const SensorTiming product = SensorTiming::product();
    EXPECT_EQ(product.replyWait, 3s);
    EXPECT_EQ(product.renamePause, 30000us);
    EXPECT_EQ(product.erasePause, 18s);
    const double now = product.hostClock();
    const double systemNow =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // hostClock is compared with wall-clock seconds since the epoch, within 5 s.
    EXPECT_NEAR(now, systemNow, 5.0);
}

// Uses product timing, so the read waits the full 3 s replyWait. The 10 s bound catches a wait far
// longer than that.
TEST(TransportWait, NoReplyGivesFalseAfterThreeSecondsAndLeavesTheBuffer) {
    SensorRig rig(SensorTiming::product());
    rig.inject({.dropNextReplies = 1});
    ASSERT_TRUE(rig.device->writeRawReportToDevice(kSensorInfoRequest));
    Bytes buffer{1, 2, 3};
    const auto start = Clock::now();
    EXPECT_FALSE(rig.device->readSingleReportFromDevice(buffer));
    const double waited = secondsSince(start);
    EXPECT_GE(waited, 3.0);
    EXPECT_LT(waited, 10.0);
    EXPECT_EQ(buffer, (Bytes{1, 2, 3}));
}

// sleep is replaced by a wait until the reply lands, so the reply is known to have arrived before
// the read begins.
TEST(TransportWait, ReplyDuringThePauseIsTakenWhenTheReadStarts) {
    SensorTiming timing = SensorTiming::product();
    VeskDevice* device = nullptr;
    bool arrivedDuringThePause = false;
    // The pause ends only once the reply has landed; no other report follows it, so a read that
    // waited for a report after its own start would get nothing.
    timing.sleep = [&](std::chrono::microseconds) {
        // device is set after the rig is built. The lambda captures it by reference, so it must be
        // assigned before eraseMemory calls sleep.
        arrivedDuringThePause = eventually([&] { return device->dataReceived(); });
    };
    SensorRig rig(timing);
    device = rig.device.get();
    rig.inject({.latency = 10ms}); // the reply comes from the channel's thread, during the pause
    rig.sensor->storeImpacts(1, 4);
    EXPECT_TRUE(rig.device->eraseMemory());
    EXPECT_TRUE(arrivedDuringThePause);
    EXPECT_TRUE(rig.sensor->contents().records.empty());
}

// With no send, there is no exchange to answer: the read waits the whole replyWait and returns
// false, leaving the buffer as it was.
TEST(TransportWait, ReadWithoutASendWaitsAndGivesFalse) {
    SensorRig rig;
    const auto start = Clock::now();
    Bytes buffer{7};
    EXPECT_FALSE(rig.device->readSingleReportFromDevice(buffer));
    EXPECT_GE(Clock::now() - start, testTiming().replyWait);
    EXPECT_EQ(buffer, (Bytes{7}));
}

TEST(TransportWait, LateReplyIsNeverALaterRequestsReply) {
    // The first read waits this out; the second gets its reply well within it.
    SensorRig rig(testTiming(2s));
    rig.inject({.holdReplies = true});
    float volts = -1.0f;
    EXPECT_FALSE(rig.device->readBatteryVoltage(volts));
    // A failed battery read sets volts to 0, overwriting the -1 it started with.
    EXPECT_EQ(volts, 0.0f);
    // The read has given up; only now does its reply arrive, while no request is open. It is
    // stored and nothing more.
    EXPECT_FALSE(rig.device->dataReceived());
    rig.channel->releaseHeldReplies();
    rig.channel->waitUntilDelivered();
    ASSERT_TRUE(rig.device->dataReceived());
    // Index 1 of the stored report is 'V', the same place the unasked report below puts it.
    EXPECT_EQ(rig.device->inputDataBuffer()[1], 'V');

    auto contents = rig.sensor->contents();
    contents.batteryCentivolts = 420;
    rig.sensor->setContents(contents);
    // 420 centivolts should read as 4.20 V. Getting that value shows the fresh reply was taken,
    // not the stale one stored above.
    rig.inject({.latency = 20ms}); // after the read has started, where a stored reply would be taken
    EXPECT_TRUE(rig.device->readBatteryVoltage(volts));
    EXPECT_EQ(volts, 4.20f);
}

TEST_F(Transport, UnaskedReportIsNeverAReply) {
    Bytes unasked(64, 0);
    unasked[0] = '!';
    unasked[1] = 'V';
    unasked[2] = 't';
    // With this report read as the answer, the result would be 0.16 V. The expected 3.70 V comes
    // from the sensor's own reply instead.
    unasked[5] = 0x10; // would read as 0.16 V
    rig.channel->deliverLater(unasked, 0us);
    ASSERT_TRUE(eventually([&] { return device.dataReceived(); }));
    EXPECT_EQ(device.inputDataBuffer(), unasked);

    rig.inject({.latency = 20ms});
    float volts = 0.0f;
    EXPECT_TRUE(device.readBatteryVoltage(volts));
    EXPECT_EQ(volts, 3.70f);
}

TEST_F(Transport, OnlyTheFirstReportAfterTheSendIsTheReply) {
    rig.inject({.latency = 10ms});
    Bytes second(64, 0);
    second[2] = 'x';
    ASSERT_TRUE(device.writeRawReportToDevice(kSensorInfoRequest));
    // Due 100 ms after the send, while the reply comes after 10 ms latency, so the reply arrives
    // first.
    rig.channel->deliverLater(second, 100ms); // falls due after the reply
    ASSERT_TRUE(eventually([&] { return device.inputDataBuffer() == second; }));
    Bytes reply; // read once both have arrived
    ASSERT_TRUE(read(reply));
    // reply[2] is 'C' from the first report after the send, even though inputDataBuffer now holds
    // the second report.
    EXPECT_EQ(reply[2], 'C');
    EXPECT_EQ(device.inputDataBuffer(), second); // the last delivered, all the same
}

TEST(TransportSize, DeviceWithoutAReportSizeFailsEveryCommandWithOneLineEach) {
    SensorRig rig(testTiming(), 0);
    VeskDevice& device = *rig.device;
    EXPECT_EQ(device.reportSize, 0);
    std::uint32_t count = 1;
    double start = 1.0;
    std::uint16_t frequency = 1, threshold = 1, records = 1;
    float volts = 1.0f;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(device.readSensorInfo());
    EXPECT_FALSE(device.readRecordSetting(count, start, frequency, threshold));
    EXPECT_FALSE(device.startRecording(1000, 50));
    EXPECT_FALSE(device.getDataHeader(count, start, frequency));
    EXPECT_FALSE(device.downloadData(0.0, 1000, records));
    EXPECT_FALSE(device.setSensorName("x"));
    EXPECT_FALSE(device.readBatteryVoltage(volts));
    EXPECT_FALSE(device.sensorSettings(1, true));
    EXPECT_FALSE(device.eraseMemory());
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::string expected;
    // Nine lines, one for each of the nine commands above, and none of them sends anything.
    for (int i = 0; i < 9; ++i) {
        expected += "Output data too large for USB report\n";
    }
    EXPECT_EQ(out, expected);
    EXPECT_EQ(rig.channel->sendCount(), 0u);
}

TEST(TransportSize, DataHeaderRequestNeedsA64ByteReport) {
    SensorRig rig(testTiming(), 63);
    std::uint32_t count = 0;
    double start = 0.0;
    std::uint16_t frequency = 0;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(rig.device->getDataHeader(count, start, frequency));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Output data too large for USB report\n");
    float volts = 0.0f;
    // With a 63-byte report, the data header request no longer fits, but the battery request still
    // does.
    EXPECT_TRUE(rig.device->readBatteryVoltage(volts)); // a 6-byte report still fits
}

TEST(TransportLifetime, NoDeliveryReachesTheObjectAfterItsEnd) {
    auto sensor = std::make_shared<SimulatedSensor>();
    auto channel = std::make_shared<SimulatedSensorChannel>(sensor);
    {
        VeskDevice device(HIDDevice{.id = "usb-2", .reportSize = 64, .device = channel, .name = "Vesk"},
                          nullptr, testTiming());
        device.setConnected(true);
        sensor->setFaults({.latency = 30ms});
        EXPECT_TRUE(device.writeRawReportToDevice(kSensorInfoRequest));
        for (int i = 0; i < 20; ++i) {
            // Twenty reports are scheduled 0 to 19 ms out, on top of the 30 ms reply latency, so
            // most fall due after the scope closes.
            channel->deliverLater(Bytes(64, static_cast<std::uint8_t>(i)), std::chrono::milliseconds(i));
        }
    } // the object goes while reports are still due
    channel->waitUntilDelivered();
    // This line only marks the test passed. The actual check is the address sanitizer reporting
    // any delivery to the destroyed device.
    SUCCEED(); // the address sanitizer reports a delivery to the ended object
}

} // namespace
