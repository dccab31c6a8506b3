#include "InPlaceWrite.h"

#include "FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <new>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// Copies go in pieces of this size.
constexpr std::size_t kCopyPiece = 1 << 20;

off_t lengthOf(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? status.st_size : -1;
}

// Gives the file at `fd` the length `length`, asking the file system only where it has another
// one: a cloud drive's mount (rclone) refuses any truncation once a sync has stored the file.
bool cutTo(int fd, off_t length) {
    const off_t now = lengthOf(fd);
    return now == length || (now >= 0 && ::ftruncate(fd, length) == 0);
}

bool lacksRoom(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// How a file system says that it shares no blocks between these two files.
bool cannotShare(int error) {
    return error == EOPNOTSUPP || error == ENOTTY || error == ENOSYS || error == EXDEV || error == EINVAL ||
           error == EBADF;
}

enum class Sharing {
    Shared,
    Unsupported, // nothing was changed
    Failed,
};

// Gives `target` the blocks of `source`: a copy-on-write disk needs new room to overwrite a
// file's blocks, but none to share another file's. The range shared ends on a whole block,
// since one that ends inside a block is refused over a longer file: the source is lengthened
// to it for the moment, and the target cut to the contents' length afterwards.
Sharing shareBlocks(int source, off_t length, int target) {
    struct stat from {};
    struct stat into {};
    struct statfs system {};
    // Blocks are shared only within one file system.
    if (length == 0 || ::fstat(source, &from) != 0 || ::fstat(target, &into) != 0 ||
        from.st_dev != into.st_dev || ::fstatfs(target, &system) != 0 || system.f_bsize <= 0) {
        return Sharing::Unsupported;
    }
    const off_t block = system.f_bsize;
    const off_t whole = (length + block - 1) / block * block;
    if (::ftruncate(source, whole) != 0) {
        return Sharing::Unsupported;
    }
    file_clone_range range{};
    range.src_fd = source;
    range.src_length = static_cast<__u64>(whole);
    const bool shared = ::ioctl(target, FICLONERANGE, &range) == 0;
    const int error = errno;
    ::ftruncate(source, length);
    if (!shared) {
        errno = error;
        return cannotShare(error) ? Sharing::Unsupported : Sharing::Failed;
    }
    return cutTo(target, length) && ::fsync(target) == 0 ? Sharing::Shared : Sharing::Failed;
}

} // namespace

InPlaceWrite::InPlaceWrite(int source) noexcept
    : source_(source), length_(lengthOf(source)), piece_(new (std::nothrow) char[kCopyPiece]) {
    if (!piece_) {
        errno = ENOMEM;
    }
}

InPlaceWrite::Outcome InPlaceWrite::overwrite(int target, Room room) {
    const off_t earlier = lengthOf(target);
    if (earlier < 0) {
        return Outcome::Failed;
    }
    const Sharing sharing = shareBlocks(source_, length_, target);
    if (sharing == Sharing::Shared) {
        return Outcome::Written;
    }
    std::size_t written = 0;
    if (sharing == Sharing::Unsupported && reserve(target, earlier, room, written)) {
        // Where the bytes beyond the earlier end are written already, only those before it are left.
        const off_t head = written > 0 ? earlier : length_;
        if (::lseek(target, 0, SEEK_SET) == 0 && copyRange(target, 0, head, written) &&
            cutTo(target, length_) && ::fsync(target) == 0) {
            return Outcome::Written;
        }
    }
    const int error = errno;
    if (lengthOf(target) > earlier) {
        ::ftruncate(target, earlier);
    }
    errno = error;
    // How a cloud drive's mount refuses a write into a file it did not see truncated, or one
    // anywhere but at the end of what was written so far.
    const bool refused = sharing == Sharing::Unsupported && written == 0 &&
                         (error == EPERM || error == EOPNOTSUPP || error == EINVAL || error == ESPIPE);
    return refused ? Outcome::Refused : Outcome::Failed;
}

bool InPlaceWrite::writeWhole(int target) {
    std::size_t written = 0;
    return copyRange(target, 0, length_, written) && cutTo(target, length_) && ::fsync(target) == 0;
}

// Makes the target hold blocks for the new contents without touching its earlier ones. Blocks
// it shares with other files (copies that cp made on XFS) are made its own first, since
// overwriting them takes new room. Room for a longer file is allocated, or the new bytes beyond
// the earlier end are written first and synced, also where the file system has no fallocate.
bool InPlaceWrite::reserve(int target, off_t earlier, Room room, std::size_t& written) {
    const off_t overwritten = std::min(earlier, length_);
    if (overwritten > 0 && ::fallocate(target, FALLOC_FL_UNSHARE_RANGE, 0, overwritten) != 0 &&
        lacksRoom(errno)) {
        return false;
    }
    if (length_ <= earlier) {
        return true;
    }
    // The system call itself: the C library's emulation of it would write into the file.
    if (room == Room::Allocated && ::fallocate(target, 0, 0, length_) == 0) {
        return true;
    }
    return (room == Room::WrittenAhead || !lacksRoom(errno)) &&
           ::lseek(target, earlier, SEEK_SET) == earlier && copyRange(target, earlier, length_, written) &&
           ::fsync(target) == 0;
}

// Writes the bytes from `begin` to `end` of the source at the position of `target`, which is
// not moved here: a file a network file system will not let be seeked is written from the
// start. `written` counts the bytes that reached the target.
bool InPlaceWrite::copyRange(int target, off_t begin, off_t end, std::size_t& written) {
    if (::lseek(source_, begin, SEEK_SET) != begin) {
        return false;
    }
    for (off_t at = begin; at < end;) {
        const auto wanted = static_cast<std::size_t>(std::min<off_t>(end - at, kCopyPiece));
        const ssize_t read = readAll(source_, std::span(piece_.get(), wanted));
        if (read <= 0) {
            errno = read == 0 ? EIO : errno; // the source is shorter than it said
            return false;
        }
        if (!writeAll(target, std::string_view(piece_.get(), static_cast<std::size_t>(read)), &written)) {
            return false;
        }
        at += read;
    }
    return true;
}
