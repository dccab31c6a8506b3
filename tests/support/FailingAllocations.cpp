/*
 * Replaces the global operator new and delete with malloc and free behind a per-thread counter.
 * While a FailingAllocations is active on a thread, each allocation there uses up one allowed
 * allocation. Once none are left, allocations fail and the failure is recorded. The state is
 * thread_local, so allocations on other threads are not counted.
 */
#include "FailingAllocations.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool active = false;
thread_local std::size_t allowedLeft = 0;
thread_local bool failed = false;

// Null where this allocation is to fail.
void* allocateOrFail(std::size_t size) noexcept {
    // Outside an active guard nothing is counted or refused.
    if (active) {
        if (allowedLeft == 0) {
            failed = true;
            return nullptr;
        }
        --allowedLeft;
    }
    // malloc(0) may return null, which would look like a failure; asking for 1 byte avoids that.
    return std::malloc(size == 0 ? 1 : size);
}

void* allocate(std::size_t size) {
    void* memory = allocateOrFail(size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

} // namespace

FailingAllocations::FailingAllocations(std::size_t allowed) {
    // With allowed 0 the very first allocation fails.
    allowedLeft = allowed;
    failed = false;
    active = true;
}

FailingAllocations::~FailingAllocations() {
    active = false;
}

bool FailingAllocations::anyFailed() const {
    return failed;
}

// Every form that the sanitizers' runtimes would otherwise take over, so that what these
// allocate is always freed here.
void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocateOrFail(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
    // Goes through the single-object nothrow form, so it is counted the same way.
    return operator new(size, nothrow);
}
// Every delete form frees with std::free, matching the malloc in allocateOrFail.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
