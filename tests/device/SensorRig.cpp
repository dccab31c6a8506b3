/*
 * Builds the test rig: short fixed timings with a host clock that always returns kTestHostTime,
 * and a connected VeskDevice over the simulated channel.
 */
#include "SensorRig.h"

using namespace std::chrono_literals;

SensorTiming testTiming(std::chrono::microseconds replyWait) {
    return SensorTiming{
        .replyWait = replyWait,
        .renamePause = 30000us,
        .erasePause = 20ms,
        .hostClock = [] { return kTestHostTime; },
    };
}

SensorRig::SensorRig(SensorTiming timing, std::int64_t reportSize)
    : channel(std::make_shared<SimulatedSensorChannel>(sensor, reportSize)) {
    HIDDevice hid{
        .id = "usb-1-1",
        .vendorId = 0x0483,
        .productId = 0x5721,
        .reportSize = reportSize,
        .device = channel,
        .name = "Vesk Sensor",
    };
    device = std::make_unique<VeskDevice>(hid, nullptr, std::move(timing));
    device->setConnected(true);
}
