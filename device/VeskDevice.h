#pragma once

#include "HIDDevice.h"
#include "OperationQueue.h"
#include "SensorTiming.h"
#include "Typedef.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class HIDDeviceMonitor;

// One attached impact sensor: what its commands learned from it, and its end of the report
// exchange. Every command sends one request frame and waits for the sensor's next input
// report, at most the reply wait; one request per sensor is in flight at a time, whatever the
// thread. Commands return a success flag and never log: the caller decides what to show.
class VeskDevice {
public:
    VeskDevice(const HIDDevice& device, std::shared_ptr<HIDDeviceMonitor> monitor,
               SensorTiming timing = SensorTiming::product());
    ~VeskDevice();
    VeskDevice(const VeskDevice&) = delete;
    VeskDevice& operator=(const VeskDevice&) = delete;

    const HIDDevice deviceInfo;
    const std::shared_ptr<HIDDeviceMonitor> deviceMonitor;

    // What the commands learn; plain fields, written by a command and read by its caller.
    std::int64_t reportSize = 0;
    std::vector<double> vc;    // velocity change of each impact, m/s
    std::vector<double> peakg; // peak acceleration of each impact, g
    std::int64_t downloadCount = 0;
    float max_acceleration = 0.0f;
    std::uint16_t max_frequency = 0;
    std::vector<std::uint8_t> firmware_version{0, 0};
    std::vector<std::uint8_t> hardware_version{0, 0};
    std::string modelNumber;
    std::string serialNumber;
    std::string sensorName;
    std::string firmwareVersion;
    std::string hardwareVersion;
    std::uint16_t memorySize = 0;
    float sensorDiameter = 0.0f;
    float sensorWeight = 0.0f;
    std::vector<AccelData> datalist; // downloaded samples in arrival order
    std::function<void(const HIDDevice&)> usbConnectEvent;
    std::function<void(const std::string&)> usbDisconnectEvent;

    // While false nothing is sent. Set by the owner from any thread.
    bool connected() const { return connected_.load(); }
    void setConnected(bool connected) { connected_.store(connected); }

    // The last input report delivered, and whether any was.
    std::vector<std::uint8_t> inputDataBuffer() const;
    bool dataReceived() const;
    // Requests that wait for another request's turn to end before they send.
    std::size_t requestsWaitingForTurn() const;

    // A serial queue named "read queue", made on the first call; the object's end waits for
    // the operations queued on it.
    OperationQueue& readQueue();

    // Transport. `buffer` holds the report id, then the report.
    bool writeRawReportToDevice(std::span<const std::uint8_t> buffer);
    void inputCallback(std::span<const std::uint8_t> report);
    // The reply with one 0 byte in front, so that reply byte k lines up with request byte k.
    // Waits for it at most the reply wait; a thread with no request open gets false after the
    // whole wait, one whose turn was taken over gets false at once.
    bool readSingleReportFromDevice(std::vector<std::uint8_t>& buffer);

    // Commands.
    bool getDataHeader(std::uint32_t& recordCount, double& startTime, std::uint16_t& frequency);
    bool readRecordSetting(std::uint32_t& recordCount, double& startTime, std::uint16_t& frequency,
                           std::uint16_t& threshold);
    bool startRecording(std::uint16_t freq, std::uint16_t thresh);
    bool downloadData(double record_time_stamp, std::uint16_t frequnecy, std::uint16_t& record_num);
    bool setSensorName(std::string_view name);
    void calculatePeagVc();
    bool saveToFile(const std::string& filepath);
    bool readBatteryVoltage(float& voltage);
    bool sensorSettings(std::uint8_t setting, bool on);
    bool eraseMemory();
    void update();
    bool readSensorInfo();

private:
    using Clock = std::chrono::steady_clock;

    // Which sends the pause between send and read follows.
    enum class PauseAfter {
        SuccessfulSend,
        AnySend, // the sensor needs the pause to act on the request even when the send failed
    };
    // Whether the sender is sure to read after a successful send.
    enum class ReadFollows { Surely, UpToTheCaller };
    // One exchange: send, pause, then read; nullopt unless the reply is accepted. Nothing is
    // read after a failed send.
    std::optional<std::vector<std::uint8_t>> exchange(std::span<const std::uint8_t> request,
                                                      std::chrono::microseconds pauseBeforeRead = {},
                                                      PauseAfter pauseAfter = PauseAfter::SuccessfulSend);
    bool send(std::span<const std::uint8_t> buffer, ReadFollows readFollows);
    void waitForTurn(std::unique_lock<std::mutex>& lock);
    void endTurn(std::unique_lock<std::mutex>& lock);
    void pause(std::chrono::microseconds duration) const;

    const SensorTiming timing_;
    std::atomic<bool> connected_{false};

    mutable std::mutex exchangeMutex_; //!< Guards every field below up to readQueue_
    std::condition_variable exchangeChanged_;
    // The turn: from a request's send until the end of the read that follows it, only its
    // holder sends. The lease is the only way a turn ends without its holder, and it runs only
    // where a turn could stay taken for ever: from the end of a send whose caller may never
    // read until that caller's read starts. A send has none (a write to a slow device can
    // block for seconds), nor have a command's pause and a read, which end by themselves
    // however late their thread wakes; so only a holder that never reads loses its turn.
    bool turnTaken_ = false;
    std::thread::id turnHolder_;
    bool leaseRunning_ = false;
    Clock::time_point leaseStart_;  // the end of the send
    std::thread::id turnTakenFrom_; // a holder whose lease ran out, until it reads or sends
    std::size_t turnWaiters_ = 0;
    bool exchangeOpen_ = false;                      // a sent request waits for its reply
    std::optional<std::vector<std::uint8_t>> reply_; // the first report after that send
    std::vector<std::uint8_t> inputDataBuffer_;
    bool dataReceived_ = false;

    std::once_flag readQueueMade_;
    std::unique_ptr<OperationQueue> readQueue_;
};
