// The memory figure's counters, and leaving the libraries' allocations out of it. Private to the
// platform layer.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform::detail {

/// Bytes the counting allocator holds for the program now, and the allocations it has counted
/// so far. Both stay 0 in a program that does not link the counting allocator.
extern std::atomic<int64_t> heldBytes;
extern std::atomic<int64_t> allocations;
/// How many UncountedScopes live on this thread. Constant-initialised, so reading it from the
/// allocator costs no call to a thread-local initialiser.
extern constinit thread_local int uncountedDepth;

/// While one lives, allocations on its thread are not counted (and their releases subtract
/// nothing). The platform layer puts one around its calls into SDL: the GL driver and its shader
/// compiler allocate megabytes through operator new, and the figure is meant to show the
/// program's own objects, texts and arrays.
class UncountedScope {
 public:
  UncountedScope() noexcept;
  ~UncountedScope();
  UncountedScope(const UncountedScope&) = delete;
  UncountedScope& operator=(const UncountedScope&) = delete;
};

}  // namespace platform::detail
