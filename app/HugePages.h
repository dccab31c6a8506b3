#pragma once

#include <cstddef>
#include <vector>

// A buffer filled at once costs one page fault per small page on its first touch, which is dear
// on a virtual machine. Many kernels give transparent huge pages only where they are asked for;
// a buffer that asks takes a few faults in place of thousands.

// The size of a transparent huge page, or 0 where the kernel has none.
std::size_t hugePageSize();

// Asks for huge pages on the blocks of huge-page size that lie wholly inside [data, data +
// bytes). A block shared with memory outside is left alone: the allocator may hand that memory
// to others, and a huge page there would be charged to them in full. A request the kernel
// refuses leaves the memory as it was.
void adviseHugePages(void* data, std::size_t bytes);

// The same for the room a list has reserved, before it is filled.
template <typename T> void adviseHugePages(std::vector<T>& list) {
    adviseHugePages(list.data(), list.capacity() * sizeof(T));
}
