/*
 * Replaces the global allocation functions with malloc and free, counts the blocks still live and
 * refuses requests on demand. The operators all pass through allocate and release, and the nothrow
 * forms turn the exception into null. FailAllocations steers allocate through atomics shared by
 * the whole process, so the limit applies to every thread. Keep one instance alive at a time: a
 * second overwrites the limit of the first, and whichever is destroyed first lifts it for both.
 */
#include "AllocationFailure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kNotFailing = ~size_t(0);
std::atomic<size_t> failFrom{kNotFailing};
std::atomic<size_t> refused{0};
std::atomic<int> spare{0};
std::atomic<size_t> live{0};

void* allocate(size_t bytes) {
    // The size test comes first, so smaller requests use up no spare. With two spared, fetch_sub
    // returns 2, then 1, and both pass; the third sees 0 and is refused.
    if (bytes >= failFrom.load(std::memory_order_relaxed) && spare.fetch_sub(1) <= 0) {
        refused.fetch_add(1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would be mistaken for exhausted memory.
    void* memory = std::malloc(bytes != 0 ? bytes : 1);
    if (memory == nullptr) throw std::bad_alloc();
    live.fetch_add(1, std::memory_order_relaxed);
    return memory;
}

void release(void* memory) noexcept {
    if (memory == nullptr) return;
    live.fetch_sub(1, std::memory_order_relaxed);
    std::free(memory);
}

void* allocateOrNull(size_t bytes) noexcept {
    try {
        return allocate(bytes);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

namespace zelquin::testing {

FailAllocations::FailAllocations(size_t minimumBytes, int spared) {
    spare.store(spared);
    failFrom.store(minimumBytes);
}
FailAllocations::~FailAllocations() { failFrom.store(kNotFailing); }
// The count is not reset between instances, so compare it before and after.
size_t FailAllocations::refusedCount() { return refused.load(); }
size_t liveAllocations() { return live.load(); }

}  // namespace zelquin::testing

void* operator new(size_t bytes) { return allocate(bytes); }
void* operator new[](size_t bytes) { return allocate(bytes); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return allocateOrNull(bytes); }
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return allocateOrNull(bytes); }
void operator delete(void* memory) noexcept { release(memory); }
void operator delete[](void* memory) noexcept { release(memory); }
void operator delete(void* memory, size_t) noexcept { release(memory); }
void operator delete[](void* memory, size_t) noexcept { release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { release(memory); }
