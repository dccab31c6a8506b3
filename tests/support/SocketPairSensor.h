#pragma once

#include "FileDescriptor.h"
#include "SimulatedSensor.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

// A simulated sensor behind one end of a SOCK_SEQPACKET socket pair, which carries one report
// per message as a hidraw node does: each message from the host (report id, then the report)
// goes to the sensor, and its answer goes back as one message. The other end is the host's,
// to be served by the channel under test.
class SocketPairSensor {
public:
    explicit SocketPairSensor(std::shared_ptr<SimulatedSensor> sensor);
    ~SocketPairSensor();
    SocketPairSensor(const SocketPairSensor&) = delete;
    SocketPairSensor& operator=(const SocketPairSensor&) = delete;

    // The host's end; it can be taken once.
    FileDescriptor takeHostEnd();

    // Sends an input report that the host did not ask for.
    bool sendInputReport(std::span<const std::uint8_t> report);
    // Sends the replies held so far; after an unplug they are gone with the cable. Not to be
    // called while another thread unplugs.
    void releaseHeldReplies();

    // Closes the sensor's end, as pulling the plug does; the host sees a hang-up.
    void unplug();

    SimulatedSensor& sensor() { return *sensor_; }

private:
    void serve();

    const std::shared_ptr<SimulatedSensor> sensor_;
    FileDescriptor deviceEnd_;
    FileDescriptor hostEnd_;
    std::mutex heldMutex_; //!< Guards held_
    std::vector<std::vector<std::uint8_t>> held_;
    std::thread server_; // last: started after, and joined before, the ends it uses
};
