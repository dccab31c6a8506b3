/*
 * Reads the kernel's huge page size once and advises huge pages only on whole aligned blocks.
 */
#include "HugePages.h"

#include <cstdint>
#include <fstream>
#include <sys/mman.h>

std::size_t hugePageSize() {
    static const std::size_t size = [] {
        std::size_t bytes = 0;
        // A missing or unreadable file leaves bytes at 0, which turns the advice off.
        std::ifstream("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size") >> bytes;
        return bytes;
    }();
    return size;
}

void adviseHugePages(void* data, std::size_t bytes) {
    const std::uintptr_t block = hugePageSize();
    if (block == 0) {
        return;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // first rounds the start up to a block boundary and end rounds the buffer's end down: with 2
    // MiB blocks, a buffer from 1 MiB to 7 MiB is advised from 2 MiB to 6 MiB.
    const std::uintptr_t first = (start + block - 1) / block * block;
    const std::uintptr_t end = (start + bytes) / block * block;
    if (first < end) {
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
}
