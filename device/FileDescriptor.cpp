/*
 * Carries out the descriptor's close and the loops that write or read a whole buffer through the
 * raw system calls, retrying interrupted calls and going on after partial ones.
 */
#include "FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

bool FileDescriptor::close() {
    if (fd_ < 0) {
        return true;
    }
    // The field becomes -1 before the call, so even a failed close leaves nothing to close again,
    // and a later close or the destructor returns true.
    return ::close(std::exchange(fd_, -1)) == 0;
}

bool writeAll(int fd, std::string_view bytes, std::size_t* written) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        if (written != nullptr) {
            *written += static_cast<std::size_t>(n);
        }
    }
    return true;
}

ssize_t readAll(int fd, std::span<char> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(filled);
}
