#pragma once

#include <memory>
#include <sys/types.h>

// Puts the whole contents of the file open at `source` into a file open for writing, which
// keeps its inode and with it its owner, mode, attributes and every link.
//
// All the memory the writing needs is got when this is made, before any file is touched, so
// that a lack of it fails the write with every file as it was. Nothing here throws; errno
// tells why a write failed.
class InPlaceWrite {
public:
    enum class Outcome {
        Written,
        Refused, // the file system writes a file only after a truncating open: nothing was written
        Failed,
    };

    // How room for the new contents is made before the earlier ones are overwritten.
    enum class Room {
        // Allocated by the file system (fallocate), where it can: a local disk's reservation.
        Allocated,
        // The bytes beyond the earlier end written and synced first: a network file system's
        // fallocate may reserve nothing, and its writes may fail only at the sync.
        WrittenAhead,
    };

    explicit InPlaceWrite(int source) noexcept;
    InPlaceWrite(const InPlaceWrite&) = delete;
    InPlaceWrite& operator=(const InPlaceWrite&) = delete;

    // False where the memory or the source's length could not be had.
    bool ready() const { return piece_ != nullptr && length_ >= 0; }

    // Into a file that holds earlier contents, which stay whole through every failure that
    // comes before the first of them is overwritten: the file is cut back to them. Where the
    // file system can share blocks, the target takes the source's, which on a copy-on-write
    // disk needs no room that overwriting would. Else room is made first: for the new length
    // as `room` says, and for the blocks the file shares with others, which an overwrite would
    // need anew; only then is the head overwritten. A failure while it is, such as an I/O
    // error, loses the earlier contents, as it does for a direct write. The target is synced.
    Outcome overwrite(int target, Room room);

    // Into a file that a truncating open has emptied; the target is synced.
    bool writeWhole(int target);

private:
    bool reserve(int target, off_t earlier, Room room, std::size_t& written);
    bool copyRange(int target, off_t begin, off_t end, std::size_t& written);

    int source_;
    off_t length_;
    std::unique_ptr<char[]> piece_;
};
