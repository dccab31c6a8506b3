#pragma once

#include "DeviceEventLoop.h"
#include "DeviceEventSource.h"
#include "HIDDevice.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// Finds the attached HID devices that match one of its rules and announces each arrival
// (HIDDeviceConnected, {"device": HIDDevice}) and removal (HIDDeviceDisconnected,
// {"id": std::string}) on the default notification centre, one at a time, on the thread that
// runs start(). That thread also serves the timers and queued calls started on it.
class HIDDeviceMonitor {
public:
    // Follows the system's hidraw devices.
    explicit HIDDeviceMonitor(std::vector<HIDMonitorData> rules);
    HIDDeviceMonitor(std::vector<HIDMonitorData> rules, std::unique_ptr<DeviceEventSource> source);
    ~HIDDeviceMonitor();
    HIDDeviceMonitor(const HIDDeviceMonitor&) = delete;
    HIDDeviceMonitor& operator=(const HIDDeviceMonitor&) = delete;

    const std::vector<HIDMonitorData> vp; // a device that matches any rule is announced

    // The body of the HID monitor thread: runs its event loop until stop().
    void start();
    // Ends start() from any thread; a monitor stopped before it started does not start.
    void stop();

    void rawDeviceAdded(const AttachedDevice& device);
    void rawDeviceRemoved(const std::string& id);

    bool matches(const AttachedDevice& device) const;

private:
    std::unique_ptr<DeviceEventSource> source_;
    std::map<std::string, HIDDevice> announced_; // matching devices attached now; monitor thread only
    DeviceEventLoop loop_;
};
