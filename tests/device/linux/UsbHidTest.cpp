/*
 * Tests UsbHid fed by a ScriptedDeviceSource and reading from a simulated sensor that sits behind
 * a HidrawChannel on a socket pair. The fixture owns the recorder, the sensor, the feature-report
 * spy and the UsbHid. startUsb runs initUsb on the loop thread. TearDown ends that thread with
 * stopUsb and then joins it. Feature reports go to a lambda that copies them into sent and returns
 * featureAccepted, so no real device is written to. Members are destroyed in reverse order, so usb
 * goes before sent and sentMutex, which its sender still uses.
 */
#include "linux/UsbHid.h"
#include "CoreApplication.h"
#include "HIDNotifications.h"
#include "NotificationRecorder.h"
#include "ScriptedDeviceSource.h"
#include "SocketPairSensor.h"
#include "linux/HidrawChannel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kVendor = 0x0483;
constexpr std::uint16_t kProduct = 0x5721;
constexpr std::int64_t kReportSize = 64;
constexpr std::uint8_t kReportId = 0;

// One call to the feature sender: its report id and a copy of the bytes.
struct SentFeature {
    std::uint8_t reportId;
    Bytes report;
};

class UsbHidTest : public testing::Test {
protected:
    void SetUp() override { ensureCoreApplication(); }

    // initUsb keeps serving on the loop thread until stopUsb, so joining first would wait forever.
    // A std::thread still joinable when destroyed would end the program.
    void TearDown() override {
        usb.stopUsb();
        if (loop.joinable()) {
            loop.join();
        }
    }

    void startUsb() {
        loop = std::thread([this] { usb.initUsb(); });
    }

    // A device of the given product whose channel leads to a simulated sensor on a socket pair.
    AttachedDevice sensorDevice(std::string id, std::uint16_t product = kProduct) {
        return AttachedDevice{.id = std::move(id),
                              .vendorId = kVendor,
                              .productId = product,
                              .usages = {},
                              .reportSize = kReportSize,
                              .name = "sensor",
                              .openChannel = [this]() -> std::shared_ptr<ReportChannel> {
                                  // The channel reads reports of kReportSize bytes from the host
                                  // end of the socket pair.
                                  return std::make_shared<HidrawChannel>(sensorSide.takeHostEnd(),
                                                                         kReportSize);
                              }};
    }

    std::vector<SentFeature> sentFeatures() {
        std::lock_guard lock(sentMutex);
        return sent;
    }

    NotificationRecorder recorder{{HIDDeviceConnected, HIDDeviceDisconnected}};
    SocketPairSensor sensorSide{std::make_shared<SimulatedSensor>()};
    // featureAccepted is read by the sender on whatever thread writes, and tests change it under
    // the same lock.
    std::mutex sentMutex; //!< Guards sent and featureAccepted
    std::vector<SentFeature> sent;
    bool featureAccepted = true;
    // The raw pointer stays valid while usb owns the source, so tests can attach and detach
    // devices through it. It is declared before usb so that it exists when usb takes ownership.
    ScriptedDeviceSource* source = new ScriptedDeviceSource; // owned by usb
    UsbHid usb{kVendor,
               kProduct,
               kReportSize,
               kReportId,
               std::unique_ptr<ScriptedDeviceSource>(source),
               [this](ReportChannel&, std::uint8_t reportId, std::span<const std::uint8_t> report) {
                   std::lock_guard lock(sentMutex);
                   sent.push_back({reportId, Bytes(report.begin(), report.end())});
                   return featureAccepted;
               }};
    std::thread loop;
};

TEST_F(UsbHidTest, TooLargeBufferIsRefusedEvenWithoutADevice) {
    testing::internal::CaptureStdout();
    // A buffer one byte over kReportSize is refused with a message before any device is looked at.
    EXPECT_FALSE(usb.writeRawReportToDevice(Bytes(kReportSize + 1, 0x21)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "output data too large for USB report\n");

    testing::internal::CaptureStdout();
    EXPECT_FALSE(usb.writeRawReportToDevice(Bytes(kReportSize, 0x21))); // fits, but no device
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(sentFeatures().empty());
}

TEST_F(UsbHidTest, ArrivedDeviceGetsWholeBufferAsFeatureReport) {
    testing::internal::CaptureStdout();
    startUsb();
    // Product 0x5722 does not match kProduct, so only the second device produces a notification.
    source->attach(sensorDevice("usb-7/input0", 0x5722)); // another product: passed over
    source->attach(sensorDevice("usb-1/input0"));
    const auto notes = recorder.waitFor(1);
    ASSERT_EQ(notes.size(), 1u);
    // The notification's object is a NotificationDictionary whose "device" entry holds the opened
    // channel as a shared_ptr<ReportChannel>.
    const auto& dictionary = std::any_cast<const NotificationDictionary&>(notes[0].object);
    const auto handle = std::any_cast<std::shared_ptr<ReportChannel>>(dictionary.at("device"));
    EXPECT_EQ(handle, usb.device());
    ASSERT_NE(handle, nullptr);

    EXPECT_TRUE(usb.writeRawReportToDevice(Bytes{0x21, 0x43, 0x54}));
    {
        std::lock_guard lock(sentMutex);
        featureAccepted = false;
    }
    EXPECT_FALSE(usb.writeRawReportToDevice(Bytes{0x00}));
    // The written bytes are printed in decimal: 0x21, 0x43, 0x54 gives 33, 67, 84.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Device connected\nSenting output: [33, 67, 84]\nSenting output: [0]\n");
    const auto features = sentFeatures();
    ASSERT_EQ(features.size(), 2u);
    EXPECT_EQ(features[0].reportId, kReportId);
    EXPECT_EQ(features[0].report, (Bytes{0x21, 0x43, 0x54})); // byte 0 included
}

TEST_F(UsbHidTest, RemovalKeepsTheDeviceAndNamesItInTheNotification) {
    startUsb();
    source->attach(sensorDevice("usb-1/input0"));
    ASSERT_EQ(recorder.waitFor(1).size(), 1u); // removals before the loop begins are dropped
    source->detach("usb-9/input0");            // never arrived: nothing happens
    source->detach("usb-1/input0");
    const auto notes = recorder.waitFor(2);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].name, HIDDeviceDisconnected);
    const auto& dictionary = std::any_cast<const NotificationDictionary&>(notes[1].object);
    // The disconnection names the same channel that usb.device() still returns.
    EXPECT_EQ(std::any_cast<std::shared_ptr<ReportChannel>>(dictionary.at("device")), usb.device());
    EXPECT_NE(usb.device(), nullptr);
}

// A read with the given time limit (the default when none), and how long it took by the test's
// own clock.
struct TimedRead {
    bool read = false;
    std::chrono::duration<double> took{};
};
// With no limit, the one-argument overload runs, so the default time limit applies.
TimedRead timedRead(UsbHid& usb, Bytes& buffer, std::optional<double> limit) {
    const auto start = std::chrono::steady_clock::now();
    const bool read =
        limit ? usb.readSingleReportFromDevice(buffer, *limit) : usb.readSingleReportFromDevice(buffer);
    return {read, std::chrono::steady_clock::now() - start};
}

TEST_F(UsbHidTest, ReadWithoutAReportTimesOutAfterItsLimitAndLeavesTheBuffer) {
    struct Case {
        std::optional<double> limit;
        std::chrono::duration<double> atLeast;
    };
    // A 0.02 s limit must take at least 20 ms, and the default limit at least 100 ms.
    for (const Case& c : {Case{0.02, 20ms}, Case{std::nullopt, 100ms}}) {
        SCOPED_TRACE(c.atLeast.count());
        Bytes buffer{9, 9, 9};
        const TimedRead result = timedRead(usb, buffer, c.limit);
        EXPECT_FALSE(result.read);
        EXPECT_GE(result.took, c.atLeast);
        EXPECT_EQ(buffer, (Bytes{9, 9, 9}));
    }
}

TEST_F(UsbHidTest, TwoReportsBeforeAReadGiveTheSecondAndTheNextReadWaits) {
    testing::internal::CaptureStdout();
    // input is called directly, with no loop or device. The second report replaces the first.
    usb.input(Bytes{1, 1});
    usb.input(Bytes{2, 2, 2});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Input received\nInput received\n");
    Bytes buffer;
    ASSERT_TRUE(usb.readSingleReportFromDevice(buffer));
    EXPECT_EQ(buffer, (Bytes{2, 2, 2})); // as received, no byte in front
    // The report already read is gone, so the next read times out and leaves the buffer as it was.
    const TimedRead next = timedRead(usb, buffer, 0.02);
    EXPECT_FALSE(next.read);
    EXPECT_GE(next.took, 20ms);
    EXPECT_EQ(buffer, (Bytes{2, 2, 2}));
}

TEST_F(UsbHidTest, DeviceInputReachesAReadOnAnotherThread) {
    startUsb();
    source->attach(sensorDevice("usb-1/input0"));
    ASSERT_EQ(recorder.waitFor(1).size(), 1u);
    // Six bytes longer than reportSize, filled 0, 1, 2 and so on, so any cut shows in the bytes
    // that remain.
    Bytes longReport(kReportSize + 6);
    for (std::size_t i = 0; i < longReport.size(); ++i) {
        longReport[i] = static_cast<std::uint8_t>(i);
    }
    ASSERT_TRUE(sensorSide.sendInputReport(longReport));
    Bytes buffer;
    ASSERT_TRUE(usb.readSingleReportFromDevice(buffer, 5.0));
    // Cut to the input buffer of reportSize bytes.
    EXPECT_EQ(buffer, Bytes(longReport.begin(), longReport.begin() + kReportSize));
}

TEST_F(UsbHidTest, DestroyingWhileInitUsbRunsEndsItFirst) {
    testing::internal::CaptureStdout(); // "Device connected", "Input received"
    // A raw pointer is kept so the test can attach through the source after doomed takes ownership
    // of it.
    auto* scripted = new ScriptedDeviceSource;
    auto doomed = std::make_unique<UsbHid>(kVendor, kProduct, kReportSize, kReportId,
                                           std::unique_ptr<ScriptedDeviceSource>(scripted),
                                           UsbHid::FeatureReportSender{});
    std::promise<void> returned;
    auto initUsbReturned = returned.get_future();
    std::thread serving([&] {
        doomed->initUsb();
        returned.set_value();
    });
    scripted->attach(sensorDevice("usb-1/input0"));
    EXPECT_EQ(recorder.waitFor(1).size(), 1u); // initUsb runs: it has announced the arrival
    // Reports keep coming while the object goes.
    std::atomic<bool> streaming{true};
    std::thread stream([&] {
        const Bytes report(kReportSize, 0x33);
        // Sends until told to stop or until a send fails.
        while (streaming.load() && sensorSide.sendInputReport(report)) {
        }
    });
    Bytes buffer;
    EXPECT_TRUE(doomed->readSingleReportFromDevice(buffer, 5.0));

    // Destroying doomed while initUsb runs on serving must end initUsb, so returned is set within
    // 5 s.
    doomed.reset();
    const bool ended = initUsbReturned.wait_for(5s) == std::future_status::ready;
    // Streaming stops only after the wait, so reports keep arriving throughout the destruction.
    streaming.store(false);
    stream.join();
    // Ends the capture and discards the output.
    testing::internal::GetCapturedStdout();
    if (!ended) {
        serving.detach(); // still serving a destroyed object: report it rather than hang
        FAIL() << "initUsb() still runs after its object went";
    }
    serving.join();
}

TEST_F(UsbHidTest, ReadNeverSeesAHalfWrittenReport) {
    testing::internal::CaptureStdout(); // "Input received", many times
    std::atomic<bool> delivering{true};
    std::thread deliveries([&] {
        // k wraps at 256. Every byte of a report equals k, so a read that mixes two reports shows
        // unequal bytes.
        for (std::uint8_t k = 0; delivering.load(); ++k) {
            usb.input(Bytes(kReportSize, k));
        }
    });
    int whole = 0;
    for (Bytes buffer; whole < 2000 && usb.readSingleReportFromDevice(buffer, 5.0); ++whole) {
        const bool oneReport = buffer.size() == static_cast<std::size_t>(kReportSize) &&
                               std::count(buffer.begin(), buffer.end(), buffer[0]) == kReportSize;
        if (!oneReport) {
            break;
        }
    }
    delivering.store(false);
    deliveries.join();
    testing::internal::GetCapturedStdout();
    // whole reaches 2000 only if every read succeeded and returned exactly one report.
    EXPECT_EQ(whole, 2000);
}

} // namespace
