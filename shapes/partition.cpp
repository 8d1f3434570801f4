// The per-frame partition of the shape chain into zone chains.

#include <cstdint>
#include <vector>

#include "containers/hash_table.h"
#include "containers/tuning.h"
#include "shapes/broad_phase.h"
#include "shapes/ipoly.h"
#include "shapes/zone.h"

namespace polyglow {

Ref<THashTable> zoneTable;

namespace {

// Zone tables from this many slots on come with crowds whose shapes and entries outgrow the
// caches: Partition then fetches the slot and the old chain head of the shapes ahead.
constexpr int32_t FETCH_AHEAD_SLOTS = 1 << 16;

// Fetches into the cache what filing the shapes ahead will touch, in two stages: in a crowd
// too large for the caches each shape's filing would otherwise wait for the slot its zone
// starts at, the entry in it, and the shape its zone link held, whose count the new link
// gives back. Eight shapes ahead the slot and the old link's shape are asked for, four ahead
// the entry (its slot has arrived by then). Fetching changes nothing but the cache, and a
// slot fetched before a growth is merely a wasted fetch.
class FilingFetcher {
 public:
  explicit FilingFetcher(iPoly* head) : ahead_(head) {
    for (uint32_t k = 0; k < SLOTS_AHEAD && ahead_ != nullptr; ++k) {
      ahead_ = ahead_->nextiPoly.get();
    }
  }

  // Called before filing each shape, with the table as it is at that moment: a large one,
  // which stays large until the next Clear.
  void Turn(const THashTable& table) {
    // The shape SLOTS_AHEAD on takes the place of the one being filed now.
    Ahead& far = ring_[turn_ % RING];
    far.fetched = ahead_ != nullptr;
    if (far.fetched) {
      far.hash = ZoneKeyHash(ZoneIndex(ahead_->x, zoneWidth), ZoneIndex(ahead_->y, zoneHeight));
      table.PrefetchSlot(far.hash);
      __builtin_prefetch(ahead_->nextZoneiPoly.get(), 1);
    }
    if (ahead_ != nullptr) ahead_ = ahead_->nextiPoly.get();
    const Ahead& near = ring_[(turn_ + ENTRIES_AHEAD) % RING];
    if (near.fetched) table.PrefetchEntry(near.hash);
    ++turn_;
  }

 private:
  static constexpr uint32_t SLOTS_AHEAD = 8;
  static constexpr uint32_t ENTRIES_AHEAD = 4;
  static constexpr uint32_t RING = SLOTS_AHEAD;

  struct Ahead {
    uint32_t hash = 0;
    bool fetched = false;
  };

  iPoly* ahead_;
  Ahead ring_[RING];
  // Wraps at 2^32, a multiple of RING, so the ring's order survives any chain length.
  uint32_t turn_ = 0;
};

// ZoneIndex of a coordinate whose zone's number PacksInZoneKeys, into `index`; false for any
// other coordinate (NaN, infinities and huge ones included), which ZoneIndex then files. The
// quotient is ZoneIndex's, and strictly between LOWEST_PACKED - 1 and HIGHEST_PACKED + 1 its
// truncation is ZoneIndex's too: one range test replaces ZoneIndex's three and the test of the
// result's range.
[[gnu::always_inline]] inline bool FiledZoneIndex(float coordinate, int32_t size, int32_t& index) {
  const double quotient = ZoneQuotient(coordinate, size);
  // NaN fails both comparisons.
  if (!(quotient > LOWEST_PACKED - 1 && quotient < HIGHEST_PACKED + 1)) return false;
  index = static_cast<int32_t>(quotient);
  return true;
}

// Exchange for a shape in a zone whose key does not pack, in a world wider than 40,000 pixels
// or beyond its edges: the general key, written out and compared as a text. Out of line, so
// that the common filing keeps its values in registers.
[[gnu::noinline]] Ref<Object> ExchangeUnpacked(THashTable& table, iPoly* p, int32_t column,
                                               int32_t row) {
  const ZoneNumber rowNumber(row);
  ZoneKey zone{ZoneNumber(column)};
  zone.SetRow(rowNumber);
  const uint32_t hash = ZoneHashOnRow(ZoneColumnPartHash(column), rowNumber);
  if (!THashTable::SameUnits(p->key, zone.view())) p->key.assign(zone.view());
  return table.Exchange(p->key, hash, Ref<Object>(p));
}

// Files one shape under its zone: it becomes the head of the zone's chain, in front of the
// shapes filed before it, and its key is rewritten only when it changed zone. Gives the zone's
// column and row. Inline in both of Partition's loops: a call would pass the key's records
// and the exchange's value and result through memory for every shape.
[[gnu::always_inline]] inline void File(THashTable& table, iPoly* p, int32_t& column,
                                        int32_t& row) {
  Ref<Object> previous;
  if (FiledZoneIndex(p->y, zoneHeight, row) && FiledZoneIndex(p->x, zoneWidth, column)) [[likely]] {
    const PackedNumber& columnNumber = PackNumber(column);
    const PackedNumber& rowNumber = PackNumber(row);
    const PackedZoneKey zone(columnNumber, rowNumber);
    const uint32_t hash = ZoneHashOnRow(columnNumber.columnPartHash, rowNumber);
    if (!zone.SameAs(p->key)) zone.AssignTo(p->key);
    previous = table.ExchangeForHash(
        hash, [&zone](const Text& stored) { return zone.SameAs(stored); },
        [&zone](Text& key) { zone.AssignTo(key); }, Ref<Object>(p));
  } else {
    column = ZoneIndex(p->x, zoneWidth);
    row = ZoneIndex(p->y, zoneHeight);
    previous = ExchangeUnpacked(table, p, column, row);
  }
  // Every value in the table is a shape this frame's filing put there (Clear emptied it), so
  // the old head needs no type test; its reference moves from the table to the link, without
  // counting.
  p->nextZoneiPoly = Ref<iPoly>::Adopt(static_cast<iPoly*>(previous.Detach()));
}

// What the filing notes while Partition walks the chain: each shape's figures and zone, the
// range of the zones, and whether every radius was known. The range and the radius flag are
// kept in the record, a local of Partition's that no call sees, so that the compiler may hold
// them in registers across the filing's calls; they reach the filing when the record goes,
// however Partition ends.
class FilingRecord {
 public:
  explicit FilingRecord(ZoneFiling* filing) : filing_(filing) {
    if (filing_ == nullptr) return;
    // Cleared, not replaced: the chain keeps its capacity from frame to frame.
    filing_->chain.clear();
    filing_->stopped = false;
  }
  ~FilingRecord() {
    if (filing_ == nullptr) return;
    filing_->firstColumn = firstColumn_;
    filing_->lastColumn = lastColumn_;
    filing_->firstRow = firstRow_;
    filing_->lastRow = lastRow_;
    filing_->someRadiusUnknown = someRadiusUnknown_;
  }
  FilingRecord(const FilingRecord&) = delete;
  FilingRecord& operator=(const FilingRecord&) = delete;

  void Stopped() {
    if (filing_ != nullptr) filing_->stopped = true;
  }

  [[gnu::always_inline]] void Note(iPoly* p, int32_t column, int32_t row) {
    if (filing_ == nullptr) return;
    filing_->chain.push_back({p, p->x, p->y, p->radius, column, row});
    someRadiusUnknown_ |= p->radius == 0.0f;
    firstColumn_ = column < firstColumn_ ? column : firstColumn_;
    lastColumn_ = column > lastColumn_ ? column : lastColumn_;
    firstRow_ = row < firstRow_ ? row : firstRow_;
    lastRow_ = row > lastRow_ ? row : lastRow_;
  }

 private:
  ZoneFiling* filing_;
  int32_t firstColumn_ = INT32_MAX;
  int32_t lastColumn_ = INT32_MIN;
  int32_t firstRow_ = INT32_MAX;
  int32_t lastRow_ = INT32_MIN;
  bool someRadiusUnknown_ = false;
};

}  // namespace

int32_t iPoly::Partition(iPoly* head, ZoneFiling* filing, bool (*stop)()) {
  if (!zoneTable) zoneTable = MakeRef<THashTable>();
  THashTable& table = *zoneTable;
  table.Clear();
  FilingRecord record(filing);
  // Plain pointers along the chain: the chain itself holds every shape for the whole pass.
  iPoly* p = head;
  int32_t column, row;
  // Asked on this thread every STOP_CHECK_SHAPES shapes; a filing stopped leaves the shapes
  // after `p` unfiled, and says so in the record.
  uint32_t untilAsked = tuning::STOP_CHECK_SHAPES;
  const auto stopHere = [&untilAsked, stop, &record] {
    if (stop == nullptr || --untilAsked != 0) return false;
    untilAsked = tuning::STOP_CHECK_SHAPES;
    if (!stop()) return false;
    record.Stopped();
    return true;
  };
  // The table starts small every frame, and only a crowd that grows it past the caches needs
  // its filing fetched ahead; until then the fetcher's bookkeeping would be all it added.
  while (p != nullptr && table.last() + 1 < FETCH_AHEAD_SLOTS) {
    File(table, p, column, row);
    record.Note(p, column, row);
    p = p->nextiPoly.get();
    if (stopHere()) return 0;
  }
  FilingFetcher fetcher(p);
  for (; p != nullptr; p = p->nextiPoly.get()) {
    fetcher.Turn(table);
    File(table, p, column, row);
    record.Note(p, column, row);
    if (stopHere()) return 0;
  }
  return 0;
}

}  // namespace polyglow
