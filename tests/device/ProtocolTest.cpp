/*
 * Fixes the byte-level protocol: the request frames built by the protocol::*Request functions, the
 * reply decoders for sensor information, record settings, data header and battery voltage, and
 * appendDataPacket, which turns packet records into AccelData. The reply and packet helpers build
 * replies in the layout the decoders expect: acknowledgement at index 3, payload length at index
 * 5, payload from index 6, padded or cut to a given size. Many expectations are bit-exact because
 * some values are computed in single precision and then widened. Failure cases check that the
 * decoders return an empty optional instead of reading past a short reply.
 */
#include "Protocol.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_literals;

// Copies every byte, including embedded zeros, because string_view carries its own size.
Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// ---- Request frames ----

struct FrameCase {
    const char* command;
    protocol::Frame frame;
    Bytes expected;
};

TEST(RequestFrames, AreByteExact) {
    // startRecordingRequest returns an optional; these host times are in range, so the value is
    // taken directly. 4294967295.5 is the last second the field can hold.
    const FrameCase cases[] = {
        {"CT", protocol::sensorInfoRequest(), {0x00, 0x21, 0x43, 0x54, 0x00, 0x00, 0x23}},
        {"ST", protocol::recordSettingRequest(), {0x00, 0x21, 0x53, 0x54, 0x00, 0x00, 0x23}},
        {"VT", protocol::batteryVoltageRequest(), {0x00, 0x21, 0x56, 0x54, 0x00, 0x00, 0x23}},
        {"ET", protocol::eraseRequest(), {0x00, 0x21, 0x45, 0x54, 0x00, 0x00, 0x23}},
        {"DT packet", protocol::dataPacketRequest(), {0x00, 0x21, 0x44, 0x54, 0x00, 0x01, 0x01, 0x23}},
        {"IV on",
         protocol::settingSwitchRequest(3, true),
         {0x00, 0x21, 0x49, 0x56, 0x00, 0x02, 0x03, 0x01, 0x23}},
        {"IV off",
         protocol::settingSwitchRequest(3, false),
         {0x00, 0x21, 0x49, 0x56, 0x00, 0x02, 0x03, 0x00, 0x23}},
        {"IV 255",
         protocol::settingSwitchRequest(255, true),
         {0x00, 0x21, 0x49, 0x56, 0x00, 0x02, 0xFF, 0x01, 0x23}},
        {"AT",
         *protocol::startRecordingRequest(10000, 500, 1700000000.25),
         {0x00, 0x21, 0x41, 0x54, 0x00, 0x0C, 0x10, 0x27, 0xF4, 0x01, 0x65, 0x53, 0xF1, 0x00, 0x0E, 0xE6,
          0xB2, 0x80, 0x23}},
        {"AT whole second",
         *protocol::startRecordingRequest(100, 0x1234, 1700000000.0),
         {0x00, 0x21, 0x41, 0x54, 0x00, 0x0C, 0x64, 0x00, 0x34, 0x12, 0x65, 0x53, 0xF1, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x23}},
        {"AT last second",
         *protocol::startRecordingRequest(0, 0, 4294967295.5),
         {0x00, 0x21, 0x41, 0x54, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x1D, 0xCD,
          0x65, 0x00, 0x23}},
        {"AT epoch",
         *protocol::startRecordingRequest(0xFFFF, 0xFFFF, 0.0),
         {0x00, 0x21, 0x41, 0x54, 0x00, 0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x23}},
    };
    for (const FrameCase& c : cases) {
        // Every byte, including the final terminator, must match; the command label names the
        // failing case.
        EXPECT_EQ(c.frame, c.expected) << c.command;
    }
}

TEST(RequestFrames, DataHeaderRequestIsA64ByteReport) {
    // 65 zero bytes with the 8-byte header request at the front; the rest of the report stays
    // zero.
    Bytes expected(65, 0);
    const Bytes start{0x00, 0x21, 0x44, 0x54, 0x00, 0x01, 0x00, 0x23};
    std::copy(start.begin(), start.end(), expected.begin());
    EXPECT_EQ(protocol::dataHeaderRequest(), expected);
}

TEST(RequestFrames, HostTimeOutsideTheSecondsFieldIsRefused) {
    // Negative times, times of 2^32 seconds or more, the infinities and NaN all yield no frame.
    for (double hostTime :
         {-0.5, -1.0, 4294967296.0, 1e300, std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_FALSE(protocol::startRecordingRequest(1000, 50, hostTime).has_value()) << hostTime;
    }
}

struct NameCase {
    const char* what;
    std::string name;
    std::string slot; // what bytes 6 to 25 must hold before their zero fill
};

// The name slot is 20 bytes. A longer name is cut back to the last whole UTF-8 character that
// fits: 18 ASCII bytes plus a four-byte letter (22 bytes) keep only the 18. Shorter names are
// zero-filled, and an embedded zero byte is kept as is.
TEST(RequestFrames, NameSlotHoldsWholeCharactersOfAtMost20Bytes) {
    const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
    const std::string nineteen = twenty.substr(0, 19);
    const std::string tenUmlauts =
        "\u00E4\u00F6\u00FC\u00C4\u00D6\u00DC\u00E4\u00F6\u00FC\u00DF"; // 2 bytes each
    const NameCase cases[] = {
        {"empty", "", ""},
        {"short", "Impact One", "Impact One"},
        {"20 ASCII bytes", twenty, twenty},
        {"21 ASCII bytes", twenty + "U", twenty},
        {"25 ASCII bytes", twenty + "UVWXY", twenty},
        {"ten two-byte letters", tenUmlauts, tenUmlauts},
        {"eleven two-byte letters", tenUmlauts + "\u00E9", tenUmlauts},
        {"21 bytes ending in a two-byte letter", nineteen + "\u00E9", nineteen},
        {"21 bytes ending in a three-byte letter", twenty.substr(0, 18) + "\u20AC", twenty.substr(0, 18)},
        {"21 bytes ending in a four-byte letter", twenty.substr(0, 17) + "\U0001F600", twenty.substr(0, 17)},
        {"22 bytes, four-byte letter across the cut", twenty.substr(0, 18) + "\U0001F600",
         twenty.substr(0, 18)},
        {"zero byte inside", "A\0B"s, "A\0B"s},
    };
    for (const NameCase& c : cases) {
        const protocol::Frame frame = protocol::sensorNameRequest(c.name);
        // The request header; its last byte is the slot length, 20.
        Bytes expected{0x00, 0x21, 0x4E, 0x54, 0x00, 0x14};
        Bytes slot = bytesOf(c.slot);
        slot.resize(20, 0);
        expected.insert(expected.end(), slot.begin(), slot.end());
        expected.push_back(0x23);
        EXPECT_EQ(frame, expected) << c.what;
    }
}

// ---- Replies ----

// A reply as handed over: a 0 byte, then '!', the letter, the acknowledgement, 0 and the
// payload length, then `payload` from byte 6 on, zero-filled to `size` bytes.
Bytes reply(const Bytes& payload, std::size_t size, std::uint8_t ack = 't') {
    // The payload length is stored in a single byte, so only payloads of up to 255 bytes can be
    // described.
    Bytes r{0x00, '!', 'X', ack, 0x00, static_cast<std::uint8_t>(payload.size())};
    r.insert(r.end(), payload.begin(), payload.end());
    // The resize both pads and cuts, so a size below 6 plus the payload length models a truncated
    // reply; for example, 55 for the 56-byte sensor information reply.
    r.resize(size, 0);
    return r;
}

TEST(Acknowledgement, NeedsByte3ToBeLowerCaseT) {
    // Only index 3 decides, and it must be a lower-case 't'; a reply shorter than 4 bytes is
    // refused.
    EXPECT_TRUE(protocol::isAccepted(Bytes{0, '!', 'C', 't'}));
    EXPECT_FALSE(protocol::isAccepted(Bytes{0, '!', 'C', 'T'}));
    EXPECT_FALSE(protocol::isAccepted(Bytes{0, '!', 'C'}));
    EXPECT_FALSE(protocol::isAccepted(Bytes{0}));
    EXPECT_FALSE(protocol::isAccepted(Bytes{}));
}

// 14 numeric bytes, then 8 model, 8 serial and 20 name bytes, 50 in all. With the 6 header bytes
// the reply is 56 bytes, the smallest decodeSensorInfo accepts.
Bytes sensorInfoPayload() {
    Bytes p{0x00, 0x10, 0x2C, 0x01, 0x7B, 0x00, 0xC8, 0x00, 0x10, 0x27, // sizes, acceleration, frequency
            1,    10,   2,    0};                                       // firmware, hardware
    const Bytes model{'A', 'B', 0, 0, 0, 0, 0, 0};
    const Bytes serial{'S', 'N', '1', '2', '3', '4', '5', '6'};
    // 0xFF is not valid UTF-8; the decoder turns it into U+FFFD, as the sensor_name check expects.
    Bytes name{'N', 'a', 'm', 'e', 0xFF, 'X'};
    name.resize(20, 0);
    p.insert(p.end(), model.begin(), model.end());
    p.insert(p.end(), serial.begin(), serial.end());
    p.insert(p.end(), name.begin(), name.end());
    return p;
}

TEST(SensorInformation, DecodesEveryField) {
    const auto info = protocol::decodeSensorInfo(reply(sensorInfoPayload(), 56));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->memory_size, 4096);
    EXPECT_EQ(info->sensor_diameter, 30.0);
    EXPECT_EQ(info->sensor_weight, static_cast<double>(12.3f)); // the nearest 32-bit float
    EXPECT_EQ(info->max_acceleration, 200.0);
    EXPECT_EQ(info->max_frequency, 10000);
    EXPECT_EQ(info->firmware_version, (Bytes{1, 10}));
    EXPECT_EQ(info->hardware_version, (Bytes{2, 0}));
    // Zero bytes stay in the text; nothing is trimmed.
    EXPECT_EQ(info->model_number, "AB\0\0\0\0\0\0"s);
    EXPECT_EQ(info->model_number.size(), 8u);
    EXPECT_EQ(info->serial_number, "SN123456");
    EXPECT_EQ(info->sensor_name, "Name\uFFFDX"s + std::string(14, '\0'));
}

TEST(SensorInformation, TenthsAreDividedInSinglePrecision) {
    struct Case {
        std::uint8_t low, high;
        double expected;
    };
    // Bytes 2–3 and 4–5 get the same raw value, so diameter and weight must decode alike. The
    // value is divided by 10 in float and widened, so a raw 123 gives 12.3f rather than 12.3,
    // while 65535 gives an exact 6553.5.
    for (const Case& c : {Case{0xFF, 0xFF, 6553.5}, Case{0x05, 0x00, 0.5}, Case{0x7B, 0x00, 12.3f}}) {
        Bytes payload = sensorInfoPayload();
        payload[2] = c.low;
        payload[3] = c.high;
        payload[4] = c.low;
        payload[5] = c.high;
        const auto info = protocol::decodeSensorInfo(reply(payload, 56));
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->sensor_diameter, c.expected);
        EXPECT_EQ(info->sensor_weight, c.expected);
    }
}

TEST(SensorInformation, ShortOrRefusedRepliesAreNotAccepted) {
    EXPECT_TRUE(protocol::decodeSensorInfo(reply(sensorInfoPayload(), 56)).has_value());
    EXPECT_TRUE(protocol::decodeSensorInfo(reply(sensorInfoPayload(), 65)).has_value());
    // 55 bytes is one short of the fields; an empty payload in 40 bytes is refused; any
    // acknowledgement but 't' is refused even at full length.
    EXPECT_FALSE(protocol::decodeSensorInfo(reply(sensorInfoPayload(), 55)).has_value());
    EXPECT_FALSE(protocol::decodeSensorInfo(reply({}, 40)).has_value());
    for (std::uint8_t ack : {std::uint8_t{'T'}, std::uint8_t{'f'}, std::uint8_t{0}}) {
        EXPECT_FALSE(protocol::decodeSensorInfo(reply(sensorInfoPayload(), 56, ack)).has_value()) << int{ack};
    }
}

TEST(VersionText, IsTwoDecimalsWithoutLeadingZeros) {
    // Both numbers are printed in decimal with no padding, so (2, 5) gives "2.5", not "2.05".
    EXPECT_EQ(protocol::versionText(1, 10), "1.10");
    EXPECT_EQ(protocol::versionText(0, 0), "0.0");
    EXPECT_EQ(protocol::versionText(255, 255), "255.255");
    EXPECT_EQ(protocol::versionText(2, 5), "2.5");
}

TEST(RecordSettings, DecodesEveryField) {
    const Bytes payload{0x10, 0x27, 0x00, 0x00, 0x00, 0xE1, 0xF5, 0x05,
                        0x00, 0x65, 0xCD, 0x1D, 0xE8, 0x03, 0x32, 0x00};
    // 22 bytes is the 6 header bytes plus a 16-byte payload, the shortest reply accepted; 21 is
    // refused.
    const auto setting = protocol::decodeRecordSetting(reply(payload, 22));
    ASSERT_TRUE(setting.has_value());
    EXPECT_EQ(setting->num_record, 10000u);
    EXPECT_EQ(setting->second, 100000000u);
    EXPECT_EQ(setting->nanosecond, 500000000u);
    EXPECT_EQ(setting->frequency, 1000);
    EXPECT_EQ(setting->threshold, 50);
    // The start time is the seconds plus the nanoseconds divided by 1e9.
    EXPECT_EQ(protocol::startTimeFrom(setting->second, setting->nanosecond), 100000000.5);

    EXPECT_FALSE(protocol::decodeRecordSetting(reply(payload, 21)).has_value());
    EXPECT_FALSE(protocol::decodeRecordSetting(reply(payload, 22, 'T')).has_value());
}

TEST(StartTime, AddsNanosecondsWithoutRangeCheck) {
    EXPECT_EQ(protocol::startTimeFrom(1700000000, 500000000), 1700000000.5);
    // A nanosecond count of 1e9 or more is neither rejected nor folded into the seconds:
    // 4294967295 ns simply adds 4.294967295 s.
    EXPECT_EQ(protocol::startTimeFrom(0, 4294967295u), 4.294967295);
    EXPECT_EQ(protocol::startTimeFrom(100, 4294967295u), 100.0 + 4.294967295);
    EXPECT_EQ(protocol::startTimeFrom(4294967295u, 0), 4294967295.0);
}

TEST(DataHeader, DecodesCountStartTimeAndFrequency) {
    const Bytes payload{0x40, 0x42, 0x0F, 0x00, 0x00, 0xF1, 0x53, 0x65, 0x00, 0x65, 0xCD, 0x1D, 0xE8, 0x03};
    // 20 bytes is 6 plus the 14-byte payload, the shortest reply accepted; 19 is refused.
    const auto header = protocol::decodeDataHeader(reply(payload, 20));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->recordCount, 1000000u);
    EXPECT_EQ(header->startTime, 1700000000.5);
    EXPECT_EQ(header->frequency, 1000);

    EXPECT_FALSE(protocol::decodeDataHeader(reply(payload, 19)).has_value());
    EXPECT_FALSE(protocol::decodeDataHeader(reply(payload, 65, 'f')).has_value());
}

TEST(BatteryVoltage, IsCentivoltsInSinglePrecision) {
    // The value is hundredths of a volt divided in float: 370 gives 3.70f. A reply needs 8 bytes
    // to hold it.
    const auto volts = protocol::decodeBatteryVoltage(reply({0x72, 0x01}, 8));
    ASSERT_TRUE(volts.has_value());
    EXPECT_EQ(*volts, 3.70f);
    EXPECT_EQ(*protocol::decodeBatteryVoltage(reply({0xFF, 0xFF}, 65)), 655.35f);
    // Accepted, but too short to hold the voltage: never read past the reply.
    EXPECT_FALSE(protocol::decodeBatteryVoltage(reply({0x72}, 7)).has_value());
    // A 4-byte reply stops before the length byte and is refused.
    EXPECT_FALSE(protocol::decodeBatteryVoltage(reply({}, 4)).has_value());
    EXPECT_FALSE(protocol::decodeBatteryVoltage(reply({0x72, 0x01}, 8, 'T')).has_value());
}

// ---- Data packets ----

struct Record {
    std::uint16_t impact = 1;
    std::uint16_t overRange = 0;
    std::uint32_t counter = 0;
    float squared = 1.0f;
};

// Writes one 12-byte record: impact, overRange, counter, then the float's bit pattern, each least
// significant byte first.
void putRecord(Bytes& out, const Record& r) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(r.squared);
    const Bytes bytes{static_cast<std::uint8_t>(r.impact),
                      static_cast<std::uint8_t>(r.impact >> 8),
                      static_cast<std::uint8_t>(r.overRange),
                      static_cast<std::uint8_t>(r.overRange >> 8),
                      static_cast<std::uint8_t>(r.counter),
                      static_cast<std::uint8_t>(r.counter >> 8),
                      static_cast<std::uint8_t>(r.counter >> 16),
                      static_cast<std::uint8_t>(r.counter >> 24),
                      static_cast<std::uint8_t>(bits),
                      static_cast<std::uint8_t>(bits >> 8),
                      static_cast<std::uint8_t>(bits >> 16),
                      static_cast<std::uint8_t>(bits >> 24)};
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A data packet as handed over with `records`, announcing `length` payload bytes, filled to
// the 65 bytes of a 64-byte report unless `size` says otherwise.
Bytes packet(const std::vector<Record>& records, std::size_t length, std::size_t size = 65) {
    Bytes r{0x00, '!', 'D', 't', 0x00, static_cast<std::uint8_t>(length)};
    for (const Record& record : records) {
        putRecord(r, record);
    }
    // The packet ends exactly `size` bytes long: zero-padded when the records are shorter, cut off
    // when they are longer.
    r.resize(std::max(size, r.size()), 0);
    r.resize(size);
    return r;
}

class DataPacket : public ::testing::Test {
protected:
    std::optional<std::uint16_t> append(const Bytes& reply, double start = 1000.0,
                                        std::uint16_t frequency = 1000) {
        // Appends the decoded samples to the fixture's vector and returns the record count, or
        // nullopt when the packet fails.
        return protocol::appendDataPacket(reply, start, frequency, samples);
    }
    std::vector<AccelData> samples;
};

TEST_F(DataPacket, HoldsOneRecordPerWhole12PayloadBytes) {
    const std::vector<Record> four(4, Record{});
    struct Case {
        std::size_t lengthFrom, lengthTo;
        std::uint16_t records;
    };
    // Records are the whole 12-byte units in the announced length, so 12 to 23 give one. 48 gives
    // four, which with the 6 header bytes still fits the 65-byte report.
    for (const Case& c :
         {Case{0, 11, 0}, Case{12, 23, 1}, Case{24, 35, 2}, Case{36, 47, 3}, Case{48, 48, 4}}) {
        for (std::size_t length = c.lengthFrom; length <= c.lengthTo; ++length) {
            samples.clear();
            EXPECT_EQ(append(packet(four, length)), std::optional<std::uint16_t>(c.records)) << length;
            EXPECT_EQ(samples.size(), c.records) << length;
        }
    }
}

TEST_F(DataPacket, IgnoresPayloadAfterTheLastWholeRecord) {
    // 30 bytes: two records and 6 bytes that are not a record, in a reply that ends there.
    const Bytes reply = packet({Record{.counter = 1}, Record{.counter = 2}, Record{.counter = 3}}, 30, 36);
    EXPECT_EQ(append(reply), std::optional<std::uint16_t>(2));
    ASSERT_EQ(samples.size(), 2u);
}

TEST_F(DataPacket, DecodesEachRecord) {
    ASSERT_TRUE(append(packet({Record{.impact = 0x1234, .overRange = 0xBEEF, .counter = 500, .squared = 4.0f},
                               Record{.impact = 65535, .overRange = 1, .counter = 0, .squared = 2.0f}},
                              24),
                       1700000000.5, 1000));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].impact_index, 0x1234);
    EXPECT_EQ(samples[0].over_range, 0xBEEF);
    EXPECT_EQ(samples[0].time_stamp, 1700000001.0); // 500 periods at 1000 Hz
    EXPECT_EQ(samples[0].accel, 2.0);
    EXPECT_EQ(samples[1].impact_index, 65535);
    EXPECT_EQ(samples[1].time_stamp, 1700000000.5);
    // The square root is the single-precision one, widened.
    EXPECT_EQ(samples[1].accel, 1.41421353816986083984375);
    EXPECT_NE(samples[1].accel, std::sqrt(2.0));
}

TEST_F(DataPacket, NaNEndsThePacketKeepingTheRecordsBeforeIt) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Bytes reply =
        packet({Record{.counter = 1}, Record{.counter = 2, .squared = nan}, Record{.counter = 3}}, 36);
    // The packet fails, but the record before the NaN is already appended; its time is 1000 +
    // 1/1000.
    EXPECT_EQ(append(reply), std::nullopt);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].time_stamp, 1000.0 + 1.0 / 1000.0);
}

TEST_F(DataPacket, NegativeSquaredValueGivesANaNSample) {
    // A negative squared value is not a failure: its root is NaN and decoding continues. Only a
    // NaN in the raw value ends the packet.
    EXPECT_EQ(append(packet({Record{.squared = -1.0f}, Record{.squared = 9.0f}}, 24)),
              std::optional<std::uint16_t>(2));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_TRUE(std::isnan(samples[0].accel));
    EXPECT_EQ(samples[1].accel, 3.0);
}

TEST_F(DataPacket, RecordsAnnouncedBeyondTheReplyEndThePacket) {
    // Three records announced, two held.
    EXPECT_EQ(append(packet({Record{.counter = 1}, Record{.counter = 2}}, 36, 30)), std::nullopt);
    EXPECT_EQ(samples.size(), 2u);
    // 255 bytes announced in a 64-byte report: the four records it holds, then failure.
    samples.clear();
    EXPECT_EQ(append(packet(std::vector<Record>(4, Record{}), 255)), std::nullopt);
    EXPECT_EQ(samples.size(), 4u);
}

TEST_F(DataPacket, UnacceptedOrTruncatedRepliesAppendNothing) {
    Bytes refused = packet({Record{}}, 12);
    refused[3] = 'T';
    EXPECT_EQ(append(refused), std::nullopt);
    // 5 bytes stop before the length byte and fail. 6 bytes with length 0 are accepted with zero
    // records, the empty packet that ends a download.
    EXPECT_EQ(append(packet({}, 0, 5)), std::nullopt); // does not reach the length byte
    EXPECT_EQ(append(packet({}, 0, 6)), std::optional<std::uint16_t>(0));
    EXPECT_TRUE(samples.empty());
}

TEST_F(DataPacket, FrequencyZeroDividesAsFloatingPoint) {
    // Frequency 0 is not rejected: a counter of 0 gives 0/0, which is NaN, and a counter of 7
    // gives infinity.
    ASSERT_TRUE(append(packet({Record{.counter = 0}, Record{.counter = 7}}, 24), 1700000000.0, 0));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_TRUE(std::isnan(samples[0].time_stamp));
    EXPECT_EQ(samples[1].time_stamp, std::numeric_limits<double>::infinity());
}

TEST_F(DataPacket, AppendsAfterEarlierSamples) {
    // Samples already present stay in front; decoded records go after them.
    samples.push_back(AccelData{.impact_index = 9});
    ASSERT_TRUE(append(packet({Record{.impact = 3}}, 12)));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].impact_index, 9);
    EXPECT_EQ(samples[1].impact_index, 3);
}

} // namespace
