// The per-frame partition of the shape chain into zone chains.

#include <array>
#include <cstdint>

#include "containers/hash_table.h"
#include "shapes/ipoly.h"
#include "shapes/zone.h"

Ref<THashTable> zoneTable;

namespace {

// Tables from this many slots on outgrow the caches nearest the core, and Partition fetches
// ahead what filing a shape will touch. Smaller ones stay cached, and the fetching would only
// add instructions.
constexpr int32_t kFetchAheadSlots = 1 << 16;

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

  // Called before filing each shape, with the table as it is at that moment.
  void Turn(const THashTable& table) {
    const bool large = table._last + 1 >= kFetchAheadSlots;
    // The shape kSlotsAhead on takes the place of the one being filed now.
    Ahead& far = ring_[turn_ % kRing];
    far.fetched = large && ahead_ != nullptr;
    if (far.fetched) {
      far.hash = ZoneKeyHash(ZoneIndex(ahead_->x, zoneWidth), ZoneIndex(ahead_->y, zoneHeight));
      table.PrefetchSlot(far.hash);
      __builtin_prefetch(ahead_->nextZoneiPoly.get(), 1);
    }
    if (ahead_ != nullptr) ahead_ = ahead_->nextiPoly.get();
    const Ahead& near = ring_[(turn_ + kEntriesAhead) % kRing];
    if (large && near.fetched) table.PrefetchEntry(near.hash);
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

}  // namespace

int32_t iPoly::Partition(iPoly* head) {
  if (!zoneTable) zoneTable = MakeRef<THashTable>();
  THashTable& table = *zoneTable;
  table.Clear();
  FilingFetcher fetcher(head);
  // Plain pointers along the chain: the chain itself holds every shape for the whole pass.
  for (iPoly* p = head; p != nullptr; p = p->nextiPoly.get()) {
    fetcher.Turn(table);
    const int32_t row = ZoneIndex(p->y, zoneHeight);
    const int32_t column = ZoneIndex(p->x, zoneWidth);
    uint32_t hash;
    // Most shapes stay in their zone from frame to frame: comparing the key is cheaper than
    // writing it. The key of a screen-sized world is compared in registers; written out piece
    // by piece and read back in words it would stall the lookup that reads it.
    if (PacksInZoneKeys(column) && PacksInZoneKeys(row)) {
      const PackedNumber rowNumber = PackNumber(row);
      const PackedZoneKey zone(PackColumnPart(PackNumber(column)), rowNumber);
      hash = ZoneHashOnRow(ZoneColumnPartHash(column), rowNumber);
      if (!zone.SameAs(p->key)) {
        std::array<char16_t, PackedZoneKey::CAPACITY> scratch;
        p->key.assign(zone.Write(scratch));
      }
    } else {
      const ZoneNumber rowNumber(row);
      ZoneKey zone{ZoneNumber(column)};
      zone.SetRow(rowNumber);
      hash = ZoneHashOnRow(ZoneColumnPartHash(column), rowNumber);
      if (!THashTable::SameUnits(p->key, zone.view())) p->key.assign(zone.view());
    }
    // The shape becomes the head of its zone's chain, in front of the shapes filed before it.
    // Exchange does the lookup and the insertion in one probe, and reads the key from the
    // shape, where it has been in place since the shape last changed zone. The old head's
    // reference moves from the table to the link, without counting.
    p->nextZoneiPoly = RefCast<iPoly>(table.Exchange(p->key, hash, Ref<Object>(p)));
  }
  return 0;
}
