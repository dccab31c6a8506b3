#include "SimulatedSensor.h"
#include "SimulatedSensorChannel.h"
#include "VeskDevice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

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

void saveMillionSamples(benchmark::State& state) {
    Rig rig;
    rig.device.datalist = recording();
    rig.device.calculatePeagVc();
    const std::string path = (std::filesystem::temp_directory_path() / "dravik-bench-save.txt").string();
    for (auto _ : state) {
        if (!rig.device.saveToFile(path)) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSamples));
    std::filesystem::remove(path);
}
BENCHMARK(saveMillionSamples)->Unit(benchmark::kMillisecond);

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
