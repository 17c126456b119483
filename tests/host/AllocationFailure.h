#pragma once

#include <cstddef>

// The test program replaces the global allocation functions so that a test can make
// allocations fail, the way a machine out of memory does, without any hook in the module.
namespace zelquin::testing {

// While alive, allocations of at least `minimumBytes` bytes fail with std::bad_alloc (the
// nothrow forms answer null), after the first `spared` of them have succeeded. Counts the
// refused allocations.
class FailAllocations {
public:
    explicit FailAllocations(size_t minimumBytes, int spared = 0);
    ~FailAllocations();
    FailAllocations(const FailAllocations&) = delete;
    FailAllocations& operator=(const FailAllocations&) = delete;

    static size_t refusedCount();
};

// The allocations made through the global operator new that are not deleted yet.
size_t liveAllocations();

}  // namespace zelquin::testing
