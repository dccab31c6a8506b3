#include "CoreApplication.h"
#include "HIDDeviceMonitor.h"
#include "HIDNotifications.h"
#include "NotificationRecorder.h"
#include "linux/UdevDeviceSource.h"
#include "linux/UsbHid.h"

#include <QEventLoop>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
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

// Runs `body`, which serves a Qt event loop, on a thread of its own.
class LoopThread {
public:
    explicit LoopThread(std::function<void()> body)
        : thread_([this, body = std::move(body)] {
              // The thread's event dispatcher comes with its first event loop. Made before the
              // hand-off below, it is seen made by any thread that queues a call to the context.
              { const QEventLoop makesTheDispatcher; }
              QObject context; // calls queued to it run on this thread, while its loop runs
              {
                  std::lock_guard lock(mutex_);
                  context_ = &context;
              }
              contextMade_.notify_all();
              body();
              std::lock_guard lock(mutex_);
              context_ = nullptr;
          }) {}
    ~LoopThread() { join(); }
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    // Whether the thread's event loop runs a call queued to it within a few seconds.
    bool serving() {
        // Shared with the call, so that a call dropped unrun leaves the promise unbroken.
        auto ran = std::make_shared<std::promise<std::thread::id>>();
        auto ranOn = ran->get_future();
        {
            std::unique_lock lock(mutex_);
            if (!contextMade_.wait_for(lock, std::chrono::seconds(5),
                                       [this] { return context_ != nullptr; })) {
                return false;
            }
            QMetaObject::invokeMethod(
                context_, [ran] { ran->set_value(std::this_thread::get_id()); }, Qt::QueuedConnection);
        }
        return ranOn.wait_for(std::chrono::seconds(5)) == std::future_status::ready &&
               ranOn.get() == thread_.get_id();
    }

    void join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    std::mutex mutex_; //!< Guards context_
    std::condition_variable contextMade_;
    QObject* context_ = nullptr; // lives on the thread until `body` returns
    std::thread thread_;         // last: started once the fields it uses exist
};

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
    LoopThread monitorThread([&] { monitor.start(); });
    LoopThread usbThread([&] { usb.initUsb(); });
    // Each loop serves its thread before it is stopped: one stopped before it began would end
    // at once, having followed nothing.
    EXPECT_TRUE(monitorThread.serving());
    EXPECT_TRUE(usbThread.serving());
    monitor.stop();
    usb.stopUsb();
    monitorThread.join();
    usbThread.join();
    EXPECT_TRUE(recorder.recorded().empty());
    EXPECT_EQ(usb.device(), nullptr);
}

} // namespace
