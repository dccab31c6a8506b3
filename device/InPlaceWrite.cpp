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

// Writes the bytes from `begin` to `end` of `source` at the position of `target`, which is not
// moved here: a file a network file system will not let be seeked is written from the start.
// `written` tells whether any byte reached the target.
bool copyRange(int source, int target, off_t begin, off_t end, bool& written) {
    // Where memory is short this fails as a write does.
    const std::unique_ptr<char[]> piece(new (std::nothrow) char[kCopyPiece]);
    if (!piece) {
        errno = ENOMEM;
        return false;
    }
    if (::lseek(source, begin, SEEK_SET) != begin) {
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
        written = true;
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
    if (length <= earlier) {
        return true;
    }
    // The system call itself: the C library's emulation of it would write into the file.
    if (::fallocate(target, 0, 0, length) == 0) {
        return true;
    }
    int error = errno;
    if (!lacksRoom(error)) {
        if (::lseek(target, earlier, SEEK_SET) == earlier && copyRange(source, target, earlier, length, tailWritten)) {
            return true;
        }
        error = errno;
    }
    ::ftruncate(target, earlier);
    errno = error;
    return false;
}

} // namespace

InPlaceWrite overwriteInPlace(int target, int source) {
    const off_t earlier = lengthOf(target);
    const off_t length = lengthOf(source);
    bool written = false;
    if (earlier >= 0 && length >= 0 && reserve(target, source, earlier, length, written)) {
        const off_t head = written ? earlier : length;
        if (::lseek(target, 0, SEEK_SET) == 0 && copyRange(source, target, 0, head, written) &&
            ::ftruncate(target, length) == 0 && ::fsync(target) == 0) {
            return InPlaceWrite::Written;
        }
    }
    // How a cloud drive's mount refuses a write into a file it did not see truncated, or one
    // anywhere but at the end of what was written so far.
    const bool refused = !written && (errno == EPERM || errno == EOPNOTSUPP || errno == EINVAL || errno == ESPIPE);
    return refused ? InPlaceWrite::Refused : InPlaceWrite::Failed;
}

bool writeWhole(int target, int source) {
    const off_t length = lengthOf(source);
    bool written = false;
    return length >= 0 && copyRange(source, target, 0, length, written) && ::ftruncate(target, length) == 0 &&
           ::fsync(target) == 0;
}
