#include "containers/entry_pool.h"

#include <cstdint>
#include <new>

#if defined(POLYGLOW_POOL_POISONS)
#include <sanitizer/asan_interface.h>
#endif

namespace polyglow {

namespace {

// A place given back is poisoned under AddressSanitizer: an entry used after its destruction is
// then reported, as it would be had it come from the heap.
void Poison(void* place) {
#if defined(POLYGLOW_POOL_POISONS)
  ASAN_POISON_MEMORY_REGION(place, EntryPool::PLACE_BYTES);
#else
  (void)place;
#endif
}

void Unpoison(void* place) {
#if defined(POLYGLOW_POOL_POISONS)
  ASAN_UNPOISON_MEMORY_REGION(place, EntryPool::PLACE_BYTES);
#else
  (void)place;
#endif
}

}  // namespace

EntryPool::Block* EntryPool::Block::Of(void* storage) {
  return reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(storage) & ~(BLOCK_BYTES - 1));
}

uint32_t EntryPool::Block::IndexOf(void* storage) const {
  return static_cast<uint32_t>((static_cast<unsigned char*>(storage) - places[0]) / PLACE_BYTES);
}

// The first free place at or after `from`, or PLACES when there is none.
uint32_t EntryPool::Block::FreeFrom(uint32_t from) const {
  for (uint32_t word = from / WORD_BITS; word < WORDS; ++word) {
    uint64_t free = ~used[word];
    if (word == from / WORD_BITS) free &= ~uint64_t{0} << (from % WORD_BITS);
    if (free != 0) {
      const uint32_t index = word * WORD_BITS + static_cast<uint32_t>(std::countr_zero(free));
      return index < PLACES ? index : PLACES;
    }
  }
  return PLACES;
}

void EntryPool::Block::Free(Block* block) {
  ::operator delete (block, std::align_val_t{BLOCK_BYTES});
}

EntryPool::~EntryPool() {
  for (Block* block : blocks_) {
    if (block->taken == 0) {
      Block::Free(block);
    } else {
      block->pool = nullptr;
    }
  }
}

EntryPool::Block* EntryPool::NewBlock() {
  static_assert(sizeof(Block) <= BLOCK_BYTES);
  void* const storage = ::operator new (BLOCK_BYTES, std::align_val_t{BLOCK_BYTES});
  Block* const block = static_cast<Block*>(storage);
  block->pool = this;
  block->taken = 0;
  for (uint64_t& word : block->used) word = 0;
  for (auto& place : block->places) Poison(place);
  return block;
}

void* EntryPool::TakeAfterCursor() {
  for (;;) {
    if (block_ == blocks_.size()) {
      // Past the last block. When most places behind the cursor are free (keys removed with no
      // Clear since), one more pass over them comes first; otherwise the pool grows. A pass that
      // reaches the end again has filled every place, so it grows the next time: never more
      // than one pass for each half of the places taken.
      const size_t capacity = blocks_.size() * Block::PLACES;
      if (taken_ < capacity / 2) {
        Rewind();
      } else {
        Block* const fresh = NewBlock();
        try {
          blocks_.push_back(fresh);
        } catch (...) {
          Block::Free(fresh);
          throw;
        }
      }
    }
    Block* const block = blocks_[block_];
    const uint32_t index = block->taken == Block::PLACES ? Block::PLACES : block->FreeFrom(place_);
    if (index == Block::PLACES) {
      ++block_;
      place_ = 0;
      continue;
    }
    block->used[index / WORD_BITS] |= uint64_t{1} << (index % WORD_BITS);
    ++block->taken;
    ++taken_;
    place_ = index + 1;
    Unpoison(block->places[index]);
    return block->places[index];
  }
}

void EntryPool::Give(void* storage) {
  Block* const block = Block::Of(storage);
  const uint32_t index = block->IndexOf(storage);
  block->used[index / WORD_BITS] &= ~(uint64_t{1} << (index % WORD_BITS));
  --block->taken;
  Poison(storage);
  if (block->pool != nullptr) {
    --block->pool->taken_;
  } else if (block->taken == 0) {
    Block::Free(block);
  }
}

}  // namespace polyglow
