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

#include <cstddef>
#include <cstdint>
#include <vector>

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
  /// cursor. Throws std::bad_alloc when a new block cannot be had.
  void* Take();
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

 private:
  struct Block;

  std::vector<Block*> blocks_;
  /// The cursor: the block, and the place in it, where Take looks first.
  size_t block_ = 0;
  uint32_t place_ = 0;
  size_t taken_ = 0;

  Block* NewBlock();
};

}  // namespace polyglow
