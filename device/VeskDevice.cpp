#include "VeskDevice.h"

#include "DataTextFile.h"
#include "ImpactAnalysis.h"
#include "Protocol.h"
#include "StandardOutput.h"

#include <algorithm>

using namespace std::chrono_literals;

VeskDevice::VeskDevice(const HIDDevice& device, std::shared_ptr<HIDDeviceMonitor> monitor,
                       SensorTiming timing)
    : deviceInfo(device), deviceMonitor(std::move(monitor)), timing_(std::move(timing)),
      // Longer than any command holds its turn after its send: the longest pause plus the
      // reply wait.
      turnLease_(std::max(timing_.erasePause, timing_.renamePause) + timing_.replyWait + 1s) {
    if (deviceInfo.device) {
        reportSize = std::max<std::int64_t>(0, deviceInfo.device->maxInputReportSize());
        deviceInfo.device->setInputReportReceiver(
            [this](std::span<const std::uint8_t> report) { inputCallback(report); });
    }
}

VeskDevice::~VeskDevice() {
    // After this no delivery reaches the object, which is about to go.
    if (deviceInfo.device) {
        deviceInfo.device->setInputReportReceiver({});
    }
}

std::vector<std::uint8_t> VeskDevice::inputDataBuffer() const {
    std::lock_guard lock(exchangeMutex_);
    return inputDataBuffer_;
}

bool VeskDevice::dataReceived() const {
    std::lock_guard lock(exchangeMutex_);
    return dataReceived_;
}

void VeskDevice::waitForTurn(std::unique_lock<std::mutex>& lock) {
    const auto me = std::this_thread::get_id();
    while (turnTaken_ && turnHolder_ != me) {
        // A send under way has no lease: a write to a slow device can block for seconds.
        if (sending_) {
            exchangeChanged_.wait(lock);
            continue;
        }
        const auto leaseEnd = turnTakenAt_ + turnLease_;
        if (Clock::now() >= leaseEnd) {
            break;
        }
        exchangeChanged_.wait_until(lock, leaseEnd);
    }
    turnTaken_ = true;
    turnHolder_ = me;
    turnTakenAt_ = Clock::now();
}

void VeskDevice::endTurn(std::unique_lock<std::mutex>&) {
    if (turnTaken_ && turnHolder_ == std::this_thread::get_id()) {
        turnTaken_ = false;
        turnHolder_ = {};
        exchangeOpen_ = false;
        reply_.reset();
        exchangeChanged_.notify_all();
    }
}

bool VeskDevice::writeRawReportToDevice(std::span<const std::uint8_t> buffer) {
    if (buffer.empty()) {
        return false; // not even a report id
    }
    const auto report = buffer.subspan(1);
    if (static_cast<std::int64_t>(report.size()) > deviceInfo.reportSize) {
        printLine("Output data too large for USB report");
        return false;
    }
    if (!connected() || !deviceInfo.device) {
        return false;
    }
    {
        std::unique_lock lock(exchangeMutex_);
        waitForTurn(lock);
        // The owner may have let the sensor go while this request waited for its turn.
        if (!connected()) {
            endTurn(lock);
            return false;
        }
        // Opened before the send: the channel may deliver the reply before the send returns.
        exchangeOpen_ = true;
        reply_.reset();
        sending_ = true;
    }
    const bool sent = deviceInfo.device->sendOutputReport(buffer[0], report);
    std::unique_lock lock(exchangeMutex_);
    sending_ = false;
    if (sent) {
        turnTakenAt_ = Clock::now(); // the lease counts from the end of the send
        exchangeChanged_.notify_all();
    } else {
        endTurn(lock);
    }
    return sent;
}

void VeskDevice::inputCallback(std::span<const std::uint8_t> report) {
    std::lock_guard lock(exchangeMutex_);
    inputDataBuffer_.assign(report.begin(), report.end());
    dataReceived_ = true;
    // Only the first report after the send is the reply; a report with no exchange open (a
    // late reply, or one the sensor sent unasked) wakes nobody and is never a later reply.
    if (exchangeOpen_ && !reply_) {
        reply_.emplace(report.begin(), report.end());
        exchangeChanged_.notify_all();
    }
}

bool VeskDevice::readSingleReportFromDevice(std::vector<std::uint8_t>& buffer) {
    const auto me = std::this_thread::get_id();
    std::unique_lock lock(exchangeMutex_);
    const auto deadline = Clock::now() + timing_.replyWait;
    const auto holdsTurn = [&] { return turnTaken_ && turnHolder_ == me; };
    // A turn lost to its lease cannot bring a reply any more: give up at once then.
    exchangeChanged_.wait_until(lock, deadline, [&] { return !holdsTurn() || reply_.has_value(); });
    if (!holdsTurn()) {
        return false; // no request of this thread waits for a reply
    }
    std::optional<std::vector<std::uint8_t>> reply = std::move(reply_);
    endTurn(lock);
    lock.unlock();
    if (!reply) {
        return false;
    }
    buffer.assign(1, 0);
    buffer.insert(buffer.end(), reply->begin(), reply->end());
    return buffer.size() >= 2;
}

void VeskDevice::pause(std::chrono::microseconds duration) const {
    if (duration > 0us) {
        std::this_thread::sleep_for(duration);
    }
}

std::optional<std::vector<std::uint8_t>> VeskDevice::exchange(std::span<const std::uint8_t> request,
                                                              std::chrono::microseconds pauseBeforeRead,
                                                              PauseAfter pauseAfter) {
    const bool sent = writeRawReportToDevice(request);
    if (sent || pauseAfter == PauseAfter::AnySend) {
        pause(pauseBeforeRead);
    }
    if (!sent) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> reply;
    if (!readSingleReportFromDevice(reply) || !protocol::isAccepted(reply)) {
        return std::nullopt;
    }
    return reply;
}

bool VeskDevice::readSensorInfo() {
    max_acceleration = 0.0f;
    max_frequency = 0;
    const auto reply = exchange(protocol::sensorInfoRequest());
    const auto info = reply ? protocol::decodeSensorInfo(*reply) : std::nullopt;
    if (!info) {
        return false;
    }
    memorySize = info->memory_size;
    sensorDiameter = static_cast<float>(info->sensor_diameter);
    sensorWeight = static_cast<float>(info->sensor_weight);
    max_acceleration = static_cast<float>(info->max_acceleration);
    max_frequency = info->max_frequency;
    firmwareVersion = protocol::versionText(info->firmware_version[0], info->firmware_version[1]);
    hardwareVersion = protocol::versionText(info->hardware_version[0], info->hardware_version[1]);
    modelNumber = info->model_number;
    serialNumber = info->serial_number;
    sensorName = info->sensor_name;
    return true;
}

bool VeskDevice::readRecordSetting(std::uint32_t& recordCount, double& startTime, std::uint16_t& frequency,
                                   std::uint16_t& threshold) {
    recordCount = 0;
    startTime = 0.0;
    frequency = 0;
    threshold = 0;
    const auto reply = exchange(protocol::recordSettingRequest());
    const auto setting = reply ? protocol::decodeRecordSetting(*reply) : std::nullopt;
    if (!setting) {
        return false;
    }
    recordCount = setting->num_record;
    startTime = protocol::startTimeFrom(setting->second, setting->nanosecond);
    frequency = setting->frequency;
    threshold = setting->threshold;
    return true;
}

bool VeskDevice::startRecording(std::uint16_t freq, std::uint16_t thresh) {
    const auto request = protocol::startRecordingRequest(freq, thresh, timing_.hostClock());
    return request && exchange(*request).has_value();
}

bool VeskDevice::setSensorName(std::string_view name) {
    return exchange(protocol::sensorNameRequest(name), timing_.renamePause).has_value();
}

bool VeskDevice::readBatteryVoltage(float& voltage) {
    voltage = 0.0f;
    const auto reply = exchange(protocol::batteryVoltageRequest());
    const auto decoded = reply ? protocol::decodeBatteryVoltage(*reply) : std::nullopt;
    if (!decoded) {
        return false;
    }
    voltage = *decoded;
    return true;
}

bool VeskDevice::sensorSettings(std::uint8_t setting, bool on) {
    return exchange(protocol::settingSwitchRequest(setting, on)).has_value();
}

bool VeskDevice::eraseMemory() {
    return exchange(protocol::eraseRequest(), timing_.erasePause, PauseAfter::AnySend).has_value();
}

void VeskDevice::update() {}

bool VeskDevice::getDataHeader(std::uint32_t& recordCount, double& startTime, std::uint16_t& frequency) {
    const auto reply = exchange(protocol::dataHeaderRequest());
    const auto header = reply ? protocol::decodeDataHeader(*reply) : std::nullopt;
    if (!header) {
        recordCount = 0;
        startTime = 0.0;
        frequency = 0;
        downloadCount = 0;
        return false;
    }
    recordCount = header->recordCount;
    startTime = header->startTime;
    frequency = header->frequency;
    return true;
}

bool VeskDevice::downloadData(double record_time_stamp, std::uint16_t frequnecy, std::uint16_t& record_num) {
    record_num = 0;
    const auto reply = exchange(protocol::dataPacketRequest());
    if (!reply) {
        return false;
    }
    const auto records = protocol::appendDataPacket(*reply, record_time_stamp, frequnecy, datalist);
    if (!records) {
        return false;
    }
    record_num = *records;
    return true;
}

void VeskDevice::calculatePeagVc() {
    computePeakAndVelocityChange(datalist, peakg, vc);
}

bool VeskDevice::saveToFile(const std::string& filepath) {
    return datafile::save(filepath, datalist, peakg, vc);
}
