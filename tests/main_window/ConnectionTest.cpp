/*
 * Tests how the main window follows sensors as they come and go. It checks the information and
 * settings read on arrival and the fallbacks when those reads fail. It also covers removal, and
 * the unknown or malformed notifications that must not disturb the window. The remaining tests
 * cover a replug racing the removal, and a second sensor that is shown while commands still go to
 * the first. The fixture's attach, detach and connectSensor feed device notifications, and
 * `waitFor` polls until the main thread has handled them.
 */
#include "WindowFixture.h"

#include "HIDNotifications.h"
#include "NotificationCenter.h"
#include "TimerClass.h"
#include "VeskDevice.h"

#include <QDir>

#include <thread>

namespace {

using namespace std::chrono_literals;
using Connection = WindowFixture;

TEST_F(Connection, ArrivalFillsTheWindowFromTheSensor) {
    connectSensor("usb-1");
    const auto devices = window->attachedDevices();
    ASSERT_EQ(devices.size(), 1u);
    const VeskDevice& sensor = *devices.front();
    // Every shown field must equal the VeskDevice's own decoded value, so the window adds no
    // conversion of its own.
    EXPECT_TRUE(sensor.connected());
    EXPECT_EQ(window->modelNumber, QString::fromStdString(sensor.modelNumber));
    EXPECT_TRUE(window->modelNumber.startsWith(QStringLiteral("VSK-200")));
    EXPECT_EQ(window->serialNumber, QString::fromStdString(sensor.serialNumber));
    EXPECT_EQ(window->firmwareVersion, QString::fromStdString(sensor.firmwareVersion));
    EXPECT_EQ(window->hardwareVersion, QString::fromStdString(sensor.hardwareVersion));
    EXPECT_EQ(window->sensorName, QString::fromStdString(sensor.sensorName));
    // The name slot's 20 characters, filtered down to 19.
    EXPECT_EQ(window->sensorNameNew, window->sensorName.left(19));
    // With the default simulated sensor, the maximum of 10000 Hz maps to index 6, and the stored
    // settings give a 1000 Hz selection and threshold "50".
    EXPECT_EQ(window->max_frequency, 10000);
    EXPECT_FLOAT_EQ(window->max_acceleration, sensor.max_acceleration);
    EXPECT_EQ(window->maxFrequencyIndex, 6);
    EXPECT_EQ(window->frequencySelection, 1000);
    EXPECT_EQ(window->threshold, QStringLiteral("50"));
    EXPECT_TRUE(window->message.isEmpty());
    ASSERT_TRUE(waitFor([&] { return window->batteryTimer() != nullptr; }));
    EXPECT_TRUE(window->batteryTimer()->isRunning());

    // The connected window, for a look at its layout.
    window->batteryVoltage = 3.7f;
    window->message =
        QStringLiteral("Sensor was set to record mode.\r\nDisconnect the sensor to start recording.\r\n");
    window->refresh();
    // The artifacts directory is created first so the screenshot can be saved on a clean checkout.
    QDir().mkpath(QStringLiteral(DRAVIK_ARTIFACTS_DIR));
    EXPECT_TRUE(window->grab().save(QStringLiteral(DRAVIK_ARTIFACTS_DIR "/main_window_connected.png")));
}

TEST_F(Connection, StoredSettingsAndMaximumFrequencyPickTheEntries) {
    const struct {
        std::uint16_t maxFrequency, storedFrequency, storedThreshold;
        std::int64_t maxIndex;
        std::uint16_t selection;
        const char* threshold;
    } cases[] =
        {
            {5000, 2000, 0, 5, 2000, "0"},   {3000, 3000, 65535, -1, 100, "65535"},
            {10000, 0, 7, 6, 100, "7"},      {10000, 8000, 50, 6, 100, "50"},
            {1000, 5000, 12, 2, 5000, "12"}, // a stored frequency above the maximum is kept
        };
    for (const auto& c : cases) {
        // A fresh window for each case, so no selection is carried over from the case before.
        makeWindow();
        auto sensor = std::make_shared<SimulatedSensor>();
        auto contents = sensor->contents();
        contents.maxFrequency = c.maxFrequency;
        contents.frequency = c.storedFrequency;
        contents.threshold = c.storedThreshold;
        sensor->setContents(contents);
        connectSensor("usb-1", sensor);
        EXPECT_EQ(window->maxFrequencyIndex, c.maxIndex) << c.maxFrequency;
        EXPECT_EQ(window->frequencySelection, c.selection) << c.storedFrequency;
        EXPECT_EQ(window->threshold, QString::fromLatin1(c.threshold));
    }
}

TEST_F(Connection, UnreadableInformationIsLoggedAndKeepsTheSensorListed) {
    auto sensor = std::make_shared<SimulatedSensor>();
    // Only the first reply, the information read, is lost. The sensor stays listed but not
    // connected, no timer starts, and no "ST" request follows.
    sensor->setFaults(fault(&SimulatedSensor::Faults::dropNextReplies, 1));
    attach("usb-1", sensor);
    ASSERT_TRUE(
        waitFor([&] { return window->message == QStringLiteral("Can't read sensor information.\r\n"); }));
    EXPECT_EQ(window->attachedDevices().size(), 1u);
    EXPECT_FALSE(window->deviceConnected);
    EXPECT_EQ(window->batteryTimer(), nullptr);
    EXPECT_EQ(requestsOf(*sensor, "ST"), 0u);

    detach("usb-1");
    ASSERT_TRUE(waitFor([&] { return window->attachedDevices().empty(); }));
    EXPECT_FALSE(window->deviceConnected);
    EXPECT_EQ(window->batteryTimer(), nullptr);
}

TEST_F(Connection, UnreadableSettingsSelect100HzAndKeepTheThreshold) {
    window->threshold = QStringLiteral("77");
    auto sensor = std::make_shared<SimulatedSensor>();
    sensor->setFaults(
        fault(&SimulatedSensor::Faults::dropOneReplyIn, 2)); // the second request, the settings read
    connectSensor("usb-1", sensor);
    // When the settings read fails, the selection falls back to 100 Hz and the threshold the
    // operator typed stays.
    EXPECT_EQ(window->frequencySelection, 100);
    EXPECT_EQ(window->threshold, QStringLiteral("77"));
    EXPECT_TRUE(window->message.isEmpty());
}

TEST_F(Connection, RemovalDisconnectsAndStopsTheBatteryTimer) {
    connectSensor("usb-1");
    ASSERT_TRUE(waitFor([&] { return window->batteryTimer() != nullptr; }));
    const auto timer = window->batteryTimer();
    const auto sensor = window->attachedDevices().front();
    detach("usb-1");
    ASSERT_TRUE(waitFor([&] { return !window->deviceConnected; }));
    EXPECT_TRUE(window->attachedDevices().empty());
    EXPECT_FALSE(sensor->connected());
    // The timer object taken before removal must be stopped, not only replaced.
    EXPECT_FALSE(timer->isRunning());
    // The last sensor's information stays shown.
    EXPECT_FALSE(window->modelNumber.isEmpty());
}

TEST_F(Connection, RemovalOfAnUnknownIdStillDisconnects) {
    connectSensor("usb-1");
    ASSERT_TRUE(waitFor([&] { return window->batteryTimer() != nullptr; }));
    // A removal for an id that was never attached still marks the window disconnected and stops
    // the timer, while "usb-1" stays listed.
    NotificationCenter::defaultCenter().post(HIDDeviceDisconnected,
                                             NotificationDictionary{{"id", std::string("usb-9")}});
    ASSERT_TRUE(waitFor([&] { return !window->deviceConnected; }));
    EXPECT_EQ(window->attachedDevices().size(), 1u);
    EXPECT_FALSE(window->batteryTimer()->isRunning());
}

TEST_F(Connection, MalformedNotificationsAreIgnored) {
    auto& center = NotificationCenter::defaultCenter();
    // Each post has the wrong shape: a bare number, a "dev" key, a string under "device", a
    // numeric id, and a bare string. None may list a device or log anything.
    center.post(HIDDeviceConnected, 42);
    center.post(HIDDeviceConnected, NotificationDictionary{{"dev", HIDDevice{}}});
    center.post(HIDDeviceConnected, NotificationDictionary{{"device", std::string("usb-1")}});
    center.post(HIDDeviceDisconnected, NotificationDictionary{{"id", 7}});
    center.post(HIDDeviceDisconnected, std::string("usb-1"));
    // The handlers run inside each post; anything they handed to the main thread runs here.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->attachedDevices().empty());
    EXPECT_TRUE(window->message.isEmpty());
    EXPECT_EQ(window->batteryTimer(), nullptr);
}

TEST_F(Connection, ReplugBeforeTheRemovalStepRanKeepsTheNewSensor) {
    connectSensor("usb-1");
    const auto old = window->attachedDevices().front();
    detach("usb-1");
    const auto replugged = attach("usb-1");
    // The main thread runs no event meanwhile, so the removal step waits until both are listed.
    for (int i = 0; i < 1000 && window->attachedDevices().size() < 2; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(window->attachedDevices().size(), 2u);
    // Once events run, the queued removal for "usb-1" must drop only the old device and leave the
    // new one connected.
    ASSERT_TRUE(waitFor([&] { return window->attachedDevices().size() == 1 && window->deviceConnected; }));
    const auto kept = window->attachedDevices().front();
    EXPECT_NE(kept, old);
    // The kept entry must be the very device the second attach returned.
    EXPECT_EQ(kept->deviceInfo.device, replugged);
    EXPECT_FALSE(old->connected());
    EXPECT_TRUE(kept->connected());
}

TEST_F(Connection, ASecondSensorIsShownWhileCommandsGoToTheFirst) {
    auto first = std::make_shared<SimulatedSensor>();
    auto second = std::make_shared<SimulatedSensor>();
    auto contents = second->contents();
    contents.serialNumber = {'S', 'N', '0', '0', '9', '9', 0, 0};
    contents.batteryCentivolts = 420;
    second->setContents(contents);
    connectSensor("usb-1", first);
    attach("usb-2", second);
    // The second sensor's serial number appears in the window, yet the window stays connected to
    // the first.
    ASSERT_TRUE(waitFor([&] { return window->serialNumber.startsWith(QStringLiteral("SN0099")); }));
    ASSERT_EQ(window->attachedDevices().size(), 2u);
    EXPECT_TRUE(window->deviceConnected);

    window->eraseMemory();
    EXPECT_EQ(requestsOf(*first, "ET"), 1u);
    EXPECT_EQ(requestsOf(*second, "ET"), 0u);
    // The second sensor reports 420 centivolts, so a reading of 3.7 V shows the tick read the
    // first sensor.
    window->readVoltageTimerTask();
    ASSERT_TRUE(waitFor([&] { return window->batteryVoltage != 0.0f; }));
    EXPECT_FLOAT_EQ(window->batteryVoltage, 3.7f);
}

} // namespace
