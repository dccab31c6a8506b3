#include "CoreApplication.h"
#include "HIDDeviceMonitor.h"
#include "HIDNotifications.h"
#include "NotificationRecorder.h"
#include "linux/UdevDeviceSource.h"
#include "linux/UsbHid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// The hidraw nodes in sysfs, and whether one of them is the sensor.
struct SysfsHidraw {
    std::size_t nodes = 0;
    bool sensorAttached = false;
};

SysfsHidraw sysfsHidraw() {
    SysfsHidraw found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/hidraw", error)) {
        ++found.nodes;
        std::ifstream uevent(entry.path() / "device" / "uevent");
        for (std::string line; std::getline(uevent, line);) {
            found.sensorAttached |= line == "HID_ID=0003:00000483:00005721";
        }
    }
    return found;
}

const std::vector<HIDMonitorData> kSensorRule{
    {.vendorId = 0x0483, .productId = 0x5721, .usagePage = {}, .usage = {}}};

TEST(UdevOnThisMachine, EnumerationReportsEveryHidrawNodeAndAnnouncesNoSensor) {
    ensureCoreApplication();
    const SysfsHidraw sysfs = sysfsHidraw();
    if (sysfs.sensorAttached) {
        GTEST_SKIP() << "a sensor is attached to this machine";
    }
    NotificationRecorder recorder{{HIDDeviceConnected, HIDDeviceDisconnected}};
    HIDDeviceMonitor monitor(kSensorRule, nullptr);
    std::size_t reported = 0;
    UdevDeviceSource source;
    // Enumeration happens inside begin(), on this thread.
    source.begin({.attached =
                      [&](const AttachedDevice& device) {
                          ++reported;
                          monitor.rawDeviceAdded(device);
                      },
                  .removed = [&](const std::string& id) { monitor.rawDeviceRemoved(id); }});
    QCoreApplication::processEvents();
    source.end();
    EXPECT_EQ(reported, sysfs.nodes);
    EXPECT_TRUE(recorder.recorded().empty());
}

TEST(UdevOnThisMachine, MonitorAndLegacyTransportStartAndStopOnTheirThreads) {
    ensureCoreApplication();
    if (sysfsHidraw().sensorAttached) {
        GTEST_SKIP() << "a sensor is attached to this machine";
    }
    NotificationRecorder recorder{{HIDDeviceConnected, HIDDeviceDisconnected}};
    HIDDeviceMonitor monitor(kSensorRule);
    UsbHid usb(0x0483, 0x5721, 64, 0);
    std::thread monitorThread([&] { monitor.start(); });
    std::thread usbThread([&] { usb.initUsb(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let both loops begin
    monitor.stop();
    usb.stopUsb();
    monitorThread.join();
    usbThread.join();
    EXPECT_TRUE(recorder.recorded().empty());
    EXPECT_EQ(usb.device(), nullptr);
}

} // namespace
