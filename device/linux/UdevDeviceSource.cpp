#include "UdevDeviceSource.h"

#include "HidrawChannel.h"
#include "HidrawProperties.h"
#include "StandardOutput.h"

#include <QSocketNotifier>

#include <libudev.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

template <auto Unref> struct UdevUnref {
    template <typename T> void operator()(T* object) const { Unref(object); }
};
using Udev = std::unique_ptr<udev, UdevUnref<&udev_unref>>;
using UdevMonitor = std::unique_ptr<udev_monitor, UdevUnref<&udev_monitor_unref>>;
using UdevEnumerate = std::unique_ptr<udev_enumerate, UdevUnref<&udev_enumerate_unref>>;
using UdevDevice = std::unique_ptr<udev_device, UdevUnref<&udev_device_unref>>;

constexpr const char* kSubsystem = "hidraw";

std::string text(const char* value) {
    return value ? value : "";
}

std::string property(udev_device* device, const char* key) {
    return text(udev_device_get_property_value(device, key));
}

std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

UdevMonitor followHidraw(udev* context) {
    UdevMonitor monitor(udev_monitor_new_from_netlink(context, "udev"));
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), kSubsystem, nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0) {
        printLine(std::string("Cannot follow HID device arrivals: ") + std::strerror(errno));
        return nullptr;
    }
    return monitor;
}

} // namespace

// Everything of a running source; lives on the thread that called begin().
class UdevDeviceSource::Watch {
public:
    explicit Watch(Sink sink) : sink_(std::move(sink)), udev_(udev_new()) {
        if (!udev_) {
            printLine(std::string("Cannot reach udev: ") + std::strerror(errno));
            return;
        }
        // Receiving starts before the enumeration, so that no arrival falls between the two;
        // an arrival of a device already enumerated is passed over by its sysfs path.
        monitor_ = followHidraw(udev_.get());
        announceAttached();
        if (monitor_) {
            notifier_ =
                std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor_.get()), QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                             [this] { receiveEvents(); });
        }
    }

private:
    void announceAttached() {
        UdevEnumerate enumeration(udev_enumerate_new(udev_.get()));
        if (!enumeration || udev_enumerate_add_match_subsystem(enumeration.get(), kSubsystem) < 0 ||
            udev_enumerate_scan_devices(enumeration.get()) < 0) {
            return;
        }
        std::vector<std::string> syspaths;
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
            syspaths.emplace_back(udev_list_entry_get_name(entry));
        }
        for (const std::string& syspath : syspaths) {
            // A device removed since the scan is simply not there any more.
            if (UdevDevice device{udev_device_new_from_syspath(udev_.get(), syspath.c_str())}) {
                announce(device.get());
            }
        }
    }

    void receiveEvents() {
        while (UdevDevice device{udev_monitor_receive_device(monitor_.get())}) {
            const std::string action = text(udev_device_get_action(device.get()));
            if (action == "add") {
                announce(device.get());
            } else if (action == "remove") {
                announceRemoval(text(udev_device_get_syspath(device.get())));
            }
        }
    }

    void announce(udev_device* hidraw) {
        const std::string syspath = text(udev_device_get_syspath(hidraw));
        const std::string devnode = text(udev_device_get_devnode(hidraw));
        if (syspath.empty() || devnode.empty() || idBySyspath_.contains(syspath)) {
            return;
        }
        // Not owned: it lives as long as `hidraw`. Absent when the device went in the meantime.
        udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
        if (!hid) {
            return;
        }
        // Not owned either; absent for a device on another bus.
        udev_device* usb = udev_device_get_parent_with_subsystem_devtype(hid, "usb", "usb_device");
        AttachedDevice device = describeHidraw(HidrawProperties{
            .hidId = property(hid, "HID_ID"),
            .usbProduct = usb ? text(udev_device_get_sysattr_value(usb, "product")) : "",
            .hidPhys = property(hid, "HID_PHYS"),
            .hidUniq = property(hid, "HID_UNIQ"),
            .hidSysname = text(udev_device_get_sysname(hid)),
            .reportDescriptor = readFile(text(udev_device_get_syspath(hid)) + "/report_descriptor"),
        });
        device.openChannel = [devnode, reportSize = device.reportSize]() -> std::shared_ptr<ReportChannel> {
            return HidrawChannel::open(devnode, reportSize);
        };
        // By the time of its removal the device's parents may be gone from sysfs, so the id
        // announced now is what names the removal.
        idBySyspath_.emplace(syspath, device.id);
        sink_.attached(device);
    }

    void announceRemoval(const std::string& syspath) {
        const auto known = idBySyspath_.find(syspath);
        if (known == idBySyspath_.end()) {
            return;
        }
        const std::string id = known->second;
        idBySyspath_.erase(known);
        sink_.removed(id);
    }

    Sink sink_;
    Udev udev_;
    UdevMonitor monitor_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<std::string, std::string> idBySyspath_; // announced hidraw nodes and their ids
};

UdevDeviceSource::UdevDeviceSource() = default;

UdevDeviceSource::~UdevDeviceSource() = default;

void UdevDeviceSource::begin(Sink sink) {
    watch_ = std::make_unique<Watch>(std::move(sink));
}

void UdevDeviceSource::end() {
    watch_.reset();
}
