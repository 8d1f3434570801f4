// The collision pass: each shape looks up its 3 x 3 block of zones and is tested against every
// shape filed there, then drawn.
#include "app/collision_pass.h"

#include "containers/hash_table.h"
#include "shapes/outline.h"
#include "shapes/zone.h"

namespace {

// Calls visit(zone, key, hash) for the nine zones of the 3 x 3 block around `s`'s home zone, in
// the order the pass walks them: columns i0 - 1, i0, i0 + 1, and within each column rows
// j0 - 1, j0, j0 + 1.
template <class Visit>
void ForEachBlockKey(const iPoly& s, Visit&& visit) {
  // Truncation toward zero, the rule Partition files by, so s is found in its own home zone;
  // ZoneIndex keeps i0 - 1 and i0 + 1 representable for any coordinate.
  const int32_t i0 = ZoneIndex(s.x, zoneWidth);
  const int32_t j0 = ZoneIndex(s.y, zoneHeight);
  // Keys are built on the stack and looked up without copying, 2,709 a frame: each row is
  // written once, each column written and hashed once for its three rows.
  const ZoneNumber rows[3] = {ZoneNumber(j0 - 1), ZoneNumber(j0), ZoneNumber(j0 + 1)};
  int32_t zone = 0;
  // Offsets, not columns: in the last zone ZoneIndex gives, i0 + 1 is INT32_MAX, and a column
  // counter run up to it would overflow on its final step.
  for (int32_t di = -1; di <= 1; ++di) {
    ZoneKey key{ZoneNumber(i0 + di)};
    const uint32_t columnHash = THashTable::Hash(key.columnPart());
    for (const ZoneNumber& row : rows) {
      key.SetRow(row);
      visit(zone++, key.view(), THashTable::HashOn(columnHash, row.view()));
    }
  }
}

// Tests `s` against every shape of the nine zone chains around its home zone. The walk does not
// stop at a hit: every shape of the block is tested, so intersectX, intersectY end on the last
// crossing of the turn, not the first.
bool TouchesNeighbour(iPoly& s, const THashTable& zones) {
  bool hit = false;
  ForEachBlockKey(s, [&](int32_t, TextView key, uint32_t hash) {
    // Plain pointers along the chain: the table holds the shapes for the whole pass.
    for (iPoly* t = ObjectCast<iPoly>(zones.ValueForKey(key, hash)); t;
         t = t->nextZoneiPoly.get()) {
      // Collide gives 0 for s itself (in its home chain) and for circles apart, with no side
      // effect in either case; telling those here saves the call for nine in ten shapes.
      if (t == &s || shapes::CirclesApart(s, *t)) continue;
      if (s.Collide(*t, 0) != 0) hit = true;
    }
  });
  return hit;
}

}  // namespace

int32_t CollisionPass(iPoly* head, bool drawShapes, std::vector<uint8_t>* hits) {
  if (hits) hits->clear();
  THashTable* const zones = zoneTable.get();
  for (iPoly* s = head; s; s = s->nextiPoly.get()) {
    const bool hit = zones && TouchesNeighbour(*s, *zones);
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
