#include "HidrawChannel.h"

#include "StandardOutput.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The kernel's largest HID report; a read with a shorter buffer would cut a report off.
constexpr std::size_t kMaxReportBytes = 16384;

bool isSocket(const FileDescriptor& fd) {
    struct stat status {};
    return fd.valid() && ::fstat(fd.get(), &status) == 0 && S_ISSOCK(status.st_mode);
}

FileDescriptor makeWakeup(const FileDescriptor& fd) {
    return FileDescriptor(fd.valid() ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1);
}

std::vector<std::uint8_t> withReportId(std::uint8_t reportId, std::span<const std::uint8_t> report) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(report.size() + 1);
    bytes.push_back(reportId);
    bytes.insert(bytes.end(), report.begin(), report.end());
    return bytes;
}

std::string openFailure(const std::string& devnode, int error) {
    std::string line = "Cannot open " + devnode + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM) {
        return line + "; install the udev rule 70-dravik-sensor.rules (see README) and replug the sensor";
    }
    return line + "; replug the sensor";
}

// Every program that opens a hidraw node receives every input report, so a second one would
// take the first one's replies as its own. Whoever opens the node first holds it alone, as tools
// that share hidraw and serial devices agree, until its descriptor closes: on closing, on an
// unplug, or when it ends however it ends.
bool holdAlone(FileDescriptor& fd, const std::string& devnode) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    if (errno == EWOULDBLOCK) {
        printLine("Cannot use " + devnode +
                  ": another program is using the sensor; close that program, then replug the sensor");
    } else {
        printLine(openFailure(devnode, errno));
    }
    fd.close();
    return false;
}

} // namespace

HidrawChannel::HidrawChannel(FileDescriptor fd, std::int64_t maxInputReportSize)
    : fd_(std::move(fd)), wakeup_(makeWakeup(fd_)), isSocket_(isSocket(fd_)),
      maxInputReportSize_(maxInputReportSize), open_(fd_.valid() && wakeup_.valid()) {
    if (open_.load()) {
        reader_ = std::thread([this] { readReports(); });
    }
}

HidrawChannel::~HidrawChannel() {
    if (reader_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeup_.get(), &one, sizeof one);
        reader_.join();
    }
}

std::shared_ptr<HidrawChannel> HidrawChannel::open(const std::string& devnode,
                                                   std::int64_t maxInputReportSize) {
    FileDescriptor fd(::open(devnode.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.valid()) {
        printLine(openFailure(devnode, errno));
    } else {
        holdAlone(fd, devnode);
    }
    return std::make_shared<HidrawChannel>(std::move(fd), maxInputReportSize);
}

bool HidrawChannel::sendOutputReport(std::uint8_t reportId, std::span<const std::uint8_t> report) {
    if (!isOpen()) {
        return false;
    }
    const std::vector<std::uint8_t> bytes = withReportId(reportId, report);
    ssize_t written = 0;
    do {
        written = isSocket_ ? ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL)
                            : ::write(fd_.get(), bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(bytes.size());
}

bool HidrawChannel::sendFeatureReport(std::uint8_t reportId, std::span<const std::uint8_t> report) {
    if (!isOpen()) {
        return false;
    }
    std::vector<std::uint8_t> bytes = withReportId(reportId, report);
    return ::ioctl(fd_.get(), HIDIOCSFEATURE(bytes.size()), bytes.data()) >= 0;
}

void HidrawChannel::setInputReportReceiver(InputReportReceiver receiver) {
    std::lock_guard lock(receiverMutex_);
    receiver_ = std::move(receiver);
}

void HidrawChannel::deliver(std::span<const std::uint8_t> report) {
    std::lock_guard lock(receiverMutex_);
    if (receiver_) {
        receiver_(report);
    }
}

void HidrawChannel::readReports() {
    std::vector<std::uint8_t> buffer(kMaxReportBytes);
    // POLLRDHUP: a socket whose peer stopped writing reads as empty without POLLHUP.
    std::array<pollfd, 2> watched{{{fd_.get(), POLLIN | POLLRDHUP, 0}, {wakeup_.get(), POLLIN, 0}}};
    for (;;) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (watched[1].revents != 0) {
            return; // the channel is closing
        }
        const short events = watched[0].revents;
        if ((events & POLLIN) != 0) {
            const ssize_t length = ::read(fd_.get(), buffer.data(), buffer.size());
            const bool hungUp = (events & (POLLHUP | POLLRDHUP)) != 0;
            if (length > 0 || (length == 0 && !hungUp)) {
                deliver(std::span(buffer.data(), static_cast<std::size_t>(length)));
                continue;
            }
            if (length < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            break; // end of file, or ENODEV / EIO: the device is gone
        }
        if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            break;
        }
    }
    open_.store(false, std::memory_order_release);
}
