// Partition's fetching ahead, for crowds whose table and shapes outgrow the caches
// (tuning::kPartitionFetchAheadSlots): the one place where the filing asks for memory before it
// needs it.
#pragma once

#include <cstdint>

#include "containers/hash_table.h"
#include "shapes/ipoly.h"
#include "shapes/zone.h"

namespace shapes {

// Fetches into the cache what filing the shapes ahead will touch, in two stages: in a crowd
// too large for the caches each shape's filing would otherwise wait for the slot its zone
// starts at, the entry in it, and the shape its zone link held, whose count the new link
// gives back. Eight shapes ahead the slot and the old link's shape are asked for, four ahead
// the entry (its slot has arrived by then). Fetching changes nothing but the cache, and a
// slot fetched before a growth is merely a wasted fetch.
class FilingFetcher {
 public:
  explicit FilingFetcher(iPoly* head) : ahead_(head) {
    for (uint32_t k = 0; k < kSlotsAhead && ahead_ != nullptr; ++k) {
      ahead_ = ahead_->nextiPoly.get();
    }
  }

  // Called before filing each shape, with the table as it is at that moment: a large one,
  // which stays large until the next Clear.
  void Turn(const THashTable& table) {
    // The shape kSlotsAhead on takes the place of the one being filed now.
    Ahead& far = ring_[turn_ % kRing];
    far.fetched = ahead_ != nullptr;
    if (far.fetched) {
      far.hash = ZoneKeyHash(ZoneIndex(ahead_->x, zoneWidth), ZoneIndex(ahead_->y, zoneHeight));
      table.PrefetchSlot(far.hash);
      __builtin_prefetch(ahead_->nextZoneiPoly.get(), 1);
    }
    if (ahead_ != nullptr) ahead_ = ahead_->nextiPoly.get();
    const Ahead& near = ring_[(turn_ + kEntriesAhead) % kRing];
    if (near.fetched) table.PrefetchEntry(near.hash);
    ++turn_;
  }

 private:
  static constexpr uint32_t kSlotsAhead = 8;
  static constexpr uint32_t kEntriesAhead = 4;
  static constexpr uint32_t kRing = kSlotsAhead;

  struct Ahead {
    uint32_t hash = 0;
    bool fetched = false;
  };

  iPoly* ahead_;
  Ahead ring_[kRing];
  // Wraps at 2^32, a multiple of kRing, so the ring's order survives any chain length.
  uint32_t turn_ = 0;
};

}  // namespace shapes
