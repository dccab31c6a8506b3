#pragma once

#include "FileDescriptor.h"
#include "ReportChannel.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

// A report channel over a hidraw node, or over anything that carries one report per read and
// per write the way hidraw does (a SOCK_SEQPACKET socket in tests). Input reports come from a
// reader thread of the channel's own, as read (a numbered report starts with its id). Output
// reports go out with the report id in byte 0; for a device without numbered reports that is
// 0, which hidraw drops before the report goes to the device.
class HidrawChannel : public ReportChannel {
public:
    // Serves `fd`. An invalid descriptor gives a channel that refuses every send.
    HidrawChannel(FileDescriptor fd, std::int64_t maxInputReportSize);
    // Never blocks on the device: the reader thread is woken and joined.
    ~HidrawChannel() override;
    HidrawChannel(const HidrawChannel&) = delete;
    HidrawChannel& operator=(const HidrawChannel&) = delete;

    // Opens a hidraw node and holds it alone for as long as the channel lives. When the node
    // cannot be opened, or another program holds it, one line on standard output names the node,
    // the reason and the remedy, and the channel refuses every send.
    static std::shared_ptr<HidrawChannel> open(const std::string& devnode, std::int64_t maxInputReportSize);

    std::int64_t maxInputReportSize() const override { return maxInputReportSize_; }
    bool sendOutputReport(std::uint8_t reportId, std::span<const std::uint8_t> report) override;
    void setInputReportReceiver(InputReportReceiver receiver) override;

    // Sends one feature report (HIDIOCSFEATURE); false where the descriptor is no hidraw node.
    bool sendFeatureReport(std::uint8_t reportId, std::span<const std::uint8_t> report);

    // False once the device has gone away, or when it was never opened.
    bool isOpen() const { return open_.load(std::memory_order_acquire); }

private:
    void readReports();
    void deliver(std::span<const std::uint8_t> report);

    const FileDescriptor fd_;
    const FileDescriptor wakeup_; // an eventfd that ends the reader thread
    const bool isSocket_;         // sockets are written with send(), so an unplug raises no SIGPIPE
    const std::int64_t maxInputReportSize_;
    std::atomic<bool> open_;

    std::mutex receiverMutex_; //!< Guards receiver_; held for the whole of each delivery
    InputReportReceiver receiver_;

    std::thread reader_; // last: started after, and joined before, the fields it uses go
};
