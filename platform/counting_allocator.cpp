// The counting allocator: every allocation of the program goes through operator new, so replacing
// the global allocation functions counts the objects, texts and arrays alike.
//
// Each block carries a header in front of it that holds the requested size, so a release
// subtracts exactly what its allocation added, whichever form of delete the compiler picks. The
// header is as large as the block's alignment, which keeps the caller's pointer aligned.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/memory_internal.h"

// Referenced from the link line of every program that links the counting allocator, so that
// this object file, and with it the replacement operators, is always linked in.
extern "C" {
extern const int polyglow_counting_allocator;
const int polyglow_counting_allocator = 1;
}

namespace {

using platform::detail::allocations;
using platform::detail::heldBytes;
using platform::detail::uncountedDepth;

constexpr std::size_t BASE_ALIGNMENT = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

std::size_t HeaderFor(std::size_t alignment) {
  return alignment < BASE_ALIGNMENT ? BASE_ALIGNMENT : alignment;
}

void* TryAllocate(std::size_t size, std::size_t alignment) noexcept {
  const std::size_t header = HeaderFor(alignment);
  if (size > SIZE_MAX - 2 * header) return nullptr;
  void* block;
  if (header == BASE_ALIGNMENT) {
    block = std::malloc(size + header);
  } else {
    // aligned_alloc wants a multiple of the alignment.
    const std::size_t total = (size + header + header - 1) / header * header;
    block = std::aligned_alloc(header, total);
  }
  if (!block) return nullptr;
  char* user = static_cast<char*>(block) + header;
  // The header holds what was counted, so an uncounted block's release subtracts nothing,
  // whichever thread or scope releases it.
  const std::size_t counted = uncountedDepth == 0 ? size : 0;
  std::memcpy(user - sizeof(std::size_t), &counted, sizeof(std::size_t));
  if (uncountedDepth == 0) {
    heldBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
    allocations.fetch_add(1, std::memory_order_relaxed);
  }
  return user;
}

void* Allocate(std::size_t size, std::size_t alignment) {
  for (;;) {
    if (void* p = TryAllocate(size, alignment)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void* AllocateNoThrow(std::size_t size, std::size_t alignment) noexcept {
  try {
    return Allocate(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

void Release(void* p, std::size_t alignment) noexcept {
  if (!p) return;
  char* user = static_cast<char*>(p);
  std::size_t size;
  std::memcpy(&size, user - sizeof(std::size_t), sizeof(std::size_t));
  heldBytes.fetch_sub(static_cast<int64_t>(size), std::memory_order_relaxed);
  std::free(user - HeaderFor(alignment));
}

std::size_t Align(std::align_val_t alignment) { return static_cast<std::size_t>(alignment); }

}  // namespace

void* operator new(std::size_t size) { return Allocate(size, BASE_ALIGNMENT); }
void* operator new[](std::size_t size) { return Allocate(size, BASE_ALIGNMENT); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, BASE_ALIGNMENT);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, BASE_ALIGNMENT);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return Allocate(size, Align(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return Allocate(size, Align(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, Align(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, Align(alignment));
}

void operator delete(void* p) noexcept { Release(p, BASE_ALIGNMENT); }
void operator delete[](void* p) noexcept { Release(p, BASE_ALIGNMENT); }
void operator delete(void* p, std::size_t) noexcept { Release(p, BASE_ALIGNMENT); }
void operator delete[](void* p, std::size_t) noexcept { Release(p, BASE_ALIGNMENT); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p, BASE_ALIGNMENT); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p, BASE_ALIGNMENT); }
void operator delete(void* p, std::align_val_t alignment) noexcept { Release(p, Align(alignment)); }
void operator delete[](void* p, std::align_val_t alignment) noexcept {
  Release(p, Align(alignment));
}
void operator delete(void* p, std::size_t, std::align_val_t alignment) noexcept {
  Release(p, Align(alignment));
}
void operator delete[](void* p, std::size_t, std::align_val_t alignment) noexcept {
  Release(p, Align(alignment));
}
void operator delete(void* p, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  Release(p, Align(alignment));
}
void operator delete[](void* p, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  Release(p, Align(alignment));
}
