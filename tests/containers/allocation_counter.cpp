/*
 * Keeps a running total that the replaced operator new forms raise by one per call, before they
 * try to get the memory. The delete forms leave it alone, so it never goes down, and a test
 * measures a stretch of code by subtracting two readings.
 */
#include "allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {
int64_t allocations = 0;

void* Allocate(std::size_t size) {
  ++allocations;
  // malloc(0) may return null, which would be taken for a failure here, so a zero size asks for
  // one byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  ++allocations;
  // With alignment 64, a size of 100 is rounded up to 163 / 64 * 64 = 128.
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a multiple of the alignment.
  if (void* p = std::aligned_alloc(align, (size + align - 1) / align * align)) return p;
  throw std::bad_alloc();
}
}  // namespace

int64_t table_test::Allocations() { return allocations; }

// The nothrow forms of the standard library call these, so every ordinary allocation passes
// through here.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// Memory from malloc and from aligned_alloc both goes back through free, so the delete forms need
// no cases.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
