// Peak memory of a whole download: a million records from the simulated sensor, the impact
// analysis and the data file. A program of its own, so that nothing else raises the peak.
#include "SimulatedSensor.h"
#include "SimulatedSensorChannel.h"
#include "VeskDevice.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sys/resource.h>

int main() {
    constexpr std::size_t kImpacts = 1000;
    constexpr std::size_t kSamplesPerImpact = 1000;

    auto sensor = std::make_shared<SimulatedSensor>();
    sensor->keepReceived(false);
    sensor->storeImpacts(kImpacts, kSamplesPerImpact);
    auto channel = std::make_shared<SimulatedSensorChannel>(sensor);
    VeskDevice device(HIDDevice{.id = "bench", .reportSize = 64, .device = channel, .name = "Vesk"}, nullptr);
    device.setConnected(true);

    const auto start = std::chrono::steady_clock::now();
    // As the main window drives it: the header, then packets until one fails or is empty.
    std::uint32_t announced = 0;
    double startTime = 0.0;
    std::uint16_t frequency = 0;
    device.getDataHeader(announced, startTime, frequency);
    std::uint16_t records = 0;
    while (announced != 0 && device.downloadData(startTime, frequency, records) && records != 0) {
    }
    const auto downloaded = std::chrono::steady_clock::now();
    device.calculatePeagVc();
    const std::string path = (std::filesystem::temp_directory_path() / "dravik-bench-download.txt").string();
    const bool saved = device.saveToFile(path);
    const auto end = std::chrono::steady_clock::now();

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
    std::printf("records announced %u, received %zu, file %s (%ju bytes)\n", announced,
                device.datalist.size(), saved ? "written" : "NOT written",
                saved ? static_cast<std::uintmax_t>(std::filesystem::file_size(path)) : 0);
    std::printf("download %.3f s, analysis and file %.3f s\n", seconds(downloaded - start),
                seconds(end - downloaded));
    std::printf("peak memory (max RSS) %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::filesystem::remove(path);
    return saved && device.datalist.size() == kImpacts * kSamplesPerImpact ? 0 : 1;
}
