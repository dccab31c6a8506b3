/*
 * Builds the request frames sent to the sensor and decodes its replies. Every request goes through
 * buildFrame, which places a start marker, two command letters, a length byte, the payload and an
 * end marker. Every decoder first checks the acknowledgement byte and a minimum reply length, then
 * reads least-significant-first fields at fixed offsets. Data packets become AccelData samples
 * timed from a header's start time.
 */
#include "Protocol.h"

#include "Utf8.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace protocol {
namespace {

// Byte 0 and every byte after the end marker stay zero, so `length` pads the frame. It must exceed
// kPayloadIndex plus the payload size, and the length byte keeps only the low eight bits of that
// size.
Frame buildFrame(char first, char second, std::span<const std::uint8_t> payload, std::size_t length) {
    Frame frame(length, 0);
    frame[1] = kStartMarker;
    frame[2] = static_cast<std::uint8_t>(first);
    frame[3] = static_cast<std::uint8_t>(second);
    frame[kPayloadLengthIndex] = static_cast<std::uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), frame.begin() + kPayloadIndex);
    frame[kPayloadIndex + payload.size()] = kEndMarker;
    return frame;
}

Frame buildFrame(char first, char second, std::span<const std::uint8_t> payload = {}) {
    return buildFrame(first, second, payload, kPayloadIndex + payload.size() + 1);
}

// Least significant byte first: bytes 0x34 then 0x12 give 0x1234.
std::uint16_t u16(Reply r, std::size_t at) { return static_cast<std::uint16_t>(r[at] | r[at + 1] << 8); }

std::uint32_t u32(Reply r, std::size_t at) {
    return static_cast<std::uint32_t>(r[at]) | static_cast<std::uint32_t>(r[at + 1]) << 8 |
           static_cast<std::uint32_t>(r[at + 2]) << 16 | static_cast<std::uint32_t>(r[at + 3]) << 24;
}

// Most significant byte first: 0x01020304 is written as 01 02 03 04.
void putBigEndian32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

bool acceptedWithLength(Reply reply, std::size_t minimumLength) {
    return reply.size() >= minimumLength && isAccepted(reply);
}

std::string fieldText(Reply reply, std::size_t at, std::size_t width) {
    return utf8::decodeWithReplacement(reply.subspan(at, width));
}

} // namespace

Frame sensorInfoRequest() { return buildFrame('C', 'T'); }

Frame recordSettingRequest() { return buildFrame('S', 'T'); }

// A NaN host time fails both comparisons and is refused too.
std::optional<Frame> startRecordingRequest(std::uint16_t freq, std::uint16_t thresh, double hostTime) {
    // The seconds field holds 1970-01-01 00:00:00 up to, not including, 2106-02-07 06:28:16 UTC.
    if (!(hostTime >= 0.0 && hostTime < 4294967296.0)) {
        return std::nullopt;
    }
    const auto seconds = static_cast<std::uint32_t>(hostTime);
    // The fraction is truncated to whole nanoseconds: a host time of 1.25 gives 1 second and
    // 250000000 nanoseconds.
    const auto nanoseconds = static_cast<std::uint32_t>((hostTime - seconds) * 1000000000.0);
    // Frequency and threshold go least significant byte first into bytes 0 to 3; bytes 4 to 11 are
    // filled next.
    std::uint8_t payload[12] = {
        static_cast<std::uint8_t>(freq & 0xFF), static_cast<std::uint8_t>(freq >> 8),
        static_cast<std::uint8_t>(thresh & 0xFF), static_cast<std::uint8_t>(thresh >> 8)};
    // The host time is the one field the sensor takes most significant byte first.
    putBigEndian32(payload + 4, seconds);
    putBigEndian32(payload + 8, nanoseconds);
    return buildFrame('A', 'T', payload);
}

Frame dataHeaderRequest() {
    const std::uint8_t payload[1] = {0x00};
    // Unlike the other requests, this frame is padded with zeros to 65 bytes.
    return buildFrame('D', 'T', payload, 65);
}

Frame dataPacketRequest() {
    const std::uint8_t payload[1] = {0x01};
    return buildFrame('D', 'T', payload);
}

Frame sensorNameRequest(std::string_view name) {
    // A character cut in half would leave a corrupt name on the sensor, so a name too long for
    // the slot loses whole characters.
    const std::string_view fitting = utf8::prefixOnCharacterBoundary(name, kNameSlotBytes);
    // The slot is zero-filled, so a shorter name is padded with zero bytes and the payload always
    // has kNameSlotBytes bytes.
    std::uint8_t slot[kNameSlotBytes] = {};
    std::memcpy(slot, fitting.data(), fitting.size());
    return buildFrame('N', 'T', slot);
}

Frame batteryVoltageRequest() { return buildFrame('V', 'T'); }

Frame settingSwitchRequest(std::uint8_t setting, bool on) {
    const std::uint8_t payload[2] = {setting, static_cast<std::uint8_t>(on ? 1 : 0)};
    return buildFrame('I', 'V', payload);
}

Frame eraseRequest() { return buildFrame('E', 'T'); }

// The size is checked first, so a reply too short to hold the acknowledgement byte counts as not
// accepted.
bool isAccepted(Reply reply) { return reply.size() > kAckIndex && reply[kAckIndex] == kAccepted; }

std::optional<SensorInfo> decodeSensorInfo(Reply reply) {
    // 56 is where the last field read, the 20-byte name at 36, ends; the same rule gives 22, 8 and
    // 20 below.
    if (!acceptedWithLength(reply, 56)) {
        return std::nullopt;
    }
    SensorInfo info;
    info.memory_size = u16(reply, 6);
    // Diameter and weight arrive in tenths; the division is single precision.
    info.sensor_diameter = static_cast<float>(u16(reply, 8)) / 10.0f;
    info.sensor_weight = static_cast<float>(u16(reply, 10)) / 10.0f;
    info.max_acceleration = static_cast<float>(u16(reply, 12));
    info.max_frequency = u16(reply, 14);
    info.firmware_version = {reply[16], reply[17]};
    info.hardware_version = {reply[18], reply[19]};
    info.model_number = fieldText(reply, 20, 8);
    info.serial_number = fieldText(reply, 28, 8);
    info.sensor_name = fieldText(reply, 36, 20);
    return info;
}

std::optional<RecordSetting> decodeRecordSetting(Reply reply) {
    if (!acceptedWithLength(reply, 22)) {
        return std::nullopt;
    }
    return RecordSetting{
        .num_record = u32(reply, 6),
        .second = u32(reply, 10),
        .nanosecond = u32(reply, 14),
        .frequency = u16(reply, 18),
        .threshold = u16(reply, 20),
    };
}

std::optional<float> decodeBatteryVoltage(Reply reply) {
    if (!acceptedWithLength(reply, 8)) {
        return std::nullopt;
    }
    // The voltage arrives in hundredths: a raw 370 gives 3.7.
    return static_cast<float>(u16(reply, 6)) / 100.0f;
}

std::optional<DataHeader> decodeDataHeader(Reply reply) {
    if (!acceptedWithLength(reply, 20)) {
        return std::nullopt;
    }
    return DataHeader{
        .recordCount = u32(reply, 6),
        .startTime = startTimeFrom(u32(reply, 10), u32(reply, 14)),
        .frequency = u16(reply, 18),
    };
}

// Seconds 10 and nanoseconds 500000000 give 10.5.
double startTimeFrom(std::uint32_t seconds, std::uint32_t nanoseconds) {
    return static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1000000000.0;
}

// The bytes are widened to int, so they print as digits: 1 and 2 give "1.2".
std::string versionText(std::uint8_t major, std::uint8_t minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

std::optional<std::uint16_t> appendDataPacket(Reply reply, double startTime, std::uint16_t frequency,
                                              std::vector<AccelData>& samples) {
    if (reply.size() <= kPayloadLengthIndex || !isAccepted(reply)) {
        return std::nullopt;
    }
    // Whole records only: payload bytes beyond the last full record are ignored.
    const std::size_t records = reply[kPayloadLengthIndex] / kSampleRecordBytes;
    for (std::size_t i = 0; i < records; ++i) {
        const std::size_t base = kPayloadIndex + kSampleRecordBytes * i;
        // A reply shorter than its length byte claims gives no result, though the records before
        // that point stay appended to `samples`.
        if (base + kSampleRecordBytes > reply.size()) {
            return std::nullopt;
        }
        const float squared = std::bit_cast<float>(u32(reply, base + 8));
        if (std::isnan(squared)) {
            return std::nullopt;
        }
        const std::uint32_t counter = u32(reply, base + 4);
        // A time stamp is the start time plus the counter in periods of `frequency`: start 100,
        // counter 50 and frequency 1000 give 100.05.
        samples.push_back(AccelData{
            .impact_index = u16(reply, base),
            .over_range = u16(reply, base + 2),
            .time_stamp = startTime + static_cast<double>(counter) / static_cast<double>(frequency),
            // The square root is taken in single precision, as the sensor's values are.
            .accel = static_cast<double>(std::sqrt(squared)),
        });
    }
    // The number of records appended from this packet.
    return static_cast<std::uint16_t>(records);
}

} // namespace protocol
