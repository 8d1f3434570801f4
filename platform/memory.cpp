// The memory figure and its counters. The counting allocator (counting_allocator.cpp) adds to
// them; it is an object file of its own so that only the programs that ask for it (the demo, the
// tools, the tests) replace the global allocation functions, and a library user keeps theirs.
#include <atomic>
#include <cstdint>

#include "platform/core.h"
#include "platform/memory_internal.h"

namespace platform {

namespace detail {

std::atomic<int64_t> heldBytes{0};
std::atomic<int64_t> allocations{0};
constinit thread_local int uncountedDepth = 0;

UncountedScope::UncountedScope() noexcept { ++uncountedDepth; }
UncountedScope::~UncountedScope() { --uncountedDepth; }

}  // namespace detail

int64_t MemoryFigure() { return detail::heldBytes.load(std::memory_order_relaxed); }
int64_t AllocationCount() { return detail::allocations.load(std::memory_order_relaxed); }

}  // namespace platform
