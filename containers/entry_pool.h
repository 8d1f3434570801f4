// EntryPool: the storage a THashTable's entries live in, handed out in order.
//
// The zone table makes a new entry for nearly every zone of every frame. Taken one by one from
// the heap (or from a list of freed ones threaded through the entries), the entries of a large
// crowd lie scattered, and each new one is a load that must wait for the one before it. The
// pool keeps them side by side in large blocks and hands out the places one after another, so
// that the next entry's place is known without touching memory and the entries of a frame are
// written as one stream.
//
// An entry is still a counted object like any other: a walk may hand it out, and whoever holds
// it keeps it, key and value, after the table has let go of it. Its place is then skipped until
// it is destroyed, and its block outlives the pool if need be.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

// Under AddressSanitizer the places given back are poisoned, and every Take goes through the
// path that unpoisons.
#if defined(__SANITIZE_ADDRESS__)
#define POLYGLOW_POOL_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POLYGLOW_POOL_POISONS 1
#endif
#endif

namespace polyglow {

class TEntry;

class EntryPool {
 public:
  /// Bytes of every place, and the alignment of every entry, so an entry fills a cache line.
  static constexpr size_t PLACE_BYTES = 64;

  EntryPool() = default;
  EntryPool(const EntryPool&) = delete;
  EntryPool& operator=(const EntryPool&) = delete;
  /// Frees the blocks whose entries are all gone; a block with an entry still held elsewhere is
  /// freed with that entry's destruction.
  ~EntryPool();

  /// Storage for one entry, to be constructed in place: the first free place at or after the
  /// cursor. Throws std::bad_alloc when a new block cannot be had. Inline for the common case,
  /// the place at the cursor free: after a Clear every place of the last frame's is.
  void* Take() {
#if !defined(POLYGLOW_POOL_POISONS)
    if (block_ < blocks_.size() && place_ < Block::PLACES) {
      Block* const block = blocks_[block_];
      uint64_t& word = block->used[place_ / WORD_BITS];
      const uint64_t bit = uint64_t{1} << (place_ % WORD_BITS);
      if ((word & bit) == 0) {
        word |= bit;
        ++block->taken;
        ++taken_;
        return block->places[place_++];
      }
    }
#endif
    return TakeAfterCursor();
  }
  /// Starts handing out places from the first block again: a table that let go of all its
  /// entries has freed every place but those still held elsewhere.
  void Rewind() {
    block_ = 0;
    place_ = 0;
  }
  /// Called with an entry's storage once the entry is destroyed.
  static void Give(void* storage);
  /// The places taken and not yet given back, in every block of this pool.
  size_t Taken() const { return taken_; }

  /// Calls `visit(place)` for every place taken, in the order Take hands them out. Each word of
  /// a block's bitmap is read once, before its places are visited, so `visit` may give places
  /// back (and take new ones, which this walk may or may not visit).
  template <class Visit>
  void ForEachTaken(Visit&& visit) const {
    for (Block* const block : blocks_) {
      for (uint32_t word = 0; word < Block::WORDS; ++word) {
        for (uint64_t bits = block->used[word]; bits != 0; bits &= bits - 1) {
          const uint32_t index = word * WORD_BITS + static_cast<uint32_t>(std::countr_zero(bits));
          visit(static_cast<void*>(block->places[index]));
        }
      }
    }
  }

 private:
  static constexpr size_t BLOCK_BYTES = size_t{1} << 16;
  static constexpr uint32_t WORD_BITS = 64;

  // A block is aligned to its own size, so that an entry finds its block from its address alone.
  struct Block {
    static constexpr uint32_t PLACES = 1021;
    static constexpr uint32_t WORDS = (PLACES + WORD_BITS - 1) / WORD_BITS;

    /// The pool whose count of taken places this block's entries move; null once the pool is
    /// gone, and the block then goes with its last entry.
    EntryPool* pool;
    uint32_t taken;
    /// One bit a place, set while an entry lives there.
    uint64_t used[WORDS];
    alignas(PLACE_BYTES) unsigned char places[PLACES][PLACE_BYTES];

    static Block* Of(void* storage);
    uint32_t IndexOf(void* storage) const;
    uint32_t FreeFrom(uint32_t from) const;
    static void Free(Block* block);
  };

  std::vector<Block*> blocks_;
  /// The cursor: the block, and the place in it, where Take looks first.
  size_t block_ = 0;
  uint32_t place_ = 0;
  size_t taken_ = 0;

  Block* NewBlock();
  void* TakeAfterCursor();
};

}  // namespace polyglow
