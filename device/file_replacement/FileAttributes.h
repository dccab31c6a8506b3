#pragma once

// Gives the file open at `to` all that the file open at `from` carries besides its contents and
// that a rename of `to` over `from` would otherwise lose, as a direct write would leave it: its
// owner and group, its mode, every extended attribute (its access list, a security label, a
// file manager's tags and comments) but the capabilities that a write removes, every inode flag
// (chattr) and its quota project. True when `to` has all of them now, or gives nobody more and
// its owner no less where a mode bit could not be kept. Always false for a file with set-id
// bits, which a write may clear or keep, and for one that may not be changed or only appended to.
//
// A step that would set what `to` already has is skipped, so that a file system that fixes
// owners and modes itself, as a FAT stick does, is not asked for what it refuses. No step's
// error is a failure in itself: what counts is what `to` carries after all of them, and false
// only means that `to` cannot stand in for `from`. Throws nothing but std::bad_alloc.
bool copyAttributes(int from, int to);
