#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

// Owns one file descriptor and closes it exactly once.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // Hands the descriptor over to an owner outside this object, which closes it.
    int release() { return std::exchange(fd_, -1); }

    // Closes the descriptor now; true unless closing it failed. A file's close reports the
    // errors of a delayed write-back, so a writer checks the result.
    bool close();

private:
    int fd_ = -1;
};

// Writes all of `bytes`, going on after partial and interrupted writes. False when a write
// fails (errno tells why) or writes nothing. `written`, where given, counts the bytes that
// reached the file, also when a later write failed.
bool writeAll(int fd, std::string_view bytes, std::size_t* written = nullptr);

// Reads until `buffer` is full or the file ends, going on after partial and interrupted reads.
// Gives the number of bytes read, or -1 when a read fails (errno tells why).
ssize_t readAll(int fd, std::span<char> buffer);
