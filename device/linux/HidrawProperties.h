#pragma once

#include "DeviceEventSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What udev and sysfs tell of one hidraw node, gathered from the "hid" device above it and, for a
// USB device, from the "usb_device" above that.
struct HidrawProperties {
    std::string hidId; // HID_ID: bus, vendor and product in hex, "0003:00000483:00005721"
    // The USB device's product string (its "product" attribute); empty when it has none or is
    // no USB device. Not HID_NAME, which the kernel makes of the manufacturer and the product,
    // or of the ids when the device has neither string.
    std::string usbProduct;
    std::string hidPhys;    // HID_PHYS: where the device is attached, "usb-0000:00:14.0-2/input0"
    std::string hidUniq;    // HID_UNIQ: serial number or Bluetooth address; often empty
    std::string hidSysname; // the hid device's name in sysfs, "0003:0483:5721.0004"
    std::optional<std::vector<std::uint8_t>> reportDescriptor; // nullopt when it could not be read
};

// Describes the device as the monitor sees it; openChannel is left to the caller. A property
// that is missing or malformed leaves its field empty or 0; the device is described all the same.
AttachedDevice describeHidraw(const HidrawProperties& properties);
