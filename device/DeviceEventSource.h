#pragma once

#include "ReportChannel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One top-level collection of a HID device, from its report descriptor.
struct HIDUsage {
    std::int64_t usagePage = 0;
    std::int64_t usage = 0;
};

// What a source of device events knows of one attached HID device.
struct AttachedDevice {
    std::string id; // the device's physical location: the same at arrival and removal
    std::int64_t vendorId = 0;
    std::int64_t productId = 0;
    std::vector<HIDUsage> usages;
    std::int64_t reportSize = 0; // largest input report in bytes
    std::string name;            // product name
    // Opens the device; called only for a device that matches. Always gives a channel: one
    // that could not open the device refuses every send.
    std::function<std::shared_ptr<ReportChannel>()> openChannel;
};

// Where the monitor learns of HID devices: udev in the product, a scripted source in tests.
class DeviceEventSource {
public:
    struct Sink {
        std::function<void(const AttachedDevice&)> attached;
        std::function<void(const std::string& id)> removed;
    };

    virtual ~DeviceEventSource() = default;

    // Called on the monitor thread once its event loop exists: reports every device already
    // attached, then every later arrival and removal, in order, always on that thread.
    virtual void begin(Sink sink) = 0;
    // Called on the monitor thread before its loop ends; no event is reported afterwards.
    virtual void end() = 0;
};
