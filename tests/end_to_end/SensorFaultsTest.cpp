// Sensors that misbehave while the operator works: lost and malformed replies, reports nobody
// asked for, a cable pulled during every command, and a second sensor plugged in during a
// download. Each run ends in order, keeps what the sensor delivered, and the window says what
// happened.
#include "AppFixture.h"

#include "VeskDevice.h"

#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

const QString kStart = QStringLiteral("Start downloading.\r\n");
const QString kFinished = QStringLiteral("Downloading was finished.\r\n");

QString stoppedEarly(int received, int announced) {
    return QStringLiteral("Downloading stopped early: %1 of %2 records received.\r\n")
        .arg(received)
        .arg(announced);
}

// Waits on its own thread until `condition` holds, then pulls the plug: a command of the main
// window holds the main thread until its reply wait is over.
std::jthread unplugWhen(PluggedSensor& plugged, std::function<bool()> condition) {
    return std::jthread([&plugged, condition = std::move(condition)] {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        plugged.unplug();
    });
}

using SensorFaults = AppFixture;

TEST_F(SensorFaults, OneLostReplyInAThousandStopsALongDownloadWithWhatArrived) {
    constexpr int kRecords = 100000;
    startApp(std::chrono::hours(1), waitedOutTiming()); // the request whose reply is lost waits it out
    PluggedSensor& plugged = plugConnected(sensorWithRecords(1000, 100));
    plugged.sensor().keepReceived(false);
    plugged.sensor().setFaults(fault(&SimulatedSensor::Faults::dropOneReplyIn, 1000));
    startDownload(path("long.txt"));
    ASSERT_TRUE(waitForDownloadEnd());

    const QString log = shownLog();
    const auto received = stoppedEarlyCount(log, kRecords);
    ASSERT_TRUE(received) << log.toStdString();
    EXPECT_GT(*received, 0);
    EXPECT_LT(*received, kRecords);
    EXPECT_EQ(log, kStart + stoppedEarly(*received, kRecords) + kFinished);
    EXPECT_EQ(rowsIn(path("long.txt")), *received);
    EXPECT_TRUE(control<QPushButton>("downloadButton")->isEnabled());
}

TEST_F(SensorFaults, MalformedAndUnaskedReportsEndTheDownloadWithWhatArrived) {
    // A request that gets no reply waits longer than any test: only the reports the test sends
    // can end it.
    startApp(std::chrono::hours(1), patientTiming());
    PluggedSensor& plugged = plugConnected(std::make_shared<SimulatedSensor>());
    SimulatedSensor& sensor = plugged.sensor();
    const auto vesk = app->contentView().attachedDevices().front();
    const auto send = [&](const Bytes& report) {
        ASSERT_TRUE(plugged.sendUnasked(report));
        ASSERT_TRUE(waitFor([&] { return vesk->inputDataBuffer() == report; }));
    };

    // An acceptance that comes while no request waits is no reply to the next request.
    sensor.setFaults(fault(&SimulatedSensor::Faults::ackByte, 'f'));
    for (const Bytes& stray : {Bytes{'!', 'A', 't', 0, 0, '#'}, Bytes{}, Bytes{0xff}}) {
        send(stray);
    }
    prompts->continueConfirmations = true;
    click("startRecordingButton");
    EXPECT_EQ(shownLog(), QStringLiteral("Cannot set sensor to record mode.\r\n"));

    const Bytes garbage{'!', 'D', '?', 0, 0xff, 1, 2, 3};
    const struct {
        const char* name;
        std::function<void()> inject; // runs once a third of the packets was asked for
    } cases[] = {
        {"nan", [&] { sensor.setFaults(fault(&SimulatedSensor::Faults::nanSamples, true)); }},
        {"short",
         [&] { sensor.setFaults(fault(&SimulatedSensor::Faults::truncateRepliesTo, std::size_t{30})); }},
        {"overannounced",
         [&] { sensor.setFaults(fault(&SimulatedSensor::Faults::overAnnouncedPackets, true)); }},
        // While a packet request waits for its reply, the sensor sends a report nobody asked for.
        {"unasked",
         [&] {
             holdNextReply(sensor);
             ASSERT_TRUE(plugged.sendUnasked(garbage));
         }},
    };
    constexpr int kRecords = 400;
    // Once this many packets were asked for, all but the last have arrived.
    constexpr int kPacketsBeforeFault = 34;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sensor.storeImpacts(100, 4);
        sensor.setFaults(fault(&SimulatedSensor::Faults::latency, 300us));
        const QString file = path(c.name);
        const qsizetype logBefore = shownLog().size();
        const std::size_t packetsBefore = packetRequestsOf(sensor);
        startDownload(file);
        ASSERT_TRUE(waitFor([&] { return packetRequestsOf(sensor) >= packetsBefore + kPacketsBeforeFault; }));
        c.inject();
        ASSERT_TRUE(waitForDownloadEnd());

        const QString log = shownLog().mid(logBefore);
        const auto received = stoppedEarlyCount(log, kRecords);
        ASSERT_TRUE(received) << log.toStdString();
        EXPECT_EQ(log, kStart + stoppedEarly(*received, kRecords) + kFinished);
        EXPECT_GE(*received, (kPacketsBeforeFault - 1) * 4);
        EXPECT_EQ(rowsIn(file), *received) << "the file holds what the log counts";
    }
}

TEST_F(SensorFaults, UnpluggingDuringEachCommandEndsItInOrder) {
    startApp(150ms, waitedOutTiming()); // the request in flight at the unplug waits it out
    // A command's reply is held until the cable is pulled; a download's replies come, slowly,
    // until then, so that some records arrive.
    const SimulatedSensor::Faults heldReply = fault(&SimulatedSensor::Faults::holdReplies, true);
    const SimulatedSensor::Faults slowReplies = fault(&SimulatedSensor::Faults::latency, 300ms);
    const struct {
        const char* letters;
        std::size_t requestsBeforeUnplug; // of those letters
        SimulatedSensor::Faults faults;
        std::function<void()> command;
        QString logged;
    } cases[] = {
        {"AT", 1, heldReply, [this] { click("startRecordingButton"); },
         QStringLiteral("Cannot set sensor to record mode.\r\n")},
        {"NT", 1, heldReply, [this] { click("setNameButton"); },
         QStringLiteral("Can't set sensor name.\r\n")},
        {"ET", 1, heldReply, [this] { click("eraseMemoryButton"); },
         QStringLiteral("Can't erase memeory.\r\n")},
        {"VT", 1, heldReply, [] {}, QString()}, // the battery timer's next tick
        {"DT", 3, slowReplies, [this] { startDownload(path("unplugged.txt")); }, QString()},
    };
    int location = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letters);
        PluggedSensor& plugged =
            plugConnected(sensorWithRecords(100, 4), "usb-1-" + std::to_string(++location));
        ASSERT_TRUE(waitUntilShown("voltageLabel", QStringLiteral("3.70 V")));
        SimulatedSensor& sensor = plugged.sensor();
        sensor.setFaults(c.faults);
        const std::size_t needed = requestsOf(sensor, c.letters) + c.requestsBeforeUnplug;
        const qsizetype logBefore = shownLog().size();
        {
            const auto unplugger =
                unplugWhen(plugged, [&] { return requestsOf(sensor, c.letters) >= needed; });
            c.command();
        }
        plugged.releaseHeldReplies(); // too late: the cable is out
        ASSERT_TRUE(waitUntilShown("connectionLabel", QStringLiteral("Disconnected")));
        ASSERT_TRUE(app->contentView().downloadWorker == nullptr || waitForDownloadEnd());
        const std::string letters = c.letters;
        if (letters == "VT") {
            EXPECT_TRUE(waitUntilShown("voltageLabel", QStringLiteral("0.00 V")));
        }

        const QString log = shownLog().mid(logBefore);
        if (letters == "DT") {
            const auto received = stoppedEarlyCount(log, 400);
            ASSERT_TRUE(received) << log.toStdString();
            EXPECT_EQ(log, kStart + stoppedEarly(*received, 400) + kFinished);
            EXPECT_GT(*received, 0);
            EXPECT_EQ(rowsIn(path("unplugged.txt")), *received);
        } else {
            EXPECT_EQ(log, c.logged);
        }
        EXPECT_TRUE(app->contentView().attachedDevices().empty());
    }
}

TEST_F(SensorFaults, ASecondSensorPluggedInDuringADownloadLeavesItToTheFirst) {
    startApp(100ms);
    PluggedSensor& first = plugConnected(sensorWithRecords(200, 4), "usb-1-1");
    first.sensor().setFaults(fault(&SimulatedSensor::Faults::latency, 1ms));
    startDownload(path("first.txt"));
    ASSERT_TRUE(waitFor([&] { return app->contentView().downloadProgress >= 0.25; }));

    auto secondSensor = std::make_shared<SimulatedSensor>();
    auto contents = secondSensor->contents();
    contents.serialNumber = {'S', 'N', '0', '0', '9', '9', 0, 0};
    secondSensor->setContents(contents);
    PluggedSensor& second = plug(secondSensor, "usb-1-2");
    EXPECT_TRUE(waitUntilShown("serialNumberValue", QStringLiteral("SN0099")));
    ASSERT_TRUE(waitForDownloadEnd());

    EXPECT_EQ(shownLog(), kStart + kFinished);
    EXPECT_EQ(rowsIn(path("first.txt")), 800);
    EXPECT_EQ(requestsOf(second.sensor(), "DT"), 0u);
    // The battery is read from the first sensor, and so is every command.
    EXPECT_TRUE(waitFor([&] { return requestsOf(first.sensor(), "VT") > 0; }));
    EXPECT_EQ(requestsOf(second.sensor(), "VT"), 0u);
    typeInto("nameField", QStringLiteral("Crate 9"));
    click("setNameButton");
    EXPECT_EQ(requestsOf(first.sensor(), "NT"), 1u);
    EXPECT_EQ(requestsOf(second.sensor(), "NT"), 0u);
}

} // namespace
