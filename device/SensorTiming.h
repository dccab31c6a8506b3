#pragma once

#include <chrono>
#include <functional>

// The waits and the clock of the sensor commands. The product always uses product(); tests
// shorten the waits so that an erase does not hold a test for 18 seconds.
struct SensorTiming {
    std::chrono::microseconds replyWait;   // how long a read waits for the reply, from its start
    std::chrono::microseconds renamePause; // between sending "NT" and reading its reply
    std::chrono::microseconds erasePause;  // between sending "ET" and reading its reply
    std::function<double()> hostClock;     // seconds since 1970-01-01 00:00:00 UTC

    static SensorTiming product();
};
