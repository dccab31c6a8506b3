#pragma once

#include "Typedef.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The sensor's framed two-letter commands. A request frame is
//   0x00 (report id, not sent) '!' letter letter 0x00 N payload[N] '#' [zero fill]
// and a reply is handed over with one 0x00 in front of the input report, so reply byte k
// stands at the index of request byte k. Pure functions: no I/O, no state.
namespace protocol {

using Frame = std::vector<std::uint8_t>;
using Reply = std::span<const std::uint8_t>;

constexpr std::uint8_t kStartMarker = '!';
constexpr std::uint8_t kEndMarker = '#';
constexpr std::uint8_t kAccepted = 't';
constexpr std::size_t kAckIndex = 3;
constexpr std::size_t kPayloadLengthIndex = 5;
constexpr std::size_t kPayloadIndex = 6;
constexpr std::size_t kNameSlotBytes = 20;
constexpr std::size_t kSampleRecordBytes = 12;

// Requests, one for each command.
Frame sensorInfoRequest();    // "CT"
Frame recordSettingRequest(); // "ST"
// "AT": nullopt when the host time does not fit the 32-bit seconds field (or is not a number).
std::optional<Frame> startRecordingRequest(std::uint16_t freq, std::uint16_t thresh, double hostTime);
Frame dataHeaderRequest(); // "DT" with payload 0, a 64-byte report
Frame dataPacketRequest(); // "DT" with payload 1
// "NT": the name's UTF-8 bytes, cut on a character boundary to fit the 20-byte slot.
Frame sensorNameRequest(std::string_view name);
Frame batteryVoltageRequest(); // "VT"
Frame settingSwitchRequest(std::uint8_t setting, bool on); // "IV"
Frame eraseRequest();                                       // "ET"

// True when the reply reaches the acknowledgement byte and it is 't'.
bool isAccepted(Reply reply);

// Decoders of accepted replies; nullopt when the reply is not accepted or too short.
std::optional<SensorInfo> decodeSensorInfo(Reply reply);       // needs 56 bytes
std::optional<RecordSetting> decodeRecordSetting(Reply reply); // needs 22 bytes
std::optional<float> decodeBatteryVoltage(Reply reply);        // needs 8 bytes

struct DataHeader {
    std::uint32_t recordCount = 0;
    double startTime = 0.0; // seconds since 1970-01-01 00:00 UTC
    std::uint16_t frequency = 0;
};
std::optional<DataHeader> decodeDataHeader(Reply reply); // needs 20 bytes

// Seconds plus nanoseconds as the sensor sends a start time; nanoseconds are not range-checked.
double startTimeFrom(std::uint32_t seconds, std::uint32_t nanoseconds);

// "1.10" from the bytes 1 and 10.
std::string versionText(std::uint8_t major, std::uint8_t minor);

// Appends the samples of a data packet to `samples`. Gives the number of records appended
// when the whole packet was good, nullopt when the reply is not accepted, does not reach its
// length byte, announces a record it does not hold, or holds a NaN squared acceleration;
// records before the bad one stay appended.
std::optional<std::uint16_t> appendDataPacket(Reply reply, double startTime, std::uint16_t frequency,
                                              std::vector<AccelData>& samples);

} // namespace protocol
