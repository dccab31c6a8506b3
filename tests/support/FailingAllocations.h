#pragma once

#include <cstddef>

// While one of these lives, every allocation through operator new on the thread that made it,
// after the first `allowed`, fails as where memory has run out: it throws std::bad_alloc, or
// gives nullptr in the nothrow forms. Linking this replaces the global operator new and delete
// of the test program; other threads allocate as usual.
class FailingAllocations {
public:
    explicit FailingAllocations(std::size_t allowed = 0);
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    // Whether an allocation has failed so far: where none did, the code under test needed
    // no more than `allowed`.
    bool anyFailed() const;
};
