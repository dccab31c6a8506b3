/*
 * Follows the device source on the thread that runs initUsb, through a DeviceEventLoop, keeping
 * each matching arrival's channel in attached_ by its id. The newest arrival's channel is also
 * kept in device_, behind deviceMutex_, because writes and reads use it from other threads. Each
 * channel hands its input reports, on its reader thread, to input(), which keeps only the newest
 * one and raises dataReceived_ under inputMutex_. readSingleReportFromDevice polls that flag. The
 * destructor stops the loop first, then cuts every channel's deliveries.
 */
#include "UsbHid.h"

#include "HIDNotifications.h"
#include "HidrawChannel.h"
#include "NotificationCenter.h"
#include "StandardOutput.h"
#include "UdevDeviceSource.h"

#include <time.h>

#include <algorithm>
#include <string>
#include <thread>

namespace {

bool sendHidrawFeatureReport(ReportChannel& device, std::uint8_t reportId,
                             std::span<const std::uint8_t> report) {
    // The default sender can only send through a HidrawChannel; for any other channel the cast
    // gives null and the send returns false.
    auto* hidraw = dynamic_cast<HidrawChannel*>(&device);
    return hidraw && hidraw->sendFeatureReport(reportId, report);
}

// Seconds since start-up, time asleep included.
double uptimeSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    // Seconds and nanoseconds are joined into one value: 12 s and 500000000 ns give 12.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// "[33, 67, 84]"
std::string decimalList(std::span<const std::uint8_t> bytes) {
    std::string text = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(bytes[i]);
    }
    return text + "]";
}

void stopDeliveries(const std::shared_ptr<ReportChannel>& channel) {
    if (channel) {
        // An empty receiver stops further deliveries. A null channel, from an arrival that could
        // not be opened, is passed over.
        channel->setInputReportReceiver({});
    }
}

} // namespace

UsbHid::UsbHid(std::uint16_t vendor, std::uint16_t product, std::int64_t maxReportSize, std::uint8_t id)
    : UsbHid(vendor, product, maxReportSize, id, std::make_unique<UdevDeviceSource>(),
             sendHidrawFeatureReport) {}

UsbHid::UsbHid(std::uint16_t vendor, std::uint16_t product, std::int64_t maxReportSize, std::uint8_t id,
               std::unique_ptr<DeviceEventSource> source, FeatureReportSender sendFeatureReport)
    : vendorId(vendor), productId(product), reportSize(maxReportSize), reportId(id),
      source_(std::move(source)), sendFeatureReport_(std::move(sendFeatureReport)) {}

UsbHid::~UsbHid() {
    // The list of attached devices belongs to initUsb's thread while it runs.
    loop_.stopAndWait();
    // No delivery may reach the object once it starts to go.
    for (const auto& [id, channel] : attached_) {
        stopDeliveries(channel);
    }
    // device_ may hold a channel already taken out of attached_ by a removal, so it is stopped on
    // its own.
    stopDeliveries(device());
}

std::shared_ptr<ReportChannel> UsbHid::device() const {
    std::lock_guard lock(deviceMutex_);
    return device_;
}

void UsbHid::initUsb() {
    loop_.run(*source_, {
                            .attached =
                                [this](const AttachedDevice& arrived) {
                                    if (arrived.vendorId == vendorId && arrived.productId == productId) {
                                        connected(arrived);
                                    }
                                },
                            .removed =
                                [this](const std::string& id) {
                                    // Only ids of matching arrivals are in attached_, so removals
                                    // of other devices are ignored here.
                                    if (attached_.contains(id)) {
                                        removed(id);
                                    }
                                },
                        });
}

void UsbHid::stopUsb() {
    loop_.stop();
}

void UsbHid::connected(const AttachedDevice& arrived) {
    printLine("Device connected");
    std::shared_ptr<ReportChannel> channel = arrived.openChannel ? arrived.openChannel() : nullptr;
    if (channel) {
        // Each arrival gets an input buffer of reportSize bytes: a longer report is cut to it.
        const auto bufferSize = static_cast<std::size_t>(std::max<std::int64_t>(0, reportSize));
        channel->setInputReportReceiver([this, bufferSize](std::span<const std::uint8_t> report) {
            input(report.first(std::min(report.size(), bufferSize)));
        });
    }
    // A new arrival under an id already held, such as a device plugged in again at the same
    // location, replaces the old channel. The old channel's deliveries stop first, so only one
    // channel feeds input().
    if (const auto replaced = attached_.find(arrived.id); replaced != attached_.end()) {
        stopDeliveries(replaced->second);
    }
    // A channel that failed to open is stored as null, so its removal still matches and device_
    // becomes null.
    attached_[arrived.id] = channel;
    {
        std::lock_guard lock(deviceMutex_);
        device_ = channel;
    }
    NotificationCenter::defaultCenter().post(HIDDeviceConnected, NotificationDictionary{{"device", channel}});
}

void UsbHid::removed(const std::string& id) {
    printLine("Device removed");
    // The gone device's channel is let go, unless it is the one kept in `device`.
    if (const auto gone = attached_.find(id); gone != attached_.end()) {
        stopDeliveries(gone->second);
        attached_.erase(gone);
    }
    NotificationCenter::defaultCenter().post(HIDDeviceDisconnected,
                                             NotificationDictionary{{"device", device()}});
}

void UsbHid::input(std::span<const std::uint8_t> report) {
    {
        std::lock_guard lock(inputMutex_);
        // Each report replaces the previous one, whether or not a read has taken it.
        inputBuffer_.assign(report.begin(), report.end());
        dataReceived_ = true;
    }
    printLine("Input received");
}

bool UsbHid::writeRawReportToDevice(std::span<const std::uint8_t> buffer) {
    // A negative reportSize refuses every buffer, the empty one included.
    if (static_cast<std::int64_t>(buffer.size()) > reportSize) {
        printLine("output data too large for USB report");
        return false;
    }
    const std::shared_ptr<ReportChannel> target = device();
    if (!target) {
        return false;
    }
    printLine("Senting output: " + decimalList(buffer));
    return sendFeatureReport_(*target, reportId, buffer);
}

bool UsbHid::readSingleReportFromDevice(std::vector<std::uint8_t>& buffer, double timeLimit) {
    const double start = uptimeSeconds();
    for (;;) {
        if (uptimeSeconds() - start > timeLimit) {
            return false;
        }
        {
            std::lock_guard lock(inputMutex_);
            if (dataReceived_) {
                // The report is taken and the flag cleared under one lock, so each report goes to
                // at most one read.
                buffer = inputBuffer_;
                dataReceived_ = false;
                return true;
            }
        }
        std::this_thread::yield();
    }
}
