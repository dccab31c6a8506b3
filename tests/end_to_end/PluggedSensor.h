#pragma once

#include "ScriptedDeviceSource.h"
#include "SimulatedSensor.h"
#include "SocketPairSensor.h"

#include <memory>
#include <span>
#include <string>

class HIDDeviceMonitor;

// A simulated sensor plugged in at one USB location, as the application meets a real one: the
// device source announces it, and the monitor opens it with the product's hidraw channel, here
// over a socket pair instead of a hidraw node.
class PluggedSensor {
public:
    static constexpr std::int64_t kVendorId = 0x0483;
    static constexpr std::int64_t kProductId = 0x5721;

    // Plugs `sensor` in at `id`. The source must outlive unplug().
    PluggedSensor(ScriptedDeviceSource& source, std::string id, std::shared_ptr<SimulatedSensor> sensor);
    // Pulls the cable if that has not happened, without telling the source: the application
    // may be gone already.
    ~PluggedSensor();
    PluggedSensor(const PluggedSensor&) = delete;
    PluggedSensor& operator=(const PluggedSensor&) = delete;

    // Pulls the cable: the channel sees the hang-up at once, then the source reports the
    // removal, as the kernel and udev do. From any thread, once.
    void unplug();

    // An input report the host did not ask for.
    bool sendUnasked(std::span<const std::uint8_t> report);
    // Sends the replies the sensor holds back; none goes through a pulled cable.
    void releaseHeldReplies();

    const std::string& id() const { return id_; }
    SimulatedSensor& sensor() { return pair_->sensor(); }
    std::shared_ptr<SimulatedSensor> sharedSensor() const { return sensor_; }

private:
    ScriptedDeviceSource& source_;
    const std::string id_;
    const std::shared_ptr<SimulatedSensor> sensor_;
    const std::shared_ptr<SocketPairSensor> pair_;
};

// A monitor with the product's one rule (the sensor's vendor and product id) that learns of
// devices from `source`.
std::shared_ptr<HIDDeviceMonitor> sensorMonitor(std::unique_ptr<DeviceEventSource> source);
