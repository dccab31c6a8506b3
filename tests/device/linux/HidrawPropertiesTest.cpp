/*
 * Tests describeHidraw, which turns the udev properties of one hidraw node into an AttachedDevice.
 * sensorOnPort builds a full property set for the sensor. Each test copies it and changes one or
 * two fields, so any difference in the result comes from those fields alone. The tests cover ids
 * taken from hidId, the name taken from usbProduct, the location id built from hidPhys, hidSysname
 * and hidUniq, and what an unreadable or refused report descriptor leaves empty.
 */
#include "linux/HidrawProperties.h"
#include "DescriptorFixtures.h"

#include <gtest/gtest.h>

namespace {

// The sensor on port 2 of the first USB controller, as udev describes it.
HidrawProperties sensorOnPort(const std::string& port) {
    return HidrawProperties{
        .hidId = "0003:00000483:00005721",
        .usbProduct = "Vesk Impact Sensor",
        .hidPhys = "usb-0000:00:14.0-" + port + "/input0",
        .hidUniq = "",
        .hidSysname = "0003:0483:5721.0004",
        .reportDescriptor = fixtures::kSensorDescriptor,
    };
}

TEST(DescribeHidraw, SensorGetsIdsUsagesReportSizeNameAndLocation) {
    // The ids come from the last two colon-separated fields of hidId. 00000483 gives 0x0483 and
    // 00005721 gives 0x5721. The usages and reportSize come from parsing the fixture descriptor.
    const AttachedDevice device = describeHidraw(sensorOnPort("2"));
    EXPECT_EQ(device.id, "usb-0000:00:14.0-2/input0");
    EXPECT_EQ(device.vendorId, 0x0483);
    EXPECT_EQ(device.productId, 0x5721);
    ASSERT_EQ(device.usages.size(), 1u);
    EXPECT_EQ(device.usages[0].usagePage, 0xFF00);
    EXPECT_EQ(device.usages[0].usage, 1);
    EXPECT_EQ(device.reportSize, 64);
    EXPECT_EQ(device.name, "Vesk Impact Sensor");
    // The described device carries no channel opener.
    EXPECT_FALSE(device.openChannel);
}

TEST(DescribeHidraw, NameIsTheUsbProductStringAlone) {
    // udev's HID_NAME for these would be "STMicroelectronics Vesk Impact Sensor",
    // "HID 0483:5721" and the Bluetooth device's own name; none of it is the product string.
    struct Case {
        const char* what;
        std::string hidId;
        std::string usbProduct;
        std::string name;
    };
    // Each case holds the hidId and product string given to describeHidraw and the name it must
    // give back.
    const std::vector<Case> cases{
        {"USB device with a product string", "0003:00000483:00005721", "Vesk Impact Sensor",
         "Vesk Impact Sensor"},
        {"USB device without strings", "0003:00000483:00005721", "", ""},
        {"device on another bus", "0005:0000046D:0000B023", "", ""},
    };
    // The properties are rebuilt from the full sensor set on each pass, so only hidId and
    // usbProduct vary between cases.
    for (const Case& c : cases) {
        HidrawProperties properties = sensorOnPort("2");
        properties.hidId = c.hidId;
        properties.usbProduct = c.usbProduct;
        EXPECT_EQ(describeHidraw(properties).name, c.name) << c.what;
    }
}

TEST(DescribeHidraw, TwoSensorsOnTwoPortsGetDifferentIds) {
    // The id follows hidPhys, so the same sensor on ports 2 and 3.1 gets two ids.
    EXPECT_NE(describeHidraw(sensorOnPort("2")).id, describeHidraw(sensorOnPort("3.1")).id);
}

TEST(DescribeHidraw, LocationFallsBackAndBluetoothDevicesAreToldApart) {
    HidrawProperties virtualDevice = sensorOnPort("2");
    // With no hidPhys, the id falls back to hidSysname.
    virtualDevice.hidPhys.clear();
    EXPECT_EQ(describeHidraw(virtualDevice).id, "0003:0483:5721.0004");

    HidrawProperties bluetooth = sensorOnPort("2");
    bluetooth.hidId = "0005:0000046D:0000B023";
    bluetooth.hidPhys = "a4:c3:f0:11:22:33";
    bluetooth.hidUniq = "d1:23:45:67:89:ab";
    // The id here is hidPhys and hidUniq joined by '/', so two devices that share a hidPhys are
    // still told apart by hidUniq.
    EXPECT_EQ(describeHidraw(bluetooth).id, "a4:c3:f0:11:22:33/d1:23:45:67:89:ab");
}

TEST(DescribeHidraw, UnreadableOrMalformedDescriptorLeavesUsagesAndSizeEmpty) {
    // The two cases are no descriptor at all and a descriptor the parser refuses.
    for (const auto& descriptor : {std::optional<std::vector<std::uint8_t>>{},
                                   std::optional<std::vector<std::uint8_t>>{{0xA1, 0x01}}}) {
        HidrawProperties properties = sensorOnPort("2");
        properties.reportDescriptor = descriptor;
        const AttachedDevice device = describeHidraw(properties);
        EXPECT_TRUE(device.usages.empty());
        EXPECT_EQ(device.reportSize, 0);
        EXPECT_EQ(device.vendorId, 0x0483); // still described, and still found by its ids
    }
}

TEST(DescribeHidraw, MalformedHidIdGivesZeroIds) {
    // The cases are: empty, too few fields, too many, an empty field, a non-hex field, trailing
    // text, and a value too wide for the field. Both ids come out 0 even when only one field is
    // bad.
    for (const std::string hidId :
         {"", "0003:00000483", "0003:00000483:00005721:1", "0003::00005721", "zz:00000483:00005721",
          "0003:00000483:5721x", "0003:1FFFFFFFF:00005721"}) {
        HidrawProperties properties = sensorOnPort("2");
        properties.hidId = hidId;
        const AttachedDevice device = describeHidraw(properties);
        EXPECT_EQ(device.vendorId, 0) << hidId;
        EXPECT_EQ(device.productId, 0) << hidId;
    }
}

} // namespace
