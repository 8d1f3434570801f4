// A library for LD_PRELOAD that gives the heap a limit, as a machine short of memory would:
// with POLYGLOW_MEMORY_LIMIT set to a number of bytes, every allocation that would take the
// heap's live blocks past it fails, as malloc does when memory has run out. Unlike an address
// space limit it counts only the heap, so a program fails at the same allocation on every run.
//
// It replaces malloc itself, so it cannot be used with AddressSanitizer, whose allocator it
// would bypass.
#define _GNU_SOURCE
#include <errno.h>
#include <malloc.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void* block);

static atomic_size_t live;

// The limit, read on the first call: the environment is in place before any allocation.
static size_t Limit(void) {
  static size_t limit;
  static int read;
  if (!read) {
    const char* text = getenv("POLYGLOW_MEMORY_LIMIT");
    limit = text && *text ? (size_t)strtoull(text, NULL, 10) : 0;
    read = 1;
  }
  return limit;
}

static int Refused(size_t size) {
  const size_t limit = Limit();
  if (limit == 0 || (size <= limit && atomic_load(&live) <= limit - size)) return 0;
  errno = ENOMEM;
  return 1;
}

static void* Counted(void* block) {
  if (block) atomic_fetch_add(&live, malloc_usable_size(block));
  return block;
}

static void Uncount(void* block) {
  if (block) atomic_fetch_sub(&live, malloc_usable_size(block));
}

void* malloc(size_t size) { return Refused(size) ? NULL : Counted(__libc_malloc(size)); }

void* calloc(size_t count, size_t size) {
  if (size != 0 && count > (size_t)-1 / size) return __libc_calloc(count, size);
  return Refused(count * size) ? NULL : Counted(__libc_calloc(count, size));
}

void* realloc(void* block, size_t size) {
  if (!block) return malloc(size);
  const size_t old = malloc_usable_size(block);
  if (size > old && Refused(size - old)) return NULL;
  atomic_fetch_sub(&live, old);
  void* moved = __libc_realloc(block, size);
  // A failed realloc leaves the old block in place.
  return Counted(moved ? moved : (size == 0 ? NULL : block));
}

void* aligned_alloc(size_t alignment, size_t size) {
  return Refused(size) ? NULL : Counted(__libc_memalign(alignment, size));
}

void* memalign(size_t alignment, size_t size) { return aligned_alloc(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
  if (Refused(size)) return ENOMEM;
  void* block = Counted(__libc_memalign(alignment, size));
  if (!block) return ENOMEM;
  *out = block;
  return 0;
}

void free(void* block) {
  Uncount(block);
  __libc_free(block);
}
