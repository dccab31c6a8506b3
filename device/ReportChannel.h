#pragma once

#include <cstdint>
#include <functional>
#include <span>

// One HID device as the sensor logic sees it. The sensor object needs nothing else of the
// platform, so the same commands run over hidraw, a socket pair or the simulated sensor.
class ReportChannel {
public:
    using InputReportReceiver = std::function<void(std::span<const std::uint8_t> report)>;

    virtual ~ReportChannel() = default;

    // Size in bytes of the device's largest input report; 0 when the device does not say.
    virtual std::int64_t maxInputReportSize() const = 0;

    // Sends one output report with the given report id; true once the device has taken it.
    // May deliver the device's answer to the receiver before it returns.
    virtual bool sendOutputReport(std::uint8_t reportId, std::span<const std::uint8_t> report) = 0;

    // Hands every later input report of the device to `receiver`, on the channel's own
    // delivering thread, never waiting on the thread that sends. An empty receiver stops the
    // deliveries: once the call returns no delivery to the previous receiver runs or starts.
    // It must not be called from inside a delivery.
    virtual void setInputReportReceiver(InputReportReceiver receiver) = 0;
};
