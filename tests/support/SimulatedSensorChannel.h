#pragma once

#include "ReportChannel.h"
#include "SimulatedSensor.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A report channel to a simulated sensor. Without latency the answer is delivered inside the
// send, on the sending thread; with latency, and for late and unasked reports, it comes from
// the channel's own delivery thread, as a real device's reader thread would bring it.
class SimulatedSensorChannel : public ReportChannel {
public:
    explicit SimulatedSensorChannel(std::shared_ptr<SimulatedSensor> sensor,
                                    std::int64_t reportSize = SimulatedSensor::kReportSize);
    ~SimulatedSensorChannel() override;

    std::int64_t maxInputReportSize() const override { return reportSize_; }
    bool sendOutputReport(std::uint8_t reportId, std::span<const std::uint8_t> report) override;
    void setInputReportReceiver(InputReportReceiver receiver) override;

    // Delivers `report` after `delay` from the delivery thread, asked for or not.
    void deliverLater(std::vector<std::uint8_t> report, std::chrono::microseconds delay);
    // Delivers the replies held so far from the delivery thread, as a late sensor would; a
    // reply is late by construction when this follows the end of the read that waited for it.
    void releaseHeldReplies();
    // From now on every send fails and nothing more is delivered, as after an unplug; a
    // delivery under way ends first. Not to be called from inside a delivery.
    void unplug();
    std::size_t sendCount() const;
    // Returns once every report queued so far has been delivered.
    void waitUntilDelivered();

    SimulatedSensor& sensor() { return *sensor_; }

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::vector<std::uint8_t> report;
    };

    void deliver(std::span<const std::uint8_t> report);
    bool isUnplugged() const;
    void runDeliveries(std::stop_token stop);

    const std::shared_ptr<SimulatedSensor> sensor_;
    const std::int64_t reportSize_;

    std::mutex
        receiverMutex_; //!< Guards receiver_; held for the whole of each delivery, taken before queueMutex_
    InputReportReceiver receiver_;

    mutable std::mutex queueMutex_; //!< Guards pending_, held_, changes_, delivering_, unplugged_ and sends_
    std::condition_variable_any queueChanged_;
    std::vector<Pending> pending_;
    std::vector<std::vector<std::uint8_t>> held_; // replies kept back until releaseHeldReplies()
    std::uint64_t changes_ = 0; // counts reports queued, so the delivery thread sees new ones
    bool delivering_ = false;   // the delivery thread is handing a report over
    bool unplugged_ = false;
    std::size_t sends_ = 0;
    std::jthread deliveryThread_; // last: started after, and stopped before, the fields it uses
};
