#pragma once

#include "SimulatedSensor.h"
#include "SimulatedSensorChannel.h"
#include "VeskDevice.h"

#include <chrono>
#include <memory>
#include <thread>

// The host time every test clock gives: 1,700,000,000.25 s.
constexpr double kTestHostTime = 1700000000.25;

// Waits short enough that a suite of failing exchanges stays quick, and a fixed host clock.
SensorTiming testTiming(std::chrono::microseconds replyWait = std::chrono::milliseconds(500));

// A reply wait for replies that come from another thread: a loaded machine may take long to
// bring them, and a test waits it out only when it fails.
inline constexpr std::chrono::seconds kReplyComesWait{10};

// One way an exchange can go wrong: a fault of the sensor, or an object not connected.
struct ExchangeFault {
    const char* what;
    SimulatedSensor::Faults faults;
    bool connected = true;
};

// Waits until `done` holds, at most ten seconds; for what another thread brings about.
template <typename Condition> bool eventually(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A connected sensor object over a simulated sensor with 64-byte reports.
struct SensorRig {
    explicit SensorRig(SensorTiming timing = testTiming(),
                       std::int64_t reportSize = SimulatedSensor::kReportSize);

    std::shared_ptr<SimulatedSensor> sensor = std::make_shared<SimulatedSensor>();
    std::shared_ptr<SimulatedSensorChannel> channel;
    std::unique_ptr<VeskDevice> device;

    // Replaces the sensor's faults by `faults`.
    void inject(SimulatedSensor::Faults faults) { sensor->setFaults(faults); }
    void apply(const ExchangeFault& fault) {
        sensor->setFaults(fault.faults);
        device->setConnected(fault.connected);
    }
    std::size_t requestsSent() const { return sensor->received().size(); }
};
