#pragma once

#include "SimulatedSensor.h"
#include "SimulatedSensorChannel.h"
#include "VeskDevice.h"

#include <chrono>
#include <memory>

// The host time every test clock gives: 1,700,000,000.25 s.
constexpr double kTestHostTime = 1700000000.25;

// Waits short enough that a suite of failing exchanges stays quick, and a fixed host clock.
SensorTiming testTiming(std::chrono::microseconds replyWait = std::chrono::milliseconds(500));

// A connected sensor object over a simulated sensor with 64-byte reports.
struct SensorRig {
    explicit SensorRig(SensorTiming timing = testTiming(),
                       std::int64_t reportSize = SimulatedSensor::kReportSize);

    std::shared_ptr<SimulatedSensor> sensor = std::make_shared<SimulatedSensor>();
    std::shared_ptr<SimulatedSensorChannel> channel;
    std::unique_ptr<VeskDevice> device;

    // Replaces the sensor's faults by `faults`.
    void inject(SimulatedSensor::Faults faults) { sensor->setFaults(faults); }
    std::size_t requestsSent() const { return sensor->received().size(); }
};
