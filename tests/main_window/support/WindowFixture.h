#pragma once

#include "ContentView.h"
#include "ScriptedDeviceSource.h"
#include "ScriptedPrompts.h"
#include "SimulatedSensor.h"
#include "SimulatedSensorChannel.h"

#include "HIDDeviceMonitor.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Waits and pauses short enough for tests. The reply wait suits replies the simulated channel
// delivers inside the send, and replies that never come; replies from another thread, which a
// loaded machine may bring late, need patientTiming().
SensorTiming testTiming();

// Processes events until `condition` holds; false when it did not within `timeout`.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Faults with one of them set.
template <typename Field, typename Value>
SimulatedSensor::Faults fault(Field SimulatedSensor::Faults::*field, Value value) {
    SimulatedSensor::Faults faults;
    faults.*field = value;
    return faults;
}

// A reply wait no test outlasts: a request held by the test waits for the test's decision.
SensorTiming patientTiming();

// A reply wait that a test waits out where a reply never comes (after an unplug, say), and
// still long enough for replies that a loaded machine brings late.
SensorTiming waitedOutTiming();

// Lets `sensor` leave its next request unanswered and waits until that request has come, so
// that the test decides when, and whether, it is answered. Gives the request, report id first.
std::vector<std::uint8_t> holdNextReply(SimulatedSensor& sensor);
// The reply a sensor holding `contents` gives to `request`.
std::vector<std::uint8_t> replyTo(const std::vector<std::uint8_t>& request,
                                  const SimulatedSensor::Contents& contents = {});

// Requests the sensor received whose command letters are `command` ("VT", "DT", ...).
std::size_t requestsOf(const SimulatedSensor& sensor, const char* command);
// Data packet requests ("DT" with payload 1) the sensor received.
std::size_t packetRequestsOf(const SimulatedSensor& sensor);
// Data header requests ("DT" with payload 0) the sensor received.
std::size_t headerRequestsOf(const SimulatedSensor& sensor);
// The sample rows of a data text file; -1 when there is no file.
int rowsIn(const QString& file);

// A main window, shown, on a monitor fed by a scripted device source; sensors are simulated.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the window by a new one with the given battery interval (default: no tick
    // during a test) and sensor timing.
    void makeWindow(std::chrono::milliseconds batteryInterval = std::chrono::hours(1),
                    SensorTiming timing = testTiming());

    // Attaches a sensor at `id`; gives the channel it is reached through.
    std::shared_ptr<SimulatedSensorChannel>
    attach(const std::string& id,
           std::shared_ptr<SimulatedSensor> sensor = std::make_shared<SimulatedSensor>());
    void detach(const std::string& id);
    // Attaches a sensor and waits until the window shows it connected.
    std::shared_ptr<SimulatedSensorChannel>
    connectSensor(const std::string& id = "usb-1",
                  std::shared_ptr<SimulatedSensor> sensor = std::make_shared<SimulatedSensor>());

    template <typename T> T* control(const char* objectName) const {
        T* found = window->findChild<T*>(QString::fromLatin1(objectName));
        EXPECT_NE(found, nullptr) << objectName;
        return found;
    }
    QString path(const char* fileName) const { return dir.filePath(QString::fromLatin1(fileName)); }

    SensorTiming sensorTiming = testTiming(); // of the window SetUp makes
    QTemporaryDir dir;
    ScriptedDeviceSource* source = nullptr; // owned by the monitor
    std::shared_ptr<ScriptedPrompts> prompts;
    std::unique_ptr<ContentView> window;
};
