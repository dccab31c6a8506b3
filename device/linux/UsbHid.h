#pragma once

#include "DeviceEventLoop.h"
#include "DeviceEventSource.h"
#include "ReportChannel.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

// A self-contained transport to one kind of HID device: it finds the device itself, sends
// feature reports to it and hands over input reports to a polling read. Nothing in the
// application uses it; the sensor is served by HIDDeviceMonitor and VeskDevice.
//
// Arrivals and removals come on the thread that runs initUsb(), input reports on the device
// channel's reader thread; a read may run on any thread but that of initUsb().
class UsbHid {
public:
    // Sends one feature report with the given report id to an arrived device; true once sent.
    using FeatureReportSender = std::function<bool(ReportChannel& device, std::uint8_t reportId,
                                                   std::span<const std::uint8_t> report)>;

    // Follows the system's hidraw devices and sends feature reports with HIDIOCSFEATURE.
    UsbHid(std::uint16_t vendorId, std::uint16_t productId, std::int64_t reportSize, std::uint8_t reportId);
    UsbHid(std::uint16_t vendorId, std::uint16_t productId, std::int64_t reportSize, std::uint8_t reportId,
           std::unique_ptr<DeviceEventSource> source, FeatureReportSender sendFeatureReport);
    // Ends initUsb() and waits until it has returned: destroy the object once initUsb() has
    // begun, or when it will not be called, and not on its thread.
    ~UsbHid();
    UsbHid(const UsbHid&) = delete;
    UsbHid& operator=(const UsbHid&) = delete;

    const std::uint16_t vendorId;
    const std::uint16_t productId;
    const std::int64_t reportSize; // input buffer size and limit of a sent report, in bytes
    const std::uint8_t reportId;   // report id of every report sent

    // The device that arrived last, kept after its removal; null before the first arrival.
    std::shared_ptr<ReportChannel> device() const;

    // Finds the device and serves its arrivals and removals on the calling thread until
    // stopUsb(); in the product it does not return.
    void initUsb();
    void stopUsb();

    void connected(const AttachedDevice& arrived);
    void removed(const std::string& id);
    void input(std::span<const std::uint8_t> report);

    // Sends the whole buffer, byte 0 included, as one feature report with `reportId`.
    bool writeRawReportToDevice(std::span<const std::uint8_t> buffer);
    // Takes the last input report that no read has taken yet, waiting for one by polling for
    // at most `timeLimit` seconds of the system's uptime; false leaves `buffer` as it was.
    bool readSingleReportFromDevice(std::vector<std::uint8_t>& buffer, double timeLimit = 0.1);

private:
    const std::unique_ptr<DeviceEventSource> source_;
    const FeatureReportSender sendFeatureReport_;
    DeviceEventLoop loop_;

    // The channels of the matching devices attached now; initUsb's thread only.
    std::map<std::string, std::shared_ptr<ReportChannel>> attached_;

    mutable std::mutex deviceMutex_; //!< Guards device_
    std::shared_ptr<ReportChannel> device_;

    // The last input report passes from the reader thread to the polling one.
    mutable std::mutex inputMutex_; //!< Guards inputBuffer_ and dataReceived_
    std::vector<std::uint8_t> inputBuffer_;
    bool dataReceived_ = false; // an input report has arrived that no read has taken yet
};
