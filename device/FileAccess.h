#pragma once

// Who may do what with a file (its owner and group, permission bits and access list), given by
// one file to another that is to take its place.
enum class AccessCopy {
    Kept,    // the copy has the owner and group of the original, and gives nobody more access
             // than the original did and its owner no less
    NotKept, // the file system would not let the copy have that (errno tells why)
    Failed,  // reading or setting the access failed otherwise (errno tells why)
};

// Gives the file open at `to` the access of the file open at `from`. A step that would set what
// `to` already has is skipped, so that a file system that fixes owners and modes itself, as a
// FAT stick or a network share does, is not asked for what it refuses. A step the file system
// refuses or does not support is no failure in itself: what counts is the access `to` has after
// all steps.
AccessCopy copyAccess(int from, int to);
