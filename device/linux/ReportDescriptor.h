#pragma once

#include "DeviceEventSource.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// What the monitor needs to know from a HID report descriptor.
struct ReportDescriptorSummary {
    std::vector<HIDUsage> collections; // the top-level collections, in descriptor order
    // The largest input report in bytes, the report id byte included for numbered reports.
    std::int64_t maxInputReportSize = 0;
};

// Reads a report descriptor as the kernel hands it over in sysfs. A descriptor that is
// truncated, has no collection, or is inconsistent (unbalanced collections or push/pop, report
// id 0, absurd field sizes) gives nullopt; no byte outside `descriptor` is read.
std::optional<ReportDescriptorSummary> parseReportDescriptor(std::span<const std::uint8_t> descriptor);
