// The counting allocator: every allocation of the program goes through operator new, so replacing
// the global allocation functions counts the objects, texts and arrays alike.
//
// Each block carries a header in front of it that holds the requested size, so a release
// subtracts exactly what its allocation added, whichever form of delete the compiler picks. The
// header is as large as the block's alignment, which keeps the caller's pointer aligned.
//
// The heap asks for large pages where the system gives them on request (Linux's transparent huge
// pages in their "madvise" mode). A crowd is hundreds of thousands of small blocks (each shape,
// its outline arrays, the zone table's entries), which a frame's passes visit in an order the
// pages do not follow: with 4 KiB pages nearly every shape needs an entry of its own in the
// processor's address cache, and each miss there is a walk of the page tables, two levels of
// them in a virtual machine. So malloc is told to grow its heap in large steps, each step is
// advised as soon as it appears, before its pages are touched, and a block large enough to be
// mapped on its own is advised as it is handed out. The advice changes no count and no
// address; where it is refused, or on another system, the heap is as it would be without it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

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

// A sanitizer's allocator replaces malloc's heap, so under one there is no heap step to advise,
// and its own mappings are left as it makes them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define POLYGLOW_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define POLYGLOW_SANITIZER_HEAP 1
#endif
#endif

#if defined(__GLIBC__) && defined(MADV_HUGEPAGE) && !defined(POLYGLOW_SANITIZER_HEAP)
#define POLYGLOW_LARGE_PAGES 1

constexpr uintptr_t LARGE_PAGE = uintptr_t{2} << 20;
// How far malloc grows its heap past what a request needs: many large pages at a time, so that
// each step holds whole ones nothing has touched yet.
constexpr int HEAP_STEP = 64 << 20;

// The large pages that lie wholly inside [from, to).
void AdviseLargePages(uintptr_t from, uintptr_t to) {
  from = (from + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
  to &= ~(LARGE_PAGE - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// The heap's end when it was last advised; 0 before the first look, which only notes it.
std::atomic<uintptr_t> advisedHeapEnd{0};

// After every allocation: where the heap ends now (sbrk(0) only reads it), and advice for what
// it grew by since the last look. One thread advises each step: the one whose exchange moves
// the end.
void AdviseHeapGrowth() {
  static const bool stepping = mallopt(M_TOP_PAD, HEAP_STEP) != 0;
  (void)stepping;
  void* const now = sbrk(0);
  if (now == reinterpret_cast<void*>(-1)) return;
  const uintptr_t end = reinterpret_cast<uintptr_t>(now);
  uintptr_t seen = advisedHeapEnd.load(std::memory_order_relaxed);
  if (end <= seen) return;
  if (!advisedHeapEnd.compare_exchange_strong(seen, end, std::memory_order_relaxed)) return;
  if (seen != 0) AdviseLargePages(seen, end);
}
#else
#define POLYGLOW_LARGE_PAGES 0
#endif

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
#if POLYGLOW_LARGE_PAGES
  AdviseHeapGrowth();
  if (size >= LARGE_PAGE) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    AdviseLargePages(start, start + header + size);
  }
#endif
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
