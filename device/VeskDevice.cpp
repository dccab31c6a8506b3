/*
 * Runs the sensor's commands over one report channel, letting one request at a time hold the
 * exchange. send() waits for the turn and opens the exchange before the report goes out.
 * inputCallback, on the channel's thread, keeps the first report after that as the reply.
 * readSingleReportFromDevice waits for that reply and ends the turn. All of this state is guarded
 * by exchangeMutex_, and waiters are woken through exchangeChanged_. A raw write with no read
 * keeps its turn only for a lease, after which a waiting request takes the turn over.
 */
#include "VeskDevice.h"

#include "DataTextFile.h"
#include "ImpactAnalysis.h"
#include "Protocol.h"
#include "StandardOutput.h"

#include <algorithm>

using namespace std::chrono_literals;

VeskDevice::VeskDevice(const HIDDevice& device, std::shared_ptr<HIDDeviceMonitor> monitor,
                       SensorTiming timing)
    : deviceInfo(device), deviceMonitor(std::move(monitor)), timing_(std::move(timing)) {
    if (deviceInfo.device) {
        // A negative size from the channel is clamped to 0.
        reportSize = std::max<std::int64_t>(0, deviceInfo.device->maxInputReportSize());
        // The receiver holds a raw this; the destructor clears it before the object goes.
        deviceInfo.device->setInputReportReceiver(
            [this](std::span<const std::uint8_t> report) { inputCallback(report); });
    }
}

VeskDevice::~VeskDevice() {
    // Operations on the read queue may still wait for replies: they end first.
    readQueue_.reset();
    // After this no delivery reaches the object, which is about to go.
    if (deviceInfo.device) {
        deviceInfo.device->setInputReportReceiver({});
    }
}

OperationQueue& VeskDevice::readQueue() {
    std::call_once(readQueueMade_, [this] { readQueue_ = std::make_unique<OperationQueue>("read queue"); });
    return *readQueue_;
}

std::vector<std::uint8_t> VeskDevice::inputDataBuffer() const {
    std::lock_guard lock(exchangeMutex_);
    // A copy taken under the lock, since deliveries overwrite the buffer on the channel's thread.
    return inputDataBuffer_;
}

bool VeskDevice::dataReceived() const {
    std::lock_guard lock(exchangeMutex_);
    return dataReceived_;
}

std::size_t VeskDevice::requestsWaitingForTurn() const {
    std::lock_guard lock(exchangeMutex_);
    return turnWaiters_;
}

// Called with exchangeMutex_ held, and returns holding the turn. A turn held by a command, which
// runs no lease, is waited for without limit. A raw write's turn whose lease has run out is taken
// over, and the old holder is noted in turnTakenFrom_ so that its late read fails at once. With
// product timing, a write at t = 0 that has not started reading by t = 42 s loses the turn.
void VeskDevice::waitForTurn(std::unique_lock<std::mutex>& lock) {
    const auto me = std::this_thread::get_id();
    ++turnWaiters_;
    while (turnTaken_ && turnHolder_ != me) {
        // No lease runs while a command pauses or a read waits, so only endTurn's notification
        // ends this wait.
        if (!leaseRunning_) {
            exchangeChanged_.wait(lock);
            continue;
        }
        const auto leaseEnd = leaseStart_ + timing_.turnLease();
        if (Clock::now() >= leaseEnd) {
            turnTakenFrom_ = turnHolder_;
            break;
        }
        exchangeChanged_.wait_until(lock, leaseEnd);
    }
    --turnWaiters_;
    if (turnTakenFrom_ == me) {
        turnTakenFrom_ = {}; // a new request: its read waits for its own reply
    }
    turnTaken_ = true;
    turnHolder_ = me;
    leaseRunning_ = false;
}

// Does nothing unless the calling thread holds the turn, so a thread whose turn was taken over
// cannot end the new holder's exchange.
void VeskDevice::endTurn(std::unique_lock<std::mutex>&) {
    if (turnTaken_ && turnHolder_ == std::this_thread::get_id()) {
        turnTaken_ = false;
        turnHolder_ = {};
        leaseRunning_ = false;
        exchangeOpen_ = false;
        reply_.reset();
        exchangeChanged_.notify_all();
    }
}

// A raw write leaves reading to its caller, so its turn runs on a lease.
bool VeskDevice::writeRawReportToDevice(std::span<const std::uint8_t> buffer) {
    return send(buffer, ReadFollows::UpToTheCaller);
}

// buffer[0] is the report id; only the bytes after it count against deviceInfo.reportSize.
bool VeskDevice::send(std::span<const std::uint8_t> buffer, ReadFollows readFollows) {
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
    }
    // Sent without the lock, so that inputCallback can store a reply that is delivered during the
    // send.
    const bool sent = deviceInfo.device->sendOutputReport(buffer[0], report);
    std::unique_lock lock(exchangeMutex_);
    if (!sent) {
        // A failed send gives the turn back at once; a sent command keeps it, unleased, until its
        // read.
        endTurn(lock);
    } else if (readFollows == ReadFollows::UpToTheCaller) {
        leaseRunning_ = true;
        // The lease is timed from the end of the send, and waiters blocked without limit wake to
        // wait for its end instead.
        leaseStart_ = Clock::now();
        exchangeChanged_.notify_all();
    }
    return sent;
}

void VeskDevice::inputCallback(std::span<const std::uint8_t> report) {
    std::lock_guard lock(exchangeMutex_);
    // Every report becomes the latest input and sets dataReceived_, whether it is a reply or not.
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
    // Fixed before any waiting, so replyWait bounds the whole read.
    const auto deadline = Clock::now() + timing_.replyWait;
    if (!turnTaken_ || turnHolder_ != me) {
        if (turnTakenFrom_ == me) {
            turnTakenFrom_ = {};
            return false; // its reply went to the request that took the turn over
        }
        // No request of this thread is open, so no reply can come: the wait runs out all the
        // same, and no other request's reply is taken meanwhile.
        exchangeChanged_.wait_until(lock, deadline, [] { return false; });
        return false;
    }
    leaseRunning_ = false; // a read ends by itself
    exchangeChanged_.wait_until(lock, deadline, [&] { return reply_.has_value(); });
    // Taken before endTurn, which clears reply_.
    std::optional<std::vector<std::uint8_t>> reply = std::move(reply_);
    endTurn(lock);
    lock.unlock();
    if (!reply) {
        return false;
    }
    // The leading 0 puts reply byte k at the index of request byte k; an empty report gives size 1
    // and false.
    buffer.assign(1, 0);
    buffer.insert(buffer.end(), reply->begin(), reply->end());
    return buffer.size() >= 2;
}

void VeskDevice::pause(std::chrono::microseconds duration) const {
    if (duration > 0us) {
        timing_.sleep(duration);
    }
}

std::optional<std::vector<std::uint8_t>> VeskDevice::exchange(std::span<const std::uint8_t> request,
                                                              std::chrono::microseconds pauseBeforeRead,
                                                              PauseAfter pauseAfter) {
    // Surely starts no lease, so the turn stays with this thread through the pause and up to the
    // read.
    const bool sent = send(request, ReadFollows::Surely);
    // With AnySend the pause is taken even when the send failed.
    if (sent || pauseAfter == PauseAfter::AnySend) {
        pause(pauseBeforeRead);
    }
    if (!sent) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> reply;
    // A read that times out and a reply without 't' at its acknowledgement byte both give nullopt.
    if (!readSingleReportFromDevice(reply) || !protocol::isAccepted(reply)) {
        return std::nullopt;
    }
    return reply;
}

bool VeskDevice::readSensorInfo() {
    // Cleared first so that a failed read leaves these two at 0; the other fields keep their
    // earlier values.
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
    // Outputs are zeroed first and stay so on any failure.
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
    // When the host time does not fit the request, nothing is sent and the result is false.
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
    // Waits erasePause (18 s in product timing) after any send attempt before reading.
    return exchange(protocol::eraseRequest(), timing_.erasePause, PauseAfter::AnySend).has_value();
}

void VeskDevice::update() {}

bool VeskDevice::getDataHeader(std::uint32_t& recordCount, double& startTime, std::uint16_t& frequency) {
    const auto reply = exchange(protocol::dataHeaderRequest());
    const auto header = reply ? protocol::decodeDataHeader(*reply) : std::nullopt;
    if (!header) {
        // downloadCount is reset only on failure; on success it is left as it was.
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
    // Records appended before a bad one stay in datalist even when this returns false with
    // record_num 0.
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
    // Saves peakg and vc as they stand, so they match datalist only after calculatePeagVc.
    return datafile::save(filepath, datalist, peakg, vc);
}
