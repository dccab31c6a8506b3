#include "WindowFixture.h"

#include "TimerClass.h"

#include <QLabel>

namespace {

using namespace std::chrono_literals;
using Battery = WindowFixture;

TEST_F(Battery, NothingIsReadBeforeTheFirstInterval) {
    const auto channel = connectSensor();
    QTest::qWait(100);
    EXPECT_EQ(requestsOf(channel->sensor(), "VT"), 0u);
    EXPECT_EQ(control<QLabel>("voltageLabel")->text(), QStringLiteral("0.00 V"));
}

TEST_F(Battery, TicksShowTheVoltageAndZeroWhenTheSensorDoesNotAnswer) {
    makeWindow(40ms);
    const auto channel = connectSensor();
    ASSERT_TRUE(waitFor([&] { return control<QLabel>("voltageLabel")->text() == QStringLiteral("3.70 V"); }));
    channel->sensor().setFaults(fault(&SimulatedSensor::Faults::dropNextReplies, 1000));
    ASSERT_TRUE(waitFor([&] { return control<QLabel>("voltageLabel")->text() == QStringLiteral("0.00 V"); }));
    channel->sensor().setFaults({});
    ASSERT_TRUE(waitFor([&] { return window->batteryVoltage == 3.7f; }))
        << "the timer goes on after a failure";
    EXPECT_TRUE(window->message.isEmpty());
}

TEST_F(Battery, StartingTwiceLeavesOneTimerRunning) {
    window->startTimer();
    const auto first = window->batteryTimer();
    window->startTimer();
    const auto second = window->batteryTimer();
    ASSERT_NE(first, second);
    EXPECT_FALSE(first->isRunning());
    EXPECT_TRUE(second->isRunning());
    second->stop();
    second->stop();
    EXPECT_FALSE(second->isRunning());
}

TEST_F(Battery, TicksNeverOverlapASlowRead) {
    makeWindow(10ms);
    auto sensor = std::make_shared<SimulatedSensor>();
    sensor->setFaults(fault(&SimulatedSensor::Faults::latency, 100ms));
    connectSensor("usb-1", sensor);
    sensor->clearReceived();
    QTest::qWait(1000);
    // One read at a time: at most one per reply latency, though the timer falls due ten times as often.
    const auto reads = requestsOf(*sensor, "VT");
    EXPECT_GE(reads, 2u);
    EXPECT_LE(reads, 12u);
}

TEST_F(Battery, StopFromTheMainThreadEndsTicksOnTheMonitorThread) {
    makeWindow(5ms);
    auto sensor = std::make_shared<SimulatedSensor>();
    sensor->setFaults(fault(&SimulatedSensor::Faults::latency, 10ms));
    connectSensor("usb-1", sensor);
    ASSERT_TRUE(waitFor([&] { return requestsOf(*sensor, "VT") >= 3; }));
    window->batteryTimer()->stop();
    QTest::qWait(50); // a tick under way finishes
    const auto reads = requestsOf(*sensor, "VT");
    QTest::qWait(200);
    EXPECT_EQ(requestsOf(*sensor, "VT"), reads);
}

} // namespace
