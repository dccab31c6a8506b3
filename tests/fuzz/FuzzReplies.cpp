// Every decoder of a sensor reply, on whatever bytes the sensor might send.
#include "Protocol.h"
#include "Utf8.h"

#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reply as the exchange hands it over: one 0 byte in front of the input report.
    std::vector<std::uint8_t> reply(size + 1, 0);
    std::copy(data, data + size, reply.begin() + 1);
    const std::span<const std::uint8_t> r(reply);

    (void)protocol::decodeSensorInfo(r);
    (void)protocol::decodeRecordSetting(r);
    (void)protocol::decodeDataHeader(r);
    (void)protocol::decodeBatteryVoltage(r);
    std::vector<AccelData> samples;
    (void)protocol::appendDataPacket(r, 1700000000.0, 1000, samples);
    (void)protocol::appendDataPacket(r, 0.0, 0, samples);
    (void)utf8::decodeWithReplacement(std::span<const std::uint8_t>(data, size));
    return 0;
}
