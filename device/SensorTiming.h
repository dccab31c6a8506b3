#pragma once

#include <chrono>
#include <functional>
#include <thread>

// The waits and the clock of the sensor commands. The product always uses product(); tests
// shorten the waits so that an erase does not hold a test for 18 seconds.
struct SensorTiming {
    std::chrono::microseconds replyWait;   // how long a read waits for the reply, from its start
    std::chrono::microseconds renamePause; // between sending "NT" and reading its reply
    std::chrono::microseconds erasePause;  // between sending "ET" and reading its reply
    std::function<double()> hostClock;     // seconds since 1970-01-01 00:00:00 UTC
    // How a command's thread sleeps through its pause; tests stand in a thread that wakes late.
    std::function<void(std::chrono::microseconds)> sleep = [](std::chrono::microseconds duration) {
        std::this_thread::sleep_for(duration);
    };

    // How long a request sent outside a command keeps its turn while no read has started: twice
    // the longest pause and the reply wait, so a caller that pauses as a command does and wakes
    // late still reads in its turn, and only one that never reads loses it.
    std::chrono::microseconds turnLease() const;

    static SensorTiming product();
};
