/*
 * Supplies the sensor's waits and clock: turnLease doubles the longest pause plus the reply wait,
 * and product() fixes the production values.
 */
#include "SensorTiming.h"

#include <algorithm>

using namespace std::chrono_literals;

std::chrono::microseconds SensorTiming::turnLease() const {
    // With product timing: 2 × (max(30 ms, 18 s) + 3 s) = 42 s.
    return 2 * (std::max(renamePause, erasePause) + replyWait);
}

SensorTiming SensorTiming::product() {
    return SensorTiming{
        .replyWait = 3s,
        .renamePause = 30000us,
        .erasePause = 18s,
        .hostClock =
            [] {
                const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
                return std::chrono::duration<double>(sinceEpoch).count();
            },
    };
}
