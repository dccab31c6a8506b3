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
#include <set>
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

// Nullopt for a node without a device node, or whose device went in the meantime.
std::optional<HidrawNode> describe(udev_device* hidraw) {
    std::string syspath = text(udev_device_get_syspath(hidraw));
    std::string devnode = text(udev_device_get_devnode(hidraw));
    // Not owned: it lives as long as `hidraw`.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
    if (syspath.empty() || devnode.empty() || !hid) {
        return std::nullopt;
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
    return HidrawNode{.syspath = std::move(syspath), .device = std::move(device)};
}

// The hidraw nodes as udev lists them, and the changes its monitor socket receives.
class UdevHidrawNodes : public HidrawNodes {
public:
    static std::unique_ptr<HidrawNodes> open() {
        Udev context(udev_new());
        if (!context) {
            printLine(std::string("Cannot reach udev: ") + std::strerror(errno));
            return nullptr;
        }
        // Receiving starts here, before any listing, so that no arrival falls between the two.
        UdevMonitor monitor = followHidraw(context.get());
        return std::unique_ptr<HidrawNodes>(new UdevHidrawNodes(std::move(context), std::move(monitor)));
    }

    int changeDescriptor() const override { return monitor_ ? udev_monitor_get_fd(monitor_.get()) : -1; }

    std::optional<std::vector<HidrawNode>> list() override {
        UdevEnumerate enumeration(udev_enumerate_new(udev_.get()));
        if (!enumeration || udev_enumerate_add_match_subsystem(enumeration.get(), kSubsystem) < 0 ||
            udev_enumerate_scan_devices(enumeration.get()) < 0) {
            return std::nullopt;
        }
        std::vector<std::string> syspaths;
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
            syspaths.emplace_back(udev_list_entry_get_name(entry));
        }
        std::vector<HidrawNode> nodes;
        for (const std::string& syspath : syspaths) {
            // A device removed since the scan is simply not there any more.
            UdevDevice device{udev_device_new_from_syspath(udev_.get(), syspath.c_str())};
            if (auto node = device ? describe(device.get()) : std::nullopt) {
                nodes.push_back(std::move(*node));
            }
        }
        return nodes;
    }

    std::optional<HidrawChange> nextChange() override {
        while (monitor_) {
            errno = 0;
            const UdevDevice device{udev_monitor_receive_device(monitor_.get())};
            if (!device) {
                // The kernel dropped messages for this socket; it says so once, then goes on
                // with those it kept.
                if (errno == ENOBUFS) {
                    return HidrawChange{.kind = HidrawChange::Kind::Lost, .node = {}};
                }
                return std::nullopt;
            }
            const std::string action = text(udev_device_get_action(device.get()));
            if (action == "add") {
                if (auto node = describe(device.get())) {
                    return HidrawChange{.kind = HidrawChange::Kind::Added, .node = std::move(*node)};
                }
            } else if (action == "remove") {
                return HidrawChange{
                    .kind = HidrawChange::Kind::Removed,
                    .node = {.syspath = text(udev_device_get_syspath(device.get())), .device = {}}};
            }
        }
        return std::nullopt;
    }

private:
    UdevHidrawNodes(Udev context, UdevMonitor monitor)
        : udev_(std::move(context)), monitor_(std::move(monitor)) {}

    Udev udev_;
    UdevMonitor monitor_; // null when arrivals cannot be followed
};

} // namespace

// Everything of a running source; lives on the thread that called begin().
class UdevDeviceSource::Watch {
public:
    Watch(Sink sink, std::unique_ptr<HidrawNodes> nodes) : sink_(std::move(sink)), nodes_(std::move(nodes)) {
        if (!nodes_) {
            return;
        }
        catchUp();
        if (const int fd = nodes_->changeDescriptor(); fd >= 0) {
            notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                             [this] { receiveChanges(); });
        }
    }

private:
    void receiveChanges() {
        while (const auto change = nodes_->nextChange()) {
            switch (change->kind) {
            case HidrawChange::Kind::Added:
                announce(change->node);
                break;
            case HidrawChange::Kind::Removed:
                announceRemoval(change->node.syspath);
                break;
            case HidrawChange::Kind::Lost:
                // Until the socket is read empty the kernel drops what happens meanwhile, so it
                // is emptied before the listing, not after: what the listing misses then still
                // comes as a change. What was waiting is older than the listing and is dropped,
                // another loss among it included.
                while (nodes_->nextChange()) {
                }
                catchUp();
                break;
            }
        }
    }

    // Reports the difference between what was announced and what the listing finds. Removals
    // go first: a device plugged in again at the location of one whose removal was lost has
    // the same id, which the monitor announces only once while it is attached. A change that
    // was sent before the listing and comes after it is passed over by its syspath: an arrival
    // the listing shows is announced already, a removal it leaves out is reported already.
    void catchUp() {
        const auto listed = nodes_->list();
        if (!listed) {
            return;
        }
        std::set<std::string> present;
        for (const HidrawNode& node : *listed) {
            present.insert(node.syspath);
        }
        std::vector<std::string> gone;
        for (const auto& [syspath, id] : idBySyspath_) {
            if (!present.contains(syspath)) {
                gone.push_back(syspath);
            }
        }
        for (const std::string& syspath : gone) {
            announceRemoval(syspath);
        }
        for (const HidrawNode& node : *listed) {
            announce(node);
        }
    }

    void announce(const HidrawNode& node) {
        // By the time of its removal the device's parents may be gone from sysfs, so the id
        // announced now is what names the removal.
        if (idBySyspath_.emplace(node.syspath, node.device.id).second) {
            sink_.attached(node.device);
        }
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
    std::unique_ptr<HidrawNodes> nodes_; // null when udev cannot be reached
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<std::string, std::string> idBySyspath_; // announced hidraw nodes and their ids
};

UdevDeviceSource::UdevDeviceSource() : UdevDeviceSource(&UdevHidrawNodes::open) {}

UdevDeviceSource::UdevDeviceSource(OpenNodes openNodes) : openNodes_(std::move(openNodes)) {}

UdevDeviceSource::~UdevDeviceSource() = default;

void UdevDeviceSource::begin(Sink sink) {
    watch_ = std::make_unique<Watch>(std::move(sink), openNodes_());
}

void UdevDeviceSource::end() {
    watch_.reset();
}
