/*
 * Tests VeskDevice's sensor commands against a SimulatedSensor through SensorRig. Each test runs a
 * command and then checks the request bytes the sensor received, the values the object stored or
 * handed back, and what a failure leaves behind. Faults are injected into the sensor, or the
 * object is marked disconnected, and the channel's send count shows whether a request went out at
 * all. A table of every command lets the last tests run all of them under the same faults, with a
 * fresh rig for each fault so that each fault gets its own reply wait.
 */
#include "SensorRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Each test gets a fresh rig. The device and sensor references point into it and are declared
// after rig, so the rig is built before they bind.
class SensorCommands : public ::testing::Test {
protected:
    // The sensor's most recent request; call it only after a command has sent one, since back() on
    // an empty list is undefined.
    Bytes lastRequest() const { return sensor.received().back(); }

    // Gives the object's eight information properties that a failed "CT" must leave alone.
    void markInformation() {
        device.memorySize = 1;
        device.sensorDiameter = 2.0f;
        device.sensorWeight = 3.0f;
        device.firmwareVersion = "fw";
        device.hardwareVersion = "hw";
        device.modelNumber = "model";
        device.serialNumber = "serial";
        device.sensorName = "name";
        device.max_acceleration = 99.0f;
        device.max_frequency = 99;
    }
    // Eight of the ten marked values must survive a failed read, while the two limits, marked as
    // 99 before, must come back zeroed.
    void expectInformationMarked() const {
        EXPECT_EQ(device.memorySize, 1);
        EXPECT_EQ(device.sensorDiameter, 2.0f);
        EXPECT_EQ(device.sensorWeight, 3.0f);
        EXPECT_EQ(device.firmwareVersion, "fw");
        EXPECT_EQ(device.hardwareVersion, "hw");
        EXPECT_EQ(device.modelNumber, "model");
        EXPECT_EQ(device.serialNumber, "serial");
        EXPECT_EQ(device.sensorName, "name");
        EXPECT_EQ(device.max_acceleration, 0.0f);
        EXPECT_EQ(device.max_frequency, 0);
    }

    SensorRig rig;
    VeskDevice& device = *rig.device;
    SimulatedSensor& sensor = *rig.sensor;
};

// ---- "CT" and "ST" ----

TEST_F(SensorCommands, ReadSensorInfoStoresTheInformation) {
    ASSERT_TRUE(device.readSensorInfo());
    // Every request is a zero byte, 0x21, the command's two letters, a two-byte payload length
    // with the high byte first (here zero), and the closing '#'.
    EXPECT_EQ(lastRequest(), (Bytes{0x00, 0x21, 0x43, 0x54, 0x00, 0x00, 0x23}));
    EXPECT_EQ(device.memorySize, 4096);
    EXPECT_EQ(device.sensorDiameter, 30.0f);
    EXPECT_EQ(device.sensorWeight, 12.3f);
    EXPECT_EQ(device.max_acceleration, 200.0f);
    EXPECT_EQ(device.max_frequency, 10000);
    EXPECT_EQ(device.firmwareVersion, "1.10");
    EXPECT_EQ(device.hardwareVersion, "2.0");
    // Text fields keep their zero padding: the model and serial number come back as 8 bytes each
    // and the name as 20 ("Impact One" plus 10 zeros).
    EXPECT_EQ(device.modelNumber, "VSK-200\0"s);
    EXPECT_EQ(device.serialNumber, "SN0042\0\0"s);
    EXPECT_EQ(device.sensorName, "Impact One"s + std::string(10, '\0'));
    // The version lists are the object's own and stay as built.
    EXPECT_EQ(device.firmware_version, (Bytes{0, 0}));
    EXPECT_EQ(device.hardware_version, (Bytes{0, 0}));
}

TEST_F(SensorCommands, FailedSensorInfoZeroesOnlyTheLimits) {
    // Each fault leaves the eight information values alone but zeroes the two limits; a reply cut
    // to 39 or 54 bytes is too short to be taken.
    const ExchangeFault cases[] = {
        {"no reply", {.dropNextReplies = 1}},
        {"acknowledged with T", {.ackByte = 'T'}},
        {"acknowledged with 0", {.ackByte = 0}},
        {"40 bytes handed over", {.truncateRepliesTo = 39}},
        {"55 bytes handed over", {.truncateRepliesTo = 54}},
        {"not connected", {}, false},
    };
    for (const ExchangeFault& c : cases) {
        SCOPED_TRACE(c.what);
        // apply replaces the faults and sets the connection on every pass, so nothing carries over
        // from the previous case.
        rig.apply(c);
        // Marked again on every pass, because each failure has zeroed the limits.
        markInformation();
        EXPECT_FALSE(device.readSensorInfo());
        expectInformationMarked();
    }
    rig.inject({});
    // The last case left the object disconnected.
    device.setConnected(true);
    // A reply cut to 55 bytes, one more than the failing case, is accepted, so the length limit
    // sits exactly there.
    rig.inject({.truncateRepliesTo = 55});
    EXPECT_TRUE(device.readSensorInfo()); // 56 bytes handed over are enough
}

TEST_F(SensorCommands, ReadRecordSettingGivesTheFourValues) {
    sensor.storeImpacts(5, 7);
    std::uint32_t count = 0;
    double start = 0.0;
    std::uint16_t frequency = 0, threshold = 0;
    ASSERT_TRUE(device.readRecordSetting(count, start, frequency, threshold));
    EXPECT_EQ(lastRequest(), (Bytes{0x00, 0x21, 0x53, 0x54, 0x00, 0x00, 0x23}));
    // A count of 35 follows from storeImpacts(5, 7); the start time, frequency and threshold are
    // the simulated sensor's own values.
    EXPECT_EQ(count, 35u);
    EXPECT_EQ(start, 1700000000.5);
    EXPECT_EQ(frequency, 1000);
    EXPECT_EQ(threshold, 50);
}

TEST_F(SensorCommands, FailedRecordSettingZeroesTheOutParameters) {
    const ExchangeFault cases[] = {
        {"no reply", {.dropNextReplies = 1}},
        {"refused", {.ackByte = 'f'}},
        {"21 bytes handed over", {.truncateRepliesTo = 20}},
        {"not connected", {}, false},
    };
    for (const ExchangeFault& c : cases) {
        SCOPED_TRACE(c.what);
        rig.apply(c);
        // A connected object sends exactly one request even when the exchange then fails; a
        // disconnected one sends none.
        const std::size_t sentBefore = rig.channel->sendCount();
        // The out-parameters start at 7 so that zeroing on failure is visible.
        std::uint32_t count = 7;
        double start = 7.0;
        std::uint16_t frequency = 7, threshold = 7;
        EXPECT_FALSE(device.readRecordSetting(count, start, frequency, threshold));
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(start, 0.0);
        EXPECT_EQ(frequency, 0);
        EXPECT_EQ(threshold, 0);
        EXPECT_EQ(rig.channel->sendCount() - sentBefore, c.connected ? 1u : 0u);
    }
}

// ---- Control commands ----

TEST_F(SensorCommands, StartRecordingSendsSettingsAndTheHostTime) {
    ASSERT_TRUE(device.startRecording(10000, 500));
    // The payload is 12 bytes. 10000 (0x2710) and 500 (0x01F4) go low byte first. The host time
    // 1700000000.25 splits into 1700000000 s (0x6553F100) and 250000000 ns (0x0EE6B280), both sent
    // high byte first.
    EXPECT_EQ(lastRequest(), (Bytes{0x00, 0x21, 0x41, 0x54, 0x00, 0x0C, 0x10, 0x27, 0xF4, 0x01, 0x65, 0x53,
                                    0xF1, 0x00, 0x0E, 0xE6, 0xB2, 0x80, 0x23}));
    const auto contents = sensor.contents();
    EXPECT_EQ(contents.frequency, 10000);
    EXPECT_EQ(contents.threshold, 500);
    EXPECT_EQ(contents.startSeconds, 1700000000u);
    EXPECT_EQ(contents.startNanoseconds, 250000000u);
}

TEST_F(SensorCommands, StartRecordingOutsideTheSecondsRangeSendsNothing) {
    // The seconds must fit an unsigned 32-bit field: -1 lies below it and 4294967296 is 2^32, one
    // past it, so either fails before a byte is sent.
    for (double hostTime : {-1.0, 4294967296.0}) {
        SensorTiming timing = testTiming();
        timing.hostClock = [hostTime] { return hostTime; };
        // A separate rig is needed, because the host clock is fixed when the rig is built.
        SensorRig late(timing);
        EXPECT_FALSE(late.device->startRecording(1000, 50)) << hostTime;
        EXPECT_EQ(late.channel->sendCount(), 0u) << hostTime;
    }
}

TEST_F(SensorCommands, SetSensorNameRenamesTheSensorButNotTheObject) {
    device.sensorName = "before";
    ASSERT_TRUE(device.setSensorName("Crash Box \u00C4"));
    // 27 bytes are 7 bytes of framing plus a 20-byte name field. "Crash Box Ä" is 12 bytes, so it
    // comes back padded with 8 zeros.
    EXPECT_EQ(lastRequest().size(), 27u);
    EXPECT_EQ(device.sensorName, "before"); // only a new "CT" brings the name back
    ASSERT_TRUE(device.readSensorInfo());
    EXPECT_EQ(device.sensorName, "Crash Box \u00C4"s + std::string(8, '\0'));
}

TEST_F(SensorCommands, SetSensorNameSendsWholeCharactersOnly) {
    // 19 letters and a two-byte letter: 21 bytes, of which the sensor gets the 19 that are whole.
    ASSERT_TRUE(device.setSensorName("ABCDEFGHIJKLMNOPQRS\u00E9"));
    // The name field starts at byte 6, so the 19 letters fill bytes 6 to 24, and byte 25 is
    // padding.
    const Bytes request = lastRequest();
    EXPECT_EQ(request[24], 'S');
    EXPECT_EQ(request[25], 0);
    EXPECT_EQ(request[26], '#');
    ASSERT_TRUE(device.readSensorInfo());
    EXPECT_EQ(device.sensorName, "ABCDEFGHIJKLMNOPQRS\0"s);
}

TEST_F(SensorCommands, SetSensorNameWaitsItsPauseOnlyAfterASend) {
    SensorTiming timing = testTiming();
    timing.renamePause = 200ms;
    std::vector<std::chrono::microseconds> pauses;
    // The init-capture copies the original sleep before the assignment replaces it, so the hook
    // records each pause and still sleeps instead of calling itself.
    timing.sleep = [&pauses, sleep = timing.sleep](std::chrono::microseconds duration) {
        pauses.push_back(duration);
        sleep(duration);
    };
    SensorRig paused(timing);
    const auto start = Clock::now();
    EXPECT_TRUE(paused.device->setSensorName("x"));
    // The rename pause is actually slept, not only recorded.
    EXPECT_GE(Clock::now() - start, 200ms);

    paused.device->setConnected(false);
    EXPECT_FALSE(paused.device->setSensorName("x"));
    // Only the connected rename paused; the disconnected one neither sent nor waited.
    EXPECT_EQ(pauses, (std::vector<std::chrono::microseconds>{200ms}));
    EXPECT_EQ(paused.channel->sendCount(), 1u);
}

TEST_F(SensorCommands, ReadBatteryVoltageDividesCentivolts) {
    float volts = 0.0f;
    ASSERT_TRUE(device.readBatteryVoltage(volts));
    EXPECT_EQ(lastRequest(), (Bytes{0x00, 0x21, 0x56, 0x54, 0x00, 0x00, 0x23}));
    // The reply's centivolt value divided by 100 gives 3.70.
    EXPECT_EQ(volts, 3.70f);
}

TEST_F(SensorCommands, FailedBatteryReadGivesZeroVolts) {
    const ExchangeFault cases[] = {
        {"no reply", {.dropNextReplies = 1}},
        {"refused", {.ackByte = 'T'}},
        {"accepted but ends before byte 7", {.truncateRepliesTo = 6}},
        {"accepted but ends before byte 6", {.truncateRepliesTo = 4}},
        {"ends before the acknowledgement", {.truncateRepliesTo = 2}},
        {"not connected", {}, false},
    };
    for (const ExchangeFault& c : cases) {
        rig.apply(c);
        // Starts at 9.9 so that a failure visibly resets it to zero.
        float volts = 9.9f;
        EXPECT_FALSE(device.readBatteryVoltage(volts)) << c.what;
        EXPECT_EQ(volts, 0.0f) << c.what;
    }
}

TEST_F(SensorCommands, SensorSettingsSwitchesTheSetting) {
    ASSERT_TRUE(device.sensorSettings(3, true));
    // Two payload bytes: the setting number, then 1 for on or 0 for off.
    EXPECT_EQ(lastRequest(), (Bytes{0x00, 0x21, 0x49, 0x56, 0x00, 0x02, 0x03, 0x01, 0x23}));
    ASSERT_TRUE(device.sensorSettings(4, false));
    EXPECT_EQ(lastRequest(), (Bytes{0x00, 0x21, 0x49, 0x56, 0x00, 0x02, 0x04, 0x00, 0x23}));
    // The sensor keeps each switched setting by its number.
    EXPECT_EQ(sensor.contents().switches, (std::map<std::uint8_t, bool>{{3, true}, {4, false}}));
}

TEST_F(SensorCommands, EraseMemoryEmptiesTheSensor) {
    sensor.storeImpacts(2, 3);
    ASSERT_TRUE(device.eraseMemory());
    EXPECT_EQ(lastRequest(), (Bytes{0x00, 0x21, 0x45, 0x54, 0x00, 0x00, 0x23}));
    EXPECT_TRUE(sensor.contents().records.empty());
}

TEST_F(SensorCommands, EraseMemoryPausesEvenWhenTheSendFails) {
    SensorTiming timing = testTiming();
    timing.erasePause = 200ms;
    SensorRig paused(timing);
    paused.device->setConnected(false);
    const auto start = Clock::now();
    // Unlike the rename, erase waits out its pause even though nothing was sent.
    EXPECT_FALSE(paused.device->eraseMemory());
    EXPECT_GE(Clock::now() - start, 200ms);
    EXPECT_EQ(paused.channel->sendCount(), 0u);
}

TEST_F(SensorCommands, UpdateSendsNothing) {
    device.update();
    // update runs no exchange with the sensor.
    EXPECT_EQ(rig.channel->sendCount(), 0u);
}

// ---- Every command under the same faults ----

struct Command {
    const char* name;
    std::function<bool(VeskDevice&)> run;
};

std::vector<Command> everyCommand() {
    return {
        {"CT", [](VeskDevice& d) { return d.readSensorInfo(); }},
        {"ST",
         [](VeskDevice& d) {
             std::uint32_t count;
             double start;
             std::uint16_t frequency, threshold;
             return d.readRecordSetting(count, start, frequency, threshold);
         }},
        {"AT", [](VeskDevice& d) { return d.startRecording(1000, 50); }},
        {"DT header",
         [](VeskDevice& d) {
             std::uint32_t count;
             double start;
             std::uint16_t frequency;
             return d.getDataHeader(count, start, frequency);
         }},
        {"DT packet",
         [](VeskDevice& d) {
             std::uint16_t records;
             return d.downloadData(1700000000.0, 1000, records);
         }},
        {"NT", [](VeskDevice& d) { return d.setSensorName("Renamed"); }},
        {"VT",
         [](VeskDevice& d) {
             float volts;
             return d.readBatteryVoltage(volts);
         }},
        {"IV", [](VeskDevice& d) { return d.sensorSettings(1, true); }},
        {"ET", [](VeskDevice& d) { return d.eraseMemory(); }},
    };
}

// One sensor fault and whether every command is expected to succeed under it.
struct FaultCase {
    const char* what;
    SimulatedSensor::Faults faults;
    bool succeeds;
};

TEST_F(SensorCommands, EveryCommandAcceptsOnlyAnAcknowledgedReplyInTime) {
    const FaultCase cases[] = {
        {"answered", {}, true},
        {"answered from the channel's thread", {.latency = 5ms}, true},
        {"no reply", {.dropNextReplies = 1}, false},
        {"reply after the wait", {.holdReplies = true}, false},
        {"refused with f", {.ackByte = 'f'}, false},
        {"refused with T", {.ackByte = 'T'}, false},
        {"reply ends before the acknowledgement", {.truncateRepliesTo = 2}, false},
        {"reply of no bytes", {.truncateRepliesTo = 0}, false},
    };
    for (const FaultCase& c : cases) {
        // Only a reply that never comes within the wait has to wait it out; any other is given
        // all the time a loaded machine may need, so that it fails on its content alone.
        const bool replyInTheWait = c.faults.dropNextReplies == 0 && !c.faults.holdReplies;
        // A new rig per case, because the reply wait is fixed at construction: 10 s when a reply
        // will come, 100 ms when none comes within the wait.
        SensorRig waiting(testTiming(replyInTheWait ? std::chrono::microseconds(kReplyComesWait) : 100ms));
        for (const Command& command : everyCommand()) {
            // The faults are set again before each command so that every command meets the same
            // fault.
            waiting.inject(c.faults);
            const std::size_t sentBefore = waiting.channel->sendCount();
            EXPECT_EQ(command.run(*waiting.device), c.succeeds) << command.name << ", " << c.what;
            // Exactly one request goes out whatever the outcome, so a failed exchange is never
            // resent.
            EXPECT_EQ(waiting.channel->sendCount() - sentBefore, 1u) << command.name << ", " << c.what;
            // The read has given up: a held reply comes now, late, and lands before the next
            // request, which it would otherwise answer.
            waiting.channel->releaseHeldReplies();
            waiting.channel->waitUntilDelivered();
        }
    }
}

TEST_F(SensorCommands, EveryCommandFailsWithoutSendingWhenNotConnected) {
    device.setConnected(false);
    for (const Command& command : everyCommand()) {
        // Each command fails at once, and none of them reaches the channel.
        EXPECT_FALSE(command.run(device)) << command.name;
    }
    EXPECT_EQ(rig.channel->sendCount(), 0u);
}

TEST_F(SensorCommands, EveryCommandFailsAfterAnUnplug) {
    // The object is not told of the unplug, yet no request may reach the sensor.
    rig.channel->unplug();
    for (const Command& command : everyCommand()) {
        EXPECT_FALSE(command.run(device)) << command.name;
    }
    EXPECT_TRUE(sensor.received().empty());
}

} // namespace
