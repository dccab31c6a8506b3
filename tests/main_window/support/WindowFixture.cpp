/*
 * Builds the window under test on a HID monitor fed by a ScriptedDeviceSource, with simulated
 * sensors reached through SimulatedSensorChannel. It also gives helpers that hold, answer and
 * count the requests a sensor received. makeWindow must run before attach or detach, since those
 * go through the source pointer it sets. The monitor, not the fixture, owns that source. Request
 * helpers read bytes 2 and 3 of a received request as its command letters and byte 6 as the data
 * payload.
 */
#include "WindowFixture.h"

#include <QFile>
#include <QTest>

#include <algorithm>

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

SensorTiming testTiming() {
    return SensorTiming{
        .replyWait = 500ms,
        .renamePause = 1ms,
        .erasePause = 20ms,
        .hostClock = [] { return 1700000000.25; },
    };
}

SensorTiming patientTiming() {
    SensorTiming timing = testTiming();
    // Long enough that a reply the test holds back never times out first.
    timing.replyWait = 90s;
    return timing;
}

SensorTiming waitedOutTiming() {
    SensorTiming timing = testTiming();
    timing.replyWait = 2s;
    return timing;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return QTest::qWaitFor(condition, static_cast<int>(timeout.count()));
}

namespace {

std::size_t countRequests(const SimulatedSensor& sensor, const std::function<bool(const Bytes&)>& matches) {
    const auto received = sensor.received();
    return static_cast<std::size_t>(std::count_if(received.begin(), received.end(), matches));
}

// Data requests received: payload 1 asks for a packet, payload 0 for the header.
std::size_t dataRequestsOf(const SimulatedSensor& sensor, std::uint8_t payload) {
    return countRequests(sensor, [payload](const Bytes& request) {
        // The size check keeps index 6 in range; shorter requests never count as data requests.
        return request.size() > 6 && request[2] == 'D' && request[3] == 'T' && request[6] == payload;
    });
}

} // namespace

Bytes holdNextReply(SimulatedSensor& sensor) {
    // Exactly one reply is dropped. The counter returns to 0 once the sensor has dropped it, which
    // is how the wait knows the request has come.
    sensor.setFaults(fault(&SimulatedSensor::Faults::dropNextReplies, 1));
    EXPECT_TRUE(waitFor([&] { return sensor.faults().dropNextReplies == 0; })) << "no request came";
    const auto received = sensor.received();
    // Empty when nothing was received, as after a wait that timed out.
    return received.empty() ? Bytes{} : received.back();
}

Bytes replyTo(const Bytes& request, const SimulatedSensor::Contents& contents) {
    // A separate sensor computes the reply, so the test's own sensor gains no received request and
    // keeps its faults.
    SimulatedSensor twin;
    twin.setContents(contents);
    const auto reply =
        request.empty() ? std::nullopt : twin.answer(request[0], std::span(request).subspan(1));
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(Bytes{});
}

std::size_t requestsOf(const SimulatedSensor& sensor, const char* command) {
    return countRequests(sensor, [command](const Bytes& request) {
        // Only the first two characters of `command` are compared; the size check keeps index 3 in
        // range.
        return request.size() > 3 && request[2] == command[0] && request[3] == command[1];
    });
}

std::size_t packetRequestsOf(const SimulatedSensor& sensor) { return dataRequestsOf(sensor, 1); }

std::size_t headerRequestsOf(const SimulatedSensor& sensor) { return dataRequestsOf(sensor, 0); }

int rowsIn(const QString& file) {
    QFile data(file);
    if (!data.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // Lines end in CRLF and one line is not a sample: a file with 4 CRLFs gives 3 rows. An empty
    // file also gives -1.
    return static_cast<int>(data.readAll().count("\r\n")) - 1;
}

void WindowFixture::SetUp() {
    // ASSERT stops the test here when the temporary folder could not be made.
    ASSERT_TRUE(dir.isValid());
    // A derived fixture may change sensorTiming in its constructor, since that runs before SetUp.
    makeWindow(std::chrono::hours(1), sensorTiming);
}

void WindowFixture::TearDown() {
    // The window goes first, so the timers it stops are handled in the following pass.
    window.reset();
    // Timers stopped by the window go on their own thread's next pass.
    QTest::qWait(1);
}

void WindowFixture::makeWindow(std::chrono::milliseconds batteryInterval, SensorTiming timing) {
    // The old window goes before `source` is pointed at a new source.
    window.reset();
    // Only a raw pointer is kept; ownership moves into the monitor.
    auto scripted = std::make_unique<ScriptedDeviceSource>();
    source = scripted.get();
    auto monitor = std::make_shared<HIDDeviceMonitor>(
        std::vector<HIDMonitorData>{
            {.vendorId = 0x0483, .productId = 0x5721, .usagePage = std::nullopt, .usage = std::nullopt}},
        std::move(scripted));
    prompts = std::make_shared<ScriptedPrompts>();
    window = std::make_unique<ContentView>(ContentView::Collaborators{
        .monitor = monitor,
        .sensorTiming = std::move(timing),
        .prompts = prompts,
        .batteryInterval = batteryInterval,
    });
    window->show();
}

std::shared_ptr<SimulatedSensorChannel> WindowFixture::attach(const std::string& id,
                                                              std::shared_ptr<SimulatedSensor> sensor) {
    auto channel = std::make_shared<SimulatedSensorChannel>(std::move(sensor));
    // openChannel returns the same channel every time, so the test and the window share one
    // SimulatedSensorChannel.
    source->attach(AttachedDevice{
        .id = id,
        .vendorId = 0x0483,
        .productId = 0x5721,
        .usages = {},
        .reportSize = SimulatedSensor::kReportSize,
        .name = "Vesk sensor",
        .openChannel = [channel] { return channel; },
    });
    return channel;
}

void WindowFixture::detach(const std::string& id) {
    source->detach(id);
}

std::shared_ptr<SimulatedSensorChannel>
WindowFixture::connectSensor(const std::string& id, std::shared_ptr<SimulatedSensor> sensor) {
    auto channel = attach(id, std::move(sensor));
    // Waits up to the default 10s; a failure is an expectation, so the channel is still returned.
    EXPECT_TRUE(waitFor([&] { return window->deviceConnected; }));
    return channel;
}
