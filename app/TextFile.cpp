#include "TextFile.h"

#include "Utf8Validation.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The description must stay on one line even for a path holding line breaks.
std::string describe(const std::string& path, const std::string& problem) {
    std::string line = path;
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, '?');
    return line + ": " + problem;
}

std::string systemError(int error) {
    return std::generic_category().message(error);
}

// Reads until `buffer` is full or the file ends; gives the bytes read, or -1 on an error.
ssize_t readFully(int fd, char* buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t n = ::read(fd, buffer + filled, size - filled);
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

} // namespace

bool readTextFile(const std::string& path, std::string& text, std::string& error) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0) {
        error = describe(path, systemError(errno));
        return false;
    }
    // The announced size is read into one buffer of that size. Whatever lies beyond it (a file
    // that grew meanwhile, or one that announces no size, such as a pipe) is appended after.
    text.resize(status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0);
    ssize_t n = readFully(file.get(), text.data(), text.size());
    if (n >= 0) {
        text.resize(static_cast<std::size_t>(n));
        char chunk[1 << 16];
        do {
            n = readFully(file.get(), chunk, sizeof chunk);
            text.append(chunk, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        } while (n == static_cast<ssize_t>(sizeof chunk));
    }
    if (n < 0) {
        error = describe(path, systemError(errno));
        return false;
    }
    if (!isValidUtf8(text)) {
        error = describe(path, "the file does not hold UTF-8 text");
        return false;
    }
    return true;
}
