#include "HugePages.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Whether the mapping holding `address` is marked for huge pages ("hg" among its VmFlags).
bool markedForHugePages(const char* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool holdsIt = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " ", &start, &end) == 2) {
            holdsIt = start <= at && at < end;
        } else if (holdsIt && line.starts_with("VmFlags:")) {
            return (line + " ").find(" hg ") != std::string::npos;
        }
    }
    ADD_FAILURE() << "no mapping holds " << static_cast<const void*>(address);
    return false;
}

// Eight huge-page blocks of fresh memory, starting on a block's edge, in a mapping of their own.
class Blocks {
public:
    static constexpr std::size_t kCount = 8;

    explicit Blocks(std::size_t blockSize) : blockSize_(blockSize) {
        // One block more than needed leaves room to start on an edge.
        mappedSize_ = (kCount + 1) * blockSize;
        mapped_ = ::mmap(nullptr, mappedSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        const auto address = reinterpret_cast<std::uintptr_t>(mapped_);
        first_ = reinterpret_cast<char*>((address + blockSize - 1) / blockSize * blockSize);
    }
    ~Blocks() { ::munmap(mapped_, mappedSize_); }
    Blocks(const Blocks&) = delete;
    Blocks& operator=(const Blocks&) = delete;

    bool valid() const { return mapped_ != MAP_FAILED; }
    // The address `eighths` eighths of a block past the first edge.
    char* at(int eighths) const { return first_ + static_cast<std::size_t>(eighths) * (blockSize_ / 8); }

private:
    std::size_t blockSize_;
    std::size_t mappedSize_;
    void* mapped_;
    char* first_;
};

struct AdviceCase {
    const char* name;
    int from; // the range given, in eighths of a block from the first edge
    int to;
    int shift;       // bytes added to both ends, as an allocator's header shifts a buffer
    int firstMarked; // the blocks expected to be marked, counted from the first edge
    int endMarked;
};

class HugePageAdvice : public testing::TestWithParam<AdviceCase> {};

TEST_P(HugePageAdvice, MarksTheWholeBlocksInsideTheRangeOnly) {
    const std::size_t blockSize = hugePageSize();
    if (blockSize == 0) {
        GTEST_SKIP() << "the kernel has no transparent huge pages";
    }
    const Blocks blocks(blockSize);
    ASSERT_TRUE(blocks.valid());
    const AdviceCase& c = GetParam();
    adviseHugePages(blocks.at(c.from) + c.shift,
                    static_cast<std::size_t>(blocks.at(c.to) - blocks.at(c.from)));
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    for (int block = 0; block < static_cast<int>(Blocks::kCount); ++block) {
        const bool expected = c.firstMarked <= block && block < c.endMarked;
        // Its first and last pages: a range widened to whole small pages would mark either.
        EXPECT_EQ(markedForHugePages(blocks.at(8 * block)), expected) << "block " << block;
        EXPECT_EQ(markedForHugePages(blocks.at(8 * (block + 1)) - page), expected) << "block " << block;
    }
}

const AdviceCase kAdviceCases[] = {
    {"WholeBlocks", 16, 32, 0, 2, 4},
    {"UnalignedAtBothEnds", 4, 45, 0, 1, 5},
    {"OneUnalignedEnd", 3, 24, 0, 1, 3},
    {"ShiftedOffTheEdges", 16, 32, 16, 3, 4},
    {"AcrossAnEdgeWithoutAWholeBlock", 12, 20, 0, 0, 0},
    {"WithinOneBlock", 17, 23, 0, 0, 0},
    {"Empty", 16, 16, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(HugePages, HugePageAdvice, testing::ValuesIn(kAdviceCases),
                         [](const auto& testCase) { return testCase.param.name; });

} // namespace
