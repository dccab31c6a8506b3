#include "RatioCounters.h"
#include "SimulatedSensor.h"
#include "SimulatedSensorChannel.h"
#include "TestMount.h"
#include "VeskDevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kSamples = 1000000;

// A connected sensor object over a simulated sensor that answers inside the send.
struct Rig {
    Rig() {
        sensor->keepReceived(false);
        device.setConnected(true);
    }
    std::shared_ptr<SimulatedSensor> sensor = std::make_shared<SimulatedSensor>();
    std::shared_ptr<SimulatedSensorChannel> channel = std::make_shared<SimulatedSensorChannel>(sensor);
    VeskDevice device{HIDDevice{.id = "bench", .reportSize = 64, .device = channel, .name = "Vesk"}, nullptr};
};

// A million samples in impacts of a thousand, as a long recording at 10 kHz gives them.
std::vector<AccelData> recording() {
    std::vector<AccelData> samples;
    samples.reserve(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
        const double phase = static_cast<double>(i % 1000) / 1000.0;
        samples.push_back(AccelData{
            .impact_index = static_cast<std::uint16_t>(i / 1000 + 1),
            .over_range = 0,
            .time_stamp = 1700000000.5 + static_cast<double>(i) / 10000.0,
            .accel = 150.0 * std::sin(phase * 3.141592653589793),
        });
    }
    return samples;
}

void exchangesPerSecond(benchmark::State& state) {
    Rig rig;
    float volts = 0.0f;
    for (auto _ : state) {
        if (!rig.device.readBatteryVoltage(volts)) {
            state.SkipWithError("exchange failed");
            break;
        }
        benchmark::DoNotOptimize(volts);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(exchangesPerSecond);

// The same rows written by plain C stdio, one fprintf a row, synced as saveToFile syncs its
// file: the anchor the writer is measured against.
bool printfWriter(const std::string& path, const VeskDevice& device) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    std::fputs("ImpactIndex\tTimestamp(s)\tAcceleration(g)\tPeakG(g)\tVelocityChange(m/s)\r\n", file);
    const std::size_t impacts = std::min(device.peakg.size(), device.vc.size());
    for (std::size_t i = 0; i < device.datalist.size(); ++i) {
        const AccelData& sample = device.datalist[i];
        if (i < impacts) {
            std::fprintf(file, "%04d\t%.5f\t%.2f\t%.2f\t%.2f\r\n", sample.impact_index, sample.time_stamp,
                         sample.accel, device.peakg[i], device.vc[i]);
        } else {
            std::fprintf(file, "%04d\t%.5f\t%.2f\r\n", sample.impact_index, sample.time_stamp, sample.accel);
        }
    }
    const bool flushed = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    return std::fclose(file) == 0 && flushed;
}

double secondsOf(const std::function<bool()>& write) {
    const auto start = std::chrono::steady_clock::now();
    const bool done = write();
    return done ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1.0;
}

// Times `measured` against `anchor` in turns, each going first every other time. The time is
// the measured one's; the counters named `name` give its time over the anchor's of the same
// turn: min, median and max.
void measureInTurns(benchmark::State& state, const std::string& name, const std::function<bool()>& measured,
                    const std::function<bool()>& anchor) {
    std::vector<double> ratios;
    for (auto _ : state) {
        const bool measuredFirst = ratios.size() % 2 == 0;
        const double first = secondsOf(measuredFirst ? measured : anchor);
        const double second = secondsOf(measuredFirst ? anchor : measured);
        const double timed = measuredFirst ? first : second;
        const double anchored = measuredFirst ? second : first;
        if (timed < 0 || anchored < 0) {
            state.SkipWithError("write failed");
            break;
        }
        state.SetIterationTime(timed);
        ratios.push_back(timed / anchored);
    }
    reportRatios(state, name, std::move(ratios));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSamples));
}

// saveToFile against the printf writer, into the same folder.
void saveMillionSamples(benchmark::State& state) {
    Rig rig;
    rig.device.datalist = recording();
    rig.device.calculatePeagVc();
    const auto folder = std::filesystem::temp_directory_path();
    const std::string path = (folder / "dravik-bench-save.txt").string();
    const std::string anchorPath = (folder / "dravik-bench-printf.txt").string();
    measureInTurns(
        state, "vs_printf", [&] { return rig.device.saveToFile(path); },
        [&] { return printfWriter(anchorPath, rig.device); });
    std::filesystem::remove(path);
    std::filesystem::remove(anchorPath);
}
BENCHMARK(saveMillionSamples)->UseManualTime()->Iterations(11)->Unit(benchmark::kMillisecond);

// saveToFile over an earlier save in `folder` that has a second hard link, so that the contents
// are written into it, against the same save over one without, which the new file is renamed
// over.
void measureInPlaceAgainstRenamed(benchmark::State& state, const std::filesystem::path& folder) {
    Rig rig;
    rig.device.datalist = recording();
    rig.device.calculatePeagVc();
    const std::string path = (folder / "dravik-bench-in-place.txt").string();
    const std::string link = (folder / "dravik-bench-in-place-link.txt").string();
    const std::string renamedPath = (folder / "dravik-bench-renamed.txt").string();
    if (!rig.device.saveToFile(path) || !rig.device.saveToFile(renamedPath)) {
        state.SkipWithError("write failed");
        return;
    }
    std::filesystem::remove(link);
    std::filesystem::create_hard_link(path, link);
    measureInTurns(
        state, "vs_renamed", [&] { return rig.device.saveToFile(path); },
        [&] { return rig.device.saveToFile(renamedPath); });
    for (const std::string& name : {path, link, renamedPath}) {
        std::filesystem::remove(name);
    }
}

// In the temporary folder: on a disk that shares no blocks between files, such as ext4, the
// contents are copied into the file.
void saveMillionSamplesInPlace(benchmark::State& state) {
    measureInPlaceAgainstRenamed(state, std::filesystem::temp_directory_path());
}
BENCHMARK(saveMillionSamplesInPlace)->UseManualTime()->Iterations(11)->Unit(benchmark::kMillisecond);

// On a btrfs disk, where the file takes the blocks of the new contents instead of a copy of
// them. Mounting the disk needs root.
void saveMillionSamplesInPlaceOnBtrfs(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / "dravik-bench-btrfs";
    std::filesystem::create_directory(folder);
    {
        const TestMount disk = TestMount::diskImage(TestMount::DiskFormat::Btrfs, folder.string(), 1024);
        if (disk.mounted()) {
            measureInPlaceAgainstRenamed(state, folder);
        } else {
            state.SkipWithError(("cannot mount a btrfs disk: needs " + disk.lack()).c_str());
        }
    }
    std::filesystem::remove(folder);
}
BENCHMARK(saveMillionSamplesInPlaceOnBtrfs)->UseManualTime()->Iterations(11)->Unit(benchmark::kMillisecond);

void analyseMillionSamples(benchmark::State& state) {
    Rig rig;
    rig.device.datalist = recording();
    for (auto _ : state) {
        rig.device.calculatePeagVc();
        benchmark::DoNotOptimize(rig.device.vc.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSamples));
}
BENCHMARK(analyseMillionSamples)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
