#pragma once

#include "ReportChannel.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// One attached HID device as the monitor describes it. A copy shares the channel.
struct HIDDevice {
    std::string id;             // names the device's physical location; equal at arrival and removal
    std::int64_t vendorId = 0;
    std::int64_t productId = 0;
    std::int64_t reportSize = 0; // the device's largest input report, in bytes
    std::shared_ptr<ReportChannel> device;
    std::string name;           // the product name
};

// One matching rule of the monitor: a device matches when it has both ids and, where given,
// the usage page and usage of its top-level collection.
struct HIDMonitorData {
    std::int64_t vendorId = 0;
    std::int64_t productId = 0;
    std::optional<std::int64_t> usagePage;
    std::optional<std::int64_t> usage;
};
