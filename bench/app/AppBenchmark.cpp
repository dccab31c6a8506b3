// Reading, showing and exporting a recording of a million samples (1000 impacts of 1000
// samples at 10 kHz), the largest a sensor's download gives in practice.
#include "DataTextReader.h"
#include "FileChooser.h"
#include "Menus.h"
#include "PlotChartView.h"
#include "RecordedImpacts.h"
#include "ScatterPlotView.h"
#include "TempDirectory.h"
#include "WorkbookExport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

// The same file through pandas.read_csv, timed by Python itself (interpreter start and
// import excluded); the best of three runs on each side.
double pandasSeconds() {
    const std::string command = "/usr/bin/python3 -c \"import sys, time, pandas; t = time.perf_counter(); "
                                "pandas.read_csv(sys.argv[1], sep='\\t'); print(time.perf_counter() - t)\" " +
                                quoted(millionSamples().path);
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    double seconds = -1.0;
    if (!pipe || std::fscanf(pipe.get(), "%lf", &seconds) != 1) {
        return -1.0;
    }
    return seconds;
}

void BM_ReadDataVsPandas(benchmark::State& state) {
    double ours = 1e9;
    double pandas = 1e9;
    for (auto _ : state) {
        for (int run = 0; run < 3; ++run) {
            ours = std::min(ours, secondsOf([] { benchmark::DoNotOptimize(readRecording()); }));
            pandas = std::min(pandas, pandasSeconds());
        }
    }
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["pandas_ms"] = pandas * 1e3;
    state.counters["speedup"] = pandas / ours;
}
BENCHMARK(BM_ReadDataVsPandas)->Unit(benchmark::kMillisecond)->Iterations(1);

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::string(field).size()));
        }
    }
    return -1;
}

// In a fresh process (see main), the rise of the resident set's high-water mark while a read
// runs: the file's text plus the lists. Measured here, a heap that earlier benchmarks grew would
// hide it.
long readPeakRiseKilobytes(const std::string& path) {
    const long before = statusKilobytes("VmRSS:");
    {
        std::vector<std::uint16_t> impactIndex;
        std::vector<double> timestamp, dates, acceleration, peakg, vc;
        datareader::readData(path, 0, impactIndex, timestamp, dates, acceleration, peakg, vc);
        benchmark::DoNotOptimize(acceleration.data());
    }
    return statusKilobytes("VmHWM:") - before;
}

constexpr const char* kMeasureReadMemory = "--measure-read-memory";

void BM_ReadDataPeakMemory(benchmark::State& state) {
    const std::string command = quoted(std::filesystem::read_symlink("/proc/self/exe").string()) + " " +
                                kMeasureReadMemory + " " + quoted(millionSamples().path);
    long rise = -1;
    for (auto _ : state) {
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
        if (!pipe || std::fscanf(pipe.get(), "%ld", &rise) != 1) {
            state.SkipWithError("the measuring process failed");
            return;
        }
    }
    const double riseBytes = static_cast<double>(rise) * 1024;
    state.counters["peak_rise_MB"] = riseBytes / 1e6;
    state.counters["peak_over_file"] = riseBytes / static_cast<double>(millionSamples().bytes);
}
BENCHMARK(BM_ReadDataPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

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

// Smallest, median and largest of the per-iteration ratios, as counters named after `name`.
void reportRatios(benchmark::State& state, const std::string& name, std::vector<double> ratios) {
    std::sort(ratios.begin(), ratios.end());
    state.counters[name + "_min"] = ratios.front();
    state.counters[name + "_median"] = ratios[ratios.size() / 2];
    state.counters[name + "_max"] = ratios.back();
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

void BM_ExportToExcel(benchmark::State& state) {
    const PlotData data = readRecording();
    const std::string path = millionSamples().directory.file("export.xlsx");
    for (auto _ : state) {
        writeWorkbook(path, data);
    }
}
BENCHMARK(BM_ExportToExcel)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same cells written by a bare loop of libxlsxwriter calls: the floor for the export.
void BM_BareLibxlsxwriterLoop(benchmark::State& state) {
    const PlotData data = readRecording();
    const std::string path = millionSamples().directory.file("bare.xlsx");
    const char* headers[] = {"Impact Index", "Timestamp", "Acceleration (g)", "PeakG (g)",
                             "Velocity Change (m/s)"};
    for (auto _ : state) {
        lxw_workbook* workbook = workbook_new(path.c_str());
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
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
}
BENCHMARK(BM_BareLibxlsxwriterLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == kMeasureReadMemory) {
        std::printf("%ld\n", readPeakRiseKilobytes(argv[2]));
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
