// Downloads 1,000,000 records from the simulated sensor, without latency, once through the bare
// sensor loop (header, packets, analysis, file) and once through the main window's whole
// download path (work item, progress steps, analysis, file, finish step), and measures how
// late a 10 ms timer of the main thread fires while the window downloads.
//
//   main_window_download_bench [runs]

#include "ContentView.h"
#include "HIDDeviceMonitor.h"
#include "OperatorPrompts.h"
#include "ScriptedDeviceSource.h"
#include "SimulatedSensor.h"
#include "SimulatedSensorChannel.h"
#include "VeskDevice.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kImpacts = 10000;
// 10000 impacts of 100 samples each; both size checks below compare the received records with this
// product.
constexpr std::size_t kSamplesPerImpact = 100; // 1,000,000 records

// Answers every save prompt with the fixed path and declines every confirmation, so the window's
// download runs without dialogs.
class FixedFile : public OperatorPrompts {
public:
    explicit FixedFile(QString file) : file_(std::move(file)) {}
    std::optional<QString> chooseSaveFile(QWidget*) override { return file_; }
    bool confirm(QWidget*, const QString&, const QString&) override { return false; }

private:
    QString file_;
};

// A fresh, full sensor for each path and each run, so no run starts with storage that an earlier
// download has already drained.
std::shared_ptr<SimulatedSensor> fullSensor() {
    auto sensor = std::make_shared<SimulatedSensor>();
    sensor->storeImpacts(kImpacts, kSamplesPerImpact);
    return sensor;
}

// The lambda holds a copy of the shared pointer, so the channel stays alive and the same channel
// is returned on every open.
AttachedDevice attachedSensor(const std::shared_ptr<SimulatedSensorChannel>& channel) {
    return AttachedDevice{.id = "bench",
                          .vendorId = 0x0483,
                          .productId = 0x5721,
                          .usages = {},
                          .reportSize = SimulatedSensor::kReportSize,
                          .name = "Vesk sensor",
                          .openChannel = [channel] { return channel; }};
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double bareLoop(const std::string& file) {
    auto channel = std::make_shared<SimulatedSensorChannel>(fullSensor());
    HIDDevice hid{.id = "bench",
                  .vendorId = 0x0483,
                  .productId = 0x5721,
                  .reportSize = 64,
                  .device = channel,
                  .name = ""};
    VeskDevice sensor(hid, nullptr);
    sensor.setConnected(true);
    // Only the download itself is timed: the header, the packet loop, the analysis and the file.
    // Building the sensor and channel is left out.
    const auto start = Clock::now();
    std::uint32_t count = 0;
    double startTime = 0.0;
    std::uint16_t frequency = 0;
    sensor.getDataHeader(count, startTime, frequency);
    // Starts at 1 so the loop runs at least once. The loop ends when downloadData fails or reports
    // zero records.
    std::uint16_t records = 1;
    while (records != 0 && sensor.downloadData(startTime, frequency, records)) {
    }
    sensor.calculatePeagVc();
    sensor.saveToFile(file);
    const auto elapsed = Clock::now() - start;
    // A short download is reported on stderr, but its time is still returned and counted in the
    // median.
    if (sensor.datalist.size() != kImpacts * kSamplesPerImpact) {
        std::fprintf(stderr, "bare loop received %zu records\n", sensor.datalist.size());
    }
    return seconds(elapsed);
}

struct WindowRun {
    double seconds = 0.0;
    double longestLateness = 0.0; // seconds a 10 ms timer of the main thread fired late
};

WindowRun windowPath(const QString& file) {
    auto source = std::make_unique<ScriptedDeviceSource>();
    ScriptedDeviceSource* scripted = source.get();
    auto monitor = std::make_shared<HIDDeviceMonitor>(
        std::vector<HIDMonitorData>{
            {.vendorId = 0x0483, .productId = 0x5721, .usagePage = std::nullopt, .usage = std::nullopt}},
        std::move(source));
    ContentView window(ContentView::Collaborators{.monitor = monitor,
                                                  .sensorTiming = SensorTiming::product(),
                                                  .prompts = std::make_shared<FixedFile>(file),
                                                  .batteryInterval = std::chrono::hours(1)});
    window.show();
    scripted->attach(attachedSensor(std::make_shared<SimulatedSensorChannel>(fullSensor())));
    // Pumps events for at most 10 ms at a time until the monitor's arrival has reached the window.
    while (!window.deviceConnected) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    WindowRun run;
    // Each timeout records how much more than 10 ms has passed since the previous one. For
    // example, a 35 ms gap gives 0.025 s, and only the largest value is kept.
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    auto last = Clock::now();
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        run.longestLateness = std::max(run.longestLateness, seconds(now - last) - 0.010);
        last = now;
    });
    ticker.start();
    // Reset after start(), so the time spent setting up the timer does not count as lateness.
    last = Clock::now();

    const auto start = Clock::now();
    window.downloadData();
    while (window.isDownloading) {
        // Blocks until an event arrives, so the timer and the download's queued steps are served
        // without a busy loop.
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    run.seconds = seconds(Clock::now() - start);
    ticker.stop();
    if (window.attachedDevices().front()->datalist.size() != kImpacts * kSamplesPerImpact) {
        std::fprintf(stderr, "window received %zu records\n",
                     window.attachedDevices().front()->datalist.size());
    }
    return run;
}

} // namespace

int main(int argc, char** argv) {
    // Uses the offscreen platform unless the caller chose one, so the bench runs without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    // A count that is not a number, or is below one, becomes 1, so the median's v[v.size() / 2]
    // always exists. With 4 runs the median is the sorted element at index 2.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // Every run overwrites the same two file names, and the directory is removed together with
    // them at exit.
    QTemporaryDir dir;
    std::vector<double> bare, windowed, lateness;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(bareLoop(dir.filePath(QStringLiteral("bare.txt")).toStdString()));
        const WindowRun run = windowPath(dir.filePath(QStringLiteral("window.txt")));
        windowed.push_back(run.seconds);
        lateness.push_back(run.longestLateness);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("records                 %zu\n", kImpacts * kSamplesPerImpact);
    std::printf("bare VeskDevice loop    %.3f s (median of %d)\n", median(bare), runs);
    std::printf("window download path    %.3f s (median of %d)\n", median(windowed), runs);
    // The two medians may come from different runs.
    std::printf("ratio window/bare       %.2f (target <= 1.30)\n", median(windowed) / median(bare));
    std::printf("main thread lateness    %.1f ms at most (target <= 50 ms)\n",
                *std::max_element(lateness.begin(), lateness.end()) * 1000.0);
    return 0;
}
