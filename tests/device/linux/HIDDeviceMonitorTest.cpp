/*
 * Tests HIDDeviceMonitor in two ways. A table checks which attached devices the vendor, product
 * and usage rules accept. A fixture runs the monitor on its own thread, fed by a
 * ScriptedDeviceSource, while a recorder captures its connected, disconnected and data
 * notifications. Tests attach and detach devices through the source pointer the monitor owns, wait
 * on the recorder, then check the order, the payloads and how often channels were opened. TearDown
 * stops the monitor before joining the thread, so start must return once stop is called.
 */
#include "HIDDeviceMonitor.h"
#include "CoreApplication.h"
#include "HIDNotifications.h"
#include "NotificationRecorder.h"
#include "ScriptedDeviceSource.h"
#include "SimulatedSensorChannel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

constexpr std::int64_t kVendor = 0x0483;
constexpr std::int64_t kProduct = 0x5721;

// Every device gets report size 64 and the name the arrival test checks; it has no openChannel
// unless openable adds one.
AttachedDevice device(std::string id, std::int64_t vendor, std::int64_t product,
                      std::vector<HIDUsage> usages = {}) {
    return AttachedDevice{.id = std::move(id),
                          .vendorId = vendor,
                          .productId = product,
                          .usages = std::move(usages),
                          .reportSize = 64,
                          .name = "Impact sensor",
                          .openChannel = {}};
}

TEST(MonitorMatching, FollowsVendorProductAndUsageRules) {
    const HIDMonitorData sensor{.vendorId = kVendor, .productId = kProduct, .usagePage = {}, .usage = {}};
    const HIDMonitorData vendorPage{
        .vendorId = kVendor, .productId = kProduct, .usagePage = 0xFF00, .usage = {}};
    const HIDMonitorData pageAndUsage{
        .vendorId = kVendor, .productId = kProduct, .usagePage = 0xFF00, .usage = 2};
    const std::vector<HIDUsage> vendorCollection{{0xFF00, 1}};
    const std::vector<HIDUsage> keyboardCollection{{0x01, 0x06}};
    struct Case {
        const char* name;
        std::vector<HIDMonitorData> rules;
        AttachedDevice device;
        bool matches;
    };
    // A usage-page rule needs that page in the device's usage list, so an empty list fails.
    // pageAndUsage wants usage 2, but the collection has usage 1, so it fails. A list matches if
    // any one rule matches, and an empty rule list matches nothing.
    const std::vector<Case> cases{
        {"both ids", {sensor}, device("a", kVendor, kProduct), true},
        {"other product", {sensor}, device("a", kVendor, 0x5722), false},
        {"other vendor", {sensor}, device("a", 0x0484, kProduct), false},
        {"usage page present", {vendorPage}, device("a", kVendor, kProduct, vendorCollection), true},
        {"usage page absent", {vendorPage}, device("a", kVendor, kProduct, keyboardCollection), false},
        {"no usages known", {vendorPage}, device("a", kVendor, kProduct), false},
        {"other usage on the page", {pageAndUsage}, device("a", kVendor, kProduct, vendorCollection), false},
        {"any rule will do", {pageAndUsage, sensor}, device("a", kVendor, kProduct, vendorCollection), true},
        {"no rules", {}, device("a", kVendor, kProduct), false},
    };
    for (const Case& c : cases) {
        // A fresh monitor with an empty source is made for each case; only matches is queried, so
        // start never runs.
        const HIDDeviceMonitor monitor(c.rules, std::make_unique<ScriptedDeviceSource>());
        EXPECT_EQ(monitor.matches(c.device), c.matches) << c.name;
    }
}

class MonitorAnnouncements : public testing::Test {
protected:
    void SetUp() override { ensureCoreApplication(); }

    // stop comes before join because start serves until stopped; joining first would wait for
    // ever.
    void TearDown() override {
        monitor.stop();
        if (thread.joinable()) {
            thread.join();
        }
    }

    // A device that opens a channel to a simulated sensor, counting how often it is opened.
    AttachedDevice openable(std::string id, std::int64_t product) {
        AttachedDevice d = device(std::move(id), kVendor, product);
        // Each open bumps the shared atomic, so tests can tell which devices the monitor actually
        // opened.
        d.openChannel = [this]() -> std::shared_ptr<ReportChannel> {
            ++opened;
            return std::make_shared<SimulatedSensorChannel>(std::make_shared<SimulatedSensor>());
        };
        return d;
    }

    void startMonitor() {
        thread = std::thread([this] { monitor.start(); });
    }

    NotificationRecorder recorder{{HIDDeviceConnected, HIDDeviceDisconnected, HIDDeviceDataReceived}};
    // source is declared before monitor, so it is already set when the monitor takes ownership;
    // the raw pointer is used only while the monitor lives.
    ScriptedDeviceSource* source = new ScriptedDeviceSource; // owned by the monitor
    HIDDeviceMonitor monitor{{{.vendorId = kVendor, .productId = kProduct, .usagePage = {}, .usage = {}}},
                             std::unique_ptr<ScriptedDeviceSource>(source)};
    std::atomic<int> opened{0};
    std::thread thread;
};

// The pointer form of any_cast reads the dictionary in place inside the std::any.
const NotificationDictionary& payload(const Notification& n) {
    return *std::any_cast<NotificationDictionary>(&n.object);
}

TEST_F(MonitorAnnouncements, ArrivalsAndRemovalsComeInOrderWithTheirPayloads) {
    // Attached before the monitor starts: one sensor and one device of another product.
    source->attach(openable("usb-1/input0", kProduct));
    source->attach(openable("usb-9/input0", 0x5722));
    startMonitor();
    // The scripted source drops removals made before the monitor begins, so wait for that.
    ASSERT_EQ(recorder.waitFor(1).size(), 1u);
    source->attach(openable("usb-2/input0", kProduct));
    source->detach("usb-9/input0");
    source->detach("usb-1/input0");
    // The expected trace follows from this: usb-9 was never announced, so its detach is silent,
    // and an unknown id is ignored, which leaves 5 notes.
    source->detach("usb-never-attached");
    source->detach("usb-2/input0");
    source->attach(openable("usb-1/input0", kProduct));

    const auto notes = recorder.waitFor(5);
    ASSERT_EQ(notes.size(), 5u);
    const std::vector<std::pair<std::string, std::string>> expected{
        {HIDDeviceConnected, "usb-1/input0"},    {HIDDeviceConnected, "usb-2/input0"},
        {HIDDeviceDisconnected, "usb-1/input0"}, {HIDDeviceDisconnected, "usb-2/input0"},
        {HIDDeviceConnected, "usb-1/input0"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(notes[i].name, expected[i].first);
        const NotificationDictionary& dictionary = payload(notes[i]);
        ASSERT_EQ(dictionary.size(), 1u);
        if (notes[i].name == HIDDeviceConnected) {
            const auto& announced = std::any_cast<const HIDDevice&>(dictionary.at("device"));
            EXPECT_EQ(announced.id, expected[i].second);
            EXPECT_EQ(announced.vendorId, kVendor);
            EXPECT_EQ(announced.productId, kProduct);
            EXPECT_EQ(announced.reportSize, 64);
            EXPECT_EQ(announced.name, "Impact sensor");
            EXPECT_NE(announced.device, nullptr);
        } else {
            // The removal names the device with the id of its arrival.
            EXPECT_EQ(std::any_cast<const std::string&>(dictionary.at("id")), expected[i].second);
        }
    }
    // Only matching devices are opened.
    EXPECT_EQ(opened.load(), 3);
    // Stopping and joining before the last count means no late notification can be missed.
    monitor.stop();
    thread.join();
    EXPECT_EQ(recorder.recorded().size(), 5u); // nothing else, and never HIDDeviceDataReceived
}

TEST_F(MonitorAnnouncements, SecondArrivalAtTheSameLocationIsNotAnnouncedTwice) {
    source->attach(openable("usb-1/input0", kProduct));
    // A second attach with the same id gives neither a second open nor a second arrival.
    source->attach(openable("usb-1/input0", kProduct));
    startMonitor();
    ASSERT_EQ(recorder.waitFor(1).size(), 1u);
    source->detach("usb-1/input0");
    const auto notes = recorder.waitFor(2);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].name, HIDDeviceConnected);
    EXPECT_EQ(notes[1].name, HIDDeviceDisconnected);
    EXPECT_EQ(opened.load(), 1);
}

TEST_F(MonitorAnnouncements, StopBeforeStartEndsAtOnceAndAnnouncesNothing) {
    source->attach(openable("usb-1/input0", kProduct));
    // Stopping before start makes start return at once, on this same thread.
    monitor.stop();
    monitor.start(); // returns rather than serving for ever
    EXPECT_TRUE(recorder.recorded().empty());
}

} // namespace
