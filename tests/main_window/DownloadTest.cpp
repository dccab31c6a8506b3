/*
 * Drives the window's data download end to end against a simulated sensor through the Download
 * fixture. Each test stores impacts in the sensor and connects it. It then sets the path the fake
 * save panel returns, clicks the download button and waits until the window has left its
 * downloading state and the worker has ended. The checks cover the log lines, the progress steps,
 * the rows written, and the header and packet requests the sensor saw. They also cover the battery
 * polling, which stops during a download and runs again afterwards. Stopping, restarting,
 * unplugging and closing the window mid-download are each checked for ending promptly without
 * mixing samples from two downloads.
 */
#include "WindowFixture.h"

#include "TimerClass.h"
#include "VeskDevice.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

namespace {

using namespace std::chrono_literals;

// Log lines end in CRLF; expected logs are built by joining these constants in the order the
// events happen.
const QString kStart = QStringLiteral("Start downloading.\r\n");
const QString kFinished = QStringLiteral("Downloading was finished.\r\n");
const QString kCanceled = QStringLiteral("Downloading was canceled.\r\n");

class Download : public WindowFixture {
protected:
    // Replies that come late on a loaded machine still come within the wait.
    Download() { sensorTiming = patientTiming(); }

    // A sensor holding `impacts` impacts of `samples` samples, answering after `latency`.
    std::shared_ptr<SimulatedSensorChannel> connectWithRecords(std::size_t impacts, std::size_t samples,
                                                               std::chrono::microseconds latency = 0us) {
        auto sensor = std::make_shared<SimulatedSensor>();
        // The record count is impacts × samples, for example 2 × 5 = 10.
        sensor->storeImpacts(impacts, samples);
        auto channel = connectSensor("usb-1", sensor);
        // Latency is applied after connectSensor, so it affects only the requests that follow.
        sensor->setFaults(fault(&SimulatedSensor::Faults::latency, latency));
        // Forgets the connection's requests, so the request counts checked later cover only the
        // download.
        sensor->clearReceived();
        return channel;
    }
    void clickDownload(const QString& file) {
        // The fake save panel returns this path; a reset value makes it report a cancel, as
        // ACancelledSavePanelChangesNothing uses.
        prompts->saveFile = file;
        control<QPushButton>("downloadButton")->click();
    }
    bool waitForEnd() {
        // Both conditions are needed because the window leaves its downloading state at a stop
        // before the worker's task has finished.
        return waitFor([&] { return !window->isDownloading && window->downloadWorker->hasEnded(); });
    }
};

TEST_F(Download, FinishedDownloadWritesTheFileAndPollsTheBatteryAgain) {
    // Ten records in packets of 4 step the progress through 0.4, 0.8 and 1.0; the 30 ms latency
    // leaves time to sample each step.
    const auto channel = connectWithRecords(2, 5, 30ms); // 10 records: packets of 4, 4 and 2
    ASSERT_TRUE(waitFor([&] { return window->batteryTimer() != nullptr; }));
    const auto connectionTimer = window->batteryTimer();
    clickDownload(path("data.txt"));
    EXPECT_TRUE(window->isDownloading);
    EXPECT_EQ(control<QPushButton>("downloadButton")->text(), QStringLiteral("Stop Dowload"));
    EXPECT_TRUE(control<QPushButton>("downloadButton")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("eraseMemoryButton")->isEnabled());
    EXPECT_FALSE(connectionTimer->isRunning());

    std::vector<double> seen;
    ASSERT_TRUE(waitFor([&] {
        if (seen.empty() || seen.back() != window->downloadProgress) {
            seen.push_back(window->downloadProgress);
        }
        return !window->isDownloading;
    }));
    // The first sample is whatever progress held before the first packet arrived, so it is
    // dropped.
    seen.erase(seen.begin()); // the value before the first step
    ASSERT_FALSE(seen.empty());
    for (const double progress : seen) {
        EXPECT_TRUE(progress == 0.4 || progress == 0.8 || progress == 1.0) << progress;
    }
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 1.0);
    EXPECT_EQ(window->message, kStart + kFinished);
    EXPECT_EQ(rowsIn(path("data.txt")), 10);
    // Four requests: three answered with 4, 4 and 2 records, and a last empty reply that ends the
    // download.
    EXPECT_EQ(packetRequestsOf(channel->sensor()), 4u) << "three packets and the empty one";
    EXPECT_EQ(window->downloadButtonText, QStringLiteral("Download Data"));
    EXPECT_TRUE(control<QLabel>("percentageLabel")->isHidden());
    // Polling resumes on a new timer, not on the one stopped for the download.
    ASSERT_NE(window->batteryTimer(), connectionTimer);
    EXPECT_TRUE(window->batteryTimer()->isRunning());
}

TEST_F(Download, AnEmptySensorWritesNoFile) {
    connectWithRecords(0, 0);
    clickDownload(path("empty.txt"));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(window->message, kStart + kFinished);
    // rowsIn gives -1 for a file that is absent: with no records, no file is created.
    EXPECT_EQ(rowsIn(path("empty.txt")), -1);
}

TEST_F(Download, AnUnreadableHeaderIsReported) {
    const auto channel = connectWithRecords(1, 4);
    // The sensor acknowledges with a byte the header read does not accept; the log still closes
    // with kFinished.
    channel->sensor().setFaults(fault(&SimulatedSensor::Faults::ackByte, 'f'));
    clickDownload(path("data.txt"));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(window->message, kStart + QStringLiteral("Can't read the data header.\r\n") + kFinished);
    EXPECT_EQ(rowsIn(path("data.txt")), -1);
}

TEST_F(Download, AFileThatCannotBeWrittenIsReported) {
    connectWithRecords(1, 4);
    // The folder does not exist, so the file cannot be written; the message quotes the full path.
    const QString unwritable = path("missing-folder/data.txt");
    clickDownload(unwritable);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(window->message,
              kStart + QStringLiteral("The data file %1 could not be written.\r\n").arg(unwritable) +
                  kFinished);
}

TEST_F(Download, ACancelledSavePanelChangesNothing) {
    connectWithRecords(1, 4);
    prompts->saveFile.reset();
    control<QPushButton>("downloadButton")->click();
    EXPECT_EQ(prompts->savePanels, 1);
    EXPECT_FALSE(window->isDownloading);
    EXPECT_EQ(window->downloadWorker, nullptr);
    EXPECT_TRUE(window->message.isEmpty());
}

TEST_F(Download, StopWhileAPacketRequestWaitsEndsAtOnce) {
    // A 200 ms latency keeps the first packet request waiting long enough to stop before its
    // reply.
    const auto channel = connectWithRecords(10, 4, 200ms);
    clickDownload(path("data.txt"));
    ASSERT_TRUE(waitFor([&] { return packetRequestsOf(channel->sensor()) >= 1; }));
    control<QPushButton>("downloadButton")->click();
    // At once, before the request in flight has its reply.
    EXPECT_EQ(window->message, kStart + kCanceled);
    EXPECT_FALSE(window->isDownloading);
    EXPECT_EQ(control<QPushButton>("downloadButton")->text(), QStringLiteral("Download Data"));
    EXPECT_TRUE(window->batteryTimer()->isRunning());
    const auto requestsAtStop = packetRequestsOf(channel->sensor());

    ASSERT_TRUE(waitForEnd());
    // Only a request the task had begun before the stop.
    EXPECT_LE(packetRequestsOf(channel->sensor()), requestsAtStop + 1);
    EXPECT_EQ(window->message, kStart + kCanceled);
    EXPECT_EQ(rowsIn(path("data.txt")), -1);
}

TEST_F(Download, ARestartWaitsForTheCancelledDownloadsLastPacket) {
    // Five impacts of 4 samples give 20 records; 150 ms keeps the first download's packet in
    // flight during the restart.
    const auto channel = connectWithRecords(5, 4, 150ms); // 20 records
    clickDownload(path("first.txt"));
    ASSERT_TRUE(waitFor([&] { return packetRequestsOf(channel->sensor()) >= 1; }));
    control<QPushButton>("downloadButton")->click();
    clickDownload(path("second.txt")); // while the first still waits for its packet
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(window->message, kStart + kCanceled + kStart + kFinished);
    EXPECT_EQ(rowsIn(path("first.txt")), -1);
    EXPECT_EQ(rowsIn(path("second.txt")), 20) << "no sample of the cancelled download mixed in";
    // The device holds exactly 20 samples, so none from the cancelled download was appended.
    EXPECT_EQ(window->attachedDevices().front()->datalist.size(), 20u);
}

TEST_F(Download, ADownloadCancelledBeforeItRanStillKeepsTheChain) {
    const auto channel = connectWithRecords(5, 4, 150ms); // 20 records
    clickDownload(path("first.txt"));
    ASSERT_TRUE(waitFor([&] { return packetRequestsOf(channel->sensor()) >= 1; }));
    control<QPushButton>("downloadButton")->click();
    clickDownload(path("second.txt"));
    // This second stop comes before the second download's task starts, so that download sends no
    // header request.
    control<QPushButton>("downloadButton")->click(); // before the second has run
    clickDownload(path("third.txt"));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(window->message, kStart + kCanceled + kStart + kCanceled + kStart + kFinished);
    EXPECT_EQ(rowsIn(path("second.txt")), -1);
    EXPECT_EQ(rowsIn(path("third.txt")), 20) << "no sample of the first download mixed in";
    // One header request from the first download and one from the third.
    EXPECT_EQ(headerRequestsOf(channel->sensor()), 2u) << "the second download asked for nothing";
}

TEST_F(Download, AnUnpluggedSensorKeepsWhatArrivedAndSaysSo) {
    // The request in flight at the unplug waits out its reply wait.
    makeWindow(std::chrono::hours(1), waitedOutTiming());
    // 400 records at 5 ms each; unplugging after 20% leaves only part of them received.
    const auto channel = connectWithRecords(100, 4, 5ms); // 400 records
    clickDownload(path("data.txt"));
    ASSERT_TRUE(waitFor([&] { return window->downloadProgress >= 0.2; }));
    channel->unplug();
    detach("usb-1");
    ASSERT_TRUE(waitForEnd());
    const QRegularExpression early(
        QStringLiteral("Downloading stopped early: (\\d+) of 400 records received.\r\n"));
    const auto match = early.match(window->message);
    ASSERT_TRUE(match.hasMatch()) << window->message.toStdString();
    const int received = match.captured(1).toInt();
    EXPECT_GT(received, 0);
    EXPECT_LT(received, 400);
    // The early-stop line comes immediately before the closing kFinished.
    EXPECT_TRUE(window->message.endsWith(match.captured(0) + kFinished));
    // What arrived before the unplug is still written: the file holds exactly the reported count.
    EXPECT_EQ(rowsIn(path("data.txt")), received);
    EXPECT_FALSE(window->deviceConnected);
}

TEST_F(Download, ClosingTheWindowDuringADownloadEndsIt) {
    // Two hundred records in packets of 4 make 50 packets, plus the empty one that ends the
    // download.
    const auto channel = connectWithRecords(50, 4, 100ms); // 51 packet requests, 5 seconds
    clickDownload(path("data.txt"));
    ASSERT_TRUE(waitFor([&] { return packetRequestsOf(channel->sensor()) >= 1; }));
    // Taken before the window is reset, so it can be checked afterwards.
    const auto worker = window->downloadWorker;
    const auto requestsAtClose = packetRequestsOf(channel->sensor());
    // Destroying the window must cancel the worker and wait for it to end, because the checks
    // below run immediately after.
    window.reset();
    // Closed, the window has cancelled its download and seen it end, after at most the request
    // the task had begun; nothing was written.
    EXPECT_TRUE(worker->isCancelled());
    EXPECT_TRUE(worker->hasEnded());
    EXPECT_LE(packetRequestsOf(channel->sensor()), requestsAtClose + 1);
    EXPECT_EQ(rowsIn(path("data.txt")), -1);
}

} // namespace
