// Attaches and removes a sensor many times through the HID monitor, as the main window sees it:
// each arrival opens a hidraw channel over a fresh socket pair to a simulated sensor, builds a
// VeskDevice and reads the battery voltage; each removal drops them. Open descriptors, threads
// and resident memory are compared before and after; they must not grow with the cycles.
//
//   soak_hid_monitor [cycles]      (10000 when not given)

#include "HIDDeviceMonitor.h"
#include "HIDNotifications.h"
#include "NotificationCenter.h"
#include "ScriptedDeviceSource.h"
#include "SocketPairSensor.h"
#include "VeskDevice.h"
#include "linux/HidrawChannel.h"

#include <QCoreApplication>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr std::int64_t kVendor = 0x0483;
constexpr std::int64_t kProduct = 0x5721;
constexpr std::int64_t kReportSize = 64;
constexpr int kWarmUpCycles = 100;

struct ProcessFigures {
    long openFds = 0;
    long threads = 0;
    long rssKiB = 0;
};

long entriesIn(const char* directory) {
    long count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) {
        ++count;
    }
    return count;
}

ProcessFigures measure() {
    ProcessFigures figures{.openFds = entriesIn("/proc/self/fd"), .threads = entriesIn("/proc/self/task")};
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            figures.rssKiB = std::stol(line.substr(6));
        }
    }
    return figures;
}

void print(const char* when, const ProcessFigures& f) {
    std::printf("%-26s open fds %4ld   threads %3ld   RSS %7ld KiB\n", when, f.openFds, f.threads, f.rssKiB);
}

// A simulated sensor on one end of a socket pair and the hidraw channel on the other, going
// together: the channel first, then the sensor.
struct SensorLink {
    SensorLink() : sensor(std::make_shared<SimulatedSensor>()), channel(sensor.takeHostEnd(), kReportSize) {}
    SocketPairSensor sensor;
    HidrawChannel channel;
};

std::shared_ptr<ReportChannel> openSensorLink() {
    auto link = std::make_shared<SensorLink>();
    return std::shared_ptr<ReportChannel>(link, &link->channel);
}

// Plays the main window: a sensor object from arrival to removal, counting both.
class Connections {
public:
    explicit Connections(std::shared_ptr<HIDDeviceMonitor> monitor) : monitor_(std::move(monitor)) {
        auto& center = NotificationCenter::defaultCenter();
        tokens_[0] = center.addObserver(HIDDeviceConnected, [this](const Notification& n) { connected(n); });
        tokens_[1] =
            center.addObserver(HIDDeviceDisconnected, [this](const Notification&) { disconnected(); });
    }
    ~Connections() {
        for (const auto token : tokens_) {
            NotificationCenter::defaultCenter().removeObserver(token);
        }
    }

    // False when the monitor has not announced that much within a generous time.
    bool waitUntil(long arrivals, long removals) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return arrivals_ >= arrivals && removals_ >= removals; });
    }
    long failedReads() {
        std::lock_guard lock(mutex_);
        return failedReads_;
    }

private:
    void connected(const Notification& n) {
        const auto& dictionary = std::any_cast<const NotificationDictionary&>(n.object);
        auto sensor =
            std::make_unique<VeskDevice>(std::any_cast<const HIDDevice&>(dictionary.at("device")), monitor_);
        sensor->setConnected(true);
        float volts = 0.0f;
        const bool read = sensor->readBatteryVoltage(volts);
        std::lock_guard lock(mutex_);
        sensor_ = std::move(sensor);
        ++arrivals_;
        failedReads_ += read ? 0 : 1;
        changed_.notify_all();
    }

    void disconnected() {
        std::unique_ptr<VeskDevice> gone;
        {
            std::lock_guard lock(mutex_);
            gone = std::move(sensor_);
        }
        gone.reset(); // closes the channel and ends the simulated sensor
        std::lock_guard lock(mutex_);
        ++removals_;
        changed_.notify_all();
    }

    const std::shared_ptr<HIDDeviceMonitor> monitor_;
    std::array<NotificationCenter::ObserverToken, 2> tokens_{};
    std::mutex mutex_; //!< Guards every field below
    std::condition_variable changed_;
    std::unique_ptr<VeskDevice> sensor_;
    long arrivals_ = 0;
    long removals_ = 0;
    long failedReads_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const long cycles = argc > 1 ? std::stol(argv[1]) : 10000;

    auto* source = new ScriptedDeviceSource;
    const auto monitor = std::make_shared<HIDDeviceMonitor>(
        std::vector<HIDMonitorData>{
            {.vendorId = kVendor, .productId = kProduct, .usagePage = {}, .usage = {}}},
        std::unique_ptr<DeviceEventSource>(source));
    Connections connections(monitor);
    std::thread monitorThread([&] { monitor->start(); });

    const AttachedDevice sensor{.id = "usb-0000:00:14.0-2/input0",
                                .vendorId = kVendor,
                                .productId = kProduct,
                                .usages = {{0xFF00, 1}},
                                .reportSize = kReportSize,
                                .name = "Vesk impact sensor",
                                .openChannel = openSensorLink};
    long done = 0;
    const auto runCycles = [&](long count) {
        for (long i = 0; i < count; ++i, ++done) {
            source->attach(sensor);
            if (!connections.waitUntil(done + 1, done)) {
                return false;
            }
            source->detach(sensor.id);
            if (!connections.waitUntil(done + 1, done + 1)) {
                return false;
            }
        }
        return true;
    };
    const auto stalled = [&] {
        std::printf("cycle %ld: the monitor stopped announcing\n", done + 1);
        std::_Exit(1);
    };

    print("before the first cycle", measure());
    if (!runCycles(kWarmUpCycles)) {
        stalled();
    }
    const ProcessFigures before = measure();
    print("after warm-up", before);
    const auto start = std::chrono::steady_clock::now();
    if (!runCycles(cycles)) {
        stalled();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const ProcessFigures after = measure();
    print("after the cycles", after);

    monitor->stop();
    monitorThread.join();
    std::printf("%ld cycles in %.2f s (%.0f cycles/s); failed battery reads: %ld\n", cycles, seconds,
                static_cast<double>(cycles) / seconds, connections.failedReads());
    std::printf("growth: open fds %+ld, threads %+ld, RSS %+ld KiB\n", after.openFds - before.openFds,
                after.threads - before.threads, after.rssKiB - before.rssKiB);
    const bool leaked = after.openFds != before.openFds || after.threads != before.threads;
    return leaked || connections.failedReads() != 0 ? 1 : 0;
}
