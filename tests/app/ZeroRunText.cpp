#include "ZeroRunText.h"

#include "FileDescriptor.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace {

// A multiple of every page size Linux uses.
constexpr std::size_t kBlock = std::size_t{1} << 20;

bool mapAt(char* at, std::size_t length, const FileDescriptor& file, std::size_t offset) {
    return length == 0 || ::mmap(at, length, PROT_READ, MAP_SHARED | MAP_FIXED, file.get(),
                                 static_cast<off_t>(offset)) != MAP_FAILED;
}

} // namespace

ZeroRunText::ZeroRunText(std::string_view before, std::size_t zeros, std::string_view after) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const auto wholePages = [page](std::size_t bytes) { return (bytes + page - 1) / page * page; };
    // The file holds the head (`before` at its end), the block, and the tail (the zeros the
    // repeated block leaves over, then `after`).
    const std::size_t head = wholePages(before.size());
    const std::size_t repeats = zeros / kBlock;
    const std::size_t tail = wholePages(zeros % kBlock + after.size());
    std::string contents(head - before.size(), ' ');
    contents.append(before).append(kBlock + zeros % kBlock, '0').append(after);
    contents.resize(head + kBlock + tail, ' ');
    const FileDescriptor file(::memfd_create("zero-run", MFD_CLOEXEC));
    if (!file.valid() || !writeAll(file.get(), contents)) {
        return;
    }
    // Reserved whole first, so that the pieces land side by side.
    regionSize_ = head + repeats * kBlock + tail;
    void* const region =
        ::mmap(nullptr, regionSize_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED) {
        return;
    }
    region_ = static_cast<char*>(region);
    bool mapped = mapAt(region_, head, file, 0);
    for (std::size_t i = 0; mapped && i < repeats; ++i) {
        mapped = mapAt(region_ + head + i * kBlock, kBlock, file, head);
    }
    if (mapped && mapAt(region_ + head + repeats * kBlock, tail, file, head + kBlock)) {
        view_ = {region_ + head - before.size(), before.size() + zeros + after.size()};
    }
}

ZeroRunText::~ZeroRunText() {
    if (region_ != nullptr) {
        ::munmap(region_, regionSize_);
    }
}
