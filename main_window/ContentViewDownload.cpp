#include "ContentView.h"

#include "TimerClass.h"
#include "VeskDevice.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <optional>

namespace {

// A screen shows a new frame every 16 ms or so: progress steps closer together than this
// would only keep the main thread busy redrawing values nobody gets to see.
constexpr auto kProgressStepInterval = std::chrono::milliseconds(10);

} // namespace

// What a download's worker tells the main thread while it runs.
struct ContentView::DownloadRun {
    std::atomic<std::uint32_t> recordCount{0}; // announced by the data header
    std::atomic<std::uint32_t> received{0};    // records of the packets so far
    std::atomic<bool> progressQueued{false};   // a progress step waits on the main thread
};

// How a download's worker ended, for the finish step.
struct ContentView::DownloadOutcome {
    bool headerRead = true;
    bool stoppedEarly = false; // a packet request failed before the sensor said it had no more
    std::uint32_t recordCount = 0;
    std::uint32_t received = 0;
    QString filepath;
    std::optional<bool> fileWritten; // absent when there was nothing to write
};

void ContentView::downloadData() {
    if (downloadButtonText == kDownloadDataTitle) {
        const auto path = prompts_->chooseSaveFile(this);
        if (!path) {
            return;
        }
        startDownload(*path);
    } else {
        stopDownload();
    }
}

void ContentView::startDownload(const QString& filepath) {
    isDownloading = true;
    downloadButtonText = kStopDownloadTitle;
    message += QStringLiteral("Start downloading.\r\n");
    if (const auto timer = batteryTimer()) {
        timer->stop();
    }
    // A cancelled download may still wait for its last packet; the new one runs after it, so
    // the two never share the sensor's sample list.
    auto run = std::make_shared<DownloadRun>();
    downloadWorker = std::make_shared<WorkItem>(
        [this, filepath, run](const WorkItem& self) {
            const DownloadOutcome outcome = downloadTask(filepath, self, run);
            mainThread_.post(
                [this, worker = self.shared_from_this(), outcome] { finishDownload(*worker, outcome); });
        },
        downloadWorker);
    downloadDisptachQueue.async(downloadWorker);
    refresh();
}

void ContentView::stopDownload() {
    downloadButtonText = kDownloadDataTitle;
    if (downloadWorker) {
        downloadWorker->cancel();
    }
    isDownloading = false;
    message += QStringLiteral("Downloading was canceled.\r\n");
    startTimer();
    refresh();
}

ContentView::DownloadOutcome ContentView::downloadTask(const QString& filepath, const WorkItem& worker,
                                                       const std::shared_ptr<DownloadRun>& run) {
    DownloadOutcome outcome;
    outcome.filepath = filepath;
    // The whole download works on this sensor, also once it has left the list.
    const auto sensor = firstDevice();
    if (!sensor) {
        return outcome;
    }
    std::vector<AccelData>().swap(sensor->datalist);
    double startTime = 0.0;
    std::uint16_t frequency = 0;
    outcome.headerRead = sensor->getDataHeader(outcome.recordCount, startTime, frequency);
    run->recordCount.store(outcome.recordCount);
    if (outcome.recordCount == 0) {
        return outcome;
    }
    const auto self = worker.shared_from_this();
    std::uint16_t packetRecords = 1;
    auto lastStep = std::chrono::steady_clock::time_point{};
    while (packetRecords != 0) {
        if (worker.isCancelled()) {
            return outcome;
        }
        const bool received = sensor->downloadData(startTime, frequency, packetRecords);
        outcome.received += packetRecords;
        if (!received) {
            outcome.stoppedEarly = true;
            // The failed packet may have appended records before its bad one; the log counts
            // what the file will hold.
            outcome.received = static_cast<std::uint32_t>(sensor->datalist.size());
            break;
        }
        run->received.store(outcome.received);
        if (const auto now = std::chrono::steady_clock::now(); now - lastStep >= kProgressStepInterval) {
            queueProgressStep(self, run);
            lastStep = now;
        }
    }
    if (worker.isCancelled()) {
        return outcome;
    }
    queueProgressStep(self, run); // the final count, however soon after the last step

    // What arrived before a failed request is analysed and written all the same: the sensor
    // may be gone, and its samples with it.
    sensor->calculatePeagVc();
    if (!sensor->datalist.empty()) {
        outcome.fileWritten = sensor->saveToFile(QFile::encodeName(filepath).toStdString());
    }
    return outcome;
}

void ContentView::queueProgressStep(const std::shared_ptr<const WorkItem>& worker,
                                    const std::shared_ptr<DownloadRun>& run) {
    // One step waiting is enough: it shows the count as it stands when it runs, so the main
    // thread never falls behind a fast download.
    if (run->progressQueued.exchange(true)) {
        return;
    }
    mainThread_.post([this, worker, run] {
        run->progressQueued.store(false);
        if (worker->isCancelled()) {
            return;
        }
        downloadProgress =
            static_cast<double>(run->received.load()) / static_cast<double>(run->recordCount.load());
        refresh();
    });
}

void ContentView::finishDownload(const WorkItem& worker, const DownloadOutcome& outcome) {
    if (worker.isCancelled()) {
        return; // the stop branch has already returned the window to idle
    }
    isDownloading = false;
    downloadButtonText = kDownloadDataTitle;
    if (!outcome.headerRead) {
        message += QStringLiteral("Can't read the data header.\r\n");
    }
    if (outcome.stoppedEarly) {
        message += QStringLiteral("Downloading stopped early: %1 of %2 records received.\r\n")
                       .arg(outcome.received)
                       .arg(outcome.recordCount);
    }
    if (outcome.fileWritten == false) {
        message += QStringLiteral("The data file %1 could not be written.\r\n").arg(outcome.filepath);
    }
    message += QStringLiteral("Downloading was finished.\r\n");
    startTimer();
    refresh();
}
