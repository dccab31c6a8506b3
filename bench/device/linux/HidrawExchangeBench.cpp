/*
 * Measures the round trip of one battery-voltage request to a simulated sensor over a socket pair,
 * in two benchmarks. The first drives a bare HidrawChannel: a receiver callback counts replies
 * under a mutex and wakes the benchmark loop through a condition variable. The second goes through
 * VeskDevice's readBatteryVoltage over the same kind of channel. Each iteration is one request and
 * its reply, counted as an item. Both run on real time, since most of an iteration is spent
 * waiting, which CPU time would not count.
 */
#include "Protocol.h"
#include "SocketPairSensor.h"
#include "VeskDevice.h"
#include "linux/HidrawChannel.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

namespace {

constexpr std::int64_t kReportSize = 64;
// The sensor logs every request; the log is emptied now and then so that it does not grow.
constexpr std::int64_t kRequestsBetweenLogClears = 10000;

// One request and the wait for its reply, straight on the channel.
void HidrawChannelExchange(benchmark::State& state) {
    const auto sensor = std::make_shared<SimulatedSensor>();
    SocketPairSensor device(sensor);
    HidrawChannel channel(device.takeHostEnd(), kReportSize);
    std::mutex mutex; // guards replies
    std::condition_variable replied;
    std::uint64_t replies = 0;
    channel.setInputReportReceiver([&](std::span<const std::uint8_t>) {
        std::lock_guard lock(mutex);
        ++replies;
        replied.notify_one();
    });
    const protocol::Frame request = protocol::batteryVoltageRequest();
    // The frame's first byte goes to sendOutputReport separately as request[0]; the report passed
    // with it is the rest of the frame.
    const std::span<const std::uint8_t> report = std::span(request).subspan(1);
    for (auto _ : state) {
        std::unique_lock lock(mutex);
        // The target is taken under the lock before sending, and the wait tests >= rather than ==,
        // so a reply that lands before wait() begins still ends the wait.
        const std::uint64_t awaited = replies + 1;
        lock.unlock();
        if (!channel.sendOutputReport(request[0], report)) {
            state.SkipWithError("send failed");
            break;
        }
        lock.lock();
        // The predicate guards against spurious wake-ups and against a notify that came before the
        // wait started.
        replied.wait(lock, [&] { return replies >= awaited; });
        if (state.iterations() % kRequestsBetweenLogClears == 0) {
            sensor->clearReceived();
        }
    }
    // The mutex, condition variable and counter are destroyed before the channel, so the receiver
    // is cleared first and a late reply cannot reach them.
    channel.setInputReportReceiver({});
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(HidrawChannelExchange)->UseRealTime();

// A whole sensor command: the battery voltage read through VeskDevice and the channel.
void VeskDeviceBatteryRead(benchmark::State& state) {
    const auto sensor = std::make_shared<SimulatedSensor>();
    SocketPairSensor device(sensor);
    VeskDevice vesk(HIDDevice{.id = "usb-1/input0",
                              .vendorId = 0x0483,
                              .productId = 0x5721,
                              .reportSize = kReportSize,
                              .device = std::make_shared<HidrawChannel>(device.takeHostEnd(), kReportSize),
                              .name = "sensor"},
                    nullptr);
    vesk.setConnected(true);
    for (auto _ : state) {
        float volts = 0.0f;
        if (!vesk.readBatteryVoltage(volts)) {
            state.SkipWithError("read failed");
            break;
        }
        // Keeps the compiler from discarding the read's result as unused.
        benchmark::DoNotOptimize(volts);
        if (state.iterations() % kRequestsBetweenLogClears == 0) {
            sensor->clearReceived();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(VeskDeviceBatteryRead)->UseRealTime();

} // namespace
