/*
 * Connects a ReportChannel to a SimulatedSensor. Each send asks the sensor for its reply at once.
 * The reply is then delivered inline, held until released, or queued in pending_ with a due time
 * for the delivery thread, which always hands over the earliest due report. The order of locks is
 * receiverMutex_ before queueMutex_, which both deliver() and unplug() follow. unplug() clears
 * every queue and stops later sends.
 */
#include "SimulatedSensorChannel.h"

#include <algorithm>

SimulatedSensorChannel::SimulatedSensorChannel(std::shared_ptr<SimulatedSensor> sensor,
                                               std::int64_t reportSize)
    : sensor_(std::move(sensor)), reportSize_(reportSize),
      deliveryThread_([this](std::stop_token stop) { runDeliveries(stop); }) {}

SimulatedSensorChannel::~SimulatedSensorChannel() {
    // The jthread destructor joins after this. The stop token also wakes a wait in progress.
    deliveryThread_.request_stop();
    queueChanged_.notify_all();
}

bool SimulatedSensorChannel::sendOutputReport(std::uint8_t reportId, std::span<const std::uint8_t> report) {
    {
        std::lock_guard lock(queueMutex_);
        if (unplugged_) {
            return false;
        }
        ++sends_;
    }
    // Called outside queueMutex_, so the sensor's mutex never nests inside the channel's.
    auto answer = sensor_->answer(reportId, report);
    if (!answer) {
        // A silent sensor still counts as a successful send, as with a device that ignores a
        // request.
        return true;
    }
    const auto faults = sensor_->faults();
    if (faults.holdReplies) {
        std::lock_guard lock(queueMutex_);
        if (!unplugged_) {
            held_.push_back(std::move(*answer));
        }
    } else if (faults.latency.count() == 0) {
        // The receiver runs on the sending thread, before sendOutputReport returns.
        deliver(*answer);
    } else {
        deliverLater(std::move(*answer), faults.latency);
    }
    return true;
}

void SimulatedSensorChannel::releaseHeldReplies() {
    std::vector<std::vector<std::uint8_t>> released;
    {
        std::lock_guard lock(queueMutex_);
        released.swap(held_);
    }
    for (auto& reply : released) {
        // A zero delay makes each reply due at once. Their due times rise in queue order, so they
        // arrive in the order they were held.
        deliverLater(std::move(reply), std::chrono::microseconds{0});
    }
}

void SimulatedSensorChannel::setInputReportReceiver(InputReportReceiver receiver) {
    std::lock_guard lock(receiverMutex_);
    receiver_ = std::move(receiver);
}

void SimulatedSensorChannel::deliverLater(std::vector<std::uint8_t> report, std::chrono::microseconds delay) {
    {
        std::lock_guard lock(queueMutex_);
        if (unplugged_) {
            return;
        }
        pending_.push_back({std::chrono::steady_clock::now() + delay, std::move(report)});
        // The counter lets a delivery thread waiting on a later due time wake and look again.
        ++changes_;
    }
    queueChanged_.notify_all();
}

void SimulatedSensorChannel::unplug() {
    // Taken first, as a delivery takes it: a delivery under way ends before the unplug does.
    std::lock_guard receiverLock(receiverMutex_);
    std::lock_guard lock(queueMutex_);
    unplugged_ = true;
    pending_.clear();
    held_.clear();
}

bool SimulatedSensorChannel::isUnplugged() const {
    std::lock_guard lock(queueMutex_);
    return unplugged_;
}

std::size_t SimulatedSensorChannel::sendCount() const {
    std::lock_guard lock(queueMutex_);
    return sends_;
}

void SimulatedSensorChannel::deliver(std::span<const std::uint8_t> report) {
    std::lock_guard lock(receiverMutex_);
    // isUnplugged() takes queueMutex_ while receiverMutex_ is held, which matches the lock order
    // unplug() uses.
    if (receiver_ && !isUnplugged()) {
        receiver_(report);
    }
}

void SimulatedSensorChannel::runDeliveries(std::stop_token stop) {
    std::unique_lock lock(queueMutex_);
    while (!stop.stop_requested()) {
        if (pending_.empty()) {
            queueChanged_.wait(lock, stop, [this] { return !pending_.empty(); });
            continue;
        }
        // Takes the earliest due report. Among equal due times, the one queued first wins.
        const auto next = std::min_element(pending_.begin(), pending_.end(),
                                           [](const Pending& a, const Pending& b) { return a.due < b.due; });
        if (std::chrono::steady_clock::now() < next->due) {
            // Wake early when a report is queued that may fall due sooner.
            const auto due = next->due;
            // The snapshot lets the wait end only when something new is queued, not on spurious or
            // delivery notifications.
            const std::uint64_t seen = changes_;
            queueChanged_.wait_until(lock, stop, due, [&] { return changes_ != seen; });
            continue;
        }
        std::vector<std::uint8_t> report = std::move(next->report);
        pending_.erase(next);
        // Marks the hand-over so waitUntilDelivered() cannot return between the erase and the
        // delivery. The unlock lets a receiver that sends again queue replies without deadlock.
        delivering_ = true;
        lock.unlock();
        deliver(report);
        lock.lock();
        delivering_ = false;
        queueChanged_.notify_all();
    }
}

void SimulatedSensorChannel::waitUntilDelivered() {
    std::unique_lock lock(queueMutex_);
    // A report due far ahead keeps this waiting until its time passes.
    queueChanged_.wait(lock, [this] { return pending_.empty() && !delivering_; });
}
