// Reading, showing and exporting a recording of a million samples (1000 impacts of 1000
// samples at 10 kHz), the largest a sensor's download gives in practice.
#include "DataTextReader.h"
#include "FileChooser.h"
#include "FileDescriptor.h"
#include "Menus.h"
#include "PlotChartView.h"
#include "RatioCounters.h"
#include "RecordedImpacts.h"
#include "ScatterPlotView.h"
#include "TempDirectory.h"
#include "WorkbookExport.h"
#include "WorkbookPackage.h"
#include "WorksheetCells.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <xlsxwriter.h>

namespace {

struct Recording {
    TempDirectory directory;
    std::string path;
    std::size_t bytes = 0;
};

const Recording& millionSamples() {
    static const Recording* recording = [] {
        auto* made = new Recording;
        const std::string text = dataFileOf(recordedImpacts(1000, 1000, 10000.0));
        made->path = made->directory.write("million.txt", text);
        made->bytes = text.size();
        return made;
    }();
    return *recording;
}

PlotData readRecording() {
    PlotData data;
    datareader::readData(millionSamples().path, 0, data.impactIndex, data.timestamp, data.dates,
                         data.acceleration, data.peakg, data.vc);
    data.fileName = millionSamples().path;
    return data;
}

// For a shell command line; the paths here hold no single quote.
std::string quoted(const std::string& path) {
    std::string text = "'";
    text.append(path).append("'");
    return text;
}

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- Reading

void BM_ReadData(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(readRecording());
    }
    state.counters["file_MB"] = static_cast<double>(millionSamples().bytes) / 1e6;
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_ReadData)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Reads against pandas.read_csv compare like with like: cold is the first read in a fresh
// process on both sides (this executable started in its read-timing mode, a fresh interpreter),
// warm is a read in a process that has already read the file. Both sides time the read alone,
// without process start-up or imports. Each cold sample pairs one fresh process of each side,
// started back to back so that a change of load on a shared machine weighs on both.
constexpr int kReadSamples = 7;
constexpr const char* kTimeReads = "--time-reads";

// Runs `command` and gives the numbers it prints, or nothing when it fails.
std::vector<double> numbersPrintedBy(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::vector<double> numbers;
    double number = 0.0;
    while (pipe && std::fscanf(pipe.get(), "%lf", &number) == 1) {
        numbers.push_back(number);
    }
    return numbers;
}

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::string(field).size()));
        }
    }
    return -1;
}

// Prints the seconds of `reads` reads of `path` and, last, the rise of the resident set's
// high-water mark over the first read, in bytes: the file's text plus the lists. Run in a fresh
// process, where no heap that earlier benchmarks grew hides the rise.
void printReadTimes(const std::string& path, int reads) {
    const long before = statusKilobytes("VmRSS:");
    long peakRise = 0;
    for (int read = 0; read < reads; ++read) {
        std::vector<std::uint16_t> impactIndex;
        std::vector<double> timestamp, dates, acceleration, peakg, vc;
        const auto start = std::chrono::steady_clock::now();
        datareader::readData(path, 0, impactIndex, timestamp, dates, acceleration, peakg, vc);
        benchmark::DoNotOptimize(acceleration.data());
        std::printf("%.9f\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (read == 0) {
            peakRise = statusKilobytes("VmHWM:") - before;
        }
    }
    std::printf("%ld\n", peakRise * 1024);
}

// The seconds of `reads` reads by this executable and by pandas, each side in one fresh process;
// the first of each is cold. Empty when either side fails. `peakRiseBytes` is ours.
struct ReadTimes {
    std::vector<double> ours;
    std::vector<double> pandas;
    double peakRiseBytes = 0.0;
};

ReadTimes readTimes(int reads) {
    const std::string path = quoted(millionSamples().path);
    const std::string count = std::to_string(reads);
    ReadTimes times;
    times.ours = numbersPrintedBy(quoted(std::filesystem::read_symlink("/proc/self/exe").string()) + " " +
                                  kTimeReads + " " + count + " " + path);
    times.pandas =
        numbersPrintedBy("/usr/bin/python3 -c \"import sys, time, pandas\nfor _ in range(int(sys.argv[1])):\n"
                         " t = time.perf_counter(); pandas.read_csv(sys.argv[2], sep='\\t'); "
                         "print(time.perf_counter() - t)\" " +
                         count + " " + path);
    if (times.ours.size() != static_cast<std::size_t>(reads) + 1 ||
        times.pandas.size() != static_cast<std::size_t>(reads)) {
        return {};
    }
    times.peakRiseBytes = times.ours.back();
    times.ours.pop_back();
    return times;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Minimum, median and maximum of the samples' ratios pandas over ours, and the median times.
void reportAgainstPandas(benchmark::State& state, const std::vector<double>& ours,
                         const std::vector<double>& pandas) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        ratios.push_back(pandas[i] / ours[i]);
    }
    state.counters["ours_ms_median"] = median(ours) * 1e3;
    state.counters["pandas_ms_median"] = median(pandas) * 1e3;
    reportRatios(state, "speedup", std::move(ratios));
}

void BM_ColdReadVsPandasCold(benchmark::State& state) {
    std::vector<double> ours, pandas, peakRise;
    for (auto _ : state) {
        for (int sample = 0; sample < kReadSamples; ++sample) {
            const ReadTimes times = readTimes(1);
            if (times.ours.empty()) {
                state.SkipWithError("a reading process failed");
                return;
            }
            ours.push_back(times.ours[0]);
            pandas.push_back(times.pandas[0]);
            peakRise.push_back(times.peakRiseBytes);
        }
    }
    reportAgainstPandas(state, ours, pandas);
    const double fileBytes = static_cast<double>(millionSamples().bytes);
    state.counters["peak_over_file_max"] = *std::max_element(peakRise.begin(), peakRise.end()) / fileBytes;
}
BENCHMARK(BM_ColdReadVsPandasCold)->Unit(benchmark::kMillisecond)->Iterations(1);

// Warm samples: the reads after the first in each process.
void BM_WarmReadVsPandasWarm(benchmark::State& state) {
    ReadTimes times;
    for (auto _ : state) {
        times = readTimes(kReadSamples + 1);
    }
    if (times.ours.empty()) {
        state.SkipWithError("a reading process failed");
        return;
    }
    reportAgainstPandas(state, {times.ours.begin() + 1, times.ours.end()},
                        {times.pandas.begin() + 1, times.pandas.end()});
}
BENCHMARK(BM_WarmReadVsPandasWarm)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Showing

class ChosenFile : public FileChooser {
public:
    std::optional<QString> chooseFileToOpen(const FilePanel&) override {
        return QString::fromStdString(millionSamples().path);
    }
    std::optional<QString> chooseFileToSave(const FilePanel&) override { return std::nullopt; }
};

std::unique_ptr<Menus> newMenus() {
    return std::make_unique<Menus>(std::make_unique<ChosenFile>(), [](const QUrl&) { return true; });
}

struct ChartSizes {
    QSize line;
    QSize scatter;
};

// The least that opening a data window can cost: one read, then each chart built and drawn once
// at the size the window gives it. The charts are handed back so that their destruction stays
// outside the measured time, as the data window's does.
double readAndDrawEachChartOnce(const ChartSizes& sizes, std::unique_ptr<PlotChartView>& line,
                                std::unique_ptr<ScatterPlotView>& scatter) {
    return secondsOf([&] {
        const PlotData data = readRecording();
        line = std::make_unique<PlotChartView>(data.dates, data.acceleration);
        scatter = std::make_unique<ScatterPlotView>(data.vc, data.peakg);
        line->resize(sizes.line);
        scatter->resize(sizes.scatter);
        benchmark::DoNotOptimize(line->grab());
        benchmark::DoNotOptimize(scatter->grab());
    });
}

// From "Open File..." to a data window whose two charts have been drawn, against the anchor
// above measured in the same iteration; the two take turns at going first.
void BM_OpenDataWindow(benchmark::State& state) {
    ChartSizes sizes;
    {
        auto menus = newMenus();
        menus->openFileAction();
        QApplication::processEvents();
        sizes = {menus->plotViews()[0]->lineChart().size(), menus->plotViews()[0]->scatterChart().size()};
    }
    std::vector<double> ratios;
    bool openFirst = true;
    for (auto _ : state) {
        std::unique_ptr<Menus> menus;
        const auto open = [&] {
            return secondsOf([&] {
                menus = newMenus();
                menus->openFileAction();
                QApplication::processEvents();
                benchmark::DoNotOptimize(menus->windows()[0]->grab());
            });
        };
        std::unique_ptr<PlotChartView> line;
        std::unique_ptr<ScatterPlotView> scatter;
        double opening = 0.0;
        double anchor = 0.0;
        if (openFirst) {
            opening = open();
            anchor = readAndDrawEachChartOnce(sizes, line, scatter);
        } else {
            anchor = readAndDrawEachChartOnce(sizes, line, scatter);
            opening = open();
        }
        openFirst = !openFirst;
        state.SetIterationTime(opening);
        ratios.push_back(opening / anchor);
    }
    reportRatios(state, "open_over_read_and_draw", std::move(ratios));
}
BENCHMARK(BM_OpenDataWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// The acceleration chart as the chart library draws it by itself, every circle antialiased
// anew: the anchor for redrawing after a zoom.
std::unique_ptr<QCustomPlot> directlyDrawnChart(const PlotChartView& like, const PlotData& data) {
    auto chart = std::make_unique<QCustomPlot>();
    QCPGraph* set = chart->addGraph();
    set->setPen(QPen(Qt::blue));
    set->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, Qt::blue, Qt::blue, 6.0));
    QVector<QCPGraphData> points;
    for (std::size_t i = 0; i < data.acceleration.size(); ++i) {
        points.append(QCPGraphData(data.dates[i], data.acceleration[i]));
    }
    set->data()->set(points, true);
    chart->xAxis->setTicker(like.xAxis->ticker());
    chart->xAxis->setTickLabelRotation(like.xAxis->tickLabelRotation());
    chart->xAxis->setRange(like.xAxis->range());
    chart->yAxis->setRange(like.yAxis->range());
    chart->resize(like.size());
    chart->show();
    return chart;
}

// Redrawing the acceleration chart after one step of zooming in or out along time, against the
// same step on the chart drawn directly by the library.
void BM_RepaintAfterZoom(benchmark::State& state) {
    auto menus = newMenus();
    menus->openFileAction();
    QApplication::processEvents();
    PlotChartView& chart = menus->plotViews()[0]->lineChart();
    const auto direct = directlyDrawnChart(chart, menus->plotViews()[0]->data());
    QApplication::processEvents();
    const auto zoomAndRedraw = [](QCustomPlot& plot, double factor) {
        return secondsOf([&] {
            plot.xAxis->scaleRange(factor, plot.xAxis->range().center());
            plot.replot(QCustomPlot::rpImmediateRefresh);
        });
    };
    std::vector<double> ratios;
    bool zoomIn = true;
    for (auto _ : state) {
        const double factor = zoomIn ? 0.5 : 2.0;
        zoomIn = !zoomIn;
        const double ours = zoomAndRedraw(chart, factor);
        ratios.push_back(ours / zoomAndRedraw(*direct, factor));
        state.SetIterationTime(ours);
    }
    reportRatios(state, "ours_over_direct", std::move(ratios));
}
BENCHMARK(BM_RepaintAfterZoom)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

// ---- Exporting

// The same cells as the export, written by a bare loop of libxlsxwriter calls: the floor for
// the export.
void writeBareLoop(const std::string& path, const PlotData& data) {
    lxw_workbook* workbook = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    const char* headers[] = {"Impact Index", "Timestamp", "Acceleration (g)", "PeakG (g)",
                             "Velocity Change (m/s)"};
    for (lxw_col_t c = 0; c < 5; ++c) {
        worksheet_write_string(sheet, 0, c, headers[c], nullptr);
    }
    for (std::size_t i = 0; i < data.acceleration.size(); ++i) {
        const auto row = static_cast<lxw_row_t>(i + 1);
        worksheet_write_number(sheet, row, 0, data.impactIndex[i], nullptr);
        worksheet_write_number(sheet, row, 1, data.timestamp[i], nullptr);
        worksheet_write_number(sheet, row, 2, data.acceleration[i], nullptr);
        if (i < data.peakg.size()) {
            worksheet_write_number(sheet, row, 3, data.peakg[i], nullptr);
            worksheet_write_number(sheet, row, 4, data.vc[i], nullptr);
        }
    }
    workbook_close(workbook);
}

// The export, its check of the written package included, against the bare loop measured in the
// same iteration; the two take turns at going first. The check's own time is measured on the
// exported file right after, as warm as the export's own check finds it.
void BM_ExportToExcel(benchmark::State& state) {
    const PlotData data = readRecording();
    const std::string path = millionSamples().directory.file("export.xlsx");
    const std::string barePath = millionSamples().directory.file("bare.xlsx");
    std::size_t cells = 0;
    for (WorksheetCells sequence(data); sequence.next();) {
        ++cells;
    }
    // Once each beforehand, so that neither side pays alone for growing the heap.
    writeWorkbook(path, data);
    writeBareLoop(barePath, data);
    std::vector<double> ratios;
    std::vector<double> checkMilliseconds;
    bool exportFirst = true;
    for (auto _ : state) {
        const auto exportOnce = [&] { return secondsOf([&] { writeWorkbook(path, data); }); };
        const auto bareOnce = [&] { return secondsOf([&] { writeBareLoop(barePath, data); }); };
        double exporting = 0.0;
        double bare = 0.0;
        if (exportFirst) {
            exporting = exportOnce();
            bare = bareOnce();
        } else {
            bare = bareOnce();
            exporting = exportOnce();
        }
        exportFirst = !exportFirst;
        state.SetIterationTime(exporting);
        ratios.push_back(exporting / bare);

        const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        bool whole = false;
        checkMilliseconds.push_back(secondsOf([&] { whole = isWholeWorkbook(file.get(), data, cells); }) *
                                    1e3);
        if (!whole) {
            state.SkipWithError("the exported workbook did not pass its check");
            return;
        }
    }
    reportRatios(state, "export_over_bare", std::move(ratios));
    // Not a ratio, but its spread tells the same.
    reportRatios(state, "check_ms", std::move(checkMilliseconds));
}
BENCHMARK(BM_ExportToExcel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == kTimeReads) {
        printReadTimes(argv[3], std::stoi(argv[2]));
        return 0;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
