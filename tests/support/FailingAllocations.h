#pragma once

// While one of these lives, every allocation through operator new on the thread that made it
// throws std::bad_alloc, as where memory has run out. Linking this replaces the global
// operator new and delete of the test program; other threads allocate as usual.
class FailingAllocations {
public:
    FailingAllocations();
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};
