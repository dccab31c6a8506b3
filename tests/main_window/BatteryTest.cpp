/*
 * Tests the main window's battery timer against a simulated sensor, counting its "VT" requests.
 * They cover when the first read comes, what the voltage label shows when replies are lost, and
 * that starting the timer again replaces it. They also check that a reply held back blocks further
 * ticks until it is answered, and that stopping the timer lets the tick under way finish but
 * starts no new one.
 */
#include "WindowFixture.h"

#include "TimerClass.h"

#include <QLabel>

namespace {

using namespace std::chrono_literals;
using Battery = WindowFixture;

TEST_F(Battery, NothingIsReadBeforeTheFirstInterval) {
    makeWindow(300ms);
    const auto attached = std::chrono::steady_clock::now();
    const auto channel = connectSensor();
    // The wait ends at the first "VT" request; until then, each poll also checks that the label
    // still shows zero.
    ASSERT_TRUE(waitFor([&] {
        if (requestsOf(channel->sensor(), "VT") > 0) {
            return true;
        }
        EXPECT_EQ(control<QLabel>("voltageLabel")->text(), QStringLiteral("0.00 V")) << "before any read";
        return false;
    }));
    // With a 300 ms interval, the first read must come no sooner than 300 ms after the sensor was
    // connected.
    EXPECT_GE(std::chrono::steady_clock::now() - attached, 300ms);
}

TEST_F(Battery, TicksShowTheVoltageAndZeroWhenTheSensorDoesNotAnswer) {
    makeWindow(40ms);
    const auto channel = connectSensor();
    ASSERT_TRUE(waitFor([&] { return control<QLabel>("voltageLabel")->text() == QStringLiteral("3.70 V"); }));
    // Replies are dropped until the faults are cleared two steps later, so a tick that gets no
    // answer must reset the label to 0.00 V.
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
    // A second start makes a new timer object and stops the old one, so only one timer ticks.
    ASSERT_NE(first, second);
    EXPECT_FALSE(first->isRunning());
    EXPECT_TRUE(second->isRunning());
    // Calling stop twice must leave the timer stopped without failing.
    second->stop();
    second->stop();
    EXPECT_FALSE(second->isRunning());
}

TEST_F(Battery, TicksNeverOverlapASlowRead) {
    makeWindow(10ms, patientTiming());
    auto sensor = std::make_shared<SimulatedSensor>();
    const auto channel = connectSensor("usb-1", sensor);
    // A read that lasts until the test answers it, while the timer falls due twenty times.
    const auto held = holdNextReply(*sensor);
    const auto reads = requestsOf(*sensor, "VT");
    // Waiting 200 ms at a 10 ms interval gives about twenty due ticks, yet the "VT" count must not
    // grow while the held read is still open.
    QTest::qWait(200);
    EXPECT_EQ(requestsOf(*sensor, "VT"), reads) << "a read started while the last one waited";

    channel->deliverLater(replyTo(held), 0us);
    EXPECT_TRUE(waitFor([&] { return requestsOf(*sensor, "VT") > reads; })) << "the timer goes on";
}

TEST_F(Battery, StopFromTheMainThreadEndsTicksOnTheMonitorThread) {
    makeWindow(5ms, patientTiming());
    auto sensor = std::make_shared<SimulatedSensor>();
    const auto channel = connectSensor("usb-1", sensor);
    const auto held = holdNextReply(*sensor);
    // The timer is stopped while a tick is still waiting for its held reply.
    window->batteryTimer()->stop();

    // The tick under way finishes with the reply it waited for: the voltage it brings is shown.
    auto contents = sensor->contents();
    // 420 centivolts is expected to show as 4.2 V.
    contents.batteryCentivolts = 420;
    channel->deliverLater(replyTo(held, contents), 0us);
    ASSERT_TRUE(waitFor([&] { return window->batteryVoltage == 4.2f; }));
    // And no tick comes after it, though the timer fell due every 5 ms.
    const auto reads = requestsOf(*sensor, "VT");
    QTest::qWait(100);
    EXPECT_EQ(requestsOf(*sensor, "VT"), reads);
}

} // namespace
