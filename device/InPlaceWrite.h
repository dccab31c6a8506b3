#pragma once

// Puts the whole contents of the file open at `source` into the file open for writing at
// `target`, which keeps its inode and with it its owner, mode, attributes and every link.
//
// overwriteInPlace first makes room for the new length, so that a file system without room
// fails the write with the earlier contents whole; an I/O error while overwriting loses them,
// as it does for a direct write. writeWhole is for a target a truncating open has emptied.
// Both sync the target, and throw nothing; errno tells why a write failed.
enum class InPlaceWrite {
    Written,
    Refused, // the file system writes a file only after a truncating open: nothing was written
    Failed,
};
InPlaceWrite overwriteInPlace(int target, int source);
bool writeWhole(int target, int source);
