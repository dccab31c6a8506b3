#include "PartReadAhead.h"

#include <system_error>

namespace {

constexpr std::size_t kPieces = 4;
constexpr std::size_t kPieceSize = 1 << 18;

} // namespace

PartReadAhead::PartReadAhead(zip_t* archive, zip_uint64_t index, std::size_t headroom)
    : headroom_(headroom), part_(zip_fopen_index(archive, index, 0)), sizes_(kPieces) {
    for (std::size_t i = 0; i < kPieces; ++i) {
        pieces_.push_back(std::make_unique_for_overwrite<char[]>(headroom + kPieceSize));
    }
    zip_stat_t entry;
    if (!part_ || zip_stat_index(archive, index, 0, &entry) != 0 || (entry.valid & ZIP_STAT_SIZE) == 0) {
        part_.reset();
        ended_ = true;
        return;
    }
    size_ = entry.size;
    try {
        reader_ = std::jthread([this](std::stop_token stop) { readAhead(stop); });
    } catch (const std::system_error&) {
        // next() reads each piece itself.
    }
}

// Reads the next piece into `slot`; 0 at the part's end or when reading failed, and then the
// part is closed and whether it was read whole is known.
std::size_t PartReadAhead::readPiece(std::size_t slot) {
    const zip_int64_t count = zip_fread(part_.get(), pieces_[slot].get() + headroom_, kPieceSize);
    if (count > 0) {
        total_ += static_cast<zip_uint64_t>(count);
        return static_cast<std::size_t>(count);
    }
    part_.reset();
    std::lock_guard lock(mutex_);
    ended_ = true;
    whole_ = count == 0 && total_ == size_;
    changed_.notify_all();
    return 0;
}

void PartReadAhead::readAhead(std::stop_token stop) {
    for (;;) {
        std::size_t slot = 0;
        {
            std::unique_lock lock(mutex_);
            // A piece is read into only once the caller has handed it back.
            if (!changed_.wait(lock, stop, [this] { return read_ - handedBack_ < kPieces; })) {
                ended_ = true;
                changed_.notify_all();
                return;
            }
            slot = read_ % kPieces;
        }
        const std::size_t count = readPiece(slot);
        if (count == 0) {
            return;
        }
        std::lock_guard lock(mutex_);
        sizes_[slot] = count;
        ++read_;
        changed_.notify_all();
    }
}

std::span<char> PartReadAhead::piece(std::size_t slot) {
    return std::span<char>(pieces_[slot].get() + headroom_, sizes_[slot]);
}

std::span<char> PartReadAhead::next() {
    if (!reader_.joinable()) {
        // Read here, into the one piece the caller hands back with this call.
        if (ended_) {
            return {};
        }
        sizes_[0] = readPiece(0);
        return piece(0);
    }
    std::unique_lock lock(mutex_);
    if (holding_) {
        ++handedBack_;
        holding_ = false;
        changed_.notify_all();
    }
    changed_.wait(lock, [this] { return read_ > handedBack_ || ended_; });
    if (read_ == handedBack_) {
        return {};
    }
    holding_ = true;
    return piece(handedBack_ % kPieces);
}

bool PartReadAhead::whole() const {
    std::lock_guard lock(mutex_);
    return ended_ && whole_;
}
