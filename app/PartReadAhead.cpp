#include "PartReadAhead.h"

#include <memory>

namespace {

constexpr std::size_t kPieces = 4;
constexpr std::size_t kPieceSize = 1 << 18;

struct PartClose {
    void operator()(zip_file_t* part) const { zip_fclose(part); }
};

} // namespace

PartReadAhead::PartReadAhead(zip_t* archive, zip_uint64_t index, std::size_t headroom)
    : archive_(archive), index_(index), headroom_(headroom), sizes_(kPieces) {
    for (std::size_t i = 0; i < kPieces; ++i) {
        pieces_.push_back(std::make_unique_for_overwrite<char[]>(headroom + kPieceSize));
    }
    reader_ = std::jthread([this](std::stop_token stop) { read(stop); });
}

void PartReadAhead::read(std::stop_token stop) {
    zip_stat_t entry;
    const std::unique_ptr<zip_file_t, PartClose> part(zip_fopen_index(archive_, index_, 0));
    bool whole =
        part && zip_stat_index(archive_, index_, 0, &entry) == 0 && (entry.valid & ZIP_STAT_SIZE) != 0;
    zip_uint64_t total = 0;
    while (whole) {
        std::size_t slot = 0;
        {
            std::unique_lock lock(mutex_);
            // A piece is read into only once the caller has handed it back.
            if (!changed_.wait(lock, stop, [this] { return read_ - handedBack_ < kPieces; })) {
                whole = false;
                break;
            }
            slot = read_ % kPieces;
        }
        const zip_int64_t count = zip_fread(part.get(), pieces_[slot].get() + headroom_, kPieceSize);
        if (count <= 0) {
            whole = count == 0 && total == entry.size;
            break;
        }
        total += static_cast<zip_uint64_t>(count);
        std::lock_guard lock(mutex_);
        sizes_[slot] = static_cast<std::size_t>(count);
        ++read_;
        changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    whole_ = whole;
    changed_.notify_all();
}

std::span<char> PartReadAhead::next() {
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
    const std::size_t slot = handedBack_ % kPieces;
    holding_ = true;
    return std::span<char>(pieces_[slot].get() + headroom_, sizes_[slot]);
}

bool PartReadAhead::whole() const {
    std::lock_guard lock(mutex_);
    return ended_ && whole_;
}
