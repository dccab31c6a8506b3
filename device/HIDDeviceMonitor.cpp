/*
 * Filters the device events of its event source through its rules and posts a notification for
 * each matching arrival and for the removal of each device it announced. start runs the loop on
 * the calling thread and hands its events to rawDeviceAdded and rawDeviceRemoved, which keep
 * announced_ in step with what has been posted.
 */
#include "HIDDeviceMonitor.h"

#include "HIDNotifications.h"
#include "NotificationCenter.h"
#include "linux/UdevDeviceSource.h"

#include <algorithm>

HIDDeviceMonitor::HIDDeviceMonitor(std::vector<HIDMonitorData> rules)
    : HIDDeviceMonitor(std::move(rules), std::make_unique<UdevDeviceSource>()) {}

HIDDeviceMonitor::HIDDeviceMonitor(std::vector<HIDMonitorData> rules,
                                   std::unique_ptr<DeviceEventSource> source)
    : vp(std::move(rules)), source_(std::move(source)) {}

HIDDeviceMonitor::~HIDDeviceMonitor() = default;

void HIDDeviceMonitor::start() {
    loop_.run(*source_, {
                            .attached = [this](const AttachedDevice& device) { rawDeviceAdded(device); },
                            .removed = [this](const std::string& id) { rawDeviceRemoved(id); },
                        });
}

void HIDDeviceMonitor::stop() {
    loop_.stop();
}

bool HIDDeviceMonitor::matches(const AttachedDevice& device) const {
    // A rule with neither usage field matches on the ids alone. Otherwise a single usage entry of
    // the device must satisfy both given fields: a rule with usage page 1 and no usage matches a
    // device whose usages include page 1 with any usage.
    return std::any_of(vp.begin(), vp.end(), [&](const HIDMonitorData& rule) {
        if (rule.vendorId != device.vendorId || rule.productId != device.productId) {
            return false;
        }
        if (!rule.usagePage && !rule.usage) {
            return true;
        }
        return std::any_of(device.usages.begin(), device.usages.end(), [&](const HIDUsage& u) {
            return (!rule.usagePage || *rule.usagePage == u.usagePage) &&
                   (!rule.usage || *rule.usage == u.usage);
        });
    });
}

void HIDDeviceMonitor::rawDeviceAdded(const AttachedDevice& device) {
    // A second arrival with an id already announced posts nothing.
    if (!matches(device) || announced_.contains(device.id)) {
        return;
    }
    // Without an openChannel the device is announced with a null channel.
    HIDDevice hid{
        .id = device.id,
        .vendorId = device.vendorId,
        .productId = device.productId,
        .reportSize = device.reportSize,
        .device = device.openChannel ? device.openChannel() : nullptr,
        .name = device.name,
    };
    announced_.emplace(device.id, hid);
    NotificationCenter::defaultCenter().post(HIDDeviceConnected, NotificationDictionary{{"device", hid}});
}

void HIDDeviceMonitor::rawDeviceRemoved(const std::string& id) {
    // Devices that never matched were never announced, so their removal is not either.
    if (announced_.erase(id) == 0) {
        return;
    }
    NotificationCenter::defaultCenter().post(HIDDeviceDisconnected, NotificationDictionary{{"id", id}});
}
