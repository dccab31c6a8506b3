#include "HidrawProperties.h"

#include "ReportDescriptor.h"

#include <array>
#include <charconv>
#include <string_view>

namespace {

constexpr std::uint32_t kBusBluetooth = 0x0005;

struct HidIdentity {
    std::uint32_t bus = 0;
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
};

// "bus:vendor:product", each in hex; all three or nothing.
std::optional<HidIdentity> parseHidId(std::string_view text) {
    std::array<std::uint32_t, 3> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::size_t colon = text.find(':');
        const bool last = i + 1 == fields.size();
        if (last != (colon == std::string_view::npos)) {
            return std::nullopt;
        }
        const std::string_view field = text.substr(0, colon);
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), fields[i], 16);
        if (field.empty() || error != std::errc{} || end != field.data() + field.size()) {
            return std::nullopt;
        }
        text.remove_prefix(last ? text.size() : colon + 1);
    }
    return HidIdentity{.bus = fields[0], .vendor = fields[1], .product = fields[2]};
}

// A text that names where the device is attached: the same at its arrival and its removal, and
// different for two sensors on two ports.
std::string locationId(const HidrawProperties& properties, const std::optional<HidIdentity>& identity) {
    if (properties.hidPhys.empty()) {
        // Virtual devices may have no location; their sysfs name is unique while they exist.
        return properties.hidSysname;
    }
    // A Bluetooth device's location is its adapter, shared by all devices paired with it.
    if (identity && identity->bus == kBusBluetooth && !properties.hidUniq.empty()) {
        return properties.hidPhys + "/" + properties.hidUniq;
    }
    return properties.hidPhys;
}

} // namespace

AttachedDevice describeHidraw(const HidrawProperties& properties) {
    const auto identity = parseHidId(properties.hidId);
    const auto summary =
        properties.reportDescriptor ? parseReportDescriptor(*properties.reportDescriptor) : std::nullopt;
    return AttachedDevice{
        .id = locationId(properties, identity),
        .vendorId = identity ? identity->vendor : 0,
        .productId = identity ? identity->product : 0,
        .usages = summary ? summary->collections : std::vector<HIDUsage>{},
        .reportSize = summary ? summary->maxInputReportSize : 0,
        .name = properties.usbProduct,
        .openChannel = {},
    };
}
