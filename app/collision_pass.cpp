// The collision pass: each shape looks up its 3 x 3 block of zones and is tested against every
// shape filed there, then drawn.
#include "app/collision_pass.h"

#include "containers/hash_table.h"
#include "shapes/zone.h"

namespace {

// Tests `s` against every shape of the nine zone chains around its home zone. The walk does not
// stop at a hit: every shape of the block is tested, so intersectX, intersectY end on the last
// crossing of the turn, not the first.
bool TouchesNeighbour(iPoly& s, THashTable& zones) {
  // Truncation toward zero, the rule Partition files by, so s is found in its own home zone;
  // ZoneIndex keeps i0 - 1 and i0 + 1 representable for any coordinate.
  const int32_t i0 = ZoneIndex(s.x, zoneWidth);
  const int32_t j0 = ZoneIndex(s.y, zoneHeight);
  bool hit = false;
  // The loops count offsets, not columns: in the last zone ZoneIndex gives, i0 + 1 is INT32_MAX,
  // and a column counter run up to it would overflow on its final step.
  for (int32_t di = -1; di <= 1; ++di) {
    for (int32_t dj = -1; dj <= 1; ++dj) {
      // Keys are built on the stack and looked up without copying: 2,709 lookups a frame.
      const ZoneKey key(i0 + di, j0 + dj);
      // Plain pointers along the chain: the table holds the shapes for the whole pass.
      for (iPoly* t = ObjectCast<iPoly>(zones.ValueForKey(key.view())); t;
           t = t->nextZoneiPoly.get()) {
        // s itself is in its home chain; Collide gives 0 for the same object.
        if (s.Collide(*t, 0) != 0) hit = true;
      }
    }
  }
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
