#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>
#include <zip.h>

// Inflates one part of a zip package on a thread of its own, a few pieces ahead of the caller,
// so that inflating a large part and looking through it go on side by side; where no thread can
// be started (a user at the process limit), each piece is inflated when asked for. libzip checks
// the part's checksum as its end is read. Nothing else may use the archive while the object
// lives; the thread is stopped and joined when it goes.
class PartReadAhead {
public:
    // Each piece has `headroom` bytes before it that the caller may fill, for example with the
    // end of the previous piece that it has not looked through yet.
    PartReadAhead(zip_t* archive, zip_uint64_t index, std::size_t headroom);
    PartReadAhead(const PartReadAhead&) = delete;
    PartReadAhead& operator=(const PartReadAhead&) = delete;

    // The next piece, which stays the caller's until the next call; empty at the part's end or
    // when reading failed. The call hands the previous piece back for reading into.
    std::span<char> next();
    // After next() gave an empty piece: whether the whole part was read, with the size and
    // checksum its directory entry gives.
    bool whole() const;

private:
    struct PartClose {
        void operator()(zip_file_t* part) const { zip_fclose(part); }
    };

    void readAhead(std::stop_token stop);
    std::size_t readPiece(std::size_t slot);
    std::span<char> piece(std::size_t slot);

    std::size_t headroom_;
    std::vector<std::unique_ptr<char[]>> pieces_;
    std::unique_ptr<zip_file_t, PartClose> part_;
    zip_uint64_t size_ = 0; // the part's size, as its directory entry gives it
    zip_uint64_t total_ = 0;

    mutable std::mutex mutex_; //!< guards the fields below it
    std::condition_variable_any changed_;
    std::vector<std::size_t> sizes_; // of the pieces read
    std::size_t read_ = 0;           // pieces read so far
    std::size_t handedBack_ = 0;     // pieces the caller is done with
    bool ended_ = false;
    bool whole_ = false;

    bool holding_ = false; // whether the caller holds a piece, the one after those handed back

    // Last: stopped and joined before anything it uses goes. Not running where it could not
    // be started.
    std::jthread reader_;
};
