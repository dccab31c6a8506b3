/*
 * Plugs a simulated sensor into a scripted device source as a real one would arrive. The
 * constructor announces it under the product's vendor and product ids, with a factory that opens a
 * hidraw channel over the host end of the socket pair. The other methods forward to that pair, and
 * `unplug()` also withdraws the id from the source.
 */
#include "PluggedSensor.h"

#include "HIDDeviceMonitor.h"
#include "linux/HidrawChannel.h"

PluggedSensor::PluggedSensor(ScriptedDeviceSource& source, std::string id,
                             std::shared_ptr<SimulatedSensor> sensor)
    : source_(source), id_(std::move(id)), sensor_(std::move(sensor)),
      pair_(std::make_shared<SocketPairSensor>(sensor_)) {
    source_.attach(AttachedDevice{
        .id = id_,
        .vendorId = kVendorId,
        .productId = kProductId,
        .usages = {},
        .reportSize = SimulatedSensor::kReportSize,
        .name = "Vesk impact sensor",
        .openChannel =
            [pair = pair_] {
                return std::make_shared<HidrawChannel>(pair->takeHostEnd(), SimulatedSensor::kReportSize);
            },
    });
}

PluggedSensor::~PluggedSensor() {
    pair_->unplug();
}

void PluggedSensor::unplug() {
    // Hanging up the pair comes before `detach()`, so the open channel sees the hang-up before the
    // source announces the removal.
    pair_->unplug();
    source_.detach(id_);
}

bool PluggedSensor::sendUnasked(std::span<const std::uint8_t> report) {
    return pair_->sendInputReport(report);
}

void PluggedSensor::releaseHeldReplies() {
    pair_->releaseHeldReplies();
}

std::shared_ptr<HIDDeviceMonitor> sensorMonitor(std::unique_ptr<DeviceEventSource> source) {
    return std::make_shared<HIDDeviceMonitor>(
        std::vector<HIDMonitorData>{{.vendorId = PluggedSensor::kVendorId,
                                     .productId = PluggedSensor::kProductId,
                                     .usagePage = std::nullopt,
                                     .usage = std::nullopt}},
        std::move(source));
}
