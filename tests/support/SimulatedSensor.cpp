/*
 * Simulates the sensor's device side. answer() logs and counts each request, applies the drop
 * faults, checks the frame, dispatches on the two command letters to read or change contents_, and
 * builds the reply through reply(). dataPacket() streams the stored records four at a time from
 * cursor_, which "DT" with payload 0 rewinds. One mutex guards all state, so tests may read or
 * script the sensor while a channel thread calls answer().
 */
#include "SimulatedSensor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

// Low byte first, so 0x1234 becomes 0x34, 0x12; every reply field uses this order.
void putLE16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putLE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// Big-endian, unlike the replies, and used only for the "AT" start time; the caller must ensure at
// + 3 is in range.
std::uint32_t getBE32(std::span<const std::uint8_t> in, std::size_t at) {
    return std::uint32_t{in[at]} << 24 | std::uint32_t{in[at + 1]} << 16 | std::uint32_t{in[at + 2]} << 8 |
           std::uint32_t{in[at + 3]};
}

std::uint16_t getLE16(std::span<const std::uint8_t> in, std::size_t at) {
    return static_cast<std::uint16_t>(in[at] | in[at + 1] << 8);
}

} // namespace

SimulatedSensor::Contents SimulatedSensor::contents() const {
    std::lock_guard lock(mutex_);
    return contents_;
}

void SimulatedSensor::setContents(Contents contents) {
    std::lock_guard lock(mutex_);
    contents_ = std::move(contents);
    cursor_ = 0;
}

SimulatedSensor::Faults SimulatedSensor::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

void SimulatedSensor::setFaults(Faults faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
}

// Impact indexes start at 1, and counters jump by 1000 between impacts. For example, 2 impacts of
// 3 samples give counters 0, 1, 2 and then 1003, 1004, 1005. With zero samples per impact, the
// inner loop never divides.
void SimulatedSensor::storeImpacts(std::size_t impacts, std::size_t samplesPerImpact) {
    std::lock_guard lock(mutex_);
    contents_.records.clear();
    contents_.records.reserve(impacts * samplesPerImpact);
    std::uint32_t counter = 0;
    for (std::size_t impact = 0; impact < impacts; ++impact) {
        for (std::size_t s = 0; s < samplesPerImpact; ++s) {
            // A half sine of 10 g peak over the impact's samples.
            const double phase = (static_cast<double>(s) + 0.5) / static_cast<double>(samplesPerImpact);
            const double g = 10.0 * std::sin(phase * 3.141592653589793);
            contents_.records.push_back(Record{
                .impactIndex = static_cast<std::uint16_t>(impact + 1),
                .overRange = 0,
                .sampleCounter = counter++,
                .squaredAccel = static_cast<float>(g * g),
            });
        }
        counter += 1000; // a gap between impacts
    }
    // Every change to the records resets cursor_, so cursor_ never exceeds records.size() and the
    // subtraction in dataPacket() cannot wrap.
    cursor_ = 0;
}

std::vector<std::vector<std::uint8_t>> SimulatedSensor::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void SimulatedSensor::clearReceived() {
    std::lock_guard lock(mutex_);
    received_.clear();
}

void SimulatedSensor::keepReceived(bool keep) {
    std::lock_guard lock(mutex_);
    keepReceived_ = keep;
}

// Called with mutex_ held, from answer() or dataPacket(). Byte 3 stays 0. A 48-byte payload of
// four records needs 54 bytes and is padded to 64.
std::vector<std::uint8_t> SimulatedSensor::reply(char letter, std::span<const std::uint8_t> payload) const {
    // Input report: '!' letter ack 0 N payload '#', zero-filled to the report size.
    std::vector<std::uint8_t> out(std::max(payload.size() + 6, kReportSize), 0);
    out[0] = '!';
    out[1] = static_cast<std::uint8_t>(letter);
    out[2] = faults_.ackByte.value_or('t');
    out[4] = static_cast<std::uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), out.begin() + 5);
    out[5 + payload.size()] = '#';
    // Applies only when it shortens the reply, so a limit at or above the size leaves the reply
    // whole.
    if (faults_.truncateRepliesTo && *faults_.truncateRepliesTo < out.size()) {
        out.resize(*faults_.truncateRepliesTo);
    }
    return out;
}

std::vector<std::uint8_t> SimulatedSensor::dataPacket() {
    std::vector<std::uint8_t> payload;
    // Each record takes 12 bytes, so four fill 48. At the end of memory, count is 0 and the packet
    // announces no records.
    const std::size_t count = std::min(kRecordsPerPacket, contents_.records.size() - cursor_);
    for (std::size_t i = 0; i < count; ++i) {
        const Record& r = contents_.records[cursor_ + i];
        putLE16(payload, r.impactIndex);
        putLE16(payload, r.overRange);
        putLE32(payload, r.sampleCounter);
        const float squared = faults_.nanSamples ? std::numeric_limits<float>::quiet_NaN() : r.squaredAccel;
        putLE32(payload, std::bit_cast<std::uint32_t>(squared));
    }
    cursor_ += count;
    auto out = reply('D', payload);
    if (faults_.overAnnouncedPackets) {
        // Only the count byte changes, so the payload still holds just `count` records.
        out[4] = 255; // far more records than a 64-byte report holds
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> SimulatedSensor::answer(std::uint8_t reportId,
                                                                 std::span<const std::uint8_t> report) {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> request{reportId};
    request.insert(request.end(), report.begin(), report.end());
    // Logs the request before any fault, so dropped requests are also recorded and counted.
    if (keepReceived_) {
        received_.push_back(request);
    }
    ++requestsSeen_;

    // With 2, the next two requests go unanswered. Because this fault is consumed, it ends by
    // itself.
    if (faults_.dropNextReplies > 0) {
        --faults_.dropNextReplies;
        return std::nullopt;
    }
    // requestsSeen_ includes requests dropped above. With 3, the 3rd, 6th, 9th and later requests
    // go unanswered.
    if (faults_.dropOneReplyIn > 0 && requestsSeen_ % faults_.dropOneReplyIn == 0) {
        return std::nullopt;
    }
    // Request as the frame: index k of `request` is frame byte k.
    if (request.size() < 7 || request[1] != '!') {
        return std::nullopt;
    }
    const char first = static_cast<char>(request[2]);
    const char second = static_cast<char>(request[3]);
    const std::size_t payloadLength = request[5];
    // A stated length of 10 needs 17 bytes, for example.
    if (request.size() < 6 + payloadLength + 1) {
        return reply(first, {}); // malformed: acknowledged with nothing
    }
    const std::span<const std::uint8_t> payload(request.data() + 6, payloadLength);
    Contents& c = contents_;
    std::vector<std::uint8_t> out;

    const auto command = std::string{first, second};
    // Five 16-bit values and 40 bytes of arrays make a 50-byte payload.
    if (command == "CT") {
        putLE16(out, c.memorySize);
        putLE16(out, c.diameterTenths);
        putLE16(out, c.weightTenths);
        putLE16(out, c.maxAcceleration);
        putLE16(out, c.maxFrequency);
        out.insert(out.end(), c.firmware.begin(), c.firmware.end());
        out.insert(out.end(), c.hardware.begin(), c.hardware.end());
        out.insert(out.end(), c.modelNumber.begin(), c.modelNumber.end());
        out.insert(out.end(), c.serialNumber.begin(), c.serialNumber.end());
        out.insert(out.end(), c.name.begin(), c.name.end());
    } else if (command == "ST") {
        putLE32(out, static_cast<std::uint32_t>(c.records.size()));
        putLE32(out, c.startSeconds);
        putLE32(out, c.startNanoseconds);
        putLE16(out, c.frequency);
        putLE16(out, c.threshold);
    } else if (command == "AT" && payload.size() >= 12) {
        c.frequency = getLE16(payload, 0);
        c.threshold = getLE16(payload, 2);
        c.startSeconds = getBE32(payload, 4);
        c.startNanoseconds = getBE32(payload, 8);
        c.records.clear();
        cursor_ = 0;
    } else if (command == "DT" && !payload.empty() && payload[0] == 0) {
        putLE32(out, static_cast<std::uint32_t>(c.records.size()));
        putLE32(out, c.startSeconds);
        putLE32(out, c.startNanoseconds);
        putLE16(out, c.frequency);
        cursor_ = 0;
    } else if (command == "DT" && !payload.empty() && payload[0] == 1) {
        // Returns the packet as built, bypassing the reply at the end.
        return dataPacket();
    } else if (command == "NT" && payload.size() >= c.name.size()) {
        // Copies exactly as many bytes as the name holds, so longer payloads are cut off and
        // shorter ones are refused.
        std::copy_n(payload.begin(), c.name.size(), c.name.begin());
    } else if (command == "VT") {
        putLE16(out, c.batteryCentivolts);
    } else if (command == "IV" && payload.size() >= 2) {
        c.switches[payload[0]] = payload[1] != 0;
    } else if (command == "ET") {
        c.records.clear();
        cursor_ = 0;
    } else {
        auto refused = reply(first, {});
        // 'f' overrides any ackByte fault for unknown commands and for payloads too short for
        // their command.
        refused[2] = 'f';
        return refused;
    }
    return reply(first, out);
}
