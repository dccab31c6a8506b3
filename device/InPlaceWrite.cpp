#include "InPlaceWrite.h"

#include "FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Copies go in pieces of this size.
constexpr std::size_t kCopyPiece = 1 << 20;

// Copies the bytes from `begin` to `end` of `source` to the same place in `target`.
bool copyRange(int source, int target, off_t begin, off_t end) {
    // Where memory is short this fails as a write does.
    const std::unique_ptr<char[]> piece(new (std::nothrow) char[kCopyPiece]);
    if (!piece) {
        errno = ENOMEM;
        return false;
    }
    if (::lseek(source, begin, SEEK_SET) != begin || ::lseek(target, begin, SEEK_SET) != begin) {
        return false;
    }
    for (off_t at = begin; at < end;) {
        const auto wanted = static_cast<std::size_t>(std::min<off_t>(end - at, kCopyPiece));
        const ssize_t read = readAll(source, std::span(piece.get(), wanted));
        if (read <= 0) {
            errno = read == 0 ? EIO : errno; // the source is shorter than it said
            return false;
        }
        if (!writeAll(target, std::string_view(piece.get(), static_cast<std::size_t>(read)))) {
            return false;
        }
        at += read;
    }
    return true;
}

off_t lengthOf(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? status.st_size : -1;
}

bool lacksRoom(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// Makes the target hold blocks for `length` bytes without touching its earlier contents:
// through fallocate, or where the file system has none, by writing the new bytes beyond the
// earlier end first. A failure cuts the file back to its earlier length.
bool reserve(int target, int source, off_t earlier, off_t length, bool& tailWritten) {
    tailWritten = false;
    if (length <= earlier) {
        return true;
    }
    // The system call itself: the C library's emulation of it would write into the file.
    if (::fallocate(target, 0, 0, length) == 0) {
        return true;
    }
    int error = errno;
    if (!lacksRoom(error)) {
        if (copyRange(source, target, earlier, length)) {
            tailWritten = true;
            return true;
        }
        error = errno;
    }
    ::ftruncate(target, earlier);
    errno = error;
    return false;
}

} // namespace

bool overwriteInPlace(int target, int source) {
    const off_t earlier = lengthOf(target);
    const off_t length = lengthOf(source);
    bool tailWritten = false;
    if (earlier < 0 || length < 0 || !reserve(target, source, earlier, length, tailWritten)) {
        return false;
    }
    const off_t head = tailWritten ? earlier : length;
    return copyRange(source, target, 0, head) && ::ftruncate(target, length) == 0 && ::fsync(target) == 0;
}

bool writeWhole(int target, int source) {
    const off_t length = lengthOf(source);
    return length >= 0 && copyRange(source, target, 0, length) && ::ftruncate(target, length) == 0 &&
           ::fsync(target) == 0;
}
