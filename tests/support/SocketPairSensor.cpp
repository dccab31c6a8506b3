/*
 * Serves a SimulatedSensor over a seqpacket socket pair. The constructor creates both ends and
 * starts serve() on its own thread. serve() receives each host message, passes its first byte as
 * the report id to the sensor, and sends back the answer at once, after a latency sleep, or into
 * held_ for releaseHeldReplies(). unplug() shuts the device end down, joins the thread, then
 * closes the end; a second call does nothing.
 */
#include "SocketPairSensor.h"

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

std::array<FileDescriptor, 2> makeSocketPair() {
    std::array<int, 2> fds{-1, -1};
    // SOCK_SEQPACKET keeps message boundaries, so one recv returns exactly one report.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds.data()) != 0) {
        throw std::runtime_error("socketpair failed");
    }
    return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

} // namespace

SocketPairSensor::SocketPairSensor(std::shared_ptr<SimulatedSensor> sensor) : sensor_(std::move(sensor)) {
    auto ends = makeSocketPair();
    deviceEnd_ = std::move(ends[0]);
    hostEnd_ = std::move(ends[1]);
    server_ = std::thread([this] { serve(); });
}

SocketPairSensor::~SocketPairSensor() {
    unplug();
}

FileDescriptor SocketPairSensor::takeHostEnd() {
    return std::move(hostEnd_);
}

bool SocketPairSensor::sendInputReport(std::span<const std::uint8_t> report) {
    // MSG_NOSIGNAL makes a send to a closed host end fail instead of raising SIGPIPE. Success
    // requires the whole report to be sent.
    return ::send(deviceEnd_.get(), report.data(), report.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(report.size());
}

void SocketPairSensor::unplug() {
    // After the first unplug the thread is no longer joinable, so the destructor's call does
    // nothing.
    if (!server_.joinable()) {
        return;
    }
    // Shutting down wakes the server's pending receive; the end is closed once it has left.
    ::shutdown(deviceEnd_.get(), SHUT_RDWR);
    server_.join();
    deviceEnd_.close();
}

void SocketPairSensor::serve() {
    // Any longer message has its excess discarded by recv.
    std::vector<std::uint8_t> request(16384);
    for (;;) {
        const ssize_t length = ::recv(deviceEnd_.get(), request.data(), request.size(), 0);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0) {
            return; // unplugged, or the host closed its end
        }
        const std::span<const std::uint8_t> message(request.data(), static_cast<std::size_t>(length));
        // length is at least 1 here, so message[0] exists.
        const auto answer = sensor_->answer(message[0], message.subspan(1));
        if (!answer) {
            continue;
        }
        const auto faults = sensor_->faults();
        if (faults.holdReplies) {
            std::lock_guard lock(heldMutex_);
            held_.push_back(std::move(*answer));
            continue;
        }
        if (faults.latency.count() > 0) {
            // Sleeps on the server thread, so later requests also wait behind this reply.
            std::this_thread::sleep_for(faults.latency);
        }
        sendInputReport(*answer);
    }
}

void SocketPairSensor::releaseHeldReplies() {
    std::vector<std::vector<std::uint8_t>> released;
    {
        std::lock_guard lock(heldMutex_);
        released.swap(held_);
    }
    for (const auto& reply : released) {
        sendInputReport(reply);
    }
}
