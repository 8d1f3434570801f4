// The collision pass: each shape looks up its 3 x 3 block of zones and is tested against every
// shape filed there, then drawn.
#include "app/collision_pass.h"

#include "containers/hash_table.h"
#include "shapes/outline.h"
#include "shapes/zone.h"

namespace {

// Slot arrays from this many slots on (512 KB) outgrow the caches nearest the core, and the
// pass fetches its lookups ahead; smaller ones stay cached from frame to frame, and there the
// fetching costs a shape 60 instructions and returns nothing (17% of the pass's time at
// N = 301, against 10 to 20% gained at N = 301,000).
constexpr int32_t kFetchAheadSlots = 1 << 16;

// Asks the cache for what the nine lookups of a block will read, in the order they read it:
// the slots, the entries they lead to and the first shapes of the entries' chains. In a crowd
// too large for the caches the lookups one after another wait for a slot, an entry and a
// shape, nine times a shape; fetched together their waits overlap. Fetching changes nothing
// but the cache.
void FetchBlock(const uint32_t (&hashes)[9], const THashTable& zones) {
  for (const uint32_t hash : hashes) zones.PrefetchSlot(hash);
  for (const uint32_t hash : hashes) zones.PrefetchEntry(hash);
  for (const uint32_t hash : hashes) zones.PrefetchValue(hash);
}

// Tests `s` against every shape of one zone chain. The walk does not stop at a hit: every
// shape of the block is tested, so intersectX, intersectY end on the last crossing of the turn,
// not the first.
[[gnu::always_inline]] inline void TestChain(iPoly& s, Object* head, bool& hit) {
  // Plain pointers along the chain: the table holds the shapes for the whole pass.
  for (iPoly* t = ObjectCast<iPoly>(head); t; t = t->nextZoneiPoly.get()) {
    // Collide gives 0 for s itself (in its home chain) and for circles apart, with no side
    // effect in either case; telling those here saves the call for nine in ten shapes.
    if (t == &s || shapes::CirclesApart(s, *t)) continue;
    if (s.Collide(*t, 0) != 0) hit = true;
  }
}

// The 3 x 3 block around the home zone (i0, j0), in the order the pass walks it: columns
// i0 - 1, i0, i0 + 1, and within each column rows j0 - 1, j0, j0 + 1.
//
// Keys of numbers that PacksInZoneKeys (every zone of a world up to 40,000 pixels across) are
// held in registers and never written out.
template <bool kFetchAhead>
bool TouchesNeighbourPacked(iPoly& s, const THashTable& zones, int32_t i0, int32_t j0) {
  const PackedNumber rows[3] = {PackNumber(j0 - 1), PackNumber(j0), PackNumber(j0 + 1)};
  PackedNumber columnParts[3];
  uint32_t hashes[9];
  for (int32_t c = 0; c < 3; ++c) {
    columnParts[c] = PackColumnPart(PackNumber(i0 - 1 + c));
    const uint32_t columnHash = ZoneColumnPartHash(i0 - 1 + c);
    for (int32_t r = 0; r < 3; ++r) hashes[3 * c + r] = ZoneHashOnRow(columnHash, rows[r]);
  }
  if constexpr (kFetchAhead) FetchBlock(hashes, zones);
  bool hit = false;
#pragma GCC unroll 9
  for (int32_t zone = 0; zone < 9; ++zone) {
    const PackedNumber& columnPart = columnParts[zone / 3];
    const PackedNumber& row = rows[zone % 3];
    Object* head = zones.ValueForHash(hashes[zone], [&](const Text& stored) {
      return PackedZoneKey(columnPart, row).SameAs(stored);
    });
    TestChain(s, head, hit);
  }
  return hit;
}

// The same block for zone numbers of any size, the keys written out as texts. Kept out of
// line: only shapes beyond 40,000 pixels from the origin come here.
template <bool kFetchAhead>
[[gnu::noinline]] bool TouchesNeighbourText(iPoly& s, const THashTable& zones, int32_t i0,
                                            int32_t j0) {
  const ZoneNumber rows[3] = {ZoneNumber(j0 - 1), ZoneNumber(j0), ZoneNumber(j0 + 1)};
  uint32_t hashes[9];
  // Offsets, not columns: in the last zone ZoneIndex gives, i0 + 1 is INT32_MAX, and a column
  // counter run up to it would overflow on its final step.
  for (int32_t di = -1, zone = 0; di <= 1; ++di) {
    const uint32_t columnHash = ZoneColumnPartHash(i0 + di);
    for (const ZoneNumber& row : rows) hashes[zone++] = ZoneHashOnRow(columnHash, row);
  }
  if constexpr (kFetchAhead) FetchBlock(hashes, zones);
  bool hit = false;
  for (int32_t di = -1, zone = 0; di <= 1; ++di) {
    ZoneKey key(ZoneNumber(i0 + di));
    for (const ZoneNumber& row : rows) {
      key.SetRow(row);
      Object* head = zones.ValueForHash(hashes[zone++], [&](const Text& stored) {
        return THashTable::SameUnits(stored, key.view());
      });
      TestChain(s, head, hit);
    }
  }
  return hit;
}

// Whether `s` touches a shape of the nine zones around its home zone.
template <bool kFetchAhead>
bool TouchesNeighbour(iPoly& s, const THashTable& zones) {
  // Truncation toward zero, the rule Partition files by, so s is found in its own home zone;
  // ZoneIndex keeps i0 - 1 and i0 + 1 representable for any coordinate.
  const int32_t i0 = ZoneIndex(s.x, zoneWidth);
  const int32_t j0 = ZoneIndex(s.y, zoneHeight);
  if (PacksInZoneKeys(i0 - 1) && PacksInZoneKeys(i0 + 1) && PacksInZoneKeys(j0 - 1) &&
      PacksInZoneKeys(j0 + 1)) {
    return TouchesNeighbourPacked<kFetchAhead>(s, zones, i0, j0);
  }
  return TouchesNeighbourText<kFetchAhead>(s, zones, i0, j0);
}

bool TouchesNeighbour(iPoly& s, const THashTable& zones, bool fetchAhead) {
  return fetchAhead ? TouchesNeighbour<true>(s, zones) : TouchesNeighbour<false>(s, zones);
}

}  // namespace

int32_t CollisionPass(iPoly* head, bool drawShapes, std::vector<uint8_t>* hits) {
  if (hits) hits->clear();
  THashTable* const zones = zoneTable.get();
  const bool fetchAhead = zones && zones->_last + 1 >= kFetchAheadSlots;
  for (iPoly* s = head; s; s = s->nextiPoly.get()) {
    const bool hit = zones && TouchesNeighbour(*s, *zones, fetchAhead);
    if (drawShapes) {
      // White for this one Draw only: the shape's own colour is back before the next turn, so
      // a shape is white exactly in the frames in which its own turn finds a hit.
      const int32_t saved = s->color;
      if (hit) s->color = -1;
      s->Draw();
      s->color = saved;
    }
    if (hits) hits->push_back(hit ? 1 : 0);
  }
  return 0;
}
