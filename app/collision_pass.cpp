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

// Calls visit(zone, hash, keyText) for the nine zones of the 3 x 3 block around `s`'s home
// zone, in the order the pass walks them: columns i0 - 1, i0, i0 + 1, and within each column
// rows j0 - 1, j0, j0 + 1. keyText() gives the zone's key; it is written on the first call for
// a column, so a column whose zones are all empty is never written at all.
//
// With kFetchAhead the nine hashes come first, and the slots, the entries they lead to and the
// first shapes of the entries' chains are fetched before the first visit: in a crowd too large
// for the caches the lookups one after another wait for a slot, an entry and a shape, nine
// times a shape; fetched together their waits overlap. Fetching changes nothing but the cache.
template <bool kFetchAhead, class Visit>
void ForEachBlockKey(const iPoly& s, const THashTable& zones, Visit&& visit) {
  // Truncation toward zero, the rule Partition files by, so s is found in its own home zone;
  // ZoneIndex keeps i0 - 1 and i0 + 1 representable for any coordinate.
  const int32_t i0 = ZoneIndex(s.x, zoneWidth);
  const int32_t j0 = ZoneIndex(s.y, zoneHeight);
  // Keys are built on the stack and looked up without copying, 2,709 a frame: each row is
  // written once, each column at most once for its three rows.
  const ZoneNumber rows[3] = {ZoneNumber(j0 - 1), ZoneNumber(j0), ZoneNumber(j0 + 1)};
  uint32_t hashes[9];
  if constexpr (kFetchAhead) {
    for (int32_t di = -1, zone = 0; di <= 1; ++di) {
      const uint32_t columnHash = ZoneColumnPartHash(i0 + di);
      for (const ZoneNumber& row : rows) hashes[zone++] = ZoneHashOnRow(columnHash, row);
    }
    for (const uint32_t hash : hashes) zones.PrefetchSlot(hash);
    for (const uint32_t hash : hashes) zones.PrefetchEntry(hash);
    for (const uint32_t hash : hashes) zones.PrefetchValue(hash);
  }
  int32_t zone = 0;
  // Offsets, not columns: in the last zone ZoneIndex gives, i0 + 1 is INT32_MAX, and a column
  // counter run up to it would overflow on its final step.
  for (int32_t di = -1; di <= 1; ++di) {
    const int32_t column = i0 + di;
    uint32_t columnHash = 0;
    if constexpr (!kFetchAhead) columnHash = ZoneColumnPartHash(column);
    ZoneKey key;
    bool columnWritten = false;
    for (const ZoneNumber& row : rows) {
      const uint32_t hash = kFetchAhead ? hashes[zone] : ZoneHashOnRow(columnHash, row);
      visit(zone++, hash, [&] {
        if (!columnWritten) {
          key = ZoneKey(ZoneNumber(column));
          columnWritten = true;
        }
        key.SetRow(row);
        return key.view();
      });
    }
  }
}

// Tests `s` against every shape of the nine zone chains around its home zone. The walk does not
// stop at a hit: every shape of the block is tested, so intersectX, intersectY end on the last
// crossing of the turn, not the first.
// Flattened: with two variants the compiler no longer inlines the cast of each chain's head,
// and its call costs the pass 30k instructions a frame at N = 301.
template <bool kFetchAhead>
[[gnu::flatten]] bool TouchesNeighbour(iPoly& s, const THashTable& zones) {
  bool hit = false;
  ForEachBlockKey<kFetchAhead>(s, zones, [&](int32_t, uint32_t hash, auto&& keyText) {
    // Plain pointers along the chain: the table holds the shapes for the whole pass.
    for (iPoly* t = ObjectCast<iPoly>(zones.ValueForHash(hash, keyText)); t;
         t = t->nextZoneiPoly.get()) {
      // Collide gives 0 for s itself (in its home chain) and for circles apart, with no side
      // effect in either case; telling those here saves the call for nine in ten shapes.
      if (t == &s || shapes::CirclesApart(s, *t)) continue;
      if (s.Collide(*t, 0) != 0) hit = true;
    }
  });
  return hit;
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
