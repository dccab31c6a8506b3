#include "SensorTiming.h"

using namespace std::chrono_literals;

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
