// The memory figure and its counters. The counting allocator (counting_allocator.cpp) adds to
// them; it is an object file of its own so that only the programs that ask for it (the demo, the
// tools, the tests) replace the global allocation functions, and a library user keeps theirs.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

namespace {

// A "Name:   1234 kB" line of /proc/self/status, in bytes; -1 when it is not there.
int64_t StatusBytes(const char* name) {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (!status) return -1;
  char line[256];
  int64_t bytes = -1;
  const std::size_t length = std::strlen(name);
  while (bytes < 0 && std::fgets(line, sizeof line, status)) {
    long long kib = 0;
    if (std::strncmp(line, name, length) == 0 && std::sscanf(line + length, " %lld", &kib) == 1)
      bytes = kib * 1024;
  }
  std::fclose(status);
  return bytes;
}

// What the limit leaves over the figure in use, or -1 without a limit.
int64_t Left(int resource, const char* inUse) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  const int64_t used = StatusBytes(inUse);
  if (used < 0) return -1;
  return std::max<int64_t>(0, static_cast<int64_t>(limit.rlim_cur) - used);
}

}  // namespace

int64_t MemoryLeft() {
  const int64_t address = Left(RLIMIT_AS, "VmSize:");
  const int64_t data = Left(RLIMIT_DATA, "VmData:");
  if (address < 0) return data;
  return data < 0 ? address : std::min(address, data);
}

int64_t MemoryFigure() { return detail::heldBytes.load(std::memory_order_relaxed); }
int64_t AllocationCount() { return detail::allocations.load(std::memory_order_relaxed); }

}  // namespace platform
